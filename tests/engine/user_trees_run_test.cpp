// Whole runs over trees as users have them: edits made moments after a run, private folders,
// links and special files the run cannot copy, and sub-folder names that differ only by case.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <filesystem>
#include <string>

#include "engine/copy.h"
#include "engine/file_times.h"
#include "platform/fs/volumes.h"
#include "run_fixture.h"
#include "settings/command_line.h"

namespace fs = std::filesystem;

namespace {

using UserTreesRunTest = RunFixture;

void PutNs(const std::string& path, const std::string& bytes, std::int64_t ns) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(TempDir::WriteFile(path, bytes)) << path;
    ASSERT_TRUE(hostfs::SetModifiedTime(path, ns).ok());
}

mode_t Mode(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

}  // namespace

// A same-size edit made within the same two seconds as the copy is copied by the next run.
TEST_F(UserTreesRunTest, AnEditWithinTwoSecondsOfTheLastCopyIsCopied) {
    const std::int64_t s = 1'000'000'000, base = 1'600'000'000 * s;
    PutNs(S + "/notes.txt", "version 1", base + 200'000'000);
    ShowPair(S, T);
    Sync();
    ASSERT_EQ(Read(T + "/notes.txt"), "version 1");

    PutNs(S + "/notes.txt", "version 2", base + 1'100'000'000);
    ShowPair(S, T);
    Sync();
    EXPECT_EQ(Read(T + "/notes.txt"), "version 2");
    EXPECT_EQ(f->TotFilesUpdated.Caption.get(), "1");

    // And nothing is copied again once both sides agree.
    Sync();
    EXPECT_EQ(f->TotFilesUpdated.Caption.get(), "0");
}

// Folders the run makes get their source folder's permission bits, whatever the umask.
TEST_F(UserTreesRunTest, FoldersTheRunMakesKeepTheirSourceFoldersPermissionBits) {
    Put(S + "/private/key.txt", "k");
    Put(S + "/shared/deep/doc.txt", "d");
    ::chmod((S + "/private").c_str(), 0700);
    ::chmod((S + "/shared").c_str(), 0775);
    ::chmod((S + "/shared/deep").c_str(), 0750);
    const mode_t old = ::umask(022);
    ShowPair(S, T);
    Sync();
    ::umask(old);
    EXPECT_EQ(Read(T + "/private/key.txt"), "k");
    EXPECT_EQ(Mode(T + "/private"), 0700u);
    EXPECT_EQ(Mode(T + "/shared"), 0775u);
    EXPECT_EQ(Mode(T + "/shared/deep"), 0750u);

    // The sub-folder of Create Sub-Folder mirrors the source folder itself.
    ::chmod(S.c_str(), 0710);
    fs::create_directories(root + "backup");
    app->CreateSubFolderFlag = true;
    ShowPair(S, root + "backup");
    Sync();
    EXPECT_EQ(Read(root + "backup/src/private/key.txt"), "k");
    EXPECT_EQ(Mode(root + "backup/src"), 0710u);
    ::chmod(S.c_str(), 0755);
}

// Folder links, broken links and special files are passed over, each named in a Messages line.
TEST_F(UserTreesRunTest, EntriesTheRunPassesOverAreEachNamed) {
    Put(S + "/plain.txt", "p");
    Put(root + "elsewhere/x.txt", "x");
    fs::create_directory_symlink(root + "elsewhere", S + "/linked-folder");
    fs::create_symlink(S + "/gone.txt", S + "/broken-link");
    ASSERT_EQ(::mkfifo((S + "/pipe").c_str(), 0600), 0);
    ShowPair(S, T);
    Sync();
    EXPECT_EQ(Read(T + "/plain.txt"), "p");
    EXPECT_FALSE(Exists(T + "/linked-folder"));
    EXPECT_FALSE(Exists(T + "/broken-link"));
    EXPECT_FALSE(Exists(T + "/pipe"));
    EXPECT_TRUE(MessageWith("Folder Link Skipped:      " + S + "/linked-folder"));
    EXPECT_TRUE(MessageWith("Broken Link Skipped:      " + S + "/broken-link"));
    EXPECT_TRUE(MessageWith("Special File Skipped:     " + S + "/pipe"));
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Done: There are messages!");
}

// Names on this host differ by case: "photos" is not the sub-folder for "Photos", so the run
// goes into photos/Photos and Delete Unmatched leaves what photos held alone.

// A source file whose date no DOS date-time can hold (after 2107) is left out and named; only
// its own target copy stays. Deleting goes on beside it and everywhere else in the tree.
TEST_F(UserTreesRunTest, AFileDatedAfter2107KeepsOnlyItsOwnTargetCopy) {
    Put(S + "/kept.txt", "k");
    Put(S + "/future.txt", "f", 7258118400);  // in 2200
    Put(S + "/sub/also.txt", "a");
    Put(T + "/future.txt", "old copy");
    Put(T + "/orphan.txt", "o");
    Put(T + "/sub/orphan2.txt", "o2");
    DeleteUnmatched();
    ShowPair(S, T);
    Sync();
    EXPECT_EQ(Read(T + "/kept.txt"), "k");
    EXPECT_EQ(Read(T + "/future.txt"), "old copy");
    EXPECT_FALSE(Exists(T + "/orphan.txt"));
    EXPECT_FALSE(Exists(T + "/sub/orphan2.txt"));
    EXPECT_EQ(Read(T + "/sub/also.txt"), "a");
    EXPECT_TRUE(MessageWith(S + "/future.txt  Date stamp is not valid!  Skipping file!."));
    EXPECT_FALSE(MessageWith("Source Listing Incomplete:"));
}

// An unattended run whose Create Sub-Folder step fails copies nothing and ends with status 2.
TEST_F(UserTreesRunTest, AnUnattendedRunWhoseSubFolderCannotBeMadeEndsWithStatusTwo) {
    Put(S + "/a.txt", "a");
    Put(T + "/src", "a file where the sub-folder would go");
    f->CreateSubFolder.SetChecked(true);
    app->CreateSubFolderFlag = true;
    SetCommandLine({"fernhold32", S, T, "AUTORUN"});
    int code = -1;
    try {
        ProcessCommandLine(nullptr);
        code = UnattendedExitStatus();
    } catch (const vcl::ProgramExit& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 2);
    EXPECT_EQ(Read(T + "/src"), "a file where the sub-folder would go");
    EXPECT_FALSE(Exists(T + "/a.txt"));
    EXPECT_TRUE(MessageWith("Cannot Create/Change Folder: " + T + "/src"));
}

// Settings in "Today and Past" mode: a file made today is copied, one from last year is not.
TEST_F(UserTreesRunTest, TodayAndThePastDaysCopiesAFileMadeToday) {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    Put(S + "/today.txt", "t", now);
    Put(S + "/last-year.txt", "y", now - 400 * 86400);
    const std::string cfg = root + "days.CFG";
    ASSERT_TRUE(TempDir::WriteFile(cfg, "[File Options]\r\nUseDatesFromTo=0\r\nUseDatesNoDays=1\r\nUseDatesAll=0\r\n"
                                        "PastDaysCount=6\r\nIncludeString=*.*\r\nCreateSubFolderOption=0\r\n"));
    f->LoadSettingsFromFile(MainSyncForm, cfg);
    ASSERT_TRUE(f->UseDatesNoDays.Checked());
    ShowPair(S, T);
    Sync();
    EXPECT_EQ(Read(T + "/today.txt"), "t");
    EXPECT_FALSE(Exists(T + "/last-year.txt"));
}

// An unattended run that keeps the program resident leaves both panes listing their folders
// in full, as a run from the window does; only a run that ends the program skips that listing.
TEST_F(UserTreesRunTest, AnUnattendedRunThatStaysResidentListsBothPanesAfterwards) {
    Put(S + "/a.txt", "a");
    Put(S + "/b.txt", "b");
    Put(T + "/b.txt", "b");
    Put(T + "/orphan.txt", "o");
    app->CreateSubFolderFlag = false;
    f->CreateSubFolder.SetChecked(false);
    SetCommandLine({"fernhold32", S, T, "AUTORUN", "-S10"});
    try {
        ProcessCommandLine(nullptr);
    } catch (const vcl::ProgramExit& e) {
        FAIL() << "the program ended with status " << e.code;
    }
    EXPECT_EQ(Read(T + "/a.txt"), "a");
    EXPECT_EQ(f->SourceFileList.Items.Count(), 2);
    EXPECT_EQ(f->TargetFileList.Items.Count(), 3);
    EXPECT_FALSE(app->PanesStale);
    // The listing after the run adds no unmatched line of its own.
    const auto& unmatched = ReportForm1->MemoUnMatched.Items;
    int orphans = 0;
    for (int i = 0; i < unmatched.Count(); ++i) orphans += unmatched[i].find("orphan.txt") != std::string::npos;
    EXPECT_EQ(orphans, 1);
}

// A failure's line in the report window is the program's own text; the system's reason ("Read-only
// file system" here) is kept beside it for standard error, and the error log's line ends with it.
TEST_F(UserTreesRunTest, AFailureKeepsItsLineAndGivesTheSystemsReasonToTheErrorLog) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root rights here";
    Put(S + "/a.txt", "a");
    Put(S + "/sub/b.txt", "b");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(T.c_str(), T.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, T.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            ::_exit(77);
        hostfs::testhooks::ForgetMountTable();
        ShowPair(S, T);
        Sync();
        int bad = 0;
        auto expect = [&bad](bool ok, const char* what) {
            if (!ok) {
                std::fprintf(stderr, "%s\n", what);
                ++bad;
            }
        };
        const std::string write = PadMessage26("Could Not Write File:") + T + "/a.txt";
        const std::string folder = "Could not create/goto folder: " + T + "/sub";
        const auto& items = ReportForm1->MemoMessages.Items;
        expect(items.IndexOfExact(write) >= 0, "the write failure's line is not the program's own text");
        expect(items.IndexOfExact(folder) >= 0, "the folder failure's line is not the program's own text");
        expect(MessageReason(write) == "Read-only file system", "no reason for the write failure");
        expect(MessageReason(folder) == "Read-only file system", "no reason for the folder failure");
        expect(Read(Home() + "FHError.LOG").find(folder + ": Read-only file system\r\n") != std::string::npos,
               "the error log's line does not end with the reason");
        ::_exit(bad == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see standard error";
}

// The log names the folder pairs with their letter case: on this host "Photos" and "PHOTOS" are
// two folders.
TEST_F(UserTreesRunTest, TheLogNamesTheFoldersWithTheirLetterCase) {
    Put(root + "Photos/Summer.jpg", "s");
    fs::create_directories(root + "Backup");
    ShowPair(root + "Photos", root + "Backup");
    Sync();
    EXPECT_EQ(Read(root + "Backup/Summer.jpg"), "s");
    EXPECT_EQ(Count(Log(), "From: " + root + "Photos\r\n"), 1) << Log();
    EXPECT_EQ(Count(Log(), "  To: " + root + "Backup\r\n"), 1) << Log();
}

// A source that lists nothing at all (a drive that is not mounted leaves its mount point as an
// empty folder) empties no backup when nobody watches the run: the pair deletes nothing, says
// so, and the run ends with status 1; the unmatched lines stay for a person to delete. A run
// from the window, and a source that only has fewer files, delete as ever.
TEST_F(UserTreesRunTest, AnUnattendedRunDeletesNothingForASourceThatCameBackEmpty) {
    ASSERT_TRUE(TempDir::WriteFile(Home() + "FHDef.CFG",
                                   "[Misc Options]\r\nCompile Date=01/01/2000\r\n[File Options]\r\n"
                                   "CreateSubFolderOption=0\r\nDeleteUnmatched=1\r\nDeleteUnmatchedWarningDelay=0\r\n"
                                   "[Report Options]\r\nListUnMatchedFiles=1\r\n"));
    const struct {
        const char* name;
        bool unattended;
        bool sourceHasOne;
        bool kept;
        bool sourceHasFolders = false;  // folders, and no file in any of them
    } cases[] = {
        {"unattended, empty source", true, false, true},
        {"unattended, a source with fewer files", true, true, false},
        {"from the window, empty source", false, false, false},
        {"unattended, a source of folders without a file", true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(S);
        fs::remove_all(T);
        fs::create_directories(S);
        if (c.sourceHasOne) Put(S + "/one.txt", "1");
        if (c.sourceHasFolders) {
            fs::create_directories(S + "/photos/2001");
            fs::create_directories(S + "/empty");
        }
        Put(T + "/backup.txt", "b");
        Put(T + "/photos/p.jpg", "p");
        int status = 0;
        if (c.unattended) {
            f->LoadSettingsFromFile(f, Home() + "FHDef.CFG");
            SetCommandLine({"fernhold32", S, T, "AUTORUN"});
            try {
                ProcessCommandLine(nullptr);
                status = UnattendedExitStatus();
            } catch (const vcl::ProgramExit& e) {
                status = e.code;
            }
        } else {
            DeleteUnmatched();
            app->CreateSubFolderFlag = false;
            ShowPair(S, T);
            Sync();
        }
        EXPECT_EQ(Exists(T + "/backup.txt"), c.kept);
        EXPECT_EQ(Exists(T + "/photos/p.jpg"), c.kept);
        EXPECT_EQ(MessageWith(PadMessage26("Source Empty:") + S + " - nothing deleted in " + T), c.kept);
        if (c.unattended) {
            EXPECT_EQ(status, c.kept ? 1 : 0);
        }
        if (c.kept) {
            EXPECT_GE(ReportForm1->MemoUnMatched.Items.Count(), 2);  // still listed
        }
    }
}

namespace {
std::string g_foldingTarget;  // folders below it count as vfat, the rest as ext4
std::string FoldingTargetType(const std::string& folder) {
    return !g_foldingTarget.empty() && folder.rfind(g_foldingTarget, 0) == 0 ? "vfat" : "ext4";
}
// While it lives, the file system types come from FoldingTargetType.
struct FoldingTargetLookup {
    FoldingTargetLookup() { SetFsTypeLookup(&FoldingTargetType); }
    ~FoldingTargetLookup() {
        SetFsTypeLookup(nullptr);
        g_foldingTarget.clear();
    }
};
}  // namespace

// Create Sub-Folder takes a target as the source's sub-folder already when its last part is the
// source's last part by the target's rule: exactly on a file system that tells case apart
// ("photos" is another folder than "Photos", and Delete Unmatched must not empty it), without
// regard to case where the target folds case (vfat, taken from the file system type).
TEST_F(UserTreesRunTest, CreateSubFolderTakesTheSubFolderByTheTargetsLetterCaseRule) {
    const FoldingTargetLookup lookup;
    for (const bool folds : {false, true}) {
        SCOPED_TRACE(folds ? "folding" : "exact");
        fs::remove_all(root + "backup");
        Put(root + "Photos/new.jpg", "n");
        Put(root + "backup/photos/other-work.doc", "keep me");
        g_foldingTarget = folds ? root + "backup" : std::string();
        app->CreateSubFolderFlag = true;
        DeleteUnmatched();
        ShowPair(root + "Photos", root + "backup/photos");
        Sync();
        if (folds) {
            EXPECT_EQ(Read(root + "backup/photos/new.jpg"), "n");
            EXPECT_FALSE(Exists(root + "backup/photos/Photos"));
        } else {
            EXPECT_EQ(Read(root + "backup/photos/Photos/new.jpg"), "n");
            EXPECT_EQ(Read(root + "backup/photos/other-work.doc"), "keep me");
        }
    }
}

// Names that differ only by letter case, in whole runs. On a target that tells case apart (this
// host's own file systems) a source b.TXT is no twin of an unrelated newer b.txt and is copied,
// and a case-only rename in the source reaches the target (the old name goes with Delete
// Unmatched on, stays beside it with it off), folders as files. On a target that folds case
// (vfat, taken from the file system type) the names pair up and nothing paired is deleted.
TEST_F(UserTreesRunTest, NamesThatDifferOnlyInCasePairUpByTheTargetsRule) {
    const FoldingTargetLookup lookup;
    const struct {
        const char* name;
        bool folds;
        bool deleteUnmatched;
        std::vector<std::string> tree;  // the target afterwards
    } cases[] = {
        // b.txt has no source: with Delete Unmatched on it goes like any unmatched file.
        {"exact, Delete Unmatched on", false, true, {"Photo/", "Photo/p.jpg", "b.TXT", "notes.txt", "photo.jpg"}},
        {"exact, Delete Unmatched off", false, false,
         {"Photo/", "Photo/p.jpg", "PHOTO/", "PHOTO/p.jpg", "Photo.JPG", "b.TXT", "b.txt", "notes.txt", "photo.jpg"}},
        // This host's own file system stands in for the folding one: the folder the run makes as
        // "Photo" is a folder of its own here; on vfat it would be PHOTO itself.
        {"folding, Delete Unmatched on", true, true,
         {"PHOTO/", "PHOTO/p.jpg", "Photo.JPG", "Photo/", "Photo/p.jpg", "b.txt", "notes.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(S);
        fs::remove_all(T);
        Put(S + "/b.TXT", "source b.TXT", 1500000000);
        Put(S + "/b.txt", "source b.txt", 1500000000);
        Put(S + "/photo.jpg", "jpg", 1500000000);  // renamed from Photo.JPG
        Put(S + "/Photo/p.jpg", "p", 1500000000);  // renamed from PHOTO
        Put(S + "/notes.txt", "n", 1500000000);
        Put(T + "/b.txt", "unrelated, newer", 1600000000);
        Put(T + "/Photo.JPG", "jpg", 1500000000);
        Put(T + "/PHOTO/p.jpg", "p", 1500000000);
        fs::remove(S + "/b.txt");  // only b.TXT in the source
        g_foldingTarget = c.folds ? T : std::string();
        if (c.deleteUnmatched) {
            DeleteUnmatched();
        } else {
            app->DeleteUnmatchedFlag = false;
        }
        app->CreateSubFolderFlag = false;
        ShowPair(S, T);
        Sync();
        std::vector<std::string> want = c.tree;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(Tree(T), want);
        if (!c.folds || !c.deleteUnmatched) {
            EXPECT_EQ(Read(T + "/b.TXT"), "source b.TXT");
        }
        if (c.folds || !c.deleteUnmatched) {
            EXPECT_EQ(Read(T + "/b.txt"), "unrelated, newer");
        }
    }
}

// Source folders whose names differ only in case (Sub and sub) share one target folder where the
// target folds case (vfat, taken from the file system type): the first one found is synchronized,
// the other one is named and not copied, and nothing in the shared folder is deleted, neither
// what an earlier run merged into it from the other one nor anything below it. Where the target
// tells case apart, both are folders of their own. (Which one is found first is the folder's
// order; this host's file system keeps two folders, as the folding one would not.)
TEST_F(UserTreesRunTest, SourceFoldersThatDifferOnlyInCaseShareNothingOnAFoldingTarget) {
    const FoldingTargetLookup lookup;
    for (const bool folds : {true, false}) {
        SCOPED_TRACE(folds ? "folding" : "exact");
        fs::remove_all(S);
        fs::remove_all(T);
        ReportForm1->MemoMessages.Items.Clear();
        Put(S + "/Sub/x.txt", "x", 1500000000);
        Put(S + "/Sub/deep/w.txt", "w", 1500000000);
        Put(S + "/sub/y.txt", "y", 1500000000);
        Put(S + "/sub/deep/z.txt", "z", 1500000000);
        // What an earlier run merged: each folder's files in the other one's.
        Put(T + "/Sub/y.txt", "y", 1500000000);
        Put(T + "/Sub/deep/z.txt", "z", 1500000000);
        Put(T + "/sub/x.txt", "x", 1500000000);
        Put(T + "/sub/deep/w.txt", "w", 1500000000);
        Put(T + "/gone.txt", "no source", 1500000000);
        g_foldingTarget = folds ? T : std::string();
        DeleteUnmatched();
        app->CreateSubFolderFlag = false;
        ShowPair(S, T);
        Sync();
        EXPECT_FALSE(Exists(T + "/gone.txt"));
        const bool lowerNamed = MessageWith(PadMessage26("Case Conflict:") + S + "/sub - " + T + "/");
        const bool upperNamed = MessageWith(PadMessage26("Case Conflict:") + S + "/Sub - " + T + "/");
        if (folds) {
            EXPECT_NE(lowerNamed, upperNamed);  // exactly one of them
            const std::string first = lowerNamed ? "Sub" : "sub";
            EXPECT_TRUE(MessageWith("not copied, nothing deleted in " + T + "/" + first));
            // The first one's files arrived, and nothing of the other one's went.
            std::vector<std::string> want = {first + "/",          first + "/deep/", first + "/deep/w.txt",
                                             first + "/deep/z.txt", first + "/x.txt", first + "/y.txt"};
            const std::vector<std::string> other =
                first == "Sub" ? std::vector<std::string>{"sub/", "sub/deep/", "sub/deep/w.txt", "sub/x.txt"}
                               : std::vector<std::string>{"Sub/", "Sub/deep/", "Sub/deep/z.txt", "Sub/y.txt"};
            want.insert(want.end(), other.begin(), other.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(Tree(T), want);
        } else {
            EXPECT_FALSE(lowerNamed || upperNamed);
            EXPECT_EQ(Tree(T), (std::vector<std::string>{"Sub/", "Sub/deep/", "Sub/deep/w.txt", "Sub/x.txt", "sub/",
                                                         "sub/deep/", "sub/deep/z.txt", "sub/y.txt"}));
        }
    }
}

// A file that became a folder in the source (becomes_dir) and a folder that became a file
// (becomes_file). With Delete Unmatched on (also with prior deletion, and with a recovery folder)
// the target entry of the other kind is unmatched: it goes the way deletions go, and the new
// entry is written in the same run, with no failure lines. With it off, each entry is named once
// with both kinds, nothing is removed, and the run has messages (status 1 when unattended).
TEST_F(UserTreesRunTest, AFileThatBecameAFolderAndTheReverseAreReplacedOrNamed) {
    enum Countdown { kNone, kContinue, kCancel };
    const struct {
        const char* name;
        bool deleteUnmatched;
        bool prior;
        bool recovery;
        Countdown countdown;
    } cases[] = {
        {"Delete Unmatched on", true, false, false, kNone},
        {"Delete Unmatched on, recovery folder", true, false, true, kNone},
        {"prior deletion", true, true, false, kNone},
        {"after a countdown", true, false, false, kContinue},
        {"Delete Unmatched off", false, false, false, kNone},
        {"a cancelled countdown", true, false, false, kCancel},
    };
    const std::string recovery = root + "recovered";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& d : {S, T, recovery}) fs::remove_all(d);
        fs::create_directories(recovery);
        ReportForm1->MemoMessages.Items.Clear();
        Put(S + "/becomes_dir/inner.txt", "new inner");
        Put(S + "/becomes_dir/deeper/d.txt", "new deeper");
        Put(S + "/becomes_file", "new file");
        Put(S + "/same.txt", "s");
        Put(T + "/becomes_dir", "old file");
        Put(T + "/becomes_file/old.txt", "old inner");
        Put(T + "/same.txt", "s");
        app->RecoverFolderPath = c.recovery ? recovery + "/" : std::string();
        app->CreateSubFolderFlag = false;
        if (c.deleteUnmatched) {
            DeleteUnmatched(c.countdown == kNone ? 0 : 5);
            if (c.countdown != kNone) {
                const bool go = c.countdown == kContinue;
                dialogs.ExpectModal("FileDelTimer", [go](vcl::TForm& form) {
                    auto& d = static_cast<TFileDelTimer&>(form);
                    (go ? d.Button1 : d.Button2).Click();
                });
            }
        } else {
            app->DeleteUnmatchedFlag = false;
            f->SetQuietFlag(1);
            f->DeleteUnmatched.SetChecked(false);
            f->SetQuietFlag(0);
        }
        f->SetQuietFlag(1);
        f->DeleteUnMatchPriorToSync.SetChecked(c.prior);
        f->SetQuietFlag(0);
        app->PreDeleteUnmatchedFlag = c.prior;
        ShowPair(S, T);
        Sync();
        for (const char* failure : {"Could Not Write File:", "Could not create/goto folder:", "Possible disconnected drive:"})
            EXPECT_FALSE(MessageWith(failure)) << failure;
        if (c.deleteUnmatched && c.countdown != kCancel) {
            EXPECT_EQ(Read(T + "/becomes_dir/inner.txt"), "new inner");
            EXPECT_EQ(Read(T + "/becomes_dir/deeper/d.txt"), "new deeper");
            EXPECT_EQ(Read(T + "/becomes_file"), "new file");
            EXPECT_EQ(ReportForm1->MemoMessages.Items.Count(), 0) << ReportForm1->MemoMessages.Items.Text();
            if (c.recovery) {
                EXPECT_EQ(Read(recovery + "/becomes_dir"), "old file");
                EXPECT_EQ(Read(recovery + "/old.txt"), "old inner");
            }
        } else {
            EXPECT_EQ(Read(T + "/becomes_dir"), "old file");
            EXPECT_EQ(Read(T + "/becomes_file/old.txt"), "old inner");
            // Named once each: nothing removed, or (after a cancelled countdown) not deleted.
            EXPECT_TRUE(MessageWith(PadMessage26("File/Folder Conflict:") + T +
                                    "/becomes_dir - a folder in the source, a file in the target"));
            EXPECT_TRUE(MessageWith(PadMessage26("File/Folder Conflict:") + T +
                                    "/becomes_file - a file in the source, a folder in the target"));
            EXPECT_EQ(ReportForm1->MemoMessages.Items.Count(), 2) << ReportForm1->MemoMessages.Items.Text();
        }
        app->RecoverFolderPath.clear();
    }
}

namespace {
// Opens (making them when missing) `levels` folders of 200-byte names below `root`, one inside
// the other, and writes `file` with `bytes` into the last one: its path passes 4,096 bytes once
// the levels do. The ordinary calls cannot name it, so it is reached folder by folder.
void PutDeep(const std::string& root, int levels, const std::string& file, const std::string& bytes) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    const std::string part(200, 'd');
    for (int i = 0; i < levels && fd >= 0; ++i) {
        ::mkdirat(fd, part.c_str(), 0755);
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    const int f = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(f, 0);
    ASSERT_EQ(::write(f, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(f);
    ::close(fd);
}
std::string ReadDeep(const std::string& root, int levels, const std::string& file) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        const int next = ::openat(fd, std::string(200, 'd').c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return "";
    const int f = ::openat(fd, file.c_str(), O_RDONLY);
    ::close(fd);
    if (f < 0) return "";
    char buf[256];
    const ssize_t n = ::read(f, buf, sizeof buf);
    ::close(f);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}
}  // namespace

// A folder whose path passes the 4,096 bytes the system's calls take is named once ("Path Too
// Long:") and not synchronized; nothing in or below its target is deleted, since its source was
// not seen. The folders above it are synchronized as usual, long file paths included.
TEST_F(UserTreesRunTest, AFolderWhosePathIsTooLongIsNamedAndNothingBelowItsTargetGoes) {
    const int fits = static_cast<int>((PATH_MAX - 2 - S.size()) / 201);  // the deepest level that fits
    PutDeep(S, fits, std::string(200, 'f'), "long file path");
    PutDeep(S, fits + 1, "deep.txt", "new deep");
    PutDeep(T, fits + 1, "deep.txt", "old deep");
    PutDeep(T, fits + 1, "only-in-target.txt", "keep");
    DeleteUnmatched();
    app->CreateSubFolderFlag = false;
    ShowPair(S, T);
    Sync();
    EXPECT_EQ(ReadDeep(T, fits, std::string(200, 'f')), "long file path");
    EXPECT_EQ(ReadDeep(T, fits + 1, "deep.txt"), "old deep");
    EXPECT_EQ(ReadDeep(T, fits + 1, "only-in-target.txt"), "keep");
    EXPECT_TRUE(MessageWith(PadMessage26("Path Too Long:") + S + "/"));
    EXPECT_TRUE(MessageWith(" - not synchronized, nothing deleted in its target"));
}
