// Whole runs, from the Synchronize command to "Done!", on real folder trees in a temporary
// folder, with the dialogs scripted.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/folder_queue.h"
#include "engine/path_helpers.h"
#include "engine/run_driver.h"
#include "engine/stop_poll.h"
#include "platform/fs/fs.h"
#include "reports/report_window.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"
#include "run_fixture.h"

namespace fs = std::filesystem;

namespace {

class RunTest : public RunFixture {
protected:
    // Delete Unmatched, and "Delete Unmatched Files Prior to Sync" checked by the program (no notice).
    void DeleteUnmatchedPriorToSync() {
        DeleteUnmatched(0);
        f->SetQuietFlag(1);
        f->DeleteUnMatchPriorToSync.SetChecked(true);
        f->SetQuietFlag(0);
        app->PreDeleteUnmatchedFlag = true;
    }
    // The nested tree most tests start from.
    void NestedSource() {
        Put(S + "/a.txt", "alpha");
        Put(S + "/sub/b.txt", "bravo");
        Put(S + "/sub/deep/c.txt", "charlie");
        Put(S + "/.hidden/d.txt", "delta");
    }
};

}  // namespace

TEST_F(RunTest, FirstSyncCopiesTheNestedTreeAndASecondSyncDoesNothing) {
    NestedSource();
    fs::create_directories(S + "/empty");
    ShowPair(S, T);
    Sync();

    // Every folder that received files, and every file; a folder with nothing to copy was made
    // for its pass and removed again because it stayed empty.
    EXPECT_EQ(Tree(T), (std::vector<std::string>{".hidden/", ".hidden/d.txt", "a.txt", "sub/", "sub/b.txt",
                                                  "sub/deep/", "sub/deep/c.txt"}));
    EXPECT_EQ(Read(T + "/sub/deep/c.txt"), "charlie");
    EXPECT_EQ(fs::last_write_time(T + "/a.txt"), fs::last_write_time(S + "/a.txt"));
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "4");
    EXPECT_EQ(f->TotFilesUpdated.Caption.get(), "0");
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Done!");
    EXPECT_EQ(Count(Log(), "Synchronization Completed"), 1);
    EXPECT_EQ(Count(Log(), "  Added: "), 4);
    EXPECT_EQ(f->DirectoryListBox1.Directory(), S);
    EXPECT_EQ(f->DirectoryListBox2.Directory(), T);
    EXPECT_FALSE(app->SyncRunning);
    EXPECT_FALSE(app->OperationRunning);
    EXPECT_EQ(app->BusyCount, 0);
    EXPECT_EQ(f->SourceDirList.Items.Count(), 0);

    const auto before = fs::last_write_time(T + "/sub/b.txt");
    Sync();
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "0");
    EXPECT_EQ(f->TotFilesUpdated.Caption.get(), "0");
    EXPECT_EQ(ReportForm1->MemoAdded.Items.Count(), 0);
    EXPECT_EQ(ReportForm1->MemoUpdated.Items.Count(), 0);
    EXPECT_EQ(fs::last_write_time(T + "/sub/b.txt"), before);
    EXPECT_EQ(Count(Log(), "Synchronization Completed"), 2);
}

TEST_F(RunTest, ATouchedSourceReplacesItsTargetAndANewerTargetIsKept) {
    NestedSource();
    ShowPair(S, T);
    Sync();
    Put(S + "/a.txt", "alpha, touched", 1700000000);
    Put(T + "/sub/b.txt", "target's own newer edit", 1700000000);
    Sync();
    EXPECT_EQ(Read(T + "/a.txt"), "alpha, touched");
    EXPECT_EQ(Read(T + "/sub/b.txt"), "target's own newer edit");
    EXPECT_EQ(f->TotFilesUpdated.Caption.get(), "1");
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "0");
    EXPECT_EQ(Count(Log(), "Updated: a.txt"), 1);
}

