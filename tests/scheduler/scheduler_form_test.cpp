// The scheduler window's handlers on the virtual clock: the tick, the launch and what it
// records, the timer state, the pickers, minimized running, closing and the start-up group.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "scheduler/scheduler_fixture.h"

using namespace scheduler;

namespace {

std::string IntervalSettings(int count, int unit, const std::string& lastRun, int runTimer = 1) {
    return "[Misc]\r\nRunTimer=" + std::to_string(runTimer) +
           "\r\n[Batch File Information]\r\nAppPath=/opt/fh/\r\nAppName=fernhold32\r\n"
           "AppArg1=/home/u/My Lists/nightly.snc\r\nAppArg2=AUTORUN\r\nAppArg3=MIN\r\nAppArg4=D5\r\n"
           "[Interval for Operation]\r\nRun Option=1\r\nInterval Count=" +
           std::to_string(count) + "\r\nInterval Type=" + std::to_string(unit) + "\r\nLast Run=" + lastRun + "\r\n";
}

const std::vector<std::string> kNightly = {"/opt/fh/fernhold32", "/home/u/My Lists/nightly.snc", "AUTORUN", "MIN",
                                           "D5"};

}  // namespace

TEST_F(SchedulerTest, IntervalLaunchesOnTimeStampsAndSavesAndCountsAgain) {
    // Last run two minutes ago, every minute: due at the first tick.
    WriteSettings(IntervalSettings(1, kMinutes, FormatRunDateTime(base - 120)));
    form->FormCreate({"vkrschdl"});
    EXPECT_TRUE(form->RunTimer.Checked());
    EXPECT_TRUE(started.empty());
    Advance(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], kNightly);
    EXPECT_EQ(form->LastRunDateTime.Caption.get(), FormatRunDateTime(base + 1));
    EXPECT_NE(Settings().find("Last Run=" + FormatRunDateTime(base + 1)), std::string::npos);
    EXPECT_EQ(form->Caption.get(), "VKR Scheduler Utility32, Run In: 0 Min");
    Advance(1);
    EXPECT_EQ(form->Caption.get(), "VKR Scheduler Utility32, Run In: 59 Seconds");
    // The next run is a full minute after this one: at 62 s, not before.
    Advance(59);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(form->Caption.get(), "VKR Scheduler Utility32, Run In: 0 Second");
    Advance(1);
    EXPECT_EQ(started.size(), 2u);
    EXPECT_NE(TempDir::ReadFile(form->LogFile).find("Started /opt/fh/fernhold32 \"/home/u/My Lists/nightly.snc\""),
              std::string::npos);
}

