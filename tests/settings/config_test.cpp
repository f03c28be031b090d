// Loading and saving configuration files, on real INI files in the test's program folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "support/app_fixture.h"
#include "platform/fs/dos_time.h"
#include "settings/config.h"
#include "settings/passwords.h"
#include "support/temp_dir.h"

using namespace vcl;
namespace fs = std::filesystem;

namespace {

// Reads one section back through the same TIniFile class a load uses, so each check sees what a
// later load would see rather than the raw text. Each line is split at its first '=': "a=b=c"
// gives key "a" and value "b=c". A line with no '=' maps to itself, because npos + 1 wraps to 0
// and substr(0) is the whole line. If the list held a key twice, the map keeps the later value.
std::map<std::string, std::string> Section(const std::string& file, const std::string& section) {
    TIniFile ini(file);
    TStringList lines;
    ini.ReadSectionValues(section, lines);
    std::map<std::string, std::string> out;
    for (int i = 0; i < lines.Count(); ++i) {
        size_t eq = lines[i].find('=');
        out[lines[i].substr(0, eq)] = lines[i].substr(eq + 1);
    }
    return out;
}

// Turns a TStringList into a vector so that EXPECT_EQ can compare it with a braced literal and
// print both sides when they differ.
std::vector<std::string> Items(const TStringList& l) { return l.ToVector(); }

}  // namespace

// Fixture that gives each test a new App whose program folder and default settings file both sit
// in Home(). f() reaches the main form, Def() names the default file, and Write() puts a file of
// the given text into Home().
class Config : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Fresh runs after the base setup, so every test starts from an App built here with its
        // folders pointed at Home().
        Fresh();
    }
    // A new App, as after a restart, with its default file beside the program.
    void Fresh() {
        // The old App is destroyed before the new one is built, so the two never exist at the same
        // time.
        app.reset();
        app = std::make_unique<App>(true);
        // Both paths are set straight after construction so that every later load and save uses
        // Home(); the hostile-file test points them elsewhere.
        TheApp->ProgramFolder = Home();
        TheApp->DefaultConfigPath = Home() + "FHDef.CFG";
    }
    TMainSyncForm& f() { return *MainSyncForm; }
    std::string Def() const { return Home() + "FHDef.CFG"; }
    // EXPECT rather than ASSERT: a failed write is reported, but the path is still returned and
    // the test carries on.
    std::string Write(const std::string& name, const std::string& text) {
        std::string p = Home() + name;
        EXPECT_TRUE(TempDir::WriteFile(p, text));
        return p;
    }
    // Loads the default file as at program start, with MainSyncForm as sender; the window-position
    // test shows that only this sender together with the default file restores position and
    // layout. Quiet level 1 keeps message boxes away during both loads, and the level goes back to
    // 0 afterwards.
    void LoadDefaultAtStart() {
        f().SetQuietFlag(1);
        f().LoadSettingsFromFile(MainSyncForm, Def());
        f().LoadAutomationSettings(Def());
        f().SetQuietFlag(0);
    }
    // Both folders are created before the two list boxes point at them. Once both boxes hold a
    // directory there is a current folder pair, which a save then puts at the top of the recent
    // list.
    void SetFolders(const std::string& src, const std::string& dst) {
        fs::create_directories(src);
        fs::create_directories(dst);
        f().SetQuietFlag(1);
        f().DirectoryListBox1.SetDirectory(src);
        f().DirectoryListBox2.SetDirectory(dst);
        f().SetQuietFlag(0);
    }
};

