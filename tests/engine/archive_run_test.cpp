// Whole runs in compression mode, from the Synchronize command to "Done!": Compress Target
// writes one archive per target folder, Expand Source writes the entries back as files, on
// real folder trees and real zip archives in a temporary folder, with the dialogs scripted.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/archives.h"
#include "engine/run_driver.h"
#include "platform/fs/fs.h"
#include "platform/zip/xceed_zip.h"
#include "reports/report_window.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"
#include "support/unzip_tools.h"
#include "run_fixture.h"

namespace fs = std::filesystem;

namespace {

class ArchiveRunTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        f->UseCompression.SetChecked(true);
    }
    std::vector<std::string> UnmatchedNames() const {
        std::vector<std::string> out;
        const auto& items = ReportForm1->MemoUnMatched.Items;
        for (int i = 0; i < items.Count(); ++i)
            if (auto* rec = dynamic_cast<ReportRecord*>(items.Objects(i))) out.push_back(rec->name);
        std::sort(out.begin(), out.end());
        return out;
    }

    void Mode(int compressExpand) { f->CompressExpand.SetItemIndex(compressExpand); }
    // A run in which Stop is pressed (and confirmed) while the first file goes into an archive;
    // true when the press happened.
    bool SyncStoppedWhileAdding() {
        zipc::TXceedZip& z = *f->ZipControl;
        auto adding = z.OnAdding, updating = z.OnUpdating;
        bool pressed = false;
        auto pressOnce = [&] {
            if (!pressed) app->Loop.Post([this] { f->StopButtonClick(&f->StopButton); });
            pressed = true;
        };
        z.OnAdding = [&](vcl::TObject* s, const zipc::TXcdFileStats& st) {
            pressOnce();
            adding(s, st);
        };
        z.OnUpdating = [&](vcl::TObject* s, const zipc::TXcdFileStats& st) {
            pressOnce();
            updating(s, st);
        };
        dialogs.Expect("Are you sure you want to terminate the current operation?", vcl::mrYes);
        Sync();
        z.OnAdding = adding;
        z.OnUpdating = updating;
        return pressed;
    }

    void NestedSource() {
        Put(S + "/a.txt", "alpha", 1600000000);
        Put(S + "/sub/b.txt", "bravo", 1600000100);
        Put(S + "/sub/deep/c.txt", "charlie", 1600000200);
    }
    // The archives of the nested tree by the naming rule: each folder's lies inside it, named
    // after it.
    std::string RootArchive() const { return T + "/tgt.ZIP"; }
    std::string SubArchive() const { return T + "/sub/sub.ZIP"; }
    std::string DeepArchive() const { return T + "/sub/deep/deep.ZIP"; }
};

}  // namespace

TEST_F(ArchiveRunTest, CompressTargetGivesEveryFolderItsOwnArchiveNamedByTheRule) {
    NestedSource();
    Mode(0);
    ShowPair(S, T);
    Sync();

    EXPECT_EQ(RootArchive(), CompressedFileNameOf(T));
    EXPECT_EQ(Tree(T), (std::vector<std::string>{"sub/", "sub/deep/", "sub/deep/deep.ZIP", "sub/sub.ZIP", "tgt.ZIP"}));
    const UnzipListing top = UnzipL(RootArchive()), sub = UnzipL(SubArchive()), deep = UnzipL(DeepArchive());
    EXPECT_TRUE(top.ok);
    EXPECT_TRUE(sub.ok);
    EXPECT_TRUE(deep.ok);
    EXPECT_EQ(top.names, (std::set<std::string>{"a.txt"}));
    EXPECT_EQ(sub.names, (std::set<std::string>{"b.txt"}));
    EXPECT_EQ(deep.names, (std::set<std::string>{"c.txt"}));
    EXPECT_EQ(UnzipP(SubArchive(), "b.txt"), "bravo");
    for (const std::string& a : {RootArchive(), SubArchive(), DeepArchive()}) EXPECT_TRUE(UnzipTestOk(a)) << a;

    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "3");
    EXPECT_EQ(Count(Log(), "  Added: "), 3);
    EXPECT_EQ(Count(Log(), "Synchronization Completed"), 1);
    EXPECT_EQ(ReportForm1->MemoAdded.Items.Count(), 3);
    EXPECT_EQ(ReportForm1->AddedItemCount.FontColor.get(), vcl::clRed);  // the archive-mode mark
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Done!");
    EXPECT_FALSE(app->OperationRunning);
    EXPECT_EQ(f->DirectoryListBox2.Directory(), T);
    // The source is untouched.
    EXPECT_EQ(Read(S + "/sub/deep/c.txt"), "charlie");
}