TEST_F(SchedulerTest, AFailedStartIsShownLoggedNotCountedAndNotRetriedEverySecond) {
    const std::string last = FormatRunDateTime(base - 3600);
    WriteSettings(IntervalSettings(1, kMinutes, last));
    startError = ENOENT;
    form->FormCreate({"vkrschdl"});
    Advance(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(form->LastRunDateTime.Caption.get(), last);
    EXPECT_NE(Settings().find("Last Run=" + last), std::string::npos);
    EXPECT_NE(form->ScheduleStatus.Caption.get().find("Could not start /opt/fh/fernhold32"), std::string::npos);
    EXPECT_NE(TempDir::ReadFile(form->LogFile).find("Could not start /opt/fh/fernhold32: No such file"),
              std::string::npos);
    Advance(30);
    EXPECT_EQ(started.size(), 1u);
    // One interval after the failed try it is tried again, and a start that works clears it.
    startError = 0;
    Advance(31);
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(form->ScheduleStatus.Caption.get(), "");
    EXPECT_EQ(form->LastRunDateTime.Caption.get(), FormatRunDateTime(base + 62));
}

TEST_F(SchedulerTest, SchedulesThatMustNeverLaunch) {
    struct Case {
        const char* what;
        std::string settings;
        bool timerStaysOn;
    };
    const std::string longAgo = FormatRunDateTime(base - 86400 * 30);
    const std::vector<Case> cases = {
        {"the empty unit", IntervalSettings(3, kNoUnit, longAgo), true},
        {"count 0", IntervalSettings(0, kMinutes, longAgo), false},
        {"count below 0", IntervalSettings(-5, kMinutes, longAgo), false},
        {"every 0 days", IntervalSettings(0, kDays, longAgo), false},
        {"count emptied in interval mode", IntervalSettings(3, kMinutes, longAgo), true},
        {"last run in the future", IntervalSettings(1, kMinutes, FormatRunDateTime(base + 86400 * 400)), true},
        {"last run unreadable", IntervalSettings(1, kMinutes, "someday, 13/45/2026 99:00:00"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        WriteSettings(c.settings);
        form->FormCreate({"vkrschdl"});
        if (std::string(c.what) == "count emptied in interval mode") {
            form->IntervalCount.SetText("0");  // blanked at once
            EXPECT_EQ(form->IntervalCount.Text(), "");
        }
        Advance(30);
        EXPECT_TRUE(started.empty());
        EXPECT_EQ(form->RunTimer.Checked(), c.timerStaysOn);
        if (!c.timerStaysOn) {
            EXPECT_EQ(form->CurrentDateTime.Caption.get(), "Paused");
        }
    }
}

TEST_F(SchedulerTest, ALastRunInTheFutureCountsFromNow) {
    WriteSettings(IntervalSettings(1, kMinutes, FormatRunDateTime(base + 86400 * 400)));
    form->FormCreate({"vkrschdl"});
    Advance(1);
    EXPECT_EQ(form->LastRunDateTime.Caption.get(), FormatRunDateTime(base + 1));
    EXPECT_NE(TempDir::ReadFile(form->LogFile).find("The last run lies in the future"), std::string::npos);
    Advance(61);
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(SchedulerTest, WeekdayRunStartsOnceAlsoWithAnEmptyCountAndAfterSleep) {
    // Monday 08:00; the run is Monday 9:00 AM. The count field was emptied before.
    WriteSettings(
        "[Batch File Information]\nAppPath=/opt/fh\nAppName=fernhold32\n"
        "[Interval for Operation]\nRun Option=0\nInterval Day=1\nTime of Day=9:00\nAM/PM=0\n");
    form->FormCreate({"vkrschdl"});
    form->IntervalCount.SetText("");
    Advance(1);
    EXPECT_EQ(form->Caption.get(), "VKR Scheduler Utility32, Run In: 59 Minutes");
    Advance(3600);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{"/opt/fh/fernhold32"}));
    Advance(600);
    EXPECT_EQ(form->Caption.get(), "VKR Scheduler Utility32, Run In: 7 Days");
    EXPECT_EQ(started.size(), 1u);
    // The machine sleeps from Sunday evening past Monday's run and wakes on Tuesday: once.
    base += 6 * 86400 + 10 * 3600;  // Sunday 20:00
    Advance(1);
    EXPECT_EQ(started.size(), 1u);
    base += 36 * 3600;  // Tuesday 08:00
    Advance(1);
    EXPECT_EQ(started.size(), 2u);
    Advance(5);
    EXPECT_EQ(started.size(), 2u);
}

TEST_F(SchedulerTest, TimerStateAndTheTicksThatSwitchItOff) {
    form->FormCreate({"vkrschdl", "MIN"});  // keeps the saved state: off
    EXPECT_FALSE(form->RunTimer.Checked());
    EXPECT_EQ(form->CurrentDateTime.Caption.get(), "Paused");
    EXPECT_TRUE(form->RunMinimized);
    EXPECT_EQ(form->Timer1.Interval(), 0);
    form->RunTimer.Click();
    EXPECT_EQ(form->Timer1.Interval(), 1000);
    // A time of day of "0" switches the timer off in weekday mode.
    form->RunEveryRadio2.Click();
    form->TODHour.SetText("0");
    Advance(1);
    EXPECT_FALSE(form->RunTimer.Checked());
    EXPECT_EQ(vcl::Application->Title, "VKR Scheduler Utility32");
    EXPECT_TRUE(started.empty());
}

TEST_F(SchedulerTest, WithTheTimerOffNothingStarts) {
    WriteSettings(IntervalSettings(1, kMinutes, FormatRunDateTime(base - 120), /*runTimer=*/0));
    form->FormCreate({"vkrschdl", "MIN"});
    Advance(300);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(form->CurrentDateTime.Caption.get(), "Paused");
    // Switched on, the run is due at the next tick; switched off again, the count stops.
    form->RunTimer.Click();
    Advance(1);
    EXPECT_EQ(started.size(), 1u);
    form->RunTimer.Click();
    Advance(300);
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(SchedulerTest, CommandLineArguments) {
    WriteSettings("[Misc]\nRunTimer=0\n");
    form->FormCreate({"vkrschdl"});
    EXPECT_TRUE(form->RunTimer.Checked());
    EXPECT_FALSE(form->RunMinimized);
    EXPECT_EQ(vcl::Application->Title, "VKR Scheduler Utility");
    TearDown();
    SetUp();
    WriteSettings("[Misc]\nRunTimer=0\n");
    form->FormCreate({"vkrschdl", "min"});
    EXPECT_FALSE(form->RunTimer.Checked());
    EXPECT_FALSE(form->RunMinimized);
}

TEST_F(SchedulerTest, ModeFieldsAndTheZeroCount) {
    form->FormCreate({"vkrschdl", "x"});
    form->RunEveryRadio1.Click();
    EXPECT_TRUE(form->IntervalCount.Enabled);
    EXPECT_FALSE(form->IntervalDay.Enabled);
    form->IntervalCountType.SetItemIndex(kHours);
    form->RunEveryRadio1Click(form.get());
    EXPECT_FALSE(form->TODHour.Enabled);
    form->IntervalCountType.SetText("Days");
    EXPECT_TRUE(form->TODHour.Enabled);
    form->IntervalCount.SetText("0");
    EXPECT_EQ(form->IntervalCount.Text(), "");
    form->RunEveryRadio2.Click();
    EXPECT_FALSE(form->IntervalCount.Enabled);
    EXPECT_TRUE(form->IntervalDay.Enabled);
    EXPECT_TRUE(form->TODAMPM.Enabled);
    form->IntervalCount.SetText("0");  // not blanked outside interval mode
    EXPECT_EQ(form->IntervalCount.Text(), "0");
}

TEST_F(SchedulerTest, RunNowStartsAtOnceAndRestartsTheInterval) {
    WriteSettings(IntervalSettings(2, kHours, FormatRunDateTime(base - 3600)));
    form->FormCreate({"vkrschdl"});
    form->Button2.Click();
    ASSERT_EQ(started.size(), 1u);
    Advance(1);
    EXPECT_EQ(form->Caption.get(), "VKR Scheduler Utility32, Run In: 2 Hours");
    // Nothing to start: shown, not stamped.
    form->AppName.SetText("");
    form->Button2.Click();
    EXPECT_EQ(started.size(), 1u);
    EXPECT_NE(form->ScheduleStatus.Caption.get().find("program name is empty"), std::string::npos);
}

// Whoever can change the settings file, or put another file in its place, decides what the
// utility starts: such a file starts nothing, and each due time it is refused is logged.
TEST_F(SchedulerTest, NoStartFromASettingsFileOthersCanChange) {
    struct Case {
        const char* what;
        mode_t fileMode;
        uid_t fileOwner;  // (uid_t)-1: ours
        mode_t folderMode;
        uid_t folderOwner;
        const char* says;  // "" when the file is trusted
    };
    const uid_t ours = static_cast<uid_t>(-1);
    const Case cases[] = {
        {"ours, owner-only", 0600, ours, 0700, ours, ""},
        {"in a folder of ours others can read", 0644, ours, 0755, ours, ""},
        {"everyone may write it", 0666, ours, 0700, ours, "The settings file"},
        {"its group may write it", 0620, ours, 0700, ours, "can be changed by other users"},
        {"another user's file", 0600, 65534, 0700, ours, "belongs to another user"},
        {"in a folder everyone may write", 0600, ours, 0777, ours, "The folder"},
        {"in a folder its group may write", 0600, ours, 0770, ours, "of the settings file can be changed"},
        {"in a folder everyone may write, sticky", 0600, ours, 01777, ours, "of the settings file can be changed"},
        {"in another user's folder", 0600, ours, 0755, 65534, "of the settings file belongs to another user"},
    };
    const bool root = ::geteuid() == 0;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!root && (c.fileOwner != ours || c.folderOwner != ours)) continue;  // chown needs root
        const std::string folder = Home() + "case" + std::to_string(++n) + "/";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        form = std::make_unique<scheduler::TfrmSchedul>();
        form->SettingsFile = folder + "VKRSchdl.INI";
        form->LogFile = folder + "VKRSchdl.log";
        form->Now = [this] { return base + loop->NowMs() / 1000; };
        started.clear();
        form->Start = [this](const std::vector<std::string>& argv) {
            started.push_back(argv);
            hostshell::StartResult r;
            r.ok = true;
            r.pid = 12345;
            return r;
        };
        WriteSettings(IntervalSettings(1, kMinutes, FormatRunDateTime(NowSeconds() - 120)));
        ASSERT_EQ(::chmod(form->SettingsFile.c_str(), c.fileMode), 0);
        if (c.fileOwner != ours) {
            ASSERT_EQ(::chown(form->SettingsFile.c_str(), c.fileOwner, static_cast<gid_t>(-1)), 0);
        }
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        if (c.folderOwner != ours) {
            ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, static_cast<gid_t>(-1)), 0);
        }
        form->FormCreate({"vkrschdl"});
        Advance(1);
        if (std::string(c.says).empty()) {
            EXPECT_EQ(started.size(), 1u);
            continue;
        }
        EXPECT_TRUE(started.empty());
        EXPECT_NE(form->ScheduleStatus.Caption.get().find(c.says), std::string::npos) << form->ScheduleStatus.Caption.get();
        // The next due time is one interval later; it is refused and logged again.
        Advance(61);
        EXPECT_TRUE(started.empty());
        const std::string log = TempDir::ReadFile(form->LogFile);
        size_t lines = 0;
        for (size_t at = log.find(c.says); at != std::string::npos; at = log.find(c.says, at + 1)) ++lines;
        EXPECT_EQ(lines, 2u) << log;
    }
}

