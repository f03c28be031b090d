// A saved batch list run from the run grid: each row with its own options, synchronized into
// its own target, started from the Synchronize command and from the command line.
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/run_driver.h"
#include "engine/stop_poll.h"
#include "platform/fs/fs.h"
#include "settings/batch_items.h"
#include "settings/batch_lists.h"
#include "settings/batch_rows.h"
#include "settings/command_line.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"
#include "ui/app.h"

namespace fs = std::filesystem;

namespace {

class BatchRunTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        f = MainSyncForm;
        root = tmp.path();
        ASSERT_FALSE(root.empty());
        f->UseReportForm.SetChecked(true);
        f->ListUnMatchedFiles.SetChecked(true);
        f->DisplayMessages->Checked = false;  // errors take their fixed answers

        // Row 1 adds but never replaces and keeps what its target has of its own; row 2
        // replaces older files and deletes unmatched targets at once (no countdown).
        Put(root + "s1/a.txt", "a new", kNew);
        Put(root + "s1/keep.txt", "s1 newer", kNew);
        Put(root + "t1/keep.txt", "t1 older", kOld);
        Put(root + "t1/extra1.txt", "only in t1", kOld);
        Put(root + "s2/b.txt", "b new", kNew);
        Put(root + "s2/keep.txt", "s2 newer", kNew);
        Put(root + "t2/keep.txt", "t2 older", kOld);
        Put(root + "t2/extra2.txt", "only in t2", kOld);

        BatchRow r1 = Row(1, "s1", "t1");
        r1[bcUpdateFiles] = "0";
        BatchRow r2 = Row(2, "s2", "t2");
        DeletesUnmatched(r2);
        list = root + "Two rows.SNC";
        ASSERT_EQ(WriteBatchListFile(list, "Two rows", {r1, r2}), 0);
    }
    void TearDown() override {
        EXPECT_TRUE(vcl::Application->ErrorsShown.empty())
            << (vcl::Application->ErrorsShown.empty() ? "" : vcl::Application->ErrorsShown.front());
        EXPECT_TRUE(dialogs.Done()) << "a scripted dialog was not asked";
        AppTest::TearDown();
    }

    static constexpr std::int64_t kOld = 1500000000, kNew = 1600000000;

    BatchRow Row(int n, const char* source, const char* target) const {
        BatchRow r(kBatchColumns);
        r[bcRowNumber] = std::to_string(n);
        r[bcSource] = root + source;
        r[bcDirection] = ">";
        r[bcTarget] = root + target;
        r[bcAttrMask] = "160";
        r[bcDateMode] = "3";
        r[bcIncludeSub] = "0";
        r[bcUseCompression] = "0";
        r[bcUpdateFiles] = "-1";
        r[bcAddFiles] = "-1";
        r[bcIncludeMasks] = "*.*";
        r[bcMaxSize] = "0";
        r[bcMinSize] = "0";
        r[bcCreateSubFolder] = "0";
        r[bcResetArchive] = "0";
        r[bcUseLogFile] = "-1";
        r[bcLogOverwrite] = "0";
        r[bcLogName] = "Fernhold.Log";
        r[bcPreDelete] = "0";
        r[bcReplicate] = "0";
        r[bcDeleteUnmatched] = "0";
        r[bcCompressExpand] = "0";
        r[bcCompressionSpeed] = "1";
        r[bcFormatMarker] = "2";
        return r;
    }
    // The row deletes its target's unmatched files, after a countdown of `warnSeconds` ("0": none).
    static void DeletesUnmatched(BatchRow& r, const char* warnSeconds = "0") {
        r[bcDeleteUnmatched] = "-1";
        r[bcWarnSeconds] = warnSeconds;
    }
    static void Put(const std::string& path, const std::string& bytes, std::int64_t secs) {
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(TempDir::WriteFile(path, bytes)) << path;
        ASSERT_TRUE(hostfs::SetModifiedTime(path, secs * 1000000000LL).ok());
    }
    static std::vector<std::string> Tree(const std::string& folder) {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    void ExpectEachRowsOwnOptions() {
        EXPECT_EQ(Tree(root + "t1"), (std::vector<std::string>{"a.txt", "extra1.txt", "keep.txt"}));
        EXPECT_EQ(TempDir::ReadFile(root + "t1/keep.txt"), "t1 older");  // row 1 does not update
        EXPECT_EQ(TempDir::ReadFile(root + "t1/a.txt"), "a new");
        EXPECT_EQ(Tree(root + "t2"), (std::vector<std::string>{"b.txt", "keep.txt"}));
        EXPECT_EQ(TempDir::ReadFile(root + "t2/keep.txt"), "s2 newer");
        EXPECT_EQ(TempDir::ReadFile(root + "t2/b.txt"), "b new");
        // The sources are untouched.
        EXPECT_EQ(Tree(root + "s1"), (std::vector<std::string>{"a.txt", "keep.txt"}));
        EXPECT_EQ(Tree(root + "s2"), (std::vector<std::string>{"b.txt", "keep.txt"}));
    }

    TempDir tmp;
    std::string root, list;
    TMainSyncForm* f = nullptr;
};

}  // namespace

