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

namespace fs = std::filesystem;

namespace {

std::string RunCommand(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    *status = ::pclose(p);
    return out;
}

// What `unzip -l` shows of an archive: whether it could read it, and the entry names.
struct UnzipListing {
    bool ok = false;
    std::set<std::string> names;
};

UnzipListing UnzipL(const std::string& archive) {
    UnzipListing r;
    int status = 0;
    const std::string out = RunCommand("unzip -l '" + archive + "' 2>&1", &status);
    r.ok = status == 0;
    bool inside = false;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind("---------", 0) == 0) {
            if (inside) break;
            inside = true;
            continue;
        }
        if (!inside) continue;
        // "  length  MM-DD-YYYY HH:MM   name"
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon + 6 > line.size()) continue;
        r.names.insert(line.substr(colon + 6));
    }
    return r;
}

bool UnzipTestOk(const std::string& archive) {
    int status = 0;
    RunCommand("unzip -tq '" + archive + "' >/dev/null 2>&1", &status);
    return status == 0;
}

// One entry's content, through `unzip -p`.
std::string UnzipP(const std::string& archive, const std::string& entry) {
    int status = 0;
    return RunCommand("unzip -p '" + archive + "' '" + entry + "' 2>/dev/null", &status);
}

class ArchiveRunTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        f = MainSyncForm;
        root = tmp.path();
        ASSERT_FALSE(root.empty());
        S = root + "src";
        T = root + "tgt";
        fs::create_directories(S);
        fs::create_directories(T);
        f->UseDatesAll.SetChecked(true);
        f->IncludeString.SetText("*.*");
        f->IncludeSubFolderOption.SetChecked(true);
        app->IncludeSubFoldersFlag = true;
        f->UseReportForm.SetChecked(true);
        f->ListUnMatchedFiles.SetChecked(true);
        f->UseLogFileCheck.SetChecked(true);
        app->UseLogFileFlag = true;
        f->ReportAddedFilesCheck.SetChecked(true);
        f->ReportUpdateFilesCheck.SetChecked(true);
        f->ReportDirectoryCreationCheck.SetChecked(true);
        app->MaxFileSizeText = "0";
        app->MinFileSizeText = "0";
        f->DisplayMessages->Checked = false;  // errors take their fixed answers
        f->UseCompression.SetChecked(true);
    }
    void TearDown() override {
        vcl::SetChangeObserver(nullptr);
        EXPECT_TRUE(vcl::Application->ErrorsShown.empty())
            << (vcl::Application->ErrorsShown.empty() ? "" : vcl::Application->ErrorsShown.front());
        EXPECT_TRUE(dialogs.Done()) << "a scripted dialog was not asked";
        AppTest::TearDown();
    }

    static void Put(const std::string& path, const std::string& bytes, std::int64_t secs = 1600000000) {
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(TempDir::WriteFile(path, bytes)) << path;
        ASSERT_TRUE(hostfs::SetModifiedTime(path, secs * 1000000000LL).ok());
    }
    static std::string Read(const std::string& path) { return TempDir::ReadFile(path); }
    static std::int64_t MtimeSecs(const std::string& path) {
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0) return -1;
        return st.st_mtim.tv_sec;
    }
    // Every entry below a folder, relative, sorted ("a", "sub/", "sub/b").
    static std::vector<std::string> Tree(const std::string& folder) {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(folder)) {
            std::string rel = fs::relative(e.path(), folder).string();
            out.push_back(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string Log() const { return Read(Home() + "Fernhold.Log"); }
    static int Count(const std::string& hay, const std::string& needle) {
        int n = 0;
        for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
        return n;
    }
    bool MessageWith(const std::string& text) const {
        const auto& items = ReportForm1->MemoMessages.Items;
        for (int i = 0; i < items.Count(); ++i)
            if (items[i].find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> UnmatchedNames() const {
        std::vector<std::string> out;
        const auto& items = ReportForm1->MemoUnMatched.Items;
        for (int i = 0; i < items.Count(); ++i)
            if (auto* rec = dynamic_cast<ReportRecord*>(items.Objects(i))) out.push_back(rec->name);
        std::sort(out.begin(), out.end());
        return out;
    }

    void ShowPair(const std::string& source, const std::string& target) {
        f->DirectoryListBox1.SetDirectory(source);
        f->DirectoryListBox2.SetDirectory(target);
    }
    void Mode(int compressExpand) { f->CompressExpand.SetItemIndex(compressExpand); }
    void DeleteUnmatched() {
        app->DeleteUnmatchedFlag = true;
        f->SetQuietFlag(1);
        f->DeleteUnmatched.SetChecked(true);
        f->SetQuietFlag(0);
        app->DeleteUnmatchedFlag = true;
        f->DeleteUnmatched.Tag = 0;  // no countdown
    }
    void Sync() { f->SyncButton.Click(); }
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

    TempDir tmp;
    std::string root, S, T;
    TMainSyncForm* f = nullptr;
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