// A program the utility started that still runs when the schedule comes round again (a run
// longer than the interval, a main program that stays resident) is not started once more:
// each due time says so in the log, and the next interval counts from it. Once the program
// has ended, the schedule starts it again. Run Now, asked for by a person, always starts.
TEST_F(SchedulerTest, AProgramStillRunningIsNotStartedAgainUntilItHasEnded) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    form->Start = [&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        hostshell::StartResult r;
        r.ok = true;
        r.pid = 12345;
        r.ended = ended;
        return r;
    };
    WriteSettings(IntervalSettings(1, kMinutes, FormatRunDateTime(base - 120)));
    form->FormCreate({"vkrschdl"});
    Advance(1);
    ASSERT_EQ(started.size(), 1u);
    const std::string firstRun = FormatRunDateTime(base + 1);
    auto skips = [&] {
        const std::string log = TempDir::ReadFile(form->LogFile);
        int n = 0;
        for (size_t at = log.find("Still running, not started: /opt/fh/fernhold32 "); at != std::string::npos;
             at = log.find("Still running, not started: ", at + 1))
            ++n;
        return n;
    };
    Advance(61);  // due at 62 s: still running
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(skips(), 1);
    EXPECT_NE(form->ScheduleStatus.Caption.get().find("Still running, not started"), std::string::npos);
    // The last run stays what it was, in the window and in the file.
    EXPECT_EQ(form->LastRunDateTime.Caption.get(), firstRun);
    EXPECT_NE(Settings().find("Last Run=" + firstRun), std::string::npos);
    // Counted from the due time it was not started: one minute later, not at every tick.
    Advance(60);
    EXPECT_EQ(skips(), 1);
    Advance(1);
    EXPECT_EQ(skips(), 2);
    EXPECT_EQ(started.size(), 1u);

    form->Button2.Click();  // Run Now
    EXPECT_EQ(started.size(), 2u);

    ended->store(true);
    Advance(60);
    EXPECT_EQ(started.size(), 2u);  // Run Now restarted the interval
    Advance(1);
    EXPECT_EQ(started.size(), 3u);
    EXPECT_EQ(skips(), 2);
}