TEST_F(RunTest, DeleteUnmatchedWithoutWarningRemovesExactlyTheTargetOnlyEntries) {
    NestedSource();
    Put(T + "/a.txt", "alpha");
    Put(T + "/old.txt", "old");
    Put(T + "/sub/old2.txt", "old2");
    Put(T + "/gone/x.txt", "x");
    Put(T + "/gone/deeper/y.txt", "y");
    DeleteUnmatched(0);
    ShowPair(S, T);
    Sync();
    EXPECT_EQ(Tree(T), (std::vector<std::string>{".hidden/", ".hidden/d.txt", "a.txt", "sub/", "sub/b.txt", "sub/deep/",
                                                  "sub/deep/c.txt"}));
    EXPECT_GE(ReportForm1->MemoDeletion.Items.Count(), 2);
    EXPECT_EQ(ReportForm1->MemoUnMatched.Items.Count(), 0);
    EXPECT_EQ(ReportForm1->UnMatchedFileSizeTotal.Caption.get(), "0");
}

// Many folders, each leaving a few unmatched lines above which the next folder's lines go in:
// exactly the files the source lacks are deleted, wherever they stand in the unmatched list.
TEST_F(RunTest, DeleteUnmatchedOverManyFoldersTakesExactlyTheFilesTheSourceLacks) {
    std::vector<std::string> want;
    for (int d = 0; d < 12; ++d) {
        const std::string folder = "/d" + std::to_string(d);
        want.push_back(folder.substr(1) + "/");
        for (int k = 0; k < 30; ++k) {
            const std::string name = folder + "/f" + std::to_string(k) + ".txt";
            Put(T + name, "t");
            if ((k + d) % 9 == 0) continue;  // the source lacks it: it must go
            Put(S + name, "t");
            want.push_back(name.substr(1));
        }
    }
    Put(T + "/d3/extra only in target.txt", "x");
    DeleteUnmatched(0);
    ShowPair(S, T);
    Sync();
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Tree(T), want);
    EXPECT_EQ(ReportForm1->MemoUnMatched.Items.Count(), 0);
    EXPECT_EQ(ReportForm1->MemoDeletion.Items.Count(), 12 * 30 + 1 - static_cast<int>(want.size()) + 12);
}

// The countdown decides: cancelled deletes nothing; Continue or running out deletes.
TEST_F(RunTest, TheCountdownDecidesWhetherUnmatchedTargetsGo) {
    struct Case {
        const char* what;
        std::function<void(vcl::ScriptedAnswerer&)> script;
        bool deleted;
    };
    const Case cases[] = {
        {"cancel",
         [](vcl::ScriptedAnswerer& d) {
             d.ExpectModal("FileDelTimer", [](vcl::TForm& form) { static_cast<TFileDelTimer&>(form).Button2.Click(); });
         },
         false},
        {"continue",
         [](vcl::ScriptedAnswerer& d) {
             d.ExpectModal("FileDelTimer", [](vcl::TForm& form) { static_cast<TFileDelTimer&>(form).Button1.Click(); });
         },
         true},
        {"runs out", [](vcl::ScriptedAnswerer& d) { d.ExpectModalRun("FileDelTimer"); }, true},
    };
    // A countdown of one second is a countdown too: cancelling it deletes nothing.
    for (const int seconds : {3, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(seconds) + " s");
            Put(S + "/keep.txt", "k");
            Put(T + "/extra.txt", "e");
            Put(T + "/extra/inner.txt", "i");
            DeleteUnmatched(seconds);
            ShowPair(S, T);
            c.script(dialogs);
            Sync();
            EXPECT_EQ(Exists(T + "/extra.txt"), !c.deleted);
            EXPECT_EQ(Exists(T + "/extra/inner.txt"), !c.deleted);
            EXPECT_TRUE(Exists(T + "/keep.txt"));
            TFileDelTimer* d = app->FileDelTimer();
            EXPECT_EQ(d->Label5.Caption.get(), "2");  // the lines about to be deleted
            EXPECT_EQ(Count(Log(), "Synchronization Completed"), 1);
            fs::remove_all(T);
            fs::create_directories(T);
            fs::remove(Home() + "Fernhold.Log");
        }
    }
}

