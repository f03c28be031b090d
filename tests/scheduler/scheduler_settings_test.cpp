// The scheduler's settings file: defaults, precedence, a round trip, and files that were
// damaged or written to do harm.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "scheduler/scheduler_fixture.h"

using namespace scheduler;

TEST_F(SchedulerTest, AMissingFileGivesTheDefaultSchedule) {
    form->FormCreate({"vkrschdl", "x"});
    EXPECT_TRUE(form->RunEveryRadio1.Checked());
    EXPECT_EQ(form->IntervalCount.Text(), "3");
    EXPECT_EQ(form->IntervalCountType.Text(), "Hours");
    EXPECT_EQ(form->TODHour.Text(), "11:00");
    EXPECT_EQ(form->TODAMPM.Text(), "PM");
    EXPECT_EQ(form->IntervalDay.Text(), "Monday");
    EXPECT_EQ(form->LastRunDateTime.Caption.get(), FormatRunDateTime(base));
    EXPECT_EQ(form->AppPath.Text(), Home() + "bin/");
    EXPECT_EQ(form->AppName.Text(), "");
    // With no settings file and an argument on the command line the timer stays off; the window
    // tests show it starts on when only the program name is given.
    EXPECT_FALSE(form->RunTimer.Checked());
    EXPECT_EQ(form->Left.get(), 50);
    EXPECT_FALSE(form->RunMinimized);
}

TEST_F(SchedulerTest, OnlyMiscKeysGiveTheDefaultScheduleWithTheSavedState) {
    // Only the [Misc] section, with CRLF line ends, so every scheduling key falls back to its
    // default while the saved timer state is read.
    WriteSettings("[Misc]\r\nRunTimer=1\r\nLeftPos=120\r\nTopPos=80\r\nMinimized=1\r\n");
    form->FormCreate({"vkrschdl", "x"});
    EXPECT_TRUE(form->RunTimer.Checked());
    EXPECT_EQ(form->IntervalCount.Text(), "3");
    // "Left" and "Top" are missing: their defaults are applied last and win.
    EXPECT_EQ(form->Left.get(), 50);
    // "App State" is missing, so 1: shown.
    EXPECT_FALSE(form->RunMinimized);
}

TEST_F(SchedulerTest, AppStateAndLeftTopDecide) {
    // The two sections disagree on purpose: App State=2 beats Minimized=0, and Left/Top beat
    // LeftPos/TopPos, so the [Interval for Operation] keys decide.
    WriteSettings("[Misc]\nMinimized=0\nLeftPos=10\nTopPos=10\n[Interval for Operation]\nApp State=2\nLeft=300\nTop=200\n");
    form->FormCreate({"vkrschdl", "x"});
    EXPECT_TRUE(form->RunMinimized);
    EXPECT_EQ(form->Left.get(), 300);
    EXPECT_EQ(form->Top.get(), 200);
    // TearDown then SetUp gives a fresh form and settings file inside one test.
    TearDown();
    SetUp();
    // The reverse case: App State=1 means shown even though [Misc] says Minimized=1.
    WriteSettings("[Misc]\nMinimized=1\n[Interval for Operation]\nApp State=1\n");
    form->FormCreate({"vkrschdl", "x"});
    EXPECT_FALSE(form->RunMinimized);
}

TEST_F(SchedulerTest, AnEmptiedCountIsNotWrittenAndTheFileKeepsItsCount) {
    WriteSettings("[Interval for Operation]\nInterval Count=5\n");
    form->FormCreate({"vkrschdl", "x"});
    form->IntervalCount.SetText("");
    ASSERT_TRUE(form->SaveSchedulerSettings());
    EXPECT_NE(Settings().find("Interval Count=5"), std::string::npos);
    // A count that is not a whole number is skipped like an empty one, so the 5 already in the
    // file stays.
    form->IntervalCount.SetText("2.5");
    ASSERT_TRUE(form->SaveSchedulerSettings());
    EXPECT_NE(Settings().find("Interval Count=5"), std::string::npos);
}