// The same in time-of-day mode: a daily run whose program still runs the next day is not
// started that day, and is the day after once it has ended.
TEST_F(SchedulerTest, ADailyRunWhoseProgramStillRunsIsNotStartedThatDay) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    form->Start = [&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        hostshell::StartResult r;
        r.ok = true;
        r.pid = 12345;
        r.ended = ended;
        return r;
    };
    // Every day at 09:00 AM; the clock starts at 08:00.
    WriteSettings("[Misc]\r\nRunTimer=1\r\n[Batch File Information]\r\nAppPath=/opt/fh/\r\nAppName=fernhold32\r\n"
                  "[Interval for Operation]\r\nRun Option=1\r\nInterval Count=1\r\nInterval Type=2\r\n"
                  "Time of Day=09:00\r\nAM/PM=0\r\n");
    form->FormCreate({"vkrschdl"});
    Advance(3600);
    ASSERT_EQ(started.size(), 1u);
    Advance(86400);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_NE(TempDir::ReadFile(form->LogFile).find("Still running, not started: /opt/fh/fernhold32"),
              std::string::npos);
    ended->store(true);
    Advance(86400);
    EXPECT_EQ(started.size(), 2u);
}

TEST_F(SchedulerTest, Pickers) {
    form->FormCreate({"vkrschdl", "x"});
    dialogs.ExpectInput("OpenDialog1", "/opt/fernhold/fernhold32");
    form->Button5.Click();
    EXPECT_EQ(form->AppPath.Text(), "/opt/fernhold/");
    EXPECT_EQ(form->AppName.Text(), "fernhold32");
    dialogs.ExpectInput("Set Fernhold Arguments", "/home/u/Lists/nightly.snc");
    form->Button6.Click();
    EXPECT_EQ(form->OpenDialog1.InitialDir, "/opt/fernhold/");
    EXPECT_EQ(form->AppArg1.Text(), "/home/u/Lists/nightly.snc");
    EXPECT_EQ(form->AppArg2.Text(), "AUTORUN");
    EXPECT_EQ(form->AppArg3.Text(), "MIN");
    EXPECT_EQ(form->AppArg4.Text(), "D5");
    dialogs.ExpectInput("Set Fernhold Arguments", "/home/u/notes.txt");
    form->Button6.Click();
    EXPECT_EQ(form->AppArg1.Text(), "/home/u/notes.txt");
    EXPECT_EQ(form->AppArg2.Text() + form->AppArg3.Text() + form->AppArg4.Text(), "");
    dialogs.Expect("Set Fernhold Arguments", vcl::mrCancel);
    form->Button6.Click();
    EXPECT_EQ(form->AppArg1.Text(), "/home/u/notes.txt");
    EXPECT_TRUE(dialogs.Done());
}