// Every key of the inventory that a load reads comes back unchanged through a save, a restart,
// a load and a second save.
TEST_F(Config, SaveThenLoadGivesBackEveryKey) {
    // Checking Delete Unmatched by hand shows the replicate notice; it is confirmed here.
    dialogs.Always("Replicate Notice", vcl::mrOk);
    App& a = *TheApp;
    TMainSyncForm& m = f();
    // (10 << 11) + (30 << 5) puts hour 10 and minute 30 into the DOS time bit positions, so the
    // round trip checks that the time part survives and not only the date.
    const int from = *hostfs::DosFromDate(1999, 12, 31) + (10 << 11) + (30 << 5);  // with a time of day
    const int to = *hostfs::DosFromDate(2030, 2, 3);
    // Created first, so RecoverFolderPath names a folder that exists when it is saved and read
    // back.
    std::string recover = Home() + "Recovered";
    fs::create_directory(recover);

    m.UseCompression.SetChecked(true);
    m.CompressExpand.SetItemIndex(1);
    m.CompressionSpeed.SetItemIndex(2);
    m.CompressedFileExt.SetText("ARC");
    // Left and Tag get the same value. The parked-window test shows that Tag is what a save writes
    // as MainLeft when the window is off screen, so MainLeft is 123 either way.
    m.Left = 123;
    m.Tag = 123;
    m.Top = 77;
    m.ShowHints1->Checked = true;
    m.EnablePopUpMenus1->Checked = false;
    m.TabSet2.SetTabIndex(2);
    m.TabSet1.SetTabIndex(1);
    m.ExpandOptions1->Checked = true;
    m.SaveSettingsOnExit1->Checked = false;
    a.RecoverFolderPath = recover + "/";
    m.SortFileLists1->Checked = true;
    m.DisplayMessages->Checked = false;
    // Each log setting is put both on the App and on its box, so the two agree before the save.
    a.UseLogFileFlag = false;
    m.UseLogFileCheck.SetChecked(false);
    a.LogOverwriteFlag = true;
    m.ReportLogOverwrite.SetChecked(true);
    m.ReportPreLogOverwrite.SetChecked(true);
    // Checking and then unchecking means each box ends unchecked after a real change from checked,
    // whatever state the new form gave it.
    for (TCheckBox* b : {&m.ReportEmptyFoldersCheck, &m.ReportUpdateFilesCheck, &m.ReportAddedFilesCheck,
                         &m.ReportFileDateCheck, &m.ReportFileTimeCheck, &m.ReportFileSizeCheck,
                         &m.ReportFileErrorsCheck, &m.ReportAppErrorsCheck, &m.ReportDirectoryCreationCheck}) {
        b->SetChecked(true);
        b->SetChecked(false);
    }
    m.LogFileName.SetText("Mine.Log");
    m.PreReportFileName.SetText("Pre2.Log");
    m.MaxLogFileSize.SetText("5000");
    m.UseReportForm.SetChecked(false);
    m.ListUnMatchedFiles.SetChecked(true);
    // The day count sets the range in every mode, so it comes before the range itself.
    m.PastDaysCount.SetText("9");
    // The from-to mode is chosen, and the two label tags then carry the from and to dates that the
    // save writes.
    m.UseDatesFromTo.SetChecked(true);
    m.DateFromLabel.Tag = from;
    m.DateToLabel.Tag = to;
    m.TodayFrom.Enabled = true;
    // Normal, Archive and ReadOnly end off while System and Hidden end on. This mix differs from
    // the all-on defaults in the missing-file test, so defaults alone could not pass.
    for (TCheckBox* b : {&m.CheckNormal, &m.CheckArchive, &m.CheckReadOnly}) b->SetChecked(false);
    for (TCheckBox* b : {&m.CheckSystem, &m.CheckHidden}) b->SetChecked(true);
    // All four end unchecked after a real change; AddFilesFlag is checked to be false after the
    // reload.
    for (TCheckBox* b : {&m.CreateSubFolder, &m.UpdateFilesOption, &m.AddFilesOption, &m.IncludeSubFolderOption}) {
        b->SetChecked(true);
        b->SetChecked(false);
    }
    m.MaxFileSize.SetText("1000");
    m.MinFileSize.SetText("10");
    // Delete Unmatched is turned on with a warning delay of 25 held in its Tag, which comes back
    // as DeleteWarningDelay.
    m.DeleteUnmatched.SetChecked(true);
    m.DeleteUnmatched.Tag = 25;
    m.ReplicateFolders.SetChecked(true);
    // The exclusion list holds an empty entry and one that contains "_BLANK_", the marker the list
    // sections use for an empty entry; the selected text is the empty entry.
    for (const char* e : {"", ".BAK;.TMP", "x_BLANK_"}) m.ExcludeString.Items.Add(e);
    m.ExcludeString.SetText("");
    for (const char* e : {"*.TXT", "*.*"}) m.IncludeString.Items.Add(e);
    m.IncludeString.SetText("*.TXT");
    for (const char* e : {"/lists/b1.SNC", "/lists/b2.SNC"}) m.BatchFileLoadList.Items.Add(e);
    m.BatchFileLoadList.SetText("/lists/b1.SNC");
    // All four recent items hold a pair, so the Recent section is saved full.
    m.RecentFolder1->Caption = "/a >> /b";
    m.RecentFolder2->Caption = "/c >> /d";
    m.RecentFolder3->Caption = "/e >> /f";
    m.RecentFolder4->Caption = "/g >> /h";
    m.MonitorSourceDriveCheck.SetChecked(true);
    m.SetQuietFlag(1);  // set by the program: no two-pass note
    m.DeleteUnMatchPriorToSync.SetChecked(true);
    m.SetQuietFlag(0);
    m.CheckResetArchive.SetChecked(true);
    // Poll and schedule values with their boxes checked; the numeric-key test finds their keys in
    // the Ovra Options section.
    m.PoleSecs.SetText("30");
    m.PoleEvery.SetChecked(true);
    m.RunSyncEveryMin.SetText("15");
    m.RunSyncSched.SetChecked(true);
    m.IgnoreTargetSpace.SetChecked(true);
    // First save, into the default file, of the form as filled in above.
    m.SaveSettingsToFile(Def());

    // Fresh replaces the App, so everything that follows can only have come from the file, as
    // after a restart.
    Fresh();
    LoadDefaultAtStart();
    // The Real-Time Monitoring value loads into the monitor box's Tag, not its check; the test
    // pins the tag that the checked box produces.
    EXPECT_EQ(MainSyncForm->MonitorSourceDriveCheck.Tag, -33);
    // The stored field text "ARC" gains a leading dot in the App's extension.
    EXPECT_EQ(TheApp->CompressedExtension, ".ARC");
    EXPECT_EQ(TheApp->DeleteWarningDelay, 25);
    // Both the empty entry and the one containing "_BLANK_" come back, in their order.
    EXPECT_EQ(Items(MainSyncForm->ExcludeString.Items), (std::vector<std::string>{"", ".BAK;.TMP", "x_BLANK_"}));
    EXPECT_EQ(MainSyncForm->UseDateFrom.Tag, from);
    EXPECT_TRUE(MainSyncForm->IgnoreTargetSpace.Checked());
    EXPECT_FALSE(TheApp->AddFilesFlag);
    EXPECT_TRUE(TheApp->ReplicateFoldersFlag);
    // Second save, of the reloaded state only, to be compared key by key with the first file.
    std::string second = Home() + "second.CFG";
    MainSyncForm->SaveSettingsToFile(second);

    // "Real-Time Monitoring" loads as the tag checked above; the report window reads its own edges.
    const std::set<std::string> notRead = {"Windows Version", "ReportLeft", "ReportTop", "Real-Time Monitoring"};
    // Counts the keys that were actually compared.
    int compared = 0;
    for (const char* sec : {kSecMisc, kSecCompression, kSecApplication, kSecReport, kSecFile, kSecExclude, kSecInclude,
                            kSecBatch, kSecRecent, kSecOvra}) {
        // Both files are read through the INI reader. A non-empty first section guards against a
        // section-name constant that the save never writes, which would let the loop pass on
        // nothing.
        auto first = Section(Def(), sec), again = Section(second, sec);
        EXPECT_FALSE(first.empty()) << sec;
        // Equal sizes catch a key that only the second save wrote, which the loop over the first
        // file alone would miss.
        EXPECT_EQ(first.size(), again.size()) << sec;
        for (const auto& [key, value] : first) {
            // Keys in notRead are not restored by a load, so their value in the second file need
            // not match.
            if (notRead.count(key)) continue;
            // again[key] inserts "" for a missing key, so a key the second save dropped fails as a
            // mismatch instead of being skipped.
            EXPECT_EQ(again[key], value) << "[" << sec << "] " << key;
            ++compared;
        }
    }
    // At least 70 keys must have matched, so the check cannot pass on a few sparse sections.
    EXPECT_GE(compared, 70);
    // The values were not the defaults.
    EXPECT_EQ(Section(Def(), kSecFile)["UseDateFrom"], std::to_string(from));
    EXPECT_EQ(Section(Def(), kSecApplication)["MainLeft"], "123");
    EXPECT_EQ(Section(Def(), kSecReport)["Ignore Target Space"], "1");
}