TEST_F(RunTest, APreSyncReportCopiesAndDeletesNothingAndRemovesTheFoldersItMade) {
    NestedSource();
    Put(T + "/extra.txt", "e");
    DeleteUnmatched(0);
    f->UseLogFileCheck.SetChecked(false);
    ShowPair(S, T);
    f->PreReportButton.Click();
    EXPECT_EQ(Tree(T), (std::vector<std::string>{"extra.txt"}));
    EXPECT_EQ(ReportForm1->MemoAdded.Items.Count(), 4);
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "4");
    EXPECT_EQ(f->SyncOptAdd.Caption.get(), "Add:");
    EXPECT_FALSE(f->UseLogFileCheck.Checked());
    const std::string report = Log("PreSync.Log");
    EXPECT_EQ(Count(report, "Pre-Synchronization Report Completed"), 1);
    EXPECT_EQ(Count(report, "    Add: "), 4);
    EXPECT_EQ(Count(report, "Need to Create Folder: "), 3);  // .hidden, sub, sub/deep
    EXPECT_EQ(ReportForm1->MemoUnMatched.Items.Count(), 1);  // what a run would delete
    EXPECT_TRUE(Log().empty());
}

TEST_F(RunTest, CreateSubFolderSynchronizesIntoTheTargetsSubFolderNamedAfterTheSource) {
    struct Case {
        const char* target;  // below root
        const char* into;    // where the files land, below root
    };
    const Case cases[] = {{"BACKUP", "BACKUP/DATA"}, {"SAME/DATA", "SAME/DATA"}, {"OTHER/data", "OTHER/data/DATA"}};
    Put(root + "DATA/file.txt", "f");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        fs::create_directories(root + c.target);
        app->CreateSubFolderFlag = true;
        ShowPair(root + "DATA", root + c.target);
        Sync();
        EXPECT_EQ(Read(root + c.into + "/file.txt"), "f");
        EXPECT_EQ(f->DirectoryListBox2.Directory(), root + c.target);
        EXPECT_EQ(f->StatusPanel.Caption.get(), "Done!");
    }
}

TEST_F(RunTest, AStopConfirmedInTheMiddleOfAFileKeepsTheOldTargetAndLogsStopped) {
    const std::string big(64 * 8192, 'n');
    Put(S + "/big.bin", big, 1700000000);
    Put(T + "/big.bin", "old version", 1600000000);
    Put(S + "/later.txt", "later");
    ShowPair(S, T);
    bool pressed = false;
    vcl::SetChangeObserver([&](vcl::TComponent* c) {
        if (!pressed && c == &MainSyncForm->FileGauge && MainSyncForm->FileGauge.Progress.get() > 10) {
            pressed = true;
            MainSyncForm->StopButton.Click();
        }
    });
    dialogs.Expect("Are you sure you want to terminate the current operation?", vcl::mrYes);
    Sync();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(Read(T + "/big.bin"), "old version");
    for (const std::string& e : Tree(T)) EXPECT_EQ(e.find("fhtmp"), std::string::npos) << e;  // no temporary file left
    EXPECT_EQ(Count(Log(), "Synchronization Stopped"), 1);
    EXPECT_EQ(Count(Log(), "Synchronization Completed"), 0);
    EXPECT_EQ(app->StopState, 0);
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Stopped!") << "the status line says what the log says";
}

TEST_F(RunTest, PriorDeletionRunsADeletingPassThenACopyingPass) {
    Put(S + "/new.txt", "n");
    Put(T + "/extra.txt", "e");
    DeleteUnmatchedPriorToSync();
    ShowPair(S, T);
    Sync();
    EXPECT_EQ(Tree(T), (std::vector<std::string>{"new.txt"}));
    EXPECT_EQ(Count(Log(), "Synchronization Completed"), 2);
    EXPECT_TRUE(f->DeleteUnMatchPriorToSync.Checked());
    EXPECT_TRUE(app->PreDeleteUnmatchedFlag);
    EXPECT_FALSE(app->SecondPassRunning);
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "1");  // the report shows the second pass
}

// --- faults mended

// Each batch entry carries its row: a blank row in the middle neither ends the batch nor hands
// its marker to the wrong row, and it is reported.
TEST_F(RunTest, ABlankBatchRowIsSkippedAndReportedAndTheRowsAfterItRun) {
    Put(root + "s1/one.txt", "1");
    Put(root + "s3/three.txt", "3");
    fs::create_directories(root + "t1");
    fs::create_directories(root + "t3");
    vcl::TStringGrid& g = f->BatchSyncGrid;
    g.SetRowCount(4);
    g.SetCell(1, 1, root + "s1");
    g.SetCell(3, 1, root + "t1");
    g.SetCell(1, 3, root + "s3");
    g.SetCell(3, 3, root + "t3");
    f->SetQuietFlag(1);
    f->RunBatchList.SetChecked(true);
    f->SetQuietFlag(0);
    app->IncludeSubFoldersFlag = false;
    f->IncludeSubFolderOption.SetChecked(false);
    ShowPair(root + "s1", root + "t1");
    Sync();
    EXPECT_EQ(Tree(root + "t1"), (std::vector<std::string>{"one.txt"}));
    EXPECT_EQ(Tree(root + "t3"), (std::vector<std::string>{"three.txt"}));
    EXPECT_TRUE(MessageWith("Batch Row Skipped:"));
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "2");
}