TEST_F(SchedulerTest, MinimizedRunningPutsTheCountdownIntoTheApplicationTitle) {
    WriteSettings(IntervalSettings(3, kHours, FormatRunDateTime(base)));
    form->FormCreate({"vkrschdl"});
    vcl::Application->Minimize();
    EXPECT_TRUE(form->RunMinimized);
    Advance(1);
    EXPECT_EQ(vcl::Application->Title, "Run In: 3 Hours");
    vcl::Application->Restore();
    EXPECT_FALSE(form->RunMinimized);
    EXPECT_EQ(vcl::Application->Title, "VKR Scheduler Utility32");
    Advance(1);
    EXPECT_EQ(form->Caption.get(), "VKR Scheduler Utility32, Run In: 3 Hours");
    // Save-Min minimizes first, so the saved state says minimized.
    form->Button4.Click();
    EXPECT_TRUE(vcl::Application->Minimized);
    EXPECT_NE(Settings().find("App State=2"), std::string::npos);
}

TEST_F(SchedulerTest, QuitSavesTheTimerAndWindowStateOnly) {
    WriteSettings(IntervalSettings(3, kHours, FormatRunDateTime(base)));
    form->FormCreate({"vkrschdl"});
    form->IntervalCount.SetText("7");
    form->Left = 200;
    form->Button1.Click();
    EXPECT_TRUE(form->Closed);
    const std::string saved = Settings();
    EXPECT_NE(saved.find("RunTimer=1"), std::string::npos);
    EXPECT_NE(saved.find("LeftPos=200"), std::string::npos);
    EXPECT_NE(saved.find("Interval Count=3"), std::string::npos);
    EXPECT_EQ(saved.find("Interval Count=7"), std::string::npos);
}