TEST_F(ArchiveRunTest, ASecondCompressRunAddsOnlyWhatChanged) {
    NestedSource();
    Mode(0);
    ShowPair(S, T);
    Sync();
    const std::string subBefore = Read(SubArchive());

    // Nothing changed: no archive is rewritten, nothing is counted.
    Sync();
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "0");
    EXPECT_EQ(f->TotFilesUpdated.Caption.get(), "0");
    EXPECT_EQ(ReportForm1->MemoAdded.Items.Count(), 0);
    EXPECT_EQ(ReportForm1->MemoUpdated.Items.Count(), 0);
    EXPECT_EQ(Read(SubArchive()), subBefore);

    Put(S + "/sub/b.txt", "bravo, touched", 1700000000);
    Put(S + "/sub/e.txt", "echo", 1700000000);
    const std::string deepBefore = Read(DeepArchive());
    Sync();
    EXPECT_EQ(f->TotFilesUpdated.Caption.get(), "1");
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "1");
    EXPECT_EQ(Count(Log(), "Updated: b.txt"), 1);
    EXPECT_EQ(Count(Log(), "  Added: e.txt"), 1);
    EXPECT_EQ(UnzipL(SubArchive()).names, (std::set<std::string>{"b.txt", "e.txt"}));
    EXPECT_EQ(UnzipP(SubArchive(), "b.txt"), "bravo, touched");
    EXPECT_EQ(Read(DeepArchive()), deepBefore);  // a folder without changes keeps its archive
    EXPECT_TRUE(UnzipTestOk(SubArchive()));
}

TEST_F(ArchiveRunTest, ExpandSourceRestoresTheFilesWithTheirDates) {
    NestedSource();
    Mode(0);
    ShowPair(S, T);
    Sync();

    const std::string R = root + "restored";
    fs::create_directories(R);
    Mode(1);
    ShowPair(T, R);
    Sync();

    EXPECT_EQ(Tree(R), (std::vector<std::string>{"a.txt", "sub/", "sub/b.txt", "sub/deep/", "sub/deep/c.txt"}));
    EXPECT_EQ(Read(R + "/a.txt"), "alpha");
    EXPECT_EQ(Read(R + "/sub/b.txt"), "bravo");
    EXPECT_EQ(Read(R + "/sub/deep/c.txt"), "charlie");
    // Even seconds survive the two-second steps of archive dates exactly.
    EXPECT_EQ(MtimeSecs(R + "/a.txt"), 1600000000);
    EXPECT_EQ(MtimeSecs(R + "/sub/b.txt"), 1600000100);
    EXPECT_EQ(MtimeSecs(R + "/sub/deep/c.txt"), 1600000200);
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "3");
    EXPECT_EQ(Count(Log(), "  Added: "), 6);  // three from each run
    EXPECT_EQ(ReportForm1->AddedItemCount.FontColor.get(), vcl::clBlack);
    // The archives stay as they were.
    EXPECT_EQ(UnzipL(SubArchive()).names, (std::set<std::string>{"b.txt"}));

    // Once more: nothing left to expand, nothing changed.
    const std::int64_t before = MtimeSecs(R + "/sub/b.txt");
    Sync();
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "0");
    EXPECT_EQ(f->TotFilesUpdated.Caption.get(), "0");
    EXPECT_EQ(MtimeSecs(R + "/sub/b.txt"), before);
}