TEST_F(RunTest, UnmatchedDeletionKeepsWhatTheSourceStillHas) {
    // Sub-folders not included: the target's twin of a source sub-folder is not unmatched.
    Put(S + "/top.txt", "t");
    Put(S + "/sub/s.txt", "s");
    Put(T + "/sub/s.txt", "s");
    Put(T + "/sub/only-in-target.txt", "o");
    Put(T + "/extra/e.txt", "e");
    Put(T + "/stale.txt", "x");
    // A source file the size filter leaves out still has its (smaller) target copy.
    Put(S + "/grown.txt", std::string(2000, 'g'));
    Put(T + "/grown.txt", std::string(500, 'g'));
    app->MaxFileSizeText = "1000";
    f->MaxFileSize.SetText("1000");
    app->MaxFileSizeText = "1000";
    f->IncludeSubFolderOption.SetChecked(false);
    app->IncludeSubFoldersFlag = false;
    DeleteUnmatched(0);
    ShowPair(S, T);
    Sync();
    EXPECT_EQ(Tree(T), (std::vector<std::string>{"grown.txt", "sub/", "sub/only-in-target.txt", "sub/s.txt",
                                                  "top.txt"}));
}

TEST_F(RunTest, AVanishedSourceFolderDeletesNothingInItsTarget) {
    Put(S + "/a.txt", "a");
    Put(S + "/sub/b.txt", "b");
    Put(T + "/sub/b.txt", "b");
    Put(T + "/sub/mine.txt", "m");
    Put(T + "/extra.txt", "e");
    DeleteUnmatched(0);
    ShowPair(S, T);
    // The sub-folder goes away after it was counted and before its pass.
    bool removed = false;
    vcl::SetChangeObserver([&](vcl::TComponent* c) {
        if (!removed && c == &MainSyncForm->StatusPanel && MainSyncForm->StatusPanel.Caption.get() == "Ready" &&
            MainSyncForm->SourceDirList.Items.Count() == 2) {
            removed = true;
            fs::remove_all(S + "/sub");
        }
    });
    Sync();
    EXPECT_TRUE(removed);
    EXPECT_EQ(Tree(T), (std::vector<std::string>{"a.txt", "sub/", "sub/b.txt", "sub/mine.txt"}));
    EXPECT_TRUE(MessageWith("Source Not Accessible:"));
}

// The deletion uses the records behind the lines: a name that looks like other fields in the
// display text deletes that file and nothing else.
TEST_F(RunTest, UnmatchedDeletionWorksFromRecordsNotFromDisplayText) {
    const std::string outside = root + "outside";
    Put(outside + "/precious.txt", "p");
    Put(S + "/a.txt", "a");
    const std::string tricky = "precious.txt\t1\tFolder---\t..";
    Put(T + "/" + tricky, "tricky");
    DeleteUnmatched(0);
    ShowPair(S, T);
    Sync();
    EXPECT_FALSE(Exists(T + "/" + tricky));
    EXPECT_EQ(Read(outside + "/precious.txt"), "p");
    EXPECT_EQ(Tree(T), (std::vector<std::string>{"a.txt"}));
}

// A target sub-folder that is a link out of the tree: the pass lists through it, but the
// deletion never reaches outside the run's target folder.
TEST_F(RunTest, UnmatchedDeletionNeverLeavesTheTargetFolder) {
    const std::string outside = root + "outside";
    Put(outside + "/precious.txt", "p");
    Put(S + "/a.txt", "a");
    Put(S + "/linked/l.txt", "l");
    fs::create_directory_symlink(outside, T + "/linked");
    DeleteUnmatched(0);
    ShowPair(S, T);
    Sync();
    EXPECT_EQ(Read(outside + "/precious.txt"), "p");
}