TEST_F(Config, MissingFileSectionOrKeyReadsTheDefaults) {
    // The window model starts with its own values; a load of nothing gives the file defaults.
    f().LogFileName.SetText("Other.Log");
    f().CompressionSpeed.SetItemIndex(2);
    // Two inputs that must give the same defaults: a file that does not exist, and one whose only
    // key is Compile Date.
    for (const std::string& file : {Home() + "none.CFG", Write("empty.CFG", "[Misc Options]\r\nCompile Date=x\r\n")}) {
        SCOPED_TRACE(file);
        f().LoadSettingsFromFile(MainSyncForm, file);
        f().LoadAutomationSettings(file);
        TMainSyncForm& m = f();
        App& a = *TheApp;
        EXPECT_FALSE(m.UseCompression.Checked());
        EXPECT_EQ(m.CompressExpand.ItemIndex(), 0);
        EXPECT_EQ(m.CompressionSpeed.ItemIndex(), 0);
        // The field shows "ZIP" while the App holds ".ZIP" with its dot.
        EXPECT_EQ(m.CompressedFileExt.Text(), "ZIP");
        EXPECT_EQ(a.CompressedExtension, ".ZIP");
        EXPECT_FALSE(m.ShowHints1->Checked.get());
        EXPECT_TRUE(m.EnablePopUpMenus1->Checked.get());
        EXPECT_TRUE(m.SaveSettingsOnExit1->Checked.get());
        EXPECT_TRUE(m.DisplayMessages->Checked.get());
        EXPECT_FALSE(m.SortFileLists1->Checked.get());
        EXPECT_EQ(a.RecoverFolderPath, "");
        EXPECT_TRUE(a.UseLogFileFlag);
        EXPECT_TRUE(m.UseLogFileCheck.Checked());
        EXPECT_FALSE(a.LogOverwriteFlag);
        EXPECT_TRUE(m.ReportFileErrorsCheck.Checked());
        EXPECT_EQ(m.LogFileName.Text(), "Fernhold.Log");
        EXPECT_EQ(m.PreReportFileName.Text(), "PreSync.Log");
        EXPECT_EQ(m.MaxLogFileSize.Text(), "32000");
        EXPECT_TRUE(m.UseReportForm.Checked());
        EXPECT_FALSE(m.ListUnMatchedFiles.Checked());
        EXPECT_TRUE(m.UseDatesAll.Checked());
        // The from date defaults to the DOS epoch and the to date to today's DOS date, with the
        // "All" mode chosen.
        EXPECT_EQ(m.DateFromLabel.Tag, hostfs::kDosEpoch);
        EXPECT_EQ(m.DateToLabel.Tag, TodayDosDate());
        EXPECT_EQ(m.PastDaysCount.Text(), "3");
        EXPECT_TRUE(a.CheckNormalFlag && a.CheckArchiveFlag && a.CheckReadOnlyFlag && a.CheckSystemFlag &&
                    a.CheckHiddenFlag);
        EXPECT_TRUE(a.CreateSubFolderFlag && a.UpdateFilesFlag && a.AddFilesFlag && a.IncludeSubFoldersFlag);
        EXPECT_EQ(a.MaxFileSizeText, "0");
        EXPECT_EQ(m.MinFileSize.Text(), "0");
        EXPECT_FALSE(a.DeleteUnmatchedFlag);
        // With no key, the warning delay in the Delete Unmatched tag is 10.
        EXPECT_EQ(m.DeleteUnmatched.Tag, 10);
        EXPECT_FALSE(a.ReplicateFoldersFlag);
        // Each list is left with one entry: an empty one for batch files and exclusions, and "*.*"
        // for includes, which is also the selected text.
        EXPECT_EQ(Items(m.BatchFileLoadList.Items), std::vector<std::string>{""});
        EXPECT_EQ(Items(m.ExcludeString.Items), std::vector<std::string>{""});
        EXPECT_EQ(Items(m.IncludeString.Items), std::vector<std::string>{"*.*"});
        EXPECT_EQ(m.IncludeString.Text(), "*.*");
        // With no recent pairs, all four recent items and N14 are hidden.
        for (TMenuItem* r : {m.RecentFolder1, m.RecentFolder2, m.RecentFolder3, m.RecentFolder4, m.N14})
            EXPECT_FALSE(r->Visible.get());
        EXPECT_FALSE(a.PreDeleteUnmatchedFlag);
        EXPECT_FALSE(a.ResetArchiveFlag);
        EXPECT_EQ(m.PoleSecs.Text(), "0");
        EXPECT_FALSE(m.IgnoreTargetSpace.Checked());
        // A missing monitor key leaves the box's Tag at -1.
        EXPECT_EQ(m.MonitorSourceDriveCheck.Tag, -1);
    }
}

TEST_F(Config, ValuesThatAreNoWholeNumbersReadTheDefault) {
    // Each row writes one text into three keys, the hint Boolean (default off), the log Boolean
    // (default on) and the compression speed, and checks how each key reads it.
    struct Case {
        const char* text;
        bool showHint;  // default false
        bool useLog;    // default true
        int speed;      // default 0; beyond the last choice the last one, negative none
    };
    // Worked rows: "-1" turns both Booleans on and sets speed -1, no choice. " 7 " is read past
    // its spaces and clamped to the last speed index, 3. "0x1" reads as 1. "1.0", "x" and "" give
    // every default. "2147483648" turns the hint on but leaves speed at 0. The longer number gives
    // every default.
    const Case cases[] = {
        {"1", true, true, 1},     {"0", false, false, 0},  {"-1", true, true, -1}, {" 7 ", true, true, 3},
        {"x", false, true, 0},    {"1.0", false, true, 0}, {"", false, true, 0},   {"0x1", true, true, 1},
        {"2147483648", true, true, 0},  // a whole number, but more than an integer key holds
        {"99999999999999999999999", false, true, 0},
    };
    // The added fourth choice makes 3 the last speed index, which " 7 " is clamped to.
    f().CompressionSpeed.Items.Add("fourth");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string v = c.text;
        // The same t.CFG is rewritten for each row, and each load reads only these three keys.
        std::string file = Write("t.CFG", "[Application Options]\r\nShowHint=" + v + "\r\n[Report Options]\r\nUseLogFile=" +
                                              v + "\r\n[Compression Options]\r\nCompression Speed=" + v + "\r\n");
        f().LoadSettingsFromFile(MainSyncForm, file);
        EXPECT_EQ(f().ShowHints1->Checked.get(), c.showHint);
        EXPECT_EQ(TheApp->UseLogFileFlag, c.useLog);
        EXPECT_EQ(f().CompressionSpeed.ItemIndex(), c.speed);
    }
}

TEST_F(Config, SaveKeepsWhatItDoesNotWriteAndRewritesTheListSections) {
    // Holds a comment line, a key the program does not write, a master password, exclusions at
    // gapped keys 0, 1 and 7, a stale recent key and a section of the user's own.
    std::string file = Write("keep.CFG",
                             "; a comment the user wrote\r\n"
                             "[Misc Options]\r\nCompile Date=old\r\nOwn Key=own value\r\n"
                             "[Application Options]\r\nMasterPassword=abc\r\n"
                             "[Exclude File List]\r\n0=old1\r\n1=old2\r\n7=old3\r\n"
                             "[Recent Folder List]\r\nRecent Folder9=stale\r\n"
                             "[User Section]\r\nx=1\r\n");
    f().ExcludeString.Items.Add("new");
    f().ExcludeString.SetText("new");
    // Saves from a fresh form whose only exclusion, also selected, is "new".
    f().SaveSettingsToFile(file);
    std::string text = TempDir::ReadFile(file);
    EXPECT_NE(text.find("; a comment the user wrote"), std::string::npos);
    EXPECT_EQ(Section(file, kSecMisc)["Own Key"], "own value");
    // Compile Date is rewritten with kCompileDateValue, while Own Key, MasterPassword and the user
    // section stay as they were.
    EXPECT_EQ(Section(file, kSecMisc)["Compile Date"], kCompileDateValue);
    EXPECT_EQ(Section(file, kSecApplication)["MasterPassword"], "abc");
    EXPECT_EQ(Section(file, "User Section")["x"], "1");
    // List sections are rewritten whole: the old entries at 0, 1 and 7 are gone and only the
    // selected "new" remains at 0.
    EXPECT_EQ(Section(file, kSecExclude), (std::map<std::string, std::string>{{"0", "new"}}));
    // The fresh form has no recent pairs to write, and the stale Recent Folder9 goes with the rest
    // of the section.
    EXPECT_TRUE(Section(file, kSecRecent).empty());
    // Written through a temporary file: nothing is left beside it.
    for (auto& e : fs::directory_iterator(Home())) EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos);
}