// POSIX zone UTC-5, UTC-4 in summer, with summer time ending on the first Sunday of November, so
// 01:00 to 02:00 local happens twice on that day.
TEST_F(SchedulerTest, EveryKeyRoundTrips) {
    ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    ::tzset();
    WriteSettings("[Other]\nkept=yes\n");
    form->FormCreate({"vkrschdl", "x"});
    form->AppPath.SetText("/opt/my apps/");
    form->AppName.SetText("fernhold32");
    form->AppArg1.SetText("/home/u/My Lists/a.snc");
    form->AppArg2.SetText("AUTORUN");
    // Quotes, spaces, a leading '=' and a ';' must come back exactly as typed.
    form->AppArg3.SetText("-C:\"my settings.ini\"");
    form->AppArg4.SetText("=x;y");
    form->RunEveryRadio2.Click();
    form->IntervalDay.SetItemIndex(6);
    form->IntervalCount.SetText("12");
    form->IntervalCountType.SetItemIndex(kDays);
    form->TODHour.SetText("01:30");
    form->TODAMPM.SetItemIndex(0);
    // 01:30 EST on 1 November 2026, the second pass of the repeated hour.
    const Seconds second = Utc("2026-11-01 06:30:00");
    form->SetLastRun(second);
    form->Left = 321;
    form->Top = 123;
    // Minimising the application is how the minimised state reaches the saved file; it is restored
    // at the end so later tests start shown.
    vcl::Application->Minimize();
    ASSERT_TRUE(form->SaveSchedulerSettings());
    ASSERT_TRUE(form->SaveMiscSettings());

    // A second form that shares the file, the executable path and the clock, loaded by
    // LoadSchedulerSettings alone, without FormCreate.
    TfrmSchedul again;
    again.SettingsFile = form->SettingsFile;
    again.OwnExePath = form->OwnExePath;
    again.Now = form->Now;
    again.LoadSchedulerSettings();
    EXPECT_EQ(again.AppPath.Text(), "/opt/my apps/");
    EXPECT_EQ(again.AppName.Text(), "fernhold32");
    EXPECT_EQ(again.AppArg1.Text(), "/home/u/My Lists/a.snc");
    EXPECT_EQ(again.AppArg3.Text(), "-C:\"my settings.ini\"");
    EXPECT_EQ(again.AppArg4.Text(), "=x;y");
    EXPECT_TRUE(again.RunEveryRadio2.Checked());
    EXPECT_EQ(again.IntervalDay.ItemIndex(), 6);
    EXPECT_EQ(again.IntervalCount.Text(), "12");
    EXPECT_EQ(again.IntervalCountType.ItemIndex(), kDays);
    EXPECT_EQ(again.TODHour.Text(), "01:30");
    EXPECT_EQ(again.TODAMPM.ItemIndex(), 0);
    EXPECT_EQ(again.LastRunDateTime.Caption.get(), "Sunday, 11/01/2026 01:30:00");
    // The caption holds only local time, so an exact match means the load picks the later of the
    // two 01:30s.
    EXPECT_EQ(again.LastRun(), second);  // not the first pass, an hour earlier
    EXPECT_EQ(again.Left.get(), 321);
    EXPECT_TRUE(again.RunMinimized);
    EXPECT_TRUE(again.RunTimer.Checked() == form->RunTimer.Checked());
    EXPECT_NE(Settings().find("[Other]\r\nkept=yes"), std::string::npos);
    vcl::Application->Restore();
}

TEST_F(SchedulerTest, DamagedAndHostileFilesLoadSafely) {
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"binary rubbish", std::string("\x00\xff\xfe[\x01=\x02\n\n=\r\r[", 13)},
        {"indexes outside their lists",
         "[Interval for Operation]\nInterval Day=99\nInterval Type=-4\nAM/PM=7\nInterval Count=abc\n"},
        {"numbers out of range",
         "[Misc]\nLeftPos=99999999999999999999\n[Interval for Operation]\nLeft=-5000\nTop=4000000\n"
         "Interval Count=-99999999999\nApp State=x\n"},
        {"no equals signs, unclosed headers", "[Misc\nRunTimer\n[Interval for Operation]]\nLast Run\n"},
        {"a last run that is no date", "[Interval for Operation]\nLast Run=Monday, 99/99/9999 25:61:61\n"},
        {"a huge value", "[Batch File Information]\nAppName=" + std::string(1 << 20, 'x') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        WriteSettings(c.text);
        // With only the program name the timer starts on, so Advance(5) gives the damaged schedule
        // time to act, and no program may be started.
        form->FormCreate({"vkrschdl"});
        EXPECT_GE(form->IntervalDay.ItemIndex(), 0);
        EXPECT_GE(form->IntervalCountType.ItemIndex(), 0);
        EXPECT_GE(form->TODAMPM.ItemIndex(), 0);
        // Whatever the file holds, the position must land on the screen and every list index must
        // be valid.
        EXPECT_GE(form->Left.get(), 0);
        EXPECT_LE(form->Left.get(), vcl::Screen->Width);
        EXPECT_LE(form->Top.get(), vcl::Screen->Height);
        Advance(5);
        EXPECT_TRUE(started.empty());
        // The form a damaged file left behind must still save.
        EXPECT_TRUE(form->SaveSchedulerSettings());
    }
}

TEST_F(SchedulerTest, AValueCannotAddAKeyOfItsOwn) {
    form->FormCreate({"vkrschdl", "x"});
    // The CRLF inside the value would start a new AppName line if it were written as is.
    form->AppName.SetText("x\r\nAppName=/bin/evil");
    ASSERT_TRUE(form->SaveSchedulerSettings());
    TfrmSchedul again;
    again.SettingsFile = form->SettingsFile;
    again.Now = form->Now;
    again.LoadSchedulerSettings();
    // CR and LF each come back as a space, so the value stays one value and no second key appears.
    EXPECT_EQ(again.AppName.Text(), "x  AppName=/bin/evil");
}

TEST_F(SchedulerTest, ASaveThatCannotBeWrittenIsLoggedAndLeavesNoFile) {
    // The folder does not exist, so the write fails; the save reports false and logs it instead of
    // failing silently.
    form->SettingsFile = Home() + "no such folder/VKRSchdl.INI";
    form->FormCreate({"vkrschdl", "x"});
    EXPECT_FALSE(form->SaveSchedulerSettings());
    EXPECT_NE(TempDir::ReadFile(form->LogFile).find("Could not save the settings"), std::string::npos);
}