// A second run is refused by the running flags and the busy count, whatever the cursor shows.
TEST_F(RunTest, ASecondRunIsRefusedByTheRunningStateNotByTheCursor) {
    struct Case {
        const char* what;
        std::function<void(App&)> set;
        bool runs;
    };
    const Case cases[] = {
        {"busy, arrow cursor", [](App& a) { a.BusyCount = 1; vcl::Screen->Cursor = vcl::crArrow; }, false},
        {"operation running", [](App& a) { a.OperationRunning = true; }, false},
        {"sync running", [](App& a) { a.SyncRunning = true; }, false},
        {"idle, hourglass left over", [](App&) { vcl::Screen->Cursor = vcl::crHourGlass; }, true},
    };
    Put(S + "/a.txt", "a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(T);
        fs::create_directories(T);
        ShowPair(S, T);
        c.set(*app);
        Sync();
        EXPECT_EQ(Exists(T + "/a.txt"), c.runs);
        app->BusyCount = 0;
        app->OperationRunning = false;
        app->SyncRunning = false;
        vcl::Screen->Cursor = vcl::crDefault;
    }
}

// A stop confirmed while the source folders are counted skips the queue, and the run ends as
// stopped: with "Delete Unmatched Files Prior to Sync" checked no copying pass follows it, so
// nothing is copied and nothing deleted after the user said stop.
TEST_F(RunTest, AStopConfirmedBeforeTheQueueEndsTheRunWithoutASecondPass) {
    Put(S + "/new.txt", "n");
    Put(T + "/extra.txt", "e");
    DeleteUnmatchedPriorToSync();
    ShowPair(S, T);
    app->StopState = 1;  // Stop pressed, not yet confirmed
    dialogs.Expect("Are you sure you want to terminate the current operation?", vcl::mrYes);
    Sync();
    EXPECT_EQ(Tree(T), (std::vector<std::string>{"extra.txt"}));
    EXPECT_EQ(Count(Log(), "Synchronization Stopped"), 1);
    EXPECT_EQ(Count(Log(), "Synchronization Completed"), 0);
    EXPECT_TRUE(app->LastRunEndedEarly);
    EXPECT_EQ(app->StopState, 0);
    EXPECT_TRUE(f->DeleteUnMatchPriorToSync.Checked());

    fs::remove(Home() + "Fernhold.Log");
    f->SetQuietFlag(1);
    f->DeleteUnMatchPriorToSync.SetChecked(false);
    f->SetQuietFlag(0);
    app->PreDeleteUnmatchedFlag = false;
    app->StopState = 1;
    dialogs.Expect("Are you sure you want to terminate the current operation?", vcl::mrYes);
    app->SyncRunning = true;
    EXPECT_EQ(RunSyncOperation(&f->SyncButton), srAbort);
    app->SyncRunning = false;
    EXPECT_EQ(Tree(T), (std::vector<std::string>{"extra.txt"}));
}

