// Batch items: applying a row's options to the window, and making a run-grid row the current
// folder pair.
#include "settings/batch_items.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "settings/batch_lists.h"
#include "settings/batch_rows.h"
#include "settings/passwords.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"
#include "ui/app.h"

namespace fs = std::filesystem;
using batchtest::FullRow;

namespace {

using State = std::map<std::string, std::string>;

std::string B(bool b) { return b ? "on" : "off"; }

// Every option the window holds, the row's and the window's own, with the flags.
State Snapshot(TMainSyncForm& f, App& a) {
    State s;
    auto box = [&](const char* n, const vcl::TCheckBox& b) { s[n] = B(b.Checked()); };
    box("CheckArchive", f.CheckArchive);
    box("CheckReadOnly", f.CheckReadOnly);
    box("CheckSystem", f.CheckSystem);
    box("CheckHidden", f.CheckHidden);
    box("CheckNormal", f.CheckNormal);
    s["CheckArchiveFlag"] = B(a.CheckArchiveFlag);
    s["CheckReadOnlyFlag"] = B(a.CheckReadOnlyFlag);
    s["CheckSystemFlag"] = B(a.CheckSystemFlag);
    s["CheckHiddenFlag"] = B(a.CheckHiddenFlag);
    s["CheckNormalFlag"] = B(a.CheckNormalFlag);
    s["UseDatesFromTo"] = B(f.UseDatesFromTo.Checked());
    s["UseDatesNoDays"] = B(f.UseDatesNoDays.Checked());
    s["UseDatesAll"] = B(f.UseDatesAll.Checked());
    s["UseDateFrom"] = f.UseDateFrom.Text();
    s["UseDateTo"] = f.UseDateTo.Text();
    s["PastDaysCount"] = f.PastDaysCount.Text();
    s["IncludeString"] = f.IncludeString.Text();
    s["ExcludeString"] = f.ExcludeString.Text();
    s["ExcludeList"] = a.ExcludeList.Text();
    s["MaxFileSize"] = f.MaxFileSize.Text();
    s["MinFileSize"] = f.MinFileSize.Text();
    s["MaxFileSizeText"] = a.MaxFileSizeText;
    s["MinFileSizeText"] = a.MinFileSizeText;
    box("CheckResetArchive", f.CheckResetArchive);
    s["ResetArchiveFlag"] = B(a.ResetArchiveFlag);
    box("DeleteUnMatchPriorToSync", f.DeleteUnMatchPriorToSync);
    s["PreDeleteUnmatchedFlag"] = B(a.PreDeleteUnmatchedFlag);
    box("IncludeSubFolderOption", f.IncludeSubFolderOption);
    s["IncludeSubFoldersFlag"] = B(a.IncludeSubFoldersFlag);
    box("UpdateFilesOption", f.UpdateFilesOption);
    s["UpdateFilesFlag"] = B(a.UpdateFilesFlag);
    box("AddFilesOption", f.AddFilesOption);
    s["AddFilesFlag"] = B(a.AddFilesFlag);
    box("CreateSubFolder", f.CreateSubFolder);
    s["CreateSubFolderFlag"] = B(a.CreateSubFolderFlag);
    box("UseLogFileCheck", f.UseLogFileCheck);
    s["UseLogFileFlag"] = B(a.UseLogFileFlag);
    box("ReportLogOverwrite", f.ReportLogOverwrite);
    s["LogOverwriteFlag"] = B(a.LogOverwriteFlag);
    s["LogFileName"] = f.LogFileName.Text();
    box("DeleteUnmatched", f.DeleteUnmatched);
    s["DeleteUnmatchedFlag"] = B(a.DeleteUnmatchedFlag);
    s["DeleteUnmatched.Tag"] = std::to_string(f.DeleteUnmatched.Tag);
    s["DeleteWarningDelay"] = std::to_string(a.DeleteWarningDelay);
    box("ReplicateFolders", f.ReplicateFolders);
    s["ReplicateFoldersFlag"] = B(a.ReplicateFoldersFlag);
    box("UseCompression", f.UseCompression);
    s["CompressExpand"] = std::to_string(f.CompressExpand.ItemIndex());
    s["CompressionSpeed"] = std::to_string(f.CompressionSpeed.ItemIndex());
    s["PassWordName"] = f.PassWordName.Text();
    // The window's own settings: no row ever changes them.
    box("AlwaysOverWrite", f.AlwaysOverWrite);
    box("IgnoreTargetSpace", f.IgnoreTargetSpace);
    box("ReportPreLogOverwrite", f.ReportPreLogOverwrite);
    box("UseReportForm", f.UseReportForm);
    box("ListUnMatchedFiles", f.ListUnMatchedFiles);
    s["PreReportFileName"] = f.PreReportFileName.Text();
    s["CompressedFileExt"] = f.CompressedFileExt.Text();
    s["RecoverFolderPath"] = a.RecoverFolderPath;
    s["DisplayMessages"] = B(f.DisplayMessages->Checked.get());
    return s;
}

State Diff(const State& before, const State& after) {
    State d;
    for (const auto& [k, v] : after)
        if (before.at(k) != v) d[k] = v;
    return d;
}

class BatchItemTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        f = MainSyncForm;
        for (const char* d : {"s1", "t1", "s2", "t2", "s3"}) fs::create_directories(Home() + d);
        f->DisplayMessages->Checked = false;  // errors take their fixed answers
        // Window settings that rows must leave alone.
        f->SetQuietFlag(1);  // as the -O switch sets it: no warning
        f->AlwaysOverWrite.SetChecked(true);
        f->SetQuietFlag(0);
        f->UseReportForm.SetChecked(true);
        f->PreReportFileName.SetText("Pre.Log");
        app->RecoverFolderPath = "/recover/";
    }
    std::string Dir(const char* d) const { return Home() + d; }
    bool MessageWith(const std::string& text) const {
        const auto& items = ReportForm1->MemoMessages.Items;
        for (int i = 0; i < items.Count(); ++i)
            if (items[i].find(text) != std::string::npos) return true;
        return false;
    }
    void Apply(const BatchRow& row, int at = 1) {
        f->BuildBatchGrid.SetRow(at, row);
        ApplyBatchRow(f->BuildBatchGrid, at);
    }
    void PutRunRow(int at, const BatchRow& row) { f->BatchSyncGrid.SetRow(at, row); }
    TMainSyncForm* f = nullptr;
};

}  // namespace