TEST_F(Config, ListSectionsAsSaved) {
    struct Case {
        std::vector<std::string> excl;
        std::string selected;
        std::map<std::string, std::string> saved;
        std::vector<std::string> loaded;
    };
    // Rows give the entries, the selected text, the section as saved and the list after a reload.
    // Row 1: "a" is written at 0 and the empty entry as _BLANK_ at 1, and the reload gives "a"
    // then "". Row 2: an empty selection leaves key 0 unwritten, and the literal "_BLANK_" saved
    // at 1 reloads as the single empty entry. Row 3: "b_BLANK_" stays an ordinary entry, and the
    // reload adds an empty entry at the end.
    const Case cases[] = {
        {{"", "a"}, "a", {{"0", "a"}, {"1", "_BLANK_"}}, {"a", ""}},
        {{"", "_BLANK_"}, "", {{"1", "_BLANK_"}}, {""}},
        {{"b_BLANK_", "c"}, "c", {{"0", "c"}, {"1", "b_BLANK_"}}, {"c", "b_BLANK_", ""}},
    };
    for (const Case& c : cases) {
        f().ExcludeString.Items.Clear();
        for (const auto& e : c.excl) f().ExcludeString.Items.Add(e);
        // Setting "-" first makes the selection a real text change, even when the selected text
        // equals the current one.
        f().ExcludeString.SetText("-");
        f().ExcludeString.SetText(c.selected);
        f().SaveSettingsToFile(Def());
        EXPECT_EQ(Section(Def(), kSecExclude), c.saved);
        // Loads the file just saved back into the same form.
        f().LoadSettingsFromFile(MainSyncForm, Def());
        EXPECT_EQ(Items(f().ExcludeString.Items), c.loaded);
    }
    // A value that only begins with "_BLANK_" or contains "=_BLANK_" is an ordinary entry and stays
    // in use as the exclusion: it must not load as the empty entry.
    f().LoadSettingsFromFile(MainSyncForm, Write("x.CFG", "[Exclude File List]\r\n0=a=_BLANK_\r\n1=_BLANK_x\r\n"));
    EXPECT_EQ(Items(f().ExcludeString.Items), (std::vector<std::string>{"a=_BLANK_", "_BLANK_x", ""}));
    // Only the entry under key 0 becomes the exclusion list; "_BLANK_x" is not in it.
    EXPECT_EQ(Items(TheApp->ExcludeList), std::vector<std::string>{"a=_BLANK_"});

    // Entries are added, cleared and added again, so only the second set counts.
    for (const char* e : {"m1", "", "m2"}) f().IncludeString.Items.Add(e);
    f().IncludeString.Items.Clear();
    for (const char* e : {"m1", "", "m2"}) f().IncludeString.Items.Add(e);
    f().IncludeString.SetText("m1");
    f().BatchFileLoadList.Items.Clear();
    for (const char* e : {"b1", "", "b2"}) f().BatchFileLoadList.Items.Add(e);
    f().BatchFileLoadList.SetText("b1");
    f().SaveSettingsToFile(Def());
    // Includes save as 1=m1 and 2=m2, and batch files as 0=b1 and 2=b2. In both lists the empty
    // entry gets no key, and the batch list keeps its gap at 1.
    EXPECT_EQ(Section(Def(), kSecInclude), (std::map<std::string, std::string>{{"1", "m1"}, {"2", "m2"}}));
    EXPECT_EQ(Section(Def(), kSecBatch), (std::map<std::string, std::string>{{"0", "b1"}, {"2", "b2"}}));
    f().LoadSettingsFromFile(MainSyncForm, Def());
    // After the reload the includes gain "*.*" at the end and the batch list an empty entry.
    EXPECT_EQ(Items(f().IncludeString.Items), (std::vector<std::string>{"m1", "m2", "*.*"}));
    EXPECT_EQ(Items(f().BatchFileLoadList.Items), (std::vector<std::string>{"b1", "b2", ""}));
}

// Before both folder trees show a folder there is no pair: a save then keeps the recent list
// as it was instead of entering " >> /x", which could not be chosen again. The platform
// marker is written as this host's kind of system (protected, multi-user), the same every time.
TEST_F(Config, ASaveWithoutAFolderPairKeepsTheRecentListAndMarksThePlatform) {
    // Precondition: the fresh form has at least one folder tree with no directory, so there is no
    // pair to add.
    ASSERT_TRUE(f().DirectoryListBox1.Directory().empty() || f().DirectoryListBox2.Directory().empty());
    f().RecentFolder1->Caption = "/a >> /b";
    f().RecentFolder2->Caption = "/c >> /d";
    f().SaveSettingsToFile(Def());
    EXPECT_EQ(f().RecentFolder1->Caption.get(), "/a >> /b");
    EXPECT_EQ(f().RecentFolder2->Caption.get(), "/c >> /d");
    EXPECT_EQ(Section(Def(), kSecRecent)["Recent Folder1"], "/a >> /b");
    // The platform marker is checked as "WinNT".
    EXPECT_EQ(Section(Def(), kSecMisc)["Windows Version"], "WinNT");
}

TEST_F(Config, RecentFolderPairs) {
    // Five pairs, A to E, each with real source and target folders under r/ joined by
    // kRecentSeparator.
    const std::string r = Home() + "r/";
    std::map<char, std::string> pair;
    for (char c : std::string("ABCDE")) {
        fs::create_directories(r + c + "s");
        fs::create_directories(r + c + "t");
        pair[c] = r + c + "s" + kRecentSeparator + r + c + "t";
    }
    // Reads the four recent captions in item order.
    auto captions = [&] {
        std::vector<std::string> v;
        for (TMenuItem* m : {f().RecentFolder1, f().RecentFolder2, f().RecentFolder3, f().RecentFolder4})
            v.push_back(m->Caption.get());
        return v;
    };
    // Fills the four items from a four-letter string: "ABCD" puts pair A in item 1 and pair D in
    // item 4.
    auto setCaptions = [&](const std::string& s) {
        TMenuItem* items[] = {f().RecentFolder1, f().RecentFolder2, f().RecentFolder3, f().RecentFolder4};
        for (int i = 0; i < 4; ++i) items[i]->Caption = pair[s[i]];
    };
    auto makeCurrent = [&](char c) {
        SetFolders(r + c + "s", r + c + "t");
    };
    setCaptions("ABCD");
    makeCurrent('C');
    // The index counts from 1: pair C in item 3 gives 3.
    EXPECT_EQ(f().FindRecentFolderIndex(pair['C']), 3);
    f().SaveSettingsToFile(Def());
    // Saving with C current moves C to item 1, and the others end as B, A, D.
    EXPECT_EQ(captions(), (std::vector<std::string>{pair['C'], pair['B'], pair['A'], pair['D']}));
    EXPECT_EQ(Section(Def(), kSecRecent)["Recent Folder1"], pair['C']);
    EXPECT_EQ(Section(Def(), kSecRecent)["Recent Folder3"], pair['A']);

    setCaptions("ABCD");
    // Pair E is in no item: it goes first, A, B and C move down one, and D drops out of the four.
    makeCurrent('E');
    f().SaveSettingsToFile(Def());
    EXPECT_EQ(captions(), (std::vector<std::string>{pair['E'], pair['A'], pair['B'], pair['C']}));

    // A caption differing only in letter case is found, and the current spelling wins.
    setCaptions("ABCD");
    // E's folders are still the current pair; item 1 holds E in folded letter case.
    f().RecentFolder1->Caption = FoldCase(pair['E']);
    EXPECT_EQ(f().FindRecentFolderIndex(pair['E']), 1);
    f().SaveSettingsToFile(Def());
    // The folded caption is found at index 1 and takes the current spelling, while B, C and D keep
    // their places.
    EXPECT_EQ(captions(), (std::vector<std::string>{pair['E'], pair['B'], pair['C'], pair['D']}));

    // A file with two pairs hides items 3 and 4; a fuller file later does not show them again.
    f().LoadSettingsFromFile(MainSyncForm, Write("two.CFG", "[Recent Folder List]\r\nRecent Folder1=" + pair['A'] +
                                                                 "\r\nRecent Folder2=" + pair['B'] + "\r\n"));
    // After a file with two pairs, item 1 and N14 show and item 3 is hidden.
    EXPECT_TRUE(f().RecentFolder1->Visible.get());
    EXPECT_TRUE(f().N14->Visible.get());
    EXPECT_FALSE(f().RecentFolder3->Visible.get());
    // Def holds four pairs from the saves above.
    f().LoadSettingsFromFile(MainSyncForm, Def());
    EXPECT_TRUE(f().RecentFolder2->Visible.get());
    EXPECT_FALSE(f().RecentFolder3->Visible.get());
    EXPECT_FALSE(f().RecentFolder4->Visible.get());
}