TEST_F(SchedulerTest, SaveCloseKeepsTheScheduleAndCloses) {
    form->FormCreate({"vkrschdl"});
    form->IntervalCount.SetText("7");
    form->Button3.Click();
    EXPECT_TRUE(form->Closed);
    EXPECT_NE(Settings().find("Interval Count=7"), std::string::npos);
}

TEST_F(SchedulerTest, EachFormFindsItsOwnComponentsByName) {
    EXPECT_EQ(form->FindComponent("RunTimer"), &form->RunTimer);
    EXPECT_EQ(form->FindComponent("mnuOAddStartUp"), form->mnuOAddStartUp);
    EXPECT_EQ(form->FindComponent("ScheduleStatus"), &form->ScheduleStatus);
    EXPECT_EQ(form->FindComponent("OKButton"), nullptr);
    EXPECT_EQ(form->AboutBox->FindComponent("OKButton"), &form->AboutBox->OKButton);
}

TEST_F(SchedulerTest, AboutBoxModalAndModeless) {
    form->FormCreate({"vkrschdl", "x"});
    dialogs.ExpectModal("AboutBox", [](vcl::TForm& f) { static_cast<TAboutBox&>(f).OKButton.Click(); });
    form->VersionNumber.Click();
    EXPECT_TRUE(dialogs.Done());
    form->Image1.Click();
    EXPECT_TRUE(form->AboutBox->Visible);
    form->AboutBox->OKButton.Click();
    EXPECT_FALSE(form->AboutBox->Visible);
    EXPECT_NE(form->VersionNumber.Caption.get().find("VKR Scheduler Utility32"), std::string::npos);
}

// The start-up entries go below the test's folder, and the utility's own path is a program
// there; the folder of the entries.
static std::string StartUpEntriesInTheTestsFolder(const std::string& home, const std::string& ownExe) {
    const std::string config = home + "config";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_EQ(::mkdir((home + "bin").c_str(), 0700), 0);
    EXPECT_TRUE(TempDir::WriteFile(ownExe, "#!/bin/sh\n"));
    EXPECT_EQ(::chmod(ownExe.c_str(), 0700), 0);
    return config;
}