// Applying a row changes exactly the options its cells name, and each to the cell's value.
TEST_F(BatchItemTest, ApplyingARowSetsExactlyItsOptions) {
    using Cells = std::vector<std::pair<int, std::string>>;
    const struct {
        const char* name;
        Cells cells;
        State expected;
    } cases[] = {
        {"baseline again", {}, {}},
        {"mask: all attributes", {{bcAttrMask, "167"}},
         {{"CheckReadOnly", "on"}, {"CheckSystem", "on"}, {"CheckHidden", "on"}, {"CheckReadOnlyFlag", "on"},
          {"CheckSystemFlag", "on"}, {"CheckHiddenFlag", "on"}}},
        {"mask 0 checks only Normal", {{bcAttrMask, "0"}}, {{"CheckArchive", "off"}, {"CheckArchiveFlag", "off"}}},
        {"mask 2048 checks only Normal", {{bcAttrMask, "2048"}}, {{"CheckArchive", "off"}, {"CheckArchiveFlag", "off"}}},
        {"mask 2048+32 checks only Archive", {{bcAttrMask, "2080"}}, {{"CheckNormal", "off"}, {"CheckNormalFlag", "off"}}},
        {"dates from/to", {{bcDateMode, "1"}},
         {{"UseDatesFromTo", "on"}, {"UseDatesAll", "off"}, {"UseDateFrom", "01/01/97"}, {"UseDateTo", "12/31/97"}}},
        {"past days", {{bcDateMode, "2"}}, {{"UseDatesNoDays", "on"}, {"UseDatesAll", "off"}, {"PastDaysCount", "5"}}},
        {"unknown date mode", {{bcDateMode, "7"}}, {}},
        {"empty date mode", {{bcDateMode, ""}}, {}},
        {"include sub-folders", {{bcIncludeSub, "-1"}}, {{"IncludeSubFolderOption", "on"}, {"IncludeSubFoldersFlag", "on"}}},
        {"use compression", {{bcUseCompression, "-1"}}, {{"UseCompression", "on"}}},
        {"update files off", {{bcUpdateFiles, "0"}}, {{"UpdateFilesOption", "off"}, {"UpdateFilesFlag", "off"}}},
        {"add files off", {{bcAddFiles, "0"}}, {{"AddFilesOption", "off"}, {"AddFilesFlag", "off"}}},
        {"an empty Boolean is off", {{bcAddFiles, ""}}, {{"AddFilesOption", "off"}, {"AddFilesFlag", "off"}}},
        {"include masks", {{bcIncludeMasks, "*.doc;*.txt"}}, {{"IncludeString", "*.doc;*.txt"}}},
        {"exclusions", {{bcExclusions, "tmp; bak"}}, {{"ExcludeString", "tmp; bak"}, {"ExcludeList", "tmp\r\nbak\r\n"}}},
        {"size limits", {{bcMaxSize, "900"}, {bcMinSize, "10"}},
         {{"MaxFileSize", "900"}, {"MinFileSize", "10"}, {"MaxFileSizeText", "900"}, {"MinFileSizeText", "10"}}},
        {"create sub-folder", {{bcCreateSubFolder, "-1"}}, {{"CreateSubFolder", "on"}, {"CreateSubFolderFlag", "on"}}},
        {"reset archive", {{bcResetArchive, "-1"}}, {{"CheckResetArchive", "on"}, {"ResetArchiveFlag", "on"}}},
        {"no log file", {{bcUseLogFile, "0"}}, {{"UseLogFileCheck", "off"}, {"UseLogFileFlag", "off"}}},
        {"overwrite log", {{bcLogOverwrite, "-1"}}, {{"ReportLogOverwrite", "on"}, {"LogOverwriteFlag", "on"}}},
        {"log name", {{bcLogName, "Night.Log"}}, {{"LogFileName", "Night.Log"}}},
        {"empty log name", {{bcLogName, ""}}, {}},
        {"delete prior to sync", {{bcPreDelete, "-1"}},
         {{"DeleteUnMatchPriorToSync", "on"}, {"PreDeleteUnmatchedFlag", "on"}}},
        // Replicate rows carry Delete Unmatched too, as the builder writes them; deleting
        // works through the report window's unmatched list, so that list is switched on.
        {"replicate", {{bcReplicate, "-1"}, {bcDeleteUnmatched, "-1"}, {bcWarnSeconds, "15"}},
         {{"ReplicateFolders", "on"}, {"ReplicateFoldersFlag", "on"}, {"DeleteUnmatched", "on"},
          {"DeleteUnmatchedFlag", "on"}, {"DeleteUnmatched.Tag", "15"}, {"DeleteWarningDelay", "15"},
          {"ListUnMatchedFiles", "on"}}},
        {"delete unmatched with 15 seconds", {{bcDeleteUnmatched, "-1"}, {bcWarnSeconds, "15"}},
         {{"DeleteUnmatched", "on"}, {"DeleteUnmatchedFlag", "on"}, {"DeleteUnmatched.Tag", "15"},
          {"DeleteWarningDelay", "15"}}},
        {"stale warning seconds unused", {{bcWarnSeconds, "45"}}, {}},
        {"expand source", {{bcCompressExpand, "1"}}, {{"CompressExpand", "1"}}},
        {"compression speed", {{bcCompressionSpeed, "2"}}, {{"CompressionSpeed", "2"}}},
        {"empty choices", {{bcCompressExpand, ""}, {bcCompressionSpeed, ""}}, {}},
        {"password", {{bcPassword, ScrambleText("row secret")}}, {{"PassWordName", "row secret"}}},
    };
    const BatchRow base = FullRow(1, Dir("s1"), Dir("t1"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Apply(base);
        const State before = Snapshot(*f, *app);
        BatchRow row = base;
        for (const auto& [col, v] : c.cells) row[col] = v;
        Apply(row);
        EXPECT_EQ(Diff(before, Snapshot(*f, *app)), c.expected);
    }
}

TEST_F(BatchItemTest, ARowWithoutOptionsChangesNothing) {
    Apply(FullRow(1, Dir("s1"), Dir("t1")));
    f->DeleteUnmatched.Tag = 33;  // a value no row set
    const State before = Snapshot(*f, *app);

    BatchRow noOptions = FullRow(1, Dir("s2"), Dir("t2"));
    noOptions[bcAttrMask] = "";
    noOptions[bcDeleteUnmatched] = "-1";
    noOptions[bcWarnSeconds] = "5";
    Apply(noOptions);
    EXPECT_EQ(Snapshot(*f, *app), before);  // not even the tag
    EXPECT_EQ(f->BuildBatchGrid.Cells(bcWarnSeconds, 1), "5");
}

// A cell that must hold a number and does not ends the row's options there: the options
// before it are the row's, the later ones keep their values, but the row deletes nothing,
// whether its own deletion option came before the cell or another row's would stay in force.
// The row is named.
TEST_F(BatchItemTest, ABadNumberEndsTheRowsOptionsThereWithoutDeletingOnAnotherRowsOptions) {
    BatchRow deleting = FullRow(1, Dir("s1"), Dir("t1"));
    deleting[bcDeleteUnmatched] = "-1";
    deleting[bcWarnSeconds] = "7";
    deleting[bcIncludeMasks] = "*.old";
    const struct {
        const char* name;
        int column;
        const char* value;
        bool masksApplied;  // the include masks (after the date mode) are the row's own
        bool deletes;       // the row's own Delete Unmatched was applied before the cell
    } cases[] = {
        {"mask", bcAttrMask, "1x", false, false},
        {"date mode", bcDateMode, "all", false, false},
        {"warning seconds", bcWarnSeconds, "soon", true, false},
        {"compression choice it does not have", bcCompressionSpeed, "7", true, false},
        // A size that reads as no number would leave out every file.
        {"maximum size with an exponent", bcMaxSize, "1e9", true, false},
        {"negative minimum size", bcMinSize, "-1", true, false},
        {"maximum size beyond 64 bits", bcMaxSize, "9223372036854775808", true, false},
        {"maximum size with letters", bcMaxSize, "100abc", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportForm1->MemoMessages.Items.Clear();
        Apply(deleting);
        ASSERT_TRUE(app->DeleteUnmatchedFlag);
        BatchRow bad = FullRow(2, Dir("s2"), Dir("t2"));
        bad[bcIncludeMasks] = "*.new";
        bad[bcDeleteUnmatched] = "-1";
        bad[c.column] = c.value;
        Apply(bad, 2);
        EXPECT_EQ(app->DeleteUnmatchedFlag, c.deletes);
        EXPECT_EQ(f->DeleteUnmatched.Checked(), c.deletes);
        EXPECT_FALSE(app->ReplicateFoldersFlag);
        EXPECT_EQ(f->DeleteUnmatched.Tag, app->DeleteWarningDelay);
        EXPECT_EQ(f->IncludeString.Text(), c.masksApplied ? "*.new" : "*.old");
        EXPECT_TRUE(MessageWith("Batch Option Not Read:    row 2 (column " + std::to_string(c.column)));
        EXPECT_NE(app->MaxFileSizeText, c.value);
        EXPECT_NE(app->MinFileSizeText, c.value);
    }
}

// A Boolean cell is "-1" (on), "0" or empty (off). Anything else ("1" for on, as a list written
// by hand may have it) is a cell that was not read: the row's options end there, its deletion
// options are off whatever other row set them, and the row and the cell are named.
TEST_F(BatchItemTest, ABooleanCellOtherThanMinusOneZeroOrEmptyIsNotRead) {
    const struct {
        const char* name;
        int column;
        std::function<bool()> on;
    } booleans[] = {
        {"include sub-folders", bcIncludeSub, [&] { return app->IncludeSubFoldersFlag; }},
        {"use compression", bcUseCompression, [&] { return f->UseCompression.Checked(); }},
        {"update files", bcUpdateFiles, [&] { return app->UpdateFilesFlag; }},
        {"add files", bcAddFiles, [&] { return app->AddFilesFlag; }},
        {"create sub-folder", bcCreateSubFolder, [&] { return app->CreateSubFolderFlag; }},
        {"reset archive", bcResetArchive, [&] { return app->ResetArchiveFlag; }},
        {"use log file", bcUseLogFile, [&] { return app->UseLogFileFlag; }},
        {"overwrite the log", bcLogOverwrite, [&] { return app->LogOverwriteFlag; }},
        {"delete prior to sync", bcPreDelete, [&] { return app->PreDeleteUnmatchedFlag; }},
        {"replicate", bcReplicate, [&] { return app->ReplicateFoldersFlag; }},
        {"delete unmatched", bcDeleteUnmatched, [&] { return app->DeleteUnmatchedFlag; }},
    };
    const struct {
        const char* text;
        int reads;  // 1 on, 0 off, -1 not read
    } values[] = {{"-1", 1}, {"0", 0}, {"", 0}, {"1", -1}, {"yes", -1}, {"TRUE", -1}, {"-1 ", -1}, {"00", -1}};
    BatchRow deleting = FullRow(1, Dir("s1"), Dir("t1"));
    deleting[bcDeleteUnmatched] = "-1";
    deleting[bcReplicate] = "-1";
    deleting[bcWarnSeconds] = "7";
    for (const auto& b : booleans) {
        for (const auto& v : values) {
            SCOPED_TRACE(std::string(b.name) + " = \"" + v.text + "\"");
            ReportForm1->MemoMessages.Items.Clear();
            Apply(deleting);
            ASSERT_TRUE(app->DeleteUnmatchedFlag);
            BatchRow row = FullRow(2, Dir("s2"), Dir("t2"));
            row[bcDeleteUnmatched] = "-1";  // deletes when read in full
            row[bcWarnSeconds] = "3";
            row[b.column] = v.text;
            Apply(row, 2);
            const bool named = MessageWith("Batch Option Not Read:    row 2 (column " + std::to_string(b.column) + " ");
            if (v.reads < 0) {
                EXPECT_TRUE(named);
                EXPECT_FALSE(app->DeleteUnmatchedFlag);
                EXPECT_FALSE(f->DeleteUnmatched.Checked());
                EXPECT_FALSE(app->ReplicateFoldersFlag);
                EXPECT_FALSE(app->PreDeleteUnmatchedFlag);
            } else {
                EXPECT_FALSE(named);
                EXPECT_EQ(b.on(), v.reads == 1);
                if (b.column != bcDeleteUnmatched) {
                    EXPECT_TRUE(app->DeleteUnmatchedFlag);
                    EXPECT_EQ(app->DeleteWarningDelay, 3);
                }
            }
        }
    }
}

// A row of the run grid without options of its own runs with the options the window had before
// the list's rows changed it; one of the build grid changes nothing (see above).
TEST_F(BatchItemTest, ARunGridRowWithoutOptionsTakesTheWindowsOwnOptionsBack) {
    const std::string cfg = Home() + "own.CFG";
    ASSERT_TRUE(TempDir::WriteFile(cfg, "[File Options]\r\nCreateSubFolderOption=1\r\nAddFilesOption=0\r\n"
                                        "DeleteUnmatched=0\r\nDeleteUnmatchedWarningDelay=0\r\n"
                                        "[Include String]\r\nIncludeString1=*.own\r\n"));
    f->LoadSettingsFromFile(f, cfg);
    const State own = Snapshot(*f, *app);
    BatchRow deleting = FullRow(1, Dir("s1"), Dir("t1"));
    deleting[bcDeleteUnmatched] = "-1";
    deleting[bcWarnSeconds] = "9";
    deleting[bcIncludeMasks] = "*.row";
    BatchRow bare = FullRow(2, Dir("s2"), Dir("t2"));
    for (int c = bcAttrMask; c < kBatchColumns; ++c) bare[c].clear();
    bare[bcDeleteUnmatched] = "-1";
    PutRunRow(1, deleting);
    PutRunRow(2, bare);
    ApplyBatchRow(f->BatchSyncGrid, 1);
    ASSERT_TRUE(app->DeleteUnmatchedFlag);
    ASSERT_EQ(f->IncludeString.Text(), "*.row");
    ApplyBatchRow(f->BatchSyncGrid, 2);
    State now = Snapshot(*f, *app);
    // Row 1's deletion switched the unmatched list on; that box belongs to the window.
    EXPECT_EQ(Diff(own, now), (State{{"ListUnMatchedFiles", "on"}}));
    EXPECT_EQ(f->BatchSyncGrid.Cells(bcWarnSeconds, 2), "");  // the row's own cells stay as they are
}

TEST_F(BatchItemTest, ApplyingRewritesTheWarningAndFormatCells) {
    BatchRow on = FullRow(1, Dir("s1"), Dir("t1"));
    on[bcDeleteUnmatched] = "-1";
    on[bcWarnSeconds] = "15";
    BatchRow off = FullRow(2, Dir("s2"), Dir("t2"));
    off[bcWarnSeconds] = "30";  // stale
    off[bcFormatMarker] = "";   // a row from before the marker
    Apply(on, 1);
    Apply(off, 2);
    EXPECT_FALSE(f->DeleteUnmatched.Checked());
    EXPECT_EQ(app->DeleteWarningDelay, 0);
    EXPECT_EQ(f->DeleteUnmatched.Tag, 0);
    EXPECT_EQ(f->BuildBatchGrid.Cells(bcWarnSeconds, 2), "0");
    EXPECT_EQ(f->BuildBatchGrid.Cells(bcFormatMarker, 2), "0");
    EXPECT_EQ(f->BuildBatchGrid.Cells(bcWarnSeconds, 1), "15");
}

TEST_F(BatchItemTest, TheSecondPassOfATwoPassRunLeavesPriorDeletionClear) {
    BatchRow row = FullRow(1, Dir("s1"), Dir("t1"));
    row[bcPreDelete] = "-1";
    app->SecondPassRunning = true;
    Apply(row);
    EXPECT_FALSE(app->PreDeleteUnmatchedFlag);
    EXPECT_FALSE(f->DeleteUnMatchPriorToSync.Checked());
    app->SecondPassRunning = false;
    Apply(row);
    EXPECT_TRUE(app->PreDeleteUnmatchedFlag);
    EXPECT_TRUE(f->DeleteUnMatchPriorToSync.Checked());
}

// A row without a password of its own compresses with the window's own password, never
// with the password of the row applied before it.
TEST_F(BatchItemTest, ARowWithoutPasswordUsesTheWindowsOwnPassword) {
    f->PassWordName.SetText("window");
    BatchRow withPw = FullRow(1, Dir("s1"), Dir("t1"));
    withPw[bcPassword] = ScrambleText("row one");
    BatchRow without = FullRow(2, Dir("s2"), Dir("t2"));
    Apply(withPw, 1);
    EXPECT_EQ(f->PassWordName.Text(), "row one");
    Apply(without, 2);
    EXPECT_EQ(f->PassWordName.Text(), "window");
    Apply(withPw, 1);
    Apply(without, 2);
    EXPECT_EQ(f->PassWordName.Text(), "window");
    // A password the user types becomes the window's own.
    Apply(withPw, 1);
    f->PassWordName.SetText("typed");
    Apply(without, 2);
    EXPECT_EQ(f->PassWordName.Text(), "typed");
    EXPECT_EQ(BatchWindowPassword(), "typed");
}

TEST_F(BatchItemTest, SetFolderListDirOnlyShowsFoldersThatExist) {
    EXPECT_TRUE(SetFolderListDir(nullptr, Dir("s1"), f->DirectoryListBox1));
    EXPECT_EQ(f->DirectoryListBox1.Directory(), Dir("s1"));
    EXPECT_FALSE(SetFolderListDir(nullptr, Dir("nothere"), f->DirectoryListBox1));
    ASSERT_TRUE(TempDir::WriteFile(Home() + "afile", "x"));
    EXPECT_FALSE(SetFolderListDir(nullptr, Home() + "afile", f->DirectoryListBox1));
    EXPECT_EQ(f->DirectoryListBox1.Directory(), Dir("s1"));
}

// ------------------------------------------------------------------ InitiateBatchItem

TEST_F(BatchItemTest, MakingARowCurrentPointsBothListsAndAppliesItsOptions) {
    BatchRow r1 = FullRow(1, Dir("s1"), Dir("t1"));
    BatchRow r2 = FullRow(2, Dir("s2"), Dir("t2"));
    r2[bcAddFiles] = "0";
    PutRunRow(1, r1);
    PutRunRow(2, r2);
    EXPECT_EQ(f->InitiateBatchItem(&f->BatchSyncGrid, 2), 0);
    EXPECT_EQ(f->BatchSyncGrid.Row, 2);
    EXPECT_EQ(f->DirectoryListBox1.Directory(), Dir("s2"));
    EXPECT_EQ(f->DirectoryListBox2.Directory(), Dir("t2"));
    EXPECT_EQ(app->SavedTargetDir, Dir("t2"));
    EXPECT_EQ(f->SyncSource.Caption.get(), Dir("s2"));
    EXPECT_EQ(f->SyncTarget.Caption.get(), Dir("t2"));
    EXPECT_FALSE(app->AddFilesFlag);
    EXPECT_GE(app->TargetFreeSpace, 0);
    EXPECT_NE(f->TDriveSpaceValue.Caption.get(), "");
    EXPECT_EQ(f->RemainingTargetSpace.Caption.get(), f->TDriveSpaceValue.Caption.get());
    EXPECT_EQ(app->BusyCount, 0);
    EXPECT_EQ(f->QuietFlag(), 0);
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Ready");
    EXPECT_EQ(ReportForm1->MemoMessages.Items.Count(), 0);
}

TEST_F(BatchItemTest, RowsWithoutAPairGiveNoItem) {
    // An empty run grid: no item, and Run Batch List is switched off.
    f->SetQuietFlag(1);
    f->RunBatchList.SetChecked(true);
    f->SetQuietFlag(0);
    f->RunBatchList.Enabled = true;
    EXPECT_EQ(f->InitiateBatchItem(&f->BatchSyncGrid, 1), -1);
    EXPECT_FALSE(f->RunBatchList.Checked());
    EXPECT_FALSE(f->RunBatchList.Enabled.get());

    // A row 1 without a target is no item either, but the list is not empty while another
    // row holds a pair: Run Batch List stays on.
    f->SetQuietFlag(1);
    f->RunBatchList.SetChecked(true);
    f->SetQuietFlag(0);
    PutRunRow(1, FullRow(1, Dir("s1"), ""));
    PutRunRow(2, FullRow(2, Dir("s2"), Dir("t2")));
    EXPECT_EQ(f->InitiateBatchItem(&f->BatchSyncGrid, 1), -1);
    EXPECT_TRUE(f->RunBatchList.Checked());
    EXPECT_EQ(f->InitiateBatchItem(&f->BatchSyncGrid, 2), 0);
    f->BatchSyncGrid.ClearRow(2);

    // Row 3 without a target: no item, nothing applied, the lists stay.
    PutRunRow(1, FullRow(1, Dir("s1"), Dir("t1")));
    BatchRow half = FullRow(3, Dir("s2"), "");
    half[bcAddFiles] = "0";
    PutRunRow(3, half);
    ASSERT_EQ(f->InitiateBatchItem(&f->BatchSyncGrid, 1), 0);
    EXPECT_EQ(f->InitiateBatchItem(&f->BatchSyncGrid, 3), -1);
    EXPECT_TRUE(app->AddFilesFlag);
    EXPECT_EQ(f->DirectoryListBox1.Directory(), Dir("s1"));
    EXPECT_EQ(f->SyncSource.Caption.get(), Dir("s1"));
    EXPECT_EQ(app->BusyCount, 0);
}

TEST_F(BatchItemTest, TheQueueBuildersMarkerSetsOnlyTheSourceSide) {
    PutRunRow(1, FullRow(1, Dir("s1"), Dir("t1")));
    PutRunRow(2, FullRow(2, Dir("s2"), Dir("t2")));
    ASSERT_EQ(f->InitiateBatchItem(&f->BatchSyncGrid, 1), 0);
    app->TargetFreeSpace = 12345;
    EXPECT_EQ(f->InitiateBatchItem(&f->Label24, 2), 0);
    EXPECT_EQ(f->DirectoryListBox1.Directory(), Dir("s2"));
    EXPECT_EQ(f->DirectoryListBox2.Directory(), Dir("t1"));
    EXPECT_EQ(app->SavedTargetDir, Dir("t1"));
    EXPECT_EQ(app->TargetFreeSpace, 12345);
}

// A row whose folder cannot be shown is reported and is never run on the folders the lists
// happen to show.
TEST_F(BatchItemTest, InaccessibleFoldersAreReported) {
    ASSERT_TRUE(TempDir::WriteFile(Home() + "plainfile", "x"));
    PutRunRow(1, FullRow(1, Dir("s1"), Dir("t1")));
    const struct {
        const char* name;
        std::string source, target;
        int result;
        std::string reported;
    } cases[] = {
        {"missing source", Dir("gone"), Dir("t2"), 1, Dir("gone")},
        {"target is a file", Dir("s2"), Home() + "plainfile", 1, Home() + "plainfile"},
        {"target not made yet", Dir("s2"), Dir("t2") + "/new", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportForm1->MemoMessages.Items.Clear();
        ASSERT_EQ(f->InitiateBatchItem(&f->BatchSyncGrid, 1), 0);
        BatchRow row = FullRow(2, c.source, c.target);
        row[bcAddFiles] = "0";
        PutRunRow(2, row);
        EXPECT_EQ(f->InitiateBatchItem(&f->BatchSyncGrid, 2), c.result);
        EXPECT_FALSE(app->AddFilesFlag);  // the row's options are applied all the same
        EXPECT_EQ(f->DirectoryListBox2.Directory(), Dir("t1"));
        if (c.result == 1) {
            EXPECT_TRUE(MessageWith("(Batch) Folder Not Accessible:" + c.reported));
        } else {
            EXPECT_EQ(ReportForm1->MemoMessages.Items.Count(), 0);
            EXPECT_EQ(f->SyncTarget.Caption.get(), c.target);
        }
        EXPECT_EQ(app->BusyCount, 0);
    }
}

TEST_F(BatchItemTest, AStopWhileTheFoldersChangeEndsTheCallAndLowersTheBusyLevel) {
    PutRunRow(1, FullRow(1, Dir("s1"), Dir("t1")));
    BatchRow row = FullRow(2, Dir("s2"), Dir("t2"));
    row[bcAddFiles] = "0";
    PutRunRow(2, row);
    app->StopState = 2;  // confirmed before the call
    EXPECT_EQ(f->InitiateBatchItem(&f->BatchSyncGrid, 2), 0);
    EXPECT_TRUE(app->AddFilesFlag);  // not applied
    EXPECT_EQ(app->BusyCount, 0);
    EXPECT_EQ(f->DirectoryListBox2.Directory(), "");
}

TEST_F(BatchItemTest, AGridClickMakesTheRowCurrentOnlyWhenItsFoldersAreNotShown) {
    PutRunRow(1, FullRow(1, Dir("s1"), Dir("t1")));
    BatchRow r2 = FullRow(2, Dir("s2"), Dir("t2"));
    PutRunRow(2, r2);
    f->BatchSyncGrid.Row = 2;
    f->BatchSyncGrid.Click();
    EXPECT_EQ(f->DirectoryListBox1.Directory(), Dir("s2"));
    // Already shown: nothing is applied again.
    f->AddFilesOption.SetChecked(false);
    f->BatchSyncGrid.Click();
    EXPECT_FALSE(f->AddFilesOption.Checked());
    // While the program works quietly a click does nothing.
    f->BatchSyncGrid.Row = 1;
    f->SetQuietFlag(1);
    f->BatchSyncGrid.Click();
    f->SetQuietFlag(0);
    EXPECT_EQ(f->DirectoryListBox1.Directory(), Dir("s2"));
}