TEST_F(Config, LogSizeLimitDeletesOnlyAnOversizedLogBesideTheProgram) {
    struct Case {
        long long limit;
        size_t bytes;
        bool deleted;
    };
    // Rows give the limit, the size in bytes of both logs, and whether both are deleted. Limit 100
    // keeps a 100-byte log and deletes a 101-byte one; limits 0 and -5 delete nothing.
    const Case cases[] = {{100, 100, false}, {100, 101, true}, {0, 5000, false}, {-5, 5000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        // Both logs carry the default names in Home(), the program folder, since the loaded file
        // names no logs.
        Write("Fernhold.Log", std::string(c.bytes, 'x'));
        Write("PreSync.Log", std::string(c.bytes, 'y'));
        f().LoadSettingsFromFile(MainSyncForm, Write("s.CFG", "[Report Options]\r\nLogSize=" + std::to_string(c.limit) + "\r\n"));
        EXPECT_EQ(!fs::exists(Home() + "Fernhold.Log"), c.deleted);
        EXPECT_EQ(!fs::exists(Home() + "PreSync.Log"), c.deleted);
        // The field shows the limit as written, -5 included.
        EXPECT_EQ(f().MaxLogFileSize.Text(), std::to_string(c.limit));
    }
}

TEST_F(Config, HostileFileDeletesAndWritesNothingOutsideTheProgramFolder) {
    // The program folder sits inside a folder that holds files the settings must not reach.
    TempDir outer;
    // The program folder sits one level inside outer, so a "../" path taken from it lands beside
    // the victim files.
    std::string home = outer.path() + "prog/";
    fs::create_directories(home);
    TheApp->ProgramFolder = home;
    TheApp->DefaultConfigPath = home + "FHDef.CFG";
    // The victims are 5000 bytes, larger than the LogSize of 1 in the file, so deleting any of
    // them would change the listing.
    for (const char* victim : {"victim.Log", "victim2.Log", "notes.txt"})
        ASSERT_TRUE(TempDir::WriteFile(outer.path() + victim, std::string(5000, 'v')));
    ASSERT_TRUE(TempDir::WriteFile(home + "Fernhold.PWL", "\r\n\r\n"));
    // Collects every path under outer, recursively. Equal listings mean nothing was created or
    // deleted there; file contents are not compared.
    auto listing = [&] {
        std::set<std::string> all;
        for (auto& e : fs::recursive_directory_iterator(outer.path())) all.insert(e.path().string());
        return all;
    };
    std::string file = outer.path() + "hostile.CFG";
    // The file points the log names up out of the program folder, sets LogSize to 1, gives a
    // path-like extension and a relative recovery folder, and puts values that are not numbers in
    // several numeric keys.
    ASSERT_TRUE(TempDir::WriteFile(file,
        "[Misc Options]\r\nCompile Date=\xff\xfe\x80 bad bytes\r\n"
        "[Report Options]\r\nLogFileName=../victim.Log\r\nPreReportFileName=" + outer.path() + "victim2.Log\r\n"
        "LogSize=1\r\nUseLogFile=yes\r\n"
        "[Compression Options]\r\nCompressedFileExt=./../../x\r\nCompressExpand=\xc3\x28\r\n"
        "[Application Options]\r\nRecoverDelFilesFolder=../escape\r\nMainLeft=\xff\r\n"
        "[File Options]\r\nUseDateFrom=\xe2\x82\r\nDeleteUnmatchedWarningDelay=lots\r\nMaxFileSize=\xff\xff\r\n"
        "[Exclude File List]\r\n0=\xf0\x9f\r\n"
        "[Recent Folder List]\r\nRecent Folder1=\xfe >> \xff\r\n"));
    // The recovery folder is relative to whatever the current folder is: none is made there.
    fs::path cwd = fs::current_path();
    // With the current folder at home, a folder made from a relative path would appear in the
    // listing. Both loads run before the folder is restored.
    fs::current_path(home);
    std::set<std::string> before = listing();
    f().LoadSettingsFromFile(MainSyncForm, file);
    f().LoadAutomationSettings(file);
    fs::current_path(cwd);
    EXPECT_EQ(listing(), before);
    // "../escape" taken from home would be outer/escape.
    EXPECT_FALSE(fs::exists(outer.path() + "escape"));
    EXPECT_EQ(TheApp->RecoverFolderPath, "");
    // Neither log name keeps a '/', so neither can point outside the program folder.
    EXPECT_EQ(f().LogFileName.Text().find('/'), std::string::npos);
    EXPECT_EQ(f().PreReportFileName.Text().find('/'), std::string::npos);
    EXPECT_EQ(TheApp->CompressedExtension, ".ZIP");
    EXPECT_EQ(f().CompressedFileExt.Text(), "ZIP");
    // "yes" is no number, so UseLogFile keeps its default of on.
    EXPECT_TRUE(TheApp->UseLogFileFlag);
    EXPECT_EQ(f().DeleteUnmatched.Tag, 10);
    EXPECT_EQ(TheApp->MaxFileSizeText, "0") << "a size that is no number is the default";
    EXPECT_EQ(f().DateFromLabel.Tag, hostfs::kDosEpoch);
    // A huge size reads as the default.
    ASSERT_TRUE(TempDir::WriteFile(file, "[Report Options]\r\nLogSize=999999999999999999999999\r\n"));
    f().LoadSettingsFromFile(MainSyncForm, file);
    EXPECT_EQ(f().MaxLogFileSize.Text(), "32000");
    EXPECT_EQ(listing(), before);
}

TEST_F(Config, ArchiveExtension) {
    struct Case {
        const char* stored;
        const char* field;
        const char* ext;
    };
    // Worked rows: "ARC" gains a dot and ".TGZ" is kept as it is. An empty value, "../x", the
    // backslash path, "A B" and "." all fall back to ZIP. A 14-letter value stays whole in the
    // field, but the App's extension is cut to the dot and nine letters, ".ABCDEFGHI".
    const Case cases[] = {
        {"ARC", "ARC", ".ARC"},      {".TGZ", ".TGZ", ".TGZ"},   {"", "ZIP", ".ZIP"},
        {"../x", "ZIP", ".ZIP"},     {".\\..\\..\\x", "ZIP", ".ZIP"}, {"A B", "ZIP", ".ZIP"},
        {"ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN", ".ABCDEFGHI"}, {".", "ZIP", ".ZIP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        f().LoadSettingsFromFile(MainSyncForm, Write("e.CFG", std::string("[Compression Options]\r\nCompressedFileExt=") + c.stored + "\r\n"));
        EXPECT_EQ(f().CompressedFileExt.Text(), c.field);
        EXPECT_EQ(TheApp->CompressedExtension, c.ext);
    }
    // An emptied field is replaced by ZIP on save, both in the form and in the file.
    f().CompressedFileExt.SetText("");
    f().SaveSettingsToFile(Def());
    EXPECT_EQ(f().CompressedFileExt.Text(), "ZIP");
    EXPECT_EQ(Section(Def(), kSecCompression)["CompressedFileExt"], "ZIP");
}

TEST_F(Config, IgnoreTargetSpaceIsReadWhereItIsWrittenAndFromTheOldPlace) {
    struct Case {
        std::string text;
        bool on;
    };
    // When both sections hold the key, Report Options wins: row 3 has 0 there and 1 in File
    // Options, and reads off. An empty file reads off.
    const Case cases[] = {
        {"[Report Options]\r\nIgnore Target Space=1\r\n", true},
        {"[File Options]\r\nIgnore Target Space=1\r\n", true},
        {"[Report Options]\r\nIgnore Target Space=0\r\n[File Options]\r\nIgnore Target Space=1\r\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // The box is set to the opposite first, so each row proves the load set it.
        f().IgnoreTargetSpace.SetChecked(!c.on);
        f().LoadAutomationSettings(Write("i.CFG", c.text));
        EXPECT_EQ(f().IgnoreTargetSpace.Checked(), c.on) << c.text;
    }
    // The save writes the key where the automation load reads it: the box cleared after the save
    // comes back checked.
    f().IgnoreTargetSpace.SetChecked(true);
    f().SaveSettingsToFile(Def());
    f().IgnoreTargetSpace.SetChecked(false);
    f().LoadAutomationSettings(Def());
    EXPECT_TRUE(f().IgnoreTargetSpace.Checked());
}

TEST_F(Config, Dates) {
    // Today's DOS date, the default to date.
    const int today = TodayDosDate();
    const int d1 = *hostfs::DosFromDate(1998, 3, 4);
    struct Case {
        std::string from, to;
        bool fromToBefore;
        bool warning;
        int wantFrom, wantTo;
    };
    // Rows give the from and to texts, whether from-to is checked before the load, whether the
    // message is expected, and the dates expected. Integers are kept. "07/23/97" gives the epoch
    // and today, with the message only when from-to was checked before the load, even though every
    // file sets UseDatesFromTo=1.
    const Case cases[] = {
        {"0", "0", true, false, hostfs::kDosEpoch, today},
        {std::to_string(d1), std::to_string(d1 + 5), true, false, d1, d1 + 5},
        {"07/23/97", "0", true, true, hostfs::kDosEpoch, today},
        {"07/23/97", "0", false, false, hostfs::kDosEpoch, today},
        {"2097152", "0", true, true, hostfs::kDosEpoch, today},  // month 0, day 0: no date
        {"1", "x", false, false, hostfs::kDosEpoch, today},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " " + c.to);
        // The mode set before the load is what decides whether the message appears.
        if (c.fromToBefore) f().UseDatesFromTo.SetChecked(true);
        else f().UseDatesAll.SetChecked(true);
        if (c.warning) dialogs.Expect("For compatibility reasons, dates are now being stored as integers", mrOk);
        f().LoadSettingsFromFile(MainSyncForm,
                                 Write("d.CFG", "[File Options]\r\nUseDatesFromTo=1\r\nUseDatesAll=0\r\nUseDateFrom=" + c.from +
                                                    "\r\nUseDateTo=" + c.to + "\r\n"));
        EXPECT_TRUE(dialogs.Done());
        EXPECT_EQ(f().UseDateFrom.Tag, c.wantFrom);
        EXPECT_EQ(f().DateFromLabel.Tag, c.wantFrom);
        EXPECT_EQ(f().DateToLabel.Tag, c.wantTo);
        // The from field's text parses as a date in every row, including those that fell back.
        EXPECT_EQ(hostfs::ParseDateTime(f().UseDateFrom.Text()).has_value(), true) << f().UseDateFrom.Text();
    }
    ASSERT_FALSE(dialogs.Asked.empty());
    // Rows 1 and 2 raise no dialog, so the front entry is the message from the first "07/23/97"
    // row, naming the epoch and today's date.
    const std::string& warning = dialogs.Asked.front().text;
    EXPECT_NE(warning.find("\n\nUpdating To-From dates to: 01/01/1980 and "), std::string::npos);
    EXPECT_NE(warning.find(" respectively.\n\nPlease verify To-From dates being used in the File Options screen."),
              std::string::npos);
    // The three modes stored as 0 end with "All".
    f().LoadSettingsFromFile(MainSyncForm, Write("m.CFG", "[File Options]\r\nUseDatesFromTo=0\r\nUseDatesNoDays=0\r\nUseDatesAll=0\r\n"));
    EXPECT_TRUE(f().UseDatesAll.Checked());
}

TEST_F(Config, DeletionOptionsAndRadioGroupIndexes) {
    // Index 0 first, so the clamped value is a visible change.
    f().CompressExpand.SetItemIndex(0);
    f().LoadSettingsFromFile(MainSyncForm, Write("o.CFG",
        "[File Options]\r\nDeleteUnmatched=0\r\nReplicateFolders=1\r\nDeleteUnmatchedWarningDelay=33\r\n"
        "[Compression Options]\r\nCompressExpand=7\r\nCompression Speed=-3\r\n"));
    // With DeleteUnmatched=0 in the same file, ReplicateFolders=1 still leaves replication off, in
    // both the App and the box.
    EXPECT_FALSE(TheApp->ReplicateFoldersFlag);
    EXPECT_FALSE(f().ReplicateFolders.Checked());
    // The warning delay is read even though deletion is off.
    EXPECT_EQ(f().DeleteUnmatched.Tag, 33);
    EXPECT_EQ(TheApp->DeleteWarningDelay, 33);
    // 7 is clamped to the last choice, and -3 becomes -1, no choice.
    EXPECT_EQ(f().CompressExpand.ItemIndex(), f().CompressExpand.Items.Count() - 1);
    EXPECT_EQ(f().CompressionSpeed.ItemIndex(), -1);
}

TEST_F(Config, WindowPositionRevisionAndLayoutOnlyFromTheDefaultFile) {
    const std::string text =
        "[Misc Options]\r\nCompile Date=x\r\nRevision Code=2\r\n"
        "[Application Options]\r\nMainLeft=321\r\nMainTop=222\r\nShowBottomMenu=2\r\nShowTopMenu=1\r\n"
        "ExpandOptionsDisplay=1\r\nMasterPassword=zz\r\n";
    // The same text is in the default file and in other.CFG, so only the file and the sender
    // differ between loads.
    Write("FHDef.CFG", text);
    std::string other = Write("other.CFG", text);
    // Left set to 5 shows whether a load moved the window.
    f().Left = 5;
    f().LoadSettingsFromFile(MainSyncForm, other);
    f().LoadAutomationSettings(other);
    // From a file other than the default, neither the position, the revision tag, the tab layout,
    // the expand option nor the master password is read.
    EXPECT_EQ(f().Left.get(), 5);
    EXPECT_EQ(f().DescriptionEdit.Tag, 0);
    EXPECT_EQ(f().TabSet2.TabIndex(), -1);
    EXPECT_FALSE(f().ExpandOptions1->Checked.get());
    EXPECT_EQ(TheApp->MasterPassword, "");
    // The default file, but on behalf of a menu item: no window position either.
    f().LoadSettingsFromFile(f().LoadDefaultSettings1, Def());
    EXPECT_EQ(f().Left.get(), 5);
    EXPECT_EQ(TheApp->MasterPassword, UnscrambleText("zz"));
    // Only the default file with MainSyncForm as sender sets Left and Tag to 321, the revision
    // into DescriptionEdit.Tag, and both tab indexes from the bottom and top menu keys.
    f().LoadSettingsFromFile(MainSyncForm, Def());
    f().LoadAutomationSettings(Def());
    EXPECT_EQ(f().Left.get(), 321);
    EXPECT_EQ(f().Tag, 321);
    EXPECT_EQ(f().Top.get(), 222);
    EXPECT_EQ(f().DescriptionEdit.Tag, 2);
    EXPECT_EQ(f().TabSet2.TabIndex(), 2);
    EXPECT_EQ(f().TabSet1.TabIndex(), 1);
    EXPECT_TRUE(f().ExpandOptions1->Checked.get());
}

TEST_F(Config, ParkedWindowSavesItsNormalLeftEdge) {
    // Tag holds 40 while Left puts the window 500 pixels past the screen's width; the save writes
    // 40 as MainLeft.
    f().Tag = 40;
    f().Left = Screen->Width + 500;
    f().SaveSettingsToFile(Def());
    EXPECT_EQ(Section(Def(), kSecApplication)["MainLeft"], "40");
}

TEST_F(Config, SaveFailureIsReportedWithTheFileName) {
    std::string blocked = Home() + "blocked.CFG";
    // A directory at the file's path makes the save fail. The thrown exception's text must contain
    // that path, and a save that throws nothing is a failure.
    fs::create_directory(blocked);
    try {
        f().SaveSettingsToFile(blocked);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(blocked), std::string::npos);
    }
}

TEST_F(Config, AutomationHelpers) {
    // Level 1 keeps the range message from showing and level 2 shows it; the level returns to 0
    // afterwards.
    f().SetQuietFlag(1);
    f().ShowValueRangeMessage();  // silent during unattended work
    f().SetQuietFlag(2);
    dialogs.Expect("Value must be between 1 and 32767.", mrOk);
    f().ShowValueRangeMessage();
    f().SetQuietFlag(0);
    EXPECT_TRUE(dialogs.Done());

    f().RunSyncEveryMin.SetText("10");  // a valid schedule: checking it arms the timer
    f().RunSyncSched.SetChecked(true);
    f().RunSyncEveryMin.Enabled = true;
    // Disabling automation greys the schedule box and the listed controls, but leaves the minutes
    // edit enabled while the schedule is checked.
    f().EnableAutomationControls(false);
    EXPECT_FALSE(f().RunSyncSched.Enabled.get());
    EXPECT_TRUE(f().RunSyncEveryMin.Enabled.get()) << "a checked schedule leaves its minutes alone";
    for (TControl* c : std::initializer_list<TControl*>{&f().SetAdminPW, &f().IgnoreTargetSpace, &f().CheckSum,
                                                        &f().FolderWatch, &f().CheckResetArchive})
        EXPECT_FALSE(c->Enabled.get()) << c->Name;
    // Once the schedule is unchecked, the same disable call also greys the minutes edit.
    f().RunSyncSched.SetChecked(false);
    f().EnableAutomationControls(true);
    f().EnableAutomationControls(false);
    EXPECT_FALSE(f().RunSyncEveryMin.Enabled.get());
}

// The engine reads these flags and texts; each follows its control, whoever sets it.
TEST_F(Config, OptionFlagsFollowTheirControls) {
    // Checking Delete Unmatched by hand shows the replicate notice; it is confirmed here.
    dialogs.Always("Replicate Notice", vcl::mrOk);
    // So does checking Delete Unmatched Files Prior to Sync, with its two-pass note.
    dialogs.Always("This option will run the sync operation twice", vcl::mrOk);
    TMainSyncForm& m = f();
    // Pairs a check box with the App Boolean it drives, as a member pointer.
    struct Case {
        const char* name;
        TCheckBox* box;
        bool App::*flag;
    };
    const Case cases[] = {
        {"CheckNormal", &m.CheckNormal, &App::CheckNormalFlag},
        {"CheckArchive", &m.CheckArchive, &App::CheckArchiveFlag},
        {"CheckReadOnly", &m.CheckReadOnly, &App::CheckReadOnlyFlag},
        {"CheckSystem", &m.CheckSystem, &App::CheckSystemFlag},
        {"CheckHidden", &m.CheckHidden, &App::CheckHiddenFlag},
        {"AddFilesOption", &m.AddFilesOption, &App::AddFilesFlag},
        {"UpdateFilesOption", &m.UpdateFilesOption, &App::UpdateFilesFlag},
        {"IncludeSubFolderOption", &m.IncludeSubFolderOption, &App::IncludeSubFoldersFlag},
        {"CreateSubFolder", &m.CreateSubFolder, &App::CreateSubFolderFlag},
        {"ReplicateFolders", &m.ReplicateFolders, &App::ReplicateFoldersFlag},
        {"DeleteUnmatched", &m.DeleteUnmatched, &App::DeleteUnmatchedFlag},
        {"UseLogFileCheck", &m.UseLogFileCheck, &App::UseLogFileFlag},
        {"DeleteUnMatchPriorToSync", &m.DeleteUnMatchPriorToSync, &App::PreDeleteUnmatchedFlag},
        {"CheckResetArchive", &m.CheckResetArchive, &App::ResetArchiveFlag},
    };
    // For each target state, flag and box are first put to the opposite. The box is toggled only
    // if it already shows the target, and the flag is reset afterwards because that toggle moves
    // it too. Setting the box must then carry the flag along. The order true, false, true covers
    // both directions.
    for (const Case& c : cases) {
        for (bool on : {true, false, true}) {
            TheApp->*c.flag = !on;
            if (c.box->Checked() == on) c.box->SetChecked(!on);
            TheApp->*c.flag = !on;
            c.box->SetChecked(on);
            EXPECT_EQ(TheApp->*c.flag, on) << c.name;
        }
    }
    // Add Files and Include Sub Folders end checked, and the SyncOpt boxes show the same.
    EXPECT_TRUE(m.SyncOptAdd.Checked());
    EXPECT_TRUE(m.SyncOptIncludeSub.Checked());
    // Size limits: both texts follow both edits; an emptied edit shows "0" again.
    m.MaxFileSize.SetText("5000");
    m.MinFileSize.SetText("12");
    EXPECT_EQ(TheApp->MaxFileSizeText, "5000");
    EXPECT_EQ(TheApp->MinFileSizeText, "12");
    m.MaxFileSize.SetText("");
    EXPECT_EQ(m.MaxFileSize.Text(), "0");
    EXPECT_EQ(TheApp->MaxFileSizeText, "0");
    // Exclusions: blanks removed, each entry once (letter case ignored), in first order.
    m.ExcludeString.SetText(" .BAK ; .tmp;.bak;;.TMP;x");
    EXPECT_EQ(Items(TheApp->ExcludeList), (std::vector<std::string>{".BAK", ".tmp", "", "x"}));
    // Empty text gives an empty list, not one empty entry.
    m.ExcludeString.SetText("");
    EXPECT_EQ(TheApp->ExcludeList.Count(), 0);
    // Menu toggles flip their check and apply it.
    m.SortFileLists1->Checked = false;
    m.SortFileLists1->Click();
    EXPECT_TRUE(m.SortFileLists1->Checked.get());
    EXPECT_TRUE(m.SourceFileList.Sorted());
    m.EnablePopUpMenus1->Checked = true;
    m.EnablePopUpMenus1->Click();
    EXPECT_FALSE(m.FilePopUpMenu1.AutoPopup);
}

// The log's overwrite mode is what the settings file last said: a click on its box alone
// neither turns a kept log into one the next run wipes nor the other way round; the loaded
// value sets both the box and the mode.
TEST_F(Config, AClickOnTheLogsOverwriteBoxAloneKeepsTheLogsMode) {
    TMainSyncForm& m = f();
    // For each loaded value, the box and the flag match the file. A click then flips only the box.
    for (bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "loaded on" : "loaded off");
        m.LoadSettingsFromFile(MainSyncForm, Write("o.CFG", std::string("[Report Options]\r\nReportLogOverwrite=") +
                                                               (loaded ? "1" : "0") + "\r\n"));
        EXPECT_EQ(TheApp->LogOverwriteFlag, loaded);
        EXPECT_EQ(m.ReportLogOverwrite.Checked(), loaded);
        m.ReportLogOverwrite.Click();
        EXPECT_NE(m.ReportLogOverwrite.Checked(), loaded);
        EXPECT_EQ(TheApp->LogOverwriteFlag, loaded);
    }
}