TEST_F(BatchRunTest, TheSynchronizeCommandRunsEveryRowWithItsOwnOptions) {
    f->RunBatchFile(&f->OpenBatchForSync, list);
    ASSERT_TRUE(f->RunBatchList.Checked());
    ASSERT_EQ(f->BatchSyncGrid.Cells(bcSource, 2), root + "s2");
    f->SyncButton.Click();
    ExpectEachRowsOwnOptions();
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Done!");
}

TEST_F(BatchRunTest, TheCommandLineRunsTheSavedListUnattended) {
    SetCommandLine({"fernhold32", list, "AUTORUN"});
    try {
        ProcessCommandLine(nullptr);
    } catch (const vcl::ProgramExit& e) {
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(f->BatchSyncGrid.Cells(bcTarget, 1), root + "t1");
    ExpectEachRowsOwnOptions();
}

// A row whose source cannot be reached stops the batch there: nothing of it is synchronized
// into the folders the window happened to show, and the rows after it are not run.
TEST_F(BatchRunTest, ARowWithAnUnreachableFolderIsNotRunOnOtherFolders) {
    BatchRow r1 = Row(1, "s1", "t1");
    BatchRow gone = Row(2, "vanished", "t2");
    DeletesUnmatched(gone);
    ASSERT_EQ(WriteBatchListFile(list, "Broken", {r1, gone}), 0);
    f->RunBatchFile(&f->OpenBatchForSync, list);
    f->SyncButton.Click();
    EXPECT_EQ(Tree(root + "t2"), (std::vector<std::string>{"extra2.txt", "keep.txt"}));
    EXPECT_EQ(TempDir::ReadFile(root + "t2/keep.txt"), "t2 older");
    EXPECT_EQ(Tree(root + "t1"), (std::vector<std::string>{"a.txt", "extra1.txt", "keep.txt"}));  // row 1 ran
    bool reported = false;
    const auto& items = ReportForm1->MemoMessages.Items;
    for (int i = 0; i < items.Count(); ++i)
        reported = reported || items[i].find("(Batch) Folder Not Accessible:" + root + "vanished") != std::string::npos;
    EXPECT_TRUE(reported);
}

namespace {

// Runs the command line as an unattended start; the exit status it ends with (or would end
// with, when it stops without ending the program).
int RunUnattended(const std::vector<std::string>& params) {
    SetCommandLine(params);
    try {
        ProcessCommandLine(nullptr);
    } catch (const vcl::ProgramExit& e) {
        return e.code;
    }
    return UnattendedExitStatus();
}

bool HasMessage(const std::string& text) {
    const auto& items = ReportForm1->MemoMessages.Items;
    for (int i = 0; i < items.Count(); ++i)
        if (items[i].find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

// After the batch, row 1 is current again with its own options: the last row's deletion and
// update options do not stay in force for whatever the user does next.
TEST_F(BatchRunTest, AfterABatchRunRowOneIsCurrentWithItsOwnOptions) {
    f->RunBatchFile(&f->OpenBatchForSync, list);
    f->SyncButton.Click();
    ExpectEachRowsOwnOptions();
    EXPECT_EQ(f->BatchSyncGrid.Row, 1);
    EXPECT_FALSE(app->UpdateFilesFlag);  // row 1 does not update
    EXPECT_FALSE(app->DeleteUnmatchedFlag);
    EXPECT_FALSE(f->DeleteUnmatched.Checked());
}

// What loading the list reported stays in the run's report and makes its exit status 1.
TEST_F(BatchRunTest, LinesSkippedWhileLoadingAreStillReportedAfterTheRun) {
    const std::string bytes = TempDir::ReadFile(list);
    ASSERT_TRUE(TempDir::WriteFile(list, bytes + "not a row at all\r\n"));
    EXPECT_EQ(RunUnattended({"fernhold32", list, "AUTORUN"}), 1);
    ExpectEachRowsOwnOptions();
    EXPECT_TRUE(HasMessage("Batch Line Skipped:"));
    EXPECT_TRUE(HasMessage("(line 4: no cells)"));
}

// A list that holds no folder pair runs nothing and says so with exit status 2.
TEST_F(BatchRunTest, AListWithoutAFolderPairIsRefused) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"only a description", "Nothing here\r\n"},
        {"only rows that are no rows", "Broken\r\ngarbage\r\n\t\t\t\r\n" + root + "s1\t\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root + "empty.SNC";
        ASSERT_TRUE(TempDir::WriteFile(path, c.bytes));
        EXPECT_EQ(RunUnattended({"fernhold32", path, "AUTORUN"}), 2);
        EXPECT_EQ(Tree(root + "t1"), (std::vector<std::string>{"extra1.txt", "keep.txt"}));
    }
}

// A row's date columns take effect: "today and the past N days" copies a file made today and
// leaves out an old one; a From/To range copies only what lies in it.
TEST_F(BatchRunTest, ARowsDateColumnsChooseTheFilesItCopies) {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    Put(root + "s3/today.txt", "made today", now);
    Put(root + "s3/old.txt", "old", kOld);
    Put(root + "s4/in-range.txt", "2020", 1590000000);   // May 2020
    Put(root + "s4/too-new.txt", "now", now);
    BatchRow recent = Row(1, "s3", "t3");
    recent[bcDateMode] = "2";
    recent[bcPastDays] = "0";
    BatchRow range = Row(2, "s4", "t4");
    range[bcDateMode] = "1";
    range[bcDateFrom] = "01/01/20";
    range[bcDateTo] = "12/31/20";
    fs::create_directories(root + "t3");
    fs::create_directories(root + "t4");
    ASSERT_EQ(WriteBatchListFile(list, "Dates", {recent, range}), 0);
    f->RunBatchFile(&f->OpenBatchForSync, list);
    f->SyncButton.Click();
    EXPECT_EQ(Tree(root + "t3"), (std::vector<std::string>{"today.txt"}));
    EXPECT_EQ(Tree(root + "t4"), (std::vector<std::string>{"in-range.txt"}));
}

// Only the Run Batch List box itself goes back to row 1 and locks the options. The option
// handlers that refresh the Synchronize caption with their own sender leave the current row
// alone: they also run while a row's options are being applied.
TEST_F(BatchRunTest, OnlyTheRunBatchListBoxMakesRowOneCurrent) {
    f->RunBatchFile(&f->OpenBatchForSync, list);
    ASSERT_TRUE(f->RunBatchList.Checked());
    ASSERT_EQ(f->InitiateBatchItem(&f->BatchSyncGrid, 2), 0);
    ASSERT_EQ(f->BatchSyncGrid.Row, 2);
    f->CompressExpandClick(&f->CompressExpand);
    f->UseCompressionClick(&f->UseCompression);
    EXPECT_EQ(f->BatchSyncGrid.Row, 2);
    EXPECT_EQ(f->DirectoryListBox1.Directory(), root + "s2");
    f->RunBatchListClick(&f->RunBatchList);
    EXPECT_EQ(f->BatchSyncGrid.Row, 1);
    EXPECT_EQ(f->DirectoryListBox1.Directory(), root + "s1");
    EXPECT_FALSE(f->DeleteUnmatched.Enabled);
}

// After the second row's deletion the unmatched size label tells what is still listed: the
// first row's unmatched file, which that row did not delete, and not "0".
TEST_F(BatchRunTest, TheUnmatchedSizeAfterADeletionCountsTheLinesStillListed) {
    f->RunBatchFile(&f->OpenBatchForSync, list);
    f->SyncButton.Click();
    EXPECT_FALSE(fs::exists(root + "t2/extra2.txt"));
    EXPECT_TRUE(fs::exists(root + "t1/extra1.txt"));
    const std::string listed = std::to_string(std::string("only in t1").size());
    EXPECT_EQ(ReportForm1->UnMatchedFileSizeTotal.Caption.get(), listed);
}

// A row without options of its own (an empty column 4, or a line that ends before it) runs with
// the options the settings loaded, not with those of the row before it: after a row that
// deletes unmatched files and takes only "*.txt", it deletes nothing, takes every file and makes
// the sub-folder that the settings ask for.
TEST_F(BatchRunTest, ARowWithoutOptionsRunsWithTheLoadedSettingsNotThoseOfTheRowBefore) {
    const std::string cfg = root + "loaded.CFG";
    ASSERT_TRUE(TempDir::WriteFile(cfg, "[File Options]\r\nIncludeString=*.*\r\nCreateSubFolderOption=1\r\n"
                                        "DeleteUnmatched=0\r\nIncludeSubFolderOption=-1\r\n"));
    BatchRow deleting = Row(1, "s1", "t1");
    DeletesUnmatched(deleting);
    deleting[bcIncludeMasks] = "*.txt";
    BatchRow bare = Row(2, "s5", "t5");
    for (int c = bcAttrMask; c < kBatchColumns; ++c) bare[c].clear();
    bare[bcDeleteUnmatched] = "-1";  // no options: nothing of the row is read
    const struct {
        const char* name;
        std::string line2;
    } cases[] = {
        {"an empty column 4", batchtest::Line(bare)},
        {"a line that ends before column 4", "2\t" + root + "s5\t>\t" + root + "t5\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root + "t5");
        Put(root + "s5/b.txt", "b", kNew);
        Put(root + "s5/pic.jpg", "jpg", kNew);
        Put(root + "t5/other-backup.dat", "not this row's", kOld);
        ASSERT_TRUE(TempDir::WriteFile(list, "Bare\r\n" + batchtest::Line(deleting) + "\r\n" + c.line2 + "\r\n"));
        f->LoadSettingsFromFile(f, cfg);
        f->RunBatchFile(&f->OpenBatchForSync, list);
        ASSERT_TRUE(f->RunBatchList.Checked());
        f->SyncButton.Click();
        EXPECT_FALSE(fs::exists(root + "t1/extra1.txt"));  // row 1 deleted its own unmatched file
        EXPECT_EQ(TempDir::ReadFile(root + "t5/other-backup.dat"), "not this row's");
        EXPECT_EQ(TempDir::ReadFile(root + "t5/s5/b.txt"), "b");
        EXPECT_EQ(TempDir::ReadFile(root + "t5/s5/pic.jpg"), "jpg");
        EXPECT_FALSE(fs::exists(root + "t5/b.txt"));
        Put(root + "t1/extra1.txt", "only in t1", kOld);
    }
}

// The trap of a list written by hand: "1" meant as on for Create Sub-Folder beside "-1" for
// Delete Unmatched. The "1" is no Boolean, so the row's options stop there and it deletes
// nothing on a target that holds other things; the run says which row and cell, status 1.
TEST_F(BatchRunTest, AOneWrittenForOnIsNotReadAndTheRowDeletesNothing) {
    BatchRow r1 = Row(1, "s1", "t1");
    r1[bcCreateSubFolder] = "1";
    DeletesUnmatched(r1);
    ASSERT_EQ(WriteBatchListFile(list, "By hand", {r1}), 0);
    EXPECT_EQ(RunUnattended({"fernhold32", list, "AUTORUN"}), 1);
    EXPECT_TRUE(fs::exists(root + "t1/extra1.txt"));
    EXPECT_TRUE(HasMessage("Batch Option Not Read:    row 1 (column 17 cannot be read)"));
}

// A row whose folder cannot be reached ends the list there: the rows after it do not run, and
// an unattended run of the list ends with status 2.
TEST_F(BatchRunTest, AnUnattendedListWithARowThatCannotBeReachedEndsWithStatusTwo) {
    BatchRow gone = Row(1, "vanished", "t1");
    BatchRow r2 = Row(2, "s2", "t2");
    ASSERT_EQ(WriteBatchListFile(list, "Broken first", {gone, r2}), 0);
    EXPECT_EQ(RunUnattended({"fernhold32", list, "AUTORUN"}), 2);
    EXPECT_EQ(Tree(root + "t2"), (std::vector<std::string>{"extra2.txt", "keep.txt"}));
}

// In a batch row with Delete Unmatched on, a target file where the source now has a folder goes
// with the row's deletion and the folder is written before the next row runs; the next row
// runs as ever.
TEST_F(BatchRunTest, ARowReplacesAFileThatBecameAFolderBeforeTheNextRowRuns) {
    Put(root + "s1/becomes_dir/inner.txt", "new inner", kNew);
    Put(root + "t1/becomes_dir", "old file", kOld);
    Put(root + "s1/becomes_file", "new file", kNew);
    Put(root + "t1/becomes_file/old.txt", "old inner", kOld);
    BatchRow r1 = Row(1, "s1", "t1");
    r1[bcIncludeSub] = "-1";
    DeletesUnmatched(r1);
    BatchRow r2 = Row(2, "s2", "t2");
    ASSERT_EQ(WriteBatchListFile(list, "Kinds", {r1, r2}), 0);
    EXPECT_EQ(RunUnattended({"fernhold32", list, "AUTORUN"}), 0);
    EXPECT_EQ(TempDir::ReadFile(root + "t1/becomes_dir/inner.txt"), "new inner");
    EXPECT_EQ(TempDir::ReadFile(root + "t1/becomes_file"), "new file");
    EXPECT_EQ(TempDir::ReadFile(root + "t2/b.txt"), "b new");
    EXPECT_EQ(TempDir::ReadFile(root + "t2/keep.txt"), "s2 newer");
}

// A cancelled countdown at a row's end keeps that row's unmatched files and ends the list there:
// the rows after it never run, so the run did not complete. It ends as stopped (result, log,
// exit status), never as completed, and no copying pass follows it.
TEST_F(BatchRunTest, ACancelledCountdownEndsTheListAndTheRunIsNotCompleted) {
    BatchRow r1 = Row(1, "s1", "t1");
    DeletesUnmatched(r1, "5");
    BatchRow r2 = Row(2, "s2", "t2");
    ASSERT_EQ(WriteBatchListFile(list, "Cancelled", {r1, r2}), 0);
    f->RunBatchFile(&f->OpenBatchForSync, list);
    ASSERT_TRUE(f->RunBatchList.Checked());
    dialogs.ExpectModal("FileDelTimer", [](vcl::TForm& form) { static_cast<TFileDelTimer&>(form).Button2.Click(); });
    TheApp->SyncRunning = true;
    const int result = RunSyncOperation(&f->SyncButton);
    TheApp->SyncRunning = false;
    EXPECT_EQ(result, srAbort);
    EXPECT_TRUE(TheApp->LastRunEndedEarly);
    EXPECT_TRUE(fs::exists(root + "t1/extra1.txt"));
    EXPECT_EQ(TempDir::ReadFile(root + "t1/a.txt"), "a new");  // row 1 ran
    EXPECT_EQ(Tree(root + "t2"), (std::vector<std::string>{"extra2.txt", "keep.txt"}));  // row 2 did not
    const std::string log = TempDir::ReadFile(Home() + "Fernhold.Log");
    EXPECT_NE(log.find("Synchronization Stopped: "), std::string::npos) << log;
    EXPECT_EQ(log.find("Synchronization Completed: "), std::string::npos) << log;
}

// A first row the list cannot run (its source is no full path) is passed over: the next row runs
// with its own options, not with those of the row passed over.
TEST_F(BatchRunTest, ARowPassedOverLendsItsOptionsToNoOtherRow) {
    BatchRow r1 = Row(1, "s1", "t2");
    r1[bcSource] = "s1";
    DeletesUnmatched(r1);
    BatchRow r2 = Row(2, "s2", "t2");
    ASSERT_EQ(WriteBatchListFile(list, "Relative first", {r1, r2}), 0);
    f->RunBatchFile(&f->OpenBatchForSync, list);
    ASSERT_TRUE(f->RunBatchList.Checked());
    f->SyncButton.Click();
    EXPECT_TRUE(HasMessage("Batch Row Skipped:        row 1 - the source s1 is not a full path"));
    EXPECT_EQ(Tree(root + "t2"), (std::vector<std::string>{"b.txt", "extra2.txt", "keep.txt"}));
}
