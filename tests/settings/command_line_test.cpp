#include "settings/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/app_fixture.h"
#include "support/temp_dir.h"

namespace {

struct SwitchCase {
    std::vector<std::string> params;  // after the program
    std::string sw;
    int expected;
};

class FindSwitchTest : public AppTest {};

}  // namespace

TEST_F(FindSwitchTest, LooseMatchingOfTheSwitches) {
    TempDir td;
    std::string src = td.path() + "admin";
    std::string tgt = td.path() + "target-C";
    std::filesystem::create_directories(src);
    std::filesystem::create_directories(tgt);
    const SwitchCase cases[] = {
        {{"list.snc", "AUTORUN"}, "AUTORUN", 2},
        {{"list.snc", "-A"}, "AUTORUN", 2},
        {{"list.snc", "-U"}, "AUTORUN", 2},
        {{"list.snc", "autorun"}, "AUTORUN", 2},
        {{"list.snc", "-M"}, "MIN", 2},
        {{"list.snc", "-I"}, "MIN", 2},  // "-I" also means MIN
        {{"list.snc", "D5"}, "-D", 2},
        {{"list.snc", "D5"}, "-S", 2},   // a letter and a number match both
        {{"list.snc", "S10"}, "-S", 2},
        {{"list.snc", "S10"}, "-D", 2},
        {{"list.snc", "X1AUTORUN"}, "AUTORUN", -1},
        // A long option of another tool matches nothing, not every switch with a dash.
        {{"list.snc", "--"}, "-)", -1},
        {{"list.snc", "--"}, "-D", -1},
        {{"list.snc", "--dry-run"}, "-O", -1},
        {{"list.snc", "--dry-run"}, "-S", -1},
        {{"list.snc", "--dry-run"}, "-R", -1},
        {{"list.snc", "-C:MY.CFG"}, "-C", 2},
        {{"list.snc", "AUTORUN", "MIN"}, "MIN", 3},
        {{"list.snc"}, "AUTORUN", -1},
        // Switches are looked up only after the folder pair: a folder named admin is no MIN,
        // and a target folder holding "-C" is no settings-file switch.
        {{src, tgt, "AUTORUN"}, "MIN", -1},
        {{src, tgt, "AUTORUN"}, "-C", -1},
        {{src, tgt, "AUTORUN"}, "AUTORUN", 3},
        {{src, "AUTORUN"}, "AUTORUN", 2},
        {{"/home/admin.snc", "AUTORUN"}, "MIN", -1},
        // A target that does not exist yet is still a path, not a place for switches.
        {{src, td.path() + "new-C-target", "AUTORUN"}, "-C", -1},
        {{src, td.path() + "new-C-target", "AUTORUN"}, "AUTORUN", 3},
        // A relative name that does not exist yet is the target too; a switch is not.
        {{src, "new-C-target", "AUTORUN"}, "-C", -1},
        {{src, "new-C-target", "AUTORUN"}, "AUTORUN", 3},
        {{src, "-C:MY.CFG"}, "-C", 2},
        {{src, "D5", "AUTORUN"}, "-D", 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> all{"fernhold32"};
        all.insert(all.end(), c.params.begin(), c.params.end());
        SetCommandLine(all);
        std::string shown;
        for (const auto& p : c.params) shown += p + " ";
        EXPECT_EQ(FindSwitch(c.sw), c.expected) << c.sw << " in " << shown;
    }
}

TEST_F(FindSwitchTest, StartDelayCountsDownOnTheClock) {
    std::int64_t start = app->Loop.NowMs();
    dialogs.ExpectModalRun("DelayTimer");
    EXPECT_TRUE(RunStartDelay("-D3"));
    EXPECT_EQ(app->Loop.NowMs() - start, 3000);
    // The notice reads "Automatic batch operation will" / "begin in" <seconds> "seconds.".
    std::vector<std::string> shown;
    dialogs.ExpectModal("DelayTimer", [&shown](vcl::TForm& f) {
        auto& d = static_cast<TDelayTimer&>(f);
        shown = {d.Label1.Caption.get(), d.Label2.Caption.get(), d.SecCount.Caption.get(), d.Label3.Caption.get()};
        d.Button2.Click();
    });
    EXPECT_FALSE(RunStartDelay("-D30"));
    EXPECT_EQ(shown, (std::vector<std::string>{"Automatic batch operation will", "begin in", "30", "seconds."}));
    EXPECT_TRUE(RunStartDelay("_"));
    EXPECT_TRUE(RunStartDelay("-D0"));
    EXPECT_THROW(RunStartDelay("-DX"), std::invalid_argument);
}

TEST_F(FindSwitchTest, ScheduleAndWatchSwitches) {
    SetCommandLine({"fernhold32"});
    ApplySwitch("-S10");
    EXPECT_TRUE(MainSyncForm->RunSyncSched.Checked());
    EXPECT_EQ(MainSyncForm->SchedRunTimer.Interval(), 600000);
    ApplySwitch("-W3");
    EXPECT_EQ(MainSyncForm->FolderWatch.Tag, 6);
    ApplySwitch("-W30");
    EXPECT_EQ(MainSyncForm->FolderWatch.Tag, 6);
    EXPECT_THROW(ApplySwitch("-Sabc"), std::invalid_argument);
}

TEST_F(FindSwitchTest, ParametersThatAreNoSwitchAreFound) {
    TempDir td;
    std::string src = td.path() + "src";
    std::filesystem::create_directories(src);
    struct Case {
        std::vector<std::string> params;  // after the program
        int unknown;
    } cases[] = {
        {{}, -1},
        {{src, td.path() + "tgt", "AUTORUN", "MIN", "D5", "-S10", "-R5", "-W3", "-O", "-)", "-I", "-C:MY.CFG"}, -1},
        {{"list.snc", "autorun", "-a", "-DH30"}, -1},
        {{src, td.path() + "tgt", "AUTORUN", "--dry-run"}, 4},
        {{src, td.path() + "tgt", "--"}, 3},
        {{src, "AUTORUN", "extra"}, 3},
        {{"list.snc", "AUTORUN", "-P5"}, 3},  // polling cannot be set from the command line
        {{"list.snc", "-X"}, 2},
        {{"--dry-run", "AUTORUN"}, 1},
        // A first parameter that is no folder and no list is reported as that instead.
        {{td.path() + "missing", "AUTORUN", "extra"}, -1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> all{"fernhold32"};
        all.insert(all.end(), c.params.begin(), c.params.end());
        SetCommandLine(all);
        std::string shown;
        for (const auto& p : c.params) shown += p + " ";
        EXPECT_EQ(UnknownParameter(), c.unknown) << shown;
    }
    // A folder named like a letter and a number, given as parameter 2, is the target: what
    // follows it are the switches (an absolute path never looks like a switch, so the folder
    // is named relative to the working folder here).
    const std::string here = std::filesystem::current_path().string();
    std::filesystem::create_directories(td.path() + "t100");
    std::filesystem::current_path(td.path());
    SetCommandLine({"fernhold32", src, "t100", "AUTORUN", "D5"});
    EXPECT_EQ(FirstSwitchIndex(), 3);
    EXPECT_EQ(UnknownParameter(), -1);
    EXPECT_EQ(FindSwitch("-D"), 4);
    SetCommandLine({"fernhold32", src, "t101", "AUTORUN"});  // no such folder: a switch
    EXPECT_EQ(FirstSwitchIndex(), 2);
    EXPECT_EQ(UnknownParameter(), -1);
    EXPECT_EQ(FindSwitch("-D"), 2);
    std::filesystem::current_path(here);
    EXPECT_TRUE(AsksForHelp({"fernhold32", "--help"}));
    EXPECT_TRUE(AsksForHelp({"fernhold32", src, "/?"}));
    EXPECT_TRUE(AsksForHelp({"fernhold32", "list.snc", "AUTORUN", "-h"}));
    EXPECT_FALSE(AsksForHelp({"fernhold32", src, td.path() + "tgt", "AUTORUN"}));
    const std::string usage = CommandLineUsage();
    for (const char* part : {"AUTORUN", "MIN", "-Dn", "-C:FILE", "-Sn", "-Rn", "-Wn", "-O", "-I", "Exit status"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
}

// "-C" takes the whole name as given: cutting a long path to 50 characters would load another
// file, or none, in place of the one named.
TEST_F(FindSwitchTest, ASettingsFileNamedByALongPathIsLoaded) {
    TempDir tmp;
    const std::string folder = tmp.path() + std::string(40, 'd') + "/" + std::string(20, 'e') + "/";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "Mine.CFG";
    ASSERT_GT(file.size(), 50u);
    ASSERT_TRUE(TempDir::WriteFile(
        file, "[Misc Options]\r\nCompile Date=July 23, 1997\r\n[Report Options]\r\nIgnore Target Space=1\r\n"));
    SetCommandLine({"fernhold32"});
    ASSERT_FALSE(MainSyncForm->IgnoreTargetSpace.Checked());
    ApplySwitch("-C:" + file);
    EXPECT_TRUE(MainSyncForm->IgnoreTargetSpace.Checked());
}