// A number that does not read is the key's default, and a Messages line names the key, the
// value and the file; a run of these settings says it again (its report is cleared first).
TEST_F(Config, NumbersThatDoNotReadAreTheDefaultAndSaidWithKeyAndValue) {
    struct Case {
        const char* value;
        bool reads;  // a size limit that is taken as it stands
    };
    // Rows: "1e9", "-1", "100abc", one past the largest signed 64-bit value, a longer number and
    // "0x10" do not read. "1000", "0" and the largest signed 64-bit value are taken as they stand.
    const Case cases[] = {
        {"1e9", false}, {"-1", false}, {"100abc", false}, {"9223372036854775808", false},
        {"99999999999999999999999", false}, {"0x10", false}, {"1000", true}, {"0", true},
        {"9223372036854775807", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Cleared for each row, so only this load's lines are counted.
        ReportForm1->MemoMessages.Items.Clear();
        const std::string file = Write("n.CFG", std::string("[Misc Options]\r\nCompile Date=x\r\n[File Options]\r\n") +
                                                    "MaxFileSize=" + c.value + "\r\nMinFileSize=" + c.value + "\r\n");
        f().LoadSettingsFromFile(MainSyncForm, file);
        // A value that does not read is taken as "0", in both size texts.
        const std::string readAs = c.reads ? c.value : "0";
        EXPECT_EQ(TheApp->MaxFileSizeText, readAs);
        EXPECT_EQ(TheApp->MinFileSizeText, readAs);
        const std::vector<std::string> said = Items(ReportForm1->MemoMessages.Items);
        // The expected line: the label with its fixed padding, key=value, the file path, and the
        // value used.
        const std::string line = std::string("Setting Not Read:         MaxFileSize=") + c.value + " in " + file +
                                 " (read as 0)";
        EXPECT_EQ(std::count(said.begin(), said.end(), line), c.reads ? 0 : 1) << ::testing::PrintToString(said);
        // A row that does not read gives two lines, one each for MaxFileSize and MinFileSize; the
        // count above checks only the MaxFileSize line.
        EXPECT_EQ(said.size(), c.reads ? 0u : 2u) << ::testing::PrintToString(said);
    }
}

// Every key that holds a number is read the same way: integer keys, Booleans and the counts
// that go into edits.
TEST_F(Config, EveryNumericKeyThatDoesNotReadIsNamed) {
    struct Case {
        const char* section;
        const char* key;
        const char* readAs;
    };
    // Each key is given "12x"; readAs is the default it falls back to and that the message names.
    const Case cases[] = {
        {"File Options", "DeleteUnmatchedWarningDelay", "10"},
        {"File Options", "DeleteUnmatched", "0"},
        {"File Options", "PastDaysCount", "3"},
        {"Report Options", "LogSize", "32000"},
        {"Report Options", "UseLogFile", "1"},
        {"Compression Options", "Compression Speed", "0"},
        {"Application Options", "ShowHint", "0"},
        {"Ovra Options", "Sched Sync Every", "0"},
        {"Ovra Options", "Pole Source Every", "0"},
        {"Ovra Options", "Pre-Delete Unmatched Files", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ReportForm1->MemoMessages.Items.Clear();
        const std::string file = Write("k.CFG", std::string("[Misc Options]\r\nCompile Date=x\r\n[") + c.section +
                                                    "]\r\n" + c.key + "=12x\r\n");
        f().LoadSettingsFromFile(MainSyncForm, file);
        // Both loads run, so a key read by either of them is covered, yet exactly one line must
        // appear.
        f().LoadAutomationSettings(file);
        const std::vector<std::string> said = Items(ReportForm1->MemoMessages.Items);
        const std::string line =
            std::string("Setting Not Read:         ") + c.key + "=12x in " + file + " (read as " + c.readAs + ")";
        EXPECT_EQ(said, std::vector<std::string>{line});
    }
    // Deletion stays off when its key does not read: the default of a Boolean is what counts.
    EXPECT_FALSE(TheApp->DeleteUnmatchedFlag);
    // An empty value is a key left unset, not a value that did not read.
    ReportForm1->MemoMessages.Items.Clear();
    // Empty values for a size and a Boolean add no message.
    f().LoadSettingsFromFile(MainSyncForm, Write("e.CFG", "[File Options]\r\nMaxFileSize=\r\nDeleteUnmatched=\r\n"));
    EXPECT_EQ(ReportForm1->MemoMessages.Items.Count(), 0);
}

// A byte-order mark before the first section is read past; of a key given twice the first
// one counts, as in every INI reader.
TEST_F(Config, AByteOrderMarkIsReadPastAndTheFirstOfTwoKeysCounts) {
    // DeleteUnmatched is given 1 and later 0, with MaxFileSize between them.
    const std::string file = Write("bom.CFG", "\xEF\xBB\xBF[File Options]\r\nDeleteUnmatched=1\r\nMaxFileSize=500\r\n"
                                              "DeleteUnmatched=0\r\n[Misc Options]\r\nCompile Date=x\r\n");
    f().LoadSettingsFromFile(MainSyncForm, file);
    // The first DeleteUnmatched value counts, and the key after it is still read.
    EXPECT_TRUE(TheApp->DeleteUnmatchedFlag);
    EXPECT_EQ(TheApp->MaxFileSizeText, "500");
    // With the mark in front, the file is still recognized as a settings file.
    EXPECT_TRUE(IsSettingsFile(file));
}