// A run that ended early never closes its log as completed.
TEST_F(RunTest, ARunThatEndedEarlyIsLoggedAsStopped) {
    struct Case {
        const char* what;
        std::function<void()> setup;
    };
    const Case cases[] = {
        {"create-sub-folder step failed",
         [this] {
             Put(root + "DATA/f.txt", "f");
             fs::create_directories(root + "BACKUP");
             Put(root + "BACKUP/DATA", "a file where the sub-folder belongs");
             app->CreateSubFolderFlag = true;
             ShowPair(root + "DATA", root + "BACKUP");
         }},
        {"first batch row not accessible",
         [this] {
             f->BatchSyncGrid.SetRowCount(2);
             f->BatchSyncGrid.SetCell(1, 1, root + "missing-source");
             f->BatchSyncGrid.SetCell(3, 1, T);
             f->SetQuietFlag(1);
             f->RunBatchList.SetChecked(true);
             f->SetQuietFlag(0);
             ShowPair(S, T);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setup();
        Sync();
        EXPECT_EQ(Count(Log(), "Synchronization Stopped"), 1);
        EXPECT_EQ(Count(Log(), "Synchronization Completed"), 0);
        EXPECT_EQ(f->StatusPanel.Caption.get(), "Done: There are messages!");
        EXPECT_EQ(app->StopState, 0);
        fs::remove(Home() + "Fernhold.Log");
        app->CreateSubFolderFlag = false;
    }
}

// A batch run leaves the sub-folder to each row that includes sub-folders: the pair the window
// shows is not made into a sub-folder first (a folder nobody asked for, and a failure there
// would stop every row).
TEST_F(RunTest, ABatchRunMakesNoSubFolderForTheShownPair) {
    Put(root + "s1/one.txt", "1");
    fs::create_directories(root + "t1");
    vcl::TStringGrid& g = f->BatchSyncGrid;
    g.SetCell(1, 1, root + "s1");
    g.SetCell(3, 1, root + "t1");
    f->SetQuietFlag(1);
    f->RunBatchList.SetChecked(true);
    f->SetQuietFlag(0);
    app->IncludeSubFoldersFlag = false;
    f->IncludeSubFolderOption.SetChecked(false);
    app->CreateSubFolderFlag = true;
    ShowPair(root + "s1", root + "t1");
    Sync();
    EXPECT_EQ(Tree(root + "t1"), (std::vector<std::string>{"one.txt"}));
    EXPECT_EQ(Count(Log(), "Creating Folder: "), 0);
    EXPECT_FALSE(MessageWith("Cannot Create/Change Folder"));
}

// Removing the folders a run made: the target tree steps to its drive's root first (quietly,
// so the root is not listed) and is never left showing a removed folder.
TEST_F(RunTest, RemovingCreatedFoldersNeverLeavesTheTargetTreeOnOne) {
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved);
        const std::string made = T + "/made";
        fs::create_directories(made);
        ShowPair(S, made);
        f->TargetFileList.Items.Clear();
        f->DirDelList.Items.Clear();
        f->DirDelList.Items.Add(made);
        app->SavedTargetDir = saved ? T : "";
        RemoveCreatedFolders();
        EXPECT_FALSE(fs::exists(made));
        std::string driveRoot = DriveRootOf(T);
        while (driveRoot.size() > 1 && driveRoot.back() == '/') driveRoot.pop_back();
        EXPECT_EQ(f->DirectoryListBox2.Directory(), saved ? T : driveRoot);
        EXPECT_EQ(f->DirDelList.Items.Count(), 0);
        EXPECT_EQ(f->QuietFlag(), 0);
    }
}

namespace {

// Puts a file into the next pair's target at the moment this pair copies its first file, after
// that folder was read ahead: a write of this pass that lands where the next pair reads.
std::string g_nextTarget;
std::string g_putThere;
bool g_nextTargetWasReadAhead = false;

void PutIntoTheNextTarget(const char* step, const std::string& path) {
    if (std::string(step) != "copy" || g_putThere.empty() || path.find("/a.txt") == std::string::npos) return;
    g_nextTargetWasReadAhead = hostfs::FolderPrefetchPending(g_nextTarget);
    hostfs::WaitForFolderPrefetches();
    const std::string there = g_putThere;
    g_putThere.clear();
    // Plain calls, not the file layer's: only the run's own copy counts as its change.
    ASSERT_TRUE(TempDir::WriteFile(there, "beta"));
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, there.c_str(), times, 0), 0);
}

}  // namespace

// The next pair's folders are read while a pair is synchronized; when the pair changes
// anything, the next one is listed as its folders stand, not as they were read ahead: here the
// file put into its target is found up to date and is neither copied nor logged.
TEST_F(RunTest, APairIsListedAnewWhenThePairBeforeItChangedSomething) {
    Put(S + "/a.txt", "alpha");
    Put(S + "/sub/b.txt", "beta");
    fs::create_directories(T + "/sub");
    g_nextTarget = T + "/sub";
    g_putThere = T + "/sub/b.txt";
    g_nextTargetWasReadAhead = false;
    hostfs::testhooks::BeforeChange = &PutIntoTheNextTarget;
    ShowPair(S, T);
    Sync();
    hostfs::testhooks::BeforeChange = nullptr;
    EXPECT_TRUE(g_putThere.empty());
    EXPECT_TRUE(g_nextTargetWasReadAhead);
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "1");
    EXPECT_EQ(f->TotFilesUpdated.Caption.get(), "0");
    EXPECT_EQ(Count(Log(), "b.txt"), 0);
    EXPECT_EQ(Read(T + "/a.txt"), "alpha");
}