// The target archive is listed by the queue and again by the pass: only the first listing may
// enter unmatched lines, or the comparison (which takes one line away per match) leaves a line
// for every entry that the source still has.
TEST_F(ArchiveRunTest, CompressTargetListsOnlyTheTrulyUnmatchedEntries) {
    NestedSource();
    Put(S + "/old.txt", "old");
    Mode(0);
    ShowPair(S, T);
    Sync();
    ASSERT_EQ(UnzipL(RootArchive()).names, (std::set<std::string>{"a.txt", "old.txt"}));

    fs::remove(S + "/old.txt");
    Sync();
    EXPECT_EQ(UnmatchedNames(), (std::vector<std::string>{"old.txt"}));
    EXPECT_EQ(ReportForm1->UnMatchedItemCount.Caption.get(), "1");
    EXPECT_EQ(ReportForm1->UnMatchedFileSizeTotal.Caption.get(), "3");
    EXPECT_EQ(UnzipL(RootArchive()).names, (std::set<std::string>{"a.txt", "old.txt"}));  // nothing deleted
}

TEST_F(ArchiveRunTest, DeleteUnmatchedRemovesOnlyEntriesTheSourceNoLongerHas) {
    NestedSource();
    Put(S + "/old.txt", "old");
    Put(S + "/sub/old2.txt", "old2");
    Put(S + "/sub/keep.txt", "keep");
    Mode(0);
    ShowPair(S, T);
    Sync();
    ASSERT_EQ(UnzipL(SubArchive()).names, (std::set<std::string>{"b.txt", "keep.txt", "old2.txt"}));

    fs::remove(S + "/old.txt");
    fs::remove(S + "/sub/old2.txt");
    DeleteUnmatched();
    Sync();

    const UnzipListing top = UnzipL(RootArchive()), sub = UnzipL(SubArchive());
    EXPECT_TRUE(top.ok);
    EXPECT_TRUE(sub.ok);
    EXPECT_EQ(top.names, (std::set<std::string>{"a.txt"}));
    EXPECT_EQ(sub.names, (std::set<std::string>{"b.txt", "keep.txt"}));
    EXPECT_EQ(UnzipL(DeepArchive()).names, (std::set<std::string>{"c.txt"}));
    EXPECT_EQ(UnzipP(SubArchive(), "keep.txt"), "keep");
    EXPECT_EQ(ReportForm1->MemoUnMatched.Items.Count(), 0);
    EXPECT_EQ(ReportForm1->UnMatchedFileSizeTotal.Caption.get(), "0");
    // The archives themselves, and the source, are untouched.
    EXPECT_EQ(Tree(T), (std::vector<std::string>{"sub/", "sub/deep/", "sub/deep/deep.ZIP", "sub/sub.ZIP", "tgt.ZIP"}));
    EXPECT_EQ(Tree(S), (std::vector<std::string>{"a.txt", "sub/", "sub/b.txt", "sub/deep/", "sub/deep/c.txt",
                                                  "sub/keep.txt"}));
}

// A stop confirmed while the files go into the archive: the archive stays readable (the old one,
// as the add is all or nothing), the run ends there, nothing is logged as added for it, and no
// unmatched entry is deleted.
TEST_F(ArchiveRunTest, AStopInTheMiddleOfACompressLeavesAReadableArchiveAndEndsTheRun) {
    Put(S + "/a.txt", "alpha");
    Put(S + "/old.txt", "old");
    Put(S + "/sub/b.txt", "bravo");
    Mode(0);
    ShowPair(S, T);
    Sync();
    fs::remove(S + "/old.txt");
    const std::string before = Read(RootArchive());
    const std::string subBefore = Read(SubArchive());

    Put(S + "/a.txt", std::string(300000, 'n'), 1700000000);
    Put(S + "/big.txt", std::string(300000, 'm'), 1700000000);
    Put(S + "/sub/b.txt", "bravo, touched", 1700000000);
    DeleteUnmatched();
    EXPECT_TRUE(SyncStoppedWhileAdding());
    const std::string after = Read(RootArchive());
    EXPECT_TRUE(UnzipTestOk(RootArchive()));
    const UnzipListing top = UnzipL(RootArchive());
    EXPECT_TRUE(after == before || top.names == (std::set<std::string>{"a.txt", "big.txt", "old.txt"}));
    EXPECT_EQ(after, before);  // an add that was stopped changes nothing
    EXPECT_TRUE(top.names.count("old.txt"));  // no unmatched deletion after a stop
    EXPECT_EQ(Read(SubArchive()), subBefore);  // the run did not go on to the next folder
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "0");
    EXPECT_EQ(f->TotFilesUpdated.Caption.get(), "0");
    EXPECT_EQ(Count(Log(), "Synchronization Stopped"), 1);
    EXPECT_TRUE(MessageWith("Archive not changed"));
    EXPECT_EQ(app->StopState, 0);
    EXPECT_FALSE(app->OperationRunning);
}

