// The File menu's settings commands on real files in the test's program folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/app_fixture.h"
#include "settings/config.h"
#include "support/temp_dir.h"

using namespace vcl;
namespace fs = std::filesystem;

// Drives the File menu's load, save and default-settings commands on real files in a program
// folder made fresh for each test, with the scripted answerer supplying the open and save dialog
// paths. SetUp points both the program folder and the default configuration path into that folder,
// so every command reads and writes only there. Each test clicks a menu item and then checks the
// form's fields, the flags on TheApp, or the file contents read back through TIniFile.
class SettingsCommands : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Home() is valid only after AppTest::SetUp has created the folder, so the base call must
        // come first.
        TheApp->ProgramFolder = Home();
        TheApp->DefaultConfigPath = Home() + "FHDef.CFG";
    }
    TMainSyncForm& f() { return *MainSyncForm; }
    // Returns the full path even when the write fails; the failure is recorded through EXPECT_TRUE
    // instead of stopping the test.
    std::string Write(const std::string& name, const std::string& text) {
        std::string p = Home() + name;
        EXPECT_TRUE(TempDir::WriteFile(p, text));
        return p;
    }
    // Every load answers the quiet flag it ran under through a bound change handler.
    int QuietSeenByLoad = -1;
    // A load that changes PastDaysCount fires this handler, which records the quiet flag in force
    // at that moment; -1 means no change fired.
    void WatchQuietFlag() {
        f().PastDaysCount.OnChange = [this](TObject*) { QuietSeenByLoad = f().QuietFlag(); };
    }
};

TEST_F(SettingsCommands, LoadRefusesAFileWithoutTheMarker) {
    // Three refused inputs: plain text with no sections, a configuration file with sections but no
    // usable marker, and a path that does not exist.
    const std::string cases[] = {Write("notes.TXT", "just some text\r\nLogFileName=Evil.Log\r\n"),
                                 Write("nomarker.CFG", "[Misc Options]\r\nCompile Date=\r\n[Report Options]\r\nLogFileName=Evil.Log\r\n"),
                                 Home() + "missing.CFG"};
    f().LogFileName.SetText("Mine.Log");
    for (const std::string& file : cases) {
        dialogs.ExpectInput("OpenDialog1", file);
        dialogs.Expect("Unrecognizable Configurtation File!", mrOk);
        f().LoadSettings1->Click();
        EXPECT_TRUE(dialogs.Done()) << file;
        EXPECT_EQ(f().LogFileName.Text(), "Mine.Log");
    }
    // A refused load must not create the file it was pointed at.
    EXPECT_FALSE(fs::exists(Home() + "missing.CFG"));
}

TEST_F(SettingsCommands, LoadTakesAnyMarkerWithTheQuietFlagAtTwo) {
    WatchQuietFlag();
    std::string file = Write("mine.CFG", "[Misc Options]\r\nCompile Date=any text\r\n[Report Options]\r\nLogFileName=Other.Log\r\n"
                                         "[File Options]\r\nPastDaysCount=12\r\n[Ovra Options]\r\nReset File Archive Attrib=1\r\n");
    dialogs.ExpectInput("OpenDialog1", file);
    f().LoadSettings1->Click();
    EXPECT_EQ(f().OpenDialog1.InitialDir, Home());
    EXPECT_EQ(f().OpenDialog1.DefaultExt, "CFG");
    EXPECT_EQ(f().OpenDialog1.Filter, "Configuration files (*.CFG)|*.CFG|Text files (*.TXT)|*.TXT|All files (*.*)|*.*");
    EXPECT_EQ(f().LogFileName.Text(), "Other.Log");
    EXPECT_TRUE(TheApp->ResetArchiveFlag) << "the automation part is loaded too";
    // The load runs at quiet level 2, and afterwards both the form's flag and the app's atomic
    // flag are back at 0.
    EXPECT_EQ(QuietSeenByLoad, 2);
    EXPECT_EQ(f().QuietFlag(), 0);
    EXPECT_EQ(TheApp->QuietFlag.load(), 0);
}

TEST_F(SettingsCommands, CancelledDialogsDoNothing) {
    dialogs.ExpectInput("OpenDialog1", "", mrCancel);
    f().LoadSettings1->Click();
    dialogs.ExpectInput("SaveDialog1", "", mrCancel);
    f().SaveSettings1->Click();
    EXPECT_TRUE(dialogs.Done());
    // Both dialogs were cancelled, so no file may appear in the program folder.
    EXPECT_TRUE(fs::is_empty(Home()));
}

TEST_F(SettingsCommands, SaveAddsTheExtensionAndUpdatesAnExistingFile) {
    dialogs.ExpectInput("SaveDialog1", Home() + "typed");
    f().SaveSettings1->Click();
    // A name typed without an extension is saved with ".CFG" added, and no file is created under
    // the bare name.
    EXPECT_TRUE(IsSettingsFile(Home() + "typed.CFG"));
    EXPECT_FALSE(fs::exists(Home() + "typed"));

    std::string existing = Write("old.CFG", "[Misc Options]\r\nCompile Date=x\r\nKeep=me\r\n"
                                            "[Include Filter List]\r\n1=*.OLD\r\n5=*.STALE\r\n"
                                            "[Report Options]\r\nLogFileName=Old.Log\r\n");
    f().LogFileName.SetText("New.Log");
    dialogs.ExpectInput("SaveDialog1", existing);
    f().SaveSettings1->Click();
    TIniFile ini(existing);
    // Saving over an existing file keeps the keys it does not write, such as Keep=me, but rewrites
    // the include filter list, so the old entry 5 is gone.
    EXPECT_EQ(ini.ReadString(kSecMisc, "Keep", ""), "me");
    EXPECT_EQ(ini.ReadString(kSecReport, "LogFileName", ""), "New.Log");
    EXPECT_FALSE(ini.ValueExists(kSecInclude, "5"));
}

TEST_F(SettingsCommands, DefaultSettingsSaveAndLoad) {
    WatchQuietFlag();
    f().PastDaysCount.SetText("21");
    f().CheckResetArchive.SetChecked(true);
    f().SaveDefaultData1->Click();
    ASSERT_TRUE(IsSettingsFile(TheApp->DefaultConfigPath));
    f().PastDaysCount.SetText("1");
    f().CheckResetArchive.SetChecked(false);
    f().Left = 999;
    f().LoadDefaultSettings1->Click();
    EXPECT_EQ(f().PastDaysCount.Text(), "21");
    EXPECT_TRUE(TheApp->ResetArchiveFlag);
    EXPECT_EQ(QuietSeenByLoad, 2);
    EXPECT_EQ(f().QuietFlag(), 0);
    EXPECT_EQ(f().Left.get(), 999) << "a menu load never moves the window";
}