// A user who runs the utility with a folder of its own (FERNHOLD_HOME) gets a start-up entry
// that starts it with that folder, so that at log-in it reads the same settings file; blanks,
// commas and parentheses in the folder stay inside its one argument.
TEST_F(SchedulerTest, TheStartUpEntryCarriesTheFolderTheUtilityRunsWith) {
    const std::string config = StartUpEntriesInTheTestsFolder(Home(), form->OwnExePath);
    form->HomeFolder = Home() + "my settings, (night)";
    form->FormCreate({"vkrschdl", "x"});
    form->AppArg1.SetText("/home/u/nightly.snc");
    const std::string name = "VKR Execute - NIGHTLY.SNC";
    EXPECT_EQ(form->StartUpCommands()[2], "[AddItem(env \"FERNHOLD_HOME=" + form->HomeFolder + "\" \"" +
                                              form->OwnExePath + "\" MIN," + name + ",,,)]\r\n");
    form->mnuOAddStartUp->Click();
    const std::string entry = TempDir::ReadFile(form->DDEClient.EntryPath(name));
    ASSERT_EQ(form->DDEClient.EntryPath(name).rfind(config + "/autostart/", 0), 0u);
    EXPECT_EQ(entry, *hostshell::ProgManDde::DesktopEntryText(
                         {"env", "FERNHOLD_HOME=" + form->HomeFolder, form->OwnExePath, "MIN"}, name));
    EXPECT_NE(entry.find("\nExec=env \"FERNHOLD_HOME=" + form->HomeFolder + "\" "), std::string::npos) << entry;

    // A folder with a double quote cannot be carried: no entry that would start another one.
    ASSERT_EQ(::unlink(form->DDEClient.EntryPath(name).c_str()), 0);
    form->HomeFolder = Home() + "a\"b";
    form->mnuOAddStartUp->Click();
    EXPECT_EQ(TempDir::ReadFile(form->DDEClient.EntryPath(name)), "");
    EXPECT_NE(TempDir::ReadFile(form->LogFile).find("The start-up entry was not written"), std::string::npos);
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(SchedulerTest, StartUpGroupCommandsAndTheAutostartEntry) {
    const std::string config = StartUpEntriesInTheTestsFolder(Home(), form->OwnExePath);
    form->FormCreate({"vkrschdl", "x"});
    form->AppArg1.SetText("/home/u/My Lists/nightly.snc");
    const std::vector<std::string> expected = {
        "[CreateGroup(StartUp)]\r\n",
        "[ReplaceItem(VKR Execute - NIGHTLY.SNC)]\r\n",
        "[AddItem(" + Home() + "bin/vkrschdl MIN,VKR Execute - NIGHTLY.SNC,,,)]\r\n",
        "[ShowGroup(StartUp)]\r\n",
    };
    EXPECT_EQ(form->StartUpCommands(), expected);
    form->mnuOAddStartUp->Click();
    EXPECT_EQ(form->DDEClient.Commands(), expected);
    const std::string entry = TempDir::ReadFile(form->DDEClient.EntryPath("VKR Execute - NIGHTLY.SNC"));
    EXPECT_NE(entry.find("Name=VKR Execute - NIGHTLY.SNC\n"), std::string::npos);
    EXPECT_EQ(entry, *hostshell::ProgManDde::DesktopEntryText({form->OwnExePath, "MIN"}, "VKR Execute - NIGHTLY.SNC"));

    // A name that would carry a line of its own into the entry stays inside its Name value.
    form->AppArg1.SetText("/home/u/a\nExec=evil.snc");
    form->mnuOAddStartUp->Click();
    const std::string hostile = TempDir::ReadFile(form->DDEClient.EntryPath("VKR Execute - A\nEXEC=EVIL.SNC"));
    ASSERT_NE(hostile, "");
    EXPECT_NE(hostile.find("Name=VKR Execute - A\\nEXEC=EVIL.SNC\n"), std::string::npos);
    size_t execLines = 0;
    for (size_t p = hostile.find("\nExec="); p != std::string::npos; p = hostile.find("\nExec=", p + 1)) ++execLines;
    EXPECT_EQ(execLines, 1u);
    ::unsetenv("XDG_CONFIG_HOME");
}