// The same with one folder pair only: no later pair's poll is there to notice the stop, so the
// pass itself must end the run, or the unmatched deletion would still run.
TEST_F(ArchiveRunTest, AStopDuringTheOnlyFoldersCompressEndsTheRunBeforeAnyDeletion) {
    f->IncludeSubFolderOption.SetChecked(false);
    app->IncludeSubFoldersFlag = false;
    Put(S + "/a.txt", "alpha");
    Put(S + "/old.txt", "old");
    Mode(0);
    ShowPair(S, T);
    Sync();
    fs::remove(S + "/old.txt");
    const std::string before = Read(RootArchive());
    Put(S + "/a.txt", std::string(300000, 'n'), 1700000000);
    DeleteUnmatched();

    EXPECT_TRUE(SyncStoppedWhileAdding());
    EXPECT_EQ(Read(RootArchive()), before);
    EXPECT_TRUE(UnzipTestOk(RootArchive()));
    EXPECT_EQ(UnzipL(RootArchive()).names, (std::set<std::string>{"a.txt", "old.txt"}));
    EXPECT_EQ(Count(Log(), "Synchronization Stopped"), 1);
    EXPECT_EQ(f->TotFilesUpdated.Caption.get(), "0");
    EXPECT_EQ(app->StopState, 0);
}

// An add that fails (here: the target's archive is not a zip archive) is reported, logs and
// counts nothing as added, leaves the file as it was, and ends the run before any unmatched
// entry of another folder's archive is deleted.
TEST_F(ArchiveRunTest, AFailedAddIsReportedAndDeletesNothing) {
    Put(S + "/a.txt", "alpha");
    Put(S + "/sub/b.txt", "bravo");
    Put(S + "/sub/old.txt", "old");
    Mode(0);
    ShowPair(S, T);
    Sync();
    fs::remove(S + "/sub/old.txt");
    const std::string subBefore = Read(SubArchive());
    Put(RootArchive(), "this is not a zip archive");
    Put(S + "/a.txt", "alpha, touched", 1700000000);

    DeleteUnmatched();
    Sync();
    EXPECT_EQ(Read(RootArchive()), "this is not a zip archive");
    EXPECT_TRUE(MessageWith("Archive not changed"));
    EXPECT_EQ(Count(Log(), "  Added: a.txt"), 1);  // the first run's line only
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "0");
    EXPECT_EQ(ReportForm1->MemoAdded.Items.Count(), 0);
    EXPECT_EQ(Count(Log(), "Synchronization Completed"), 1);  // the first run only
    EXPECT_EQ(Read(SubArchive()), subBefore);
    EXPECT_TRUE(UnzipL(SubArchive()).names.count("old.txt"));
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Done: There are messages!");
}

// A pre-synchronization report in compression mode writes no archive and changes no file.
TEST_F(ArchiveRunTest, APreSyncReportInCompressionModeWritesNoArchive) {
    NestedSource();
    Mode(0);
    ShowPair(S, T);
    f->PreReportButton.Click();
    EXPECT_TRUE(Tree(T).empty());
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "3");
    EXPECT_EQ(ReportForm1->MemoAdded.Items.Count(), 3);

    Sync();
    const std::string R = root + "restored";
    fs::create_directories(R);
    Mode(1);
    ShowPair(T, R);
    f->PreReportButton.Click();
    EXPECT_TRUE(Tree(R).empty());
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "3");
}

// The report window's Delete on archive lines: each selected line's entry leaves its folder's
// archive (one component delete per archive), and the lines go from the list.
TEST_F(ArchiveRunTest, DeletingUnmatchedArchiveLinesFromTheReportWindowRemovesTheEntries) {
    NestedSource();
    Put(S + "/old.txt", "old");
    Put(S + "/sub/old2.txt", "old2");
    Mode(0);
    ShowPair(S, T);
    Sync();
    fs::remove(S + "/old.txt");
    fs::remove(S + "/sub/old2.txt");
    Sync();
    ASSERT_EQ(UnmatchedNames(), (std::vector<std::string>{"old.txt", "old2.txt"}));
    ASSERT_EQ(ReportForm1->UnMatchedItemCount.FontColor.get(), vcl::clRed);

    std::vector<std::string> deleting;
    f->ZipControl->OnDeleting = [&](vcl::TObject* s, const std::string& name) {
        deleting.push_back(name);
        f->ZipControlDeleting(s, name);
    };
    ReportForm1->TabbedNotebook1.SetPageIndex(rlUnmatched);
    vcl::TListBox& list = ReportForm1->MemoUnMatched;
    for (int i = 0; i < list.Items.Count(); ++i) list.SetSelected(i, true);
    dialogs.Expect("Are you sure you want to delete 2 file(s) and/or folder(s)?", vcl::mrYes);
    ReportForm1->Delete1Click(ReportForm1->Delete1);

    std::sort(deleting.begin(), deleting.end());
    EXPECT_EQ(deleting, (std::vector<std::string>{"old.txt", "old2.txt"}));
    EXPECT_EQ(UnzipL(RootArchive()).names, (std::set<std::string>{"a.txt"}));
    EXPECT_EQ(UnzipL(SubArchive()).names, (std::set<std::string>{"b.txt"}));
    EXPECT_TRUE(UnzipTestOk(SubArchive()));
    EXPECT_EQ(list.Items.Count(), 0);
    EXPECT_EQ(ReportForm1->UnMatchedItemCount.Caption.get(), "0");
    EXPECT_EQ(ReportForm1->UnMatchedFileSizeTotal.Caption.get(), "0");
    EXPECT_FALSE(app->OperationRunning);
}

// DOS dates run to 2107. A file of 2050 (negative as a signed DOS date-time) goes into the
// archive with its date and is not taken for changed on the next run; one whose date moved
// from 2040 to 2050 is newer than its entry, and is updated.
TEST_F(ArchiveRunTest, FilesDatedFrom2044OnAreComparedByTheirDates) {
    const std::int64_t y2040 = 2218000000, y2050 = 2533000000, y2051 = 2565000000;
    Put(S + "/late.txt", "late", y2050);
    Put(S + "/moved.txt", "moved", y2040);
    Mode(0);
    ShowPair(S, T);
    Sync();
    EXPECT_FALSE(MessageWith("older than 1980"));
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "2");
    Sync();
    EXPECT_EQ(f->TotFilesUpdated.Caption.get(), "0");
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "0");
    Put(S + "/moved.txt", "moved on", y2051);
    Sync();
    EXPECT_EQ(f->TotFilesUpdated.Caption.get(), "1");
    EXPECT_EQ(UnzipP(RootArchive(), "moved.txt"), "moved on");
}

// An archive tells its entries apart by letter case: a case-only rename in the source reaches the
// archive (the new name is added, the old one goes with Delete Unmatched on), and a source file
// named like the folder's archive in another case ("tgt.zip" beside "tgt.ZIP") is a file of its own.
TEST_F(ArchiveRunTest, ArchiveEntriesPairUpByTheirExactNames) {
    Put(S + "/README.TXT", "read me");
    Put(S + "/tgt.zip", "a user's file");
    Mode(0);
    ShowPair(S, T);
    Sync();
    ASSERT_EQ(UnzipL(RootArchive()).names, (std::set<std::string>{"README.TXT", "tgt.zip"}));
    fs::rename(S + "/README.TXT", S + "/Readme.txt");
    DeleteUnmatched();
    Sync();
    EXPECT_EQ(UnzipL(RootArchive()).names, (std::set<std::string>{"Readme.txt", "tgt.zip"}));
    EXPECT_EQ(UnzipP(RootArchive(), "Readme.txt"), "read me");
}
