#include "platform/fs/watch.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/watch_limit.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>


namespace {

namespace fs = std::filesystem;
using hostfs::FolderWatcher;
using hostfs::WaitResult;
using hostfs::WatchFilter;

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Enough to outlast a loaded machine; a working watcher answers at once because the change
// is already queued when Wait starts.
constexpr int kGenerous = 5000;

class FolderWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(td_.path().empty());
        root_ = td_.path() + "root";
        fs::create_directories(root_ + "/sub/deeper");
        WriteFile(root_ + "/file.txt", "one");
        WriteFile(root_ + "/sub/deeper/inner.txt", "two");
    }
    TempDir td_;
    std::string root_;
};

struct ChangeCase {
    const char* what;
    std::function<void(const std::string& root)> act;
};

// Every kind of change the callers care about, made in the folder itself and, for the
// sub-tree watcher, in a folder two levels down.
const ChangeCase kChanges[] = {
    {"create file", [](const std::string& d) { WriteFile(d + "/new.txt", "x"); }},
    {"append to file",
     [](const std::string& d) {
         std::ofstream out(d + "/existing.txt", std::ios::app);
         out << "more";
     }},
    {"delete file", [](const std::string& d) { fs::remove(d + "/existing.txt"); }},
    {"rename file", [](const std::string& d) { fs::rename(d + "/existing.txt", d + "/renamed.txt"); }},
    {"change attributes", [](const std::string& d) { ::chmod((d + "/existing.txt").c_str(), 0444); }},
    {"change date",
     [](const std::string& d) {
         timeval times[2] = {{1000000, 0}, {1000000, 0}};
         ::utimes((d + "/existing.txt").c_str(), times);
     }},
    {"create folder", [](const std::string& d) { fs::create_directory(d + "/newdir"); }},
    {"remove folder", [](const std::string& d) { fs::remove(d + "/emptydir"); }},
};

TEST_F(FolderWatcherTest, SeesEveryKindOfChangeInTheFolderAndBelowIt) {
    for (const bool subtree : {false, true}) {
        for (const char* where : {"", "/sub/deeper"}) {
            if (!subtree && *where) continue;  // covered by the next test
            for (const ChangeCase& c : kChanges) {
                SCOPED_TRACE(std::string(c.what) + " in '" + where + "', subtree " + (subtree ? "on" : "off"));
                const std::string dir = root_ + where;
                WriteFile(dir + "/existing.txt", "data");
                fs::create_directory(dir + "/emptydir");
                FolderWatcher w;
                ASSERT_TRUE(w.Open(root_, subtree)) << w.LastError();
                c.act(dir);
                EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
                EXPECT_EQ(w.Wait(0), WaitResult::Timeout);
                std::error_code ec;
                fs::remove(dir + "/new.txt", ec);
                fs::remove(dir + "/renamed.txt", ec);
                fs::remove(dir + "/newdir", ec);
                ::chmod((dir + "/existing.txt").c_str(), 0644);
            }
        }
    }
}

TEST_F(FolderWatcherTest, WithoutSubtreeChangesInSubFoldersAreNotSeen) {
    FolderWatcher w;
    ASSERT_TRUE(w.Open(root_, false));
    EXPECT_EQ(w.WatchCount(), 1u);
    WriteFile(root_ + "/sub/new.txt", "x");
    WriteFile(root_ + "/sub/deeper/inner.txt", "changed");
    fs::remove(root_ + "/sub/deeper/inner.txt");
    EXPECT_EQ(w.Wait(0), WaitResult::Timeout);
    // The folder's own entries are still watched.
    WriteFile(root_ + "/file.txt", "changed");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
}

TEST_F(FolderWatcherTest, SubtreeFollowsFoldersCreatedAfterItStarted) {
    FolderWatcher w;
    ASSERT_TRUE(w.Open(root_, true));
    EXPECT_EQ(w.WatchCount(), 3u);

    // The new folder and the folders already inside it when the event is read.
    fs::create_directories(root_ + "/later/a/b");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
    EXPECT_EQ(w.WatchCount(), 6u);
    EXPECT_EQ(w.Wait(0), WaitResult::Timeout);

    WriteFile(root_ + "/later/a/b/f.txt", "x");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);

    // And a folder created inside such a folder.
    fs::create_directory(root_ + "/later/a/b/c");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
    WriteFile(root_ + "/later/a/b/c/g.txt", "x");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
    EXPECT_EQ(w.WatchCount(), 7u);

    // Removed folders give their watches back.
    fs::remove_all(root_ + "/later");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
    EXPECT_EQ(w.Wait(0), WaitResult::Timeout);
    EXPECT_EQ(w.WatchCount(), 3u);
}

TEST_F(FolderWatcherTest, FolderMovedInIsWatchedAndFolderMovedOutIsForgotten) {
    const std::string outside = td_.path() + "outside";
    fs::create_directories(outside + "/incoming/inner");
    FolderWatcher w;
    ASSERT_TRUE(w.Open(root_, true));

    fs::rename(outside + "/incoming", root_ + "/incoming");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
    WriteFile(root_ + "/incoming/inner/f.txt", "x");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);

    fs::rename(root_ + "/sub", outside + "/sub");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
    // Its old watches would otherwise report changes that are no longer in the tree.
    WriteFile(outside + "/sub/deeper/inner.txt", "outside now");
    WriteFile(outside + "/sub/x.txt", "outside now");
    EXPECT_EQ(w.Wait(0), WaitResult::Timeout);

    // A folder renamed inside the tree stays watched under its new name.
    fs::rename(root_ + "/incoming", root_ + "/moved");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
    WriteFile(root_ + "/moved/inner/g.txt", "x");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
}

TEST_F(FolderWatcherTest, NeverFollowsLinksToFolders) {
    const std::string outside = td_.path() + "outside";
    fs::create_directories(outside + "/deep");
    fs::create_directory_symlink(outside, root_ + "/link");
    FolderWatcher w;
    ASSERT_TRUE(w.Open(root_, true));
    EXPECT_EQ(w.WatchCount(), 3u);  // root, sub, sub/deeper

    WriteFile(outside + "/f.txt", "x");
    WriteFile(outside + "/deep/f.txt", "x");
    EXPECT_EQ(w.Wait(0), WaitResult::Timeout);

    // A link created later is a change of the folder's entries, but is not descended into.
    fs::create_directory_symlink(outside + "/deep", root_ + "/sub/link2");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
    EXPECT_EQ(w.WatchCount(), 3u);
    WriteFile(outside + "/deep/g.txt", "x");
    EXPECT_EQ(w.Wait(0), WaitResult::Timeout);
}

TEST_F(FolderWatcherTest, ABurstOfChangesGivesOneWake) {
    for (const bool subtree : {false, true}) {
        SCOPED_TRACE(subtree ? "subtree" : "folder only");
        FolderWatcher w;
        ASSERT_TRUE(w.Open(root_, subtree));
        for (int i = 0; i < 1000; ++i) WriteFile(root_ + "/burst" + std::to_string(i) + ".txt", "x");
        for (int i = 0; i < 1000; ++i) fs::remove(root_ + "/burst" + std::to_string(i) + ".txt");
        EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
        EXPECT_EQ(w.Wait(0), WaitResult::Timeout);
    }
}

TEST_F(FolderWatcherTest, TimeoutWhenNothingChanges) {
    FolderWatcher w;
    ASSERT_TRUE(w.Open(root_, true));
    EXPECT_EQ(w.Wait(0), WaitResult::Timeout);
    EXPECT_EQ(w.Wait(1), WaitResult::Timeout);
    // Reading a file is no change.
    std::ifstream in(root_ + "/file.txt");
    std::string s;
    in >> s;
    EXPECT_EQ(w.Wait(0), WaitResult::Timeout);
}

TEST_F(FolderWatcherTest, CancelWakesAWaiter) {
    FolderWatcher w;
    ASSERT_TRUE(w.Open(root_, true));
    WaitResult got = WaitResult::Error;
    // Without Cancel the waiter would report Timeout after a minute: the test then fails
    // instead of hanging.
    std::thread waiter([&] { got = w.Wait(60000); });
    w.Cancel();
    waiter.join();
    EXPECT_EQ(got, WaitResult::Cancelled);
    // The cancel is used up.
    EXPECT_EQ(w.Wait(0), WaitResult::Timeout);
}

TEST_F(FolderWatcherTest, CancelBeforeTheWaitIsNotLostAndSeveralCountAsOne) {
    FolderWatcher w;
    ASSERT_TRUE(w.Open(root_, false));
    w.Cancel();
    w.Cancel();
    WriteFile(root_ + "/file.txt", "changed");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Cancelled);
    // The change is still there for the next wait.
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
    EXPECT_EQ(w.Wait(0), WaitResult::Timeout);
}

TEST_F(FolderWatcherTest, FolderNamesFilterIgnoresFileChanges) {
    FolderWatcher w;
    ASSERT_TRUE(w.Open(root_, false, WatchFilter::FolderNames));
    EXPECT_EQ(w.WatchCount(), 3u);  // folder-name watching always covers the tree
    WriteFile(root_ + "/file.txt", "changed");
    WriteFile(root_ + "/sub/deeper/new.txt", "x");
    ::chmod((root_ + "/file.txt").c_str(), 0444);
    EXPECT_EQ(w.Wait(0), WaitResult::Timeout);
    fs::create_directory(root_ + "/sub/deeper/newdir");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
    fs::rename(root_ + "/sub/deeper/newdir", root_ + "/sub/deeper/renamed");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
    fs::remove(root_ + "/sub/deeper/renamed");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
    EXPECT_EQ(w.Wait(0), WaitResult::Timeout);
}

TEST_F(FolderWatcherTest, WatchedFolderRemovedGivesOneChangeThenError) {
    for (const bool by_rename : {false, true}) {
        SCOPED_TRACE(by_rename ? "moved away" : "removed");
        fs::create_directories(root_ + "/victim/x");
        FolderWatcher w;
        ASSERT_TRUE(w.Open(root_ + "/victim", true));
        if (by_rename) {
            fs::rename(root_ + "/victim", root_ + "/elsewhere");
        } else {
            fs::remove_all(root_ + "/victim");
        }
        EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
        EXPECT_EQ(w.Wait(kGenerous), WaitResult::Error);
        EXPECT_EQ(w.LastError(), ENOENT);
        if (by_rename) {
            // Changes at the folder's new place are not ours any more.
            EXPECT_EQ(w.Wait(kGenerous), WaitResult::Error);
            fs::remove_all(root_ + "/elsewhere");
        }
    }
}

// The kernel gives no notice when a folder above the watched one is renamed, nor, while
// anyone holds the watched folder open (the program's own runs do), when it is removed. The
// name is looked at instead: once it no longer leads to the folder watched, the wait ends.
TEST_F(FolderWatcherTest, AFolderNoLongerUnderItsNameEndsTheWatch) {
    struct Case {
        const char* what;
        std::function<void(const std::string& parent, const std::string& folder)> act;
    };
    const Case cases[] = {
        {"removed while held open", [](const std::string&, const std::string& d) { fs::remove_all(d); }},
        {"a folder above renamed", [](const std::string& p, const std::string&) { fs::rename(p, p + "-renamed"); }},
        {"replaced by another folder of that name",
         [](const std::string&, const std::string& d) {
             fs::rename(d, d + "-old");
             fs::create_directory(d);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string parent = td_.path() + "p" + std::to_string(n++);
        const std::string folder = parent + "/src";
        fs::create_directories(folder + "/inner");
        WriteFile(folder + "/inner/f.txt", "x");
        const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        FolderWatcher w;
        ASSERT_TRUE(w.Open(folder, true));
        EXPECT_EQ(w.Wait(0), WaitResult::Timeout);
        c.act(parent, folder);
        WaitResult r = w.Wait(kGenerous);
        if (r == WaitResult::Changed) r = w.Wait(kGenerous);  // what was removed inside it, once
        EXPECT_EQ(r, WaitResult::Error);
        EXPECT_EQ(w.LastError(), ENOENT);
        EXPECT_EQ(w.Wait(0), WaitResult::Error) << "it stays ended";
        ::close(held);
    }
}

TEST_F(FolderWatcherTest, OutOfWatchesTheFoldersLeftUnwatchedAreCounted) {
    // root, sub, sub/deeper, d0 to d2 and three below each: 15 folders.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) fs::create_directories(root_ + "/d" + std::to_string(i) + "/e" + std::to_string(j));
    {
        WatchLimit limit(15);
        FolderWatcher w;
        ASSERT_TRUE(w.Open(root_, true));
        EXPECT_FALSE(w.Incomplete());
        EXPECT_EQ(w.Unwatched(), 0u);
        EXPECT_EQ(w.WatchCount(), 15u);
    }
    WatchLimit limit(5);
    FolderWatcher w;
    ASSERT_TRUE(w.Open(root_, true));
    EXPECT_TRUE(w.Incomplete());
    EXPECT_EQ(w.LastError(), ENOSPC);
    EXPECT_EQ(w.WatchCount(), 5u);
    EXPECT_EQ(w.Unwatched(), 10u);
    // A folder made later (in the folder itself, which is watched first) cannot be watched
    // either, and counts; once removed it no longer does.
    fs::create_directory(root_ + "/later");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
    EXPECT_EQ(w.Unwatched(), 11u);
    fs::remove(root_ + "/later");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
    EXPECT_EQ(w.Unwatched(), 10u);

    // Out of watches for the folder itself: it cannot be watched at all.
    limit.Allow(0);
    FolderWatcher none;
    EXPECT_FALSE(none.Open(root_, true));
    EXPECT_EQ(none.LastError(), ENOSPC);
}

struct OpenFailure {
    const char* what;
    std::string (*path)(const std::string& root);
    int error;
};

TEST_F(FolderWatcherTest, FolderThatCannotBeWatchedFailsWithItsError) {
    const OpenFailure cases[] = {
        {"missing", [](const std::string& r) { return r + "/missing"; }, ENOENT},
        {"a file", [](const std::string& r) { return r + "/file.txt"; }, ENOTDIR},
        {"empty name", [](const std::string&) { return std::string(); }, ENOENT},
    };
    for (const OpenFailure& c : cases) {
        SCOPED_TRACE(c.what);
        FolderWatcher w;
        EXPECT_FALSE(w.Open(c.path(root_), true));
        EXPECT_EQ(w.LastError(), c.error);
        EXPECT_FALSE(w.IsOpen());
        EXPECT_EQ(w.Wait(0), WaitResult::Error);
        EXPECT_EQ(w.LastError(), EBADF);
    }
}

TEST_F(FolderWatcherTest, UnreadableSubFolderMakesTheWatchIncompleteNotFailed) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    fs::create_directory(root_ + "/locked");
    fs::create_directory(root_ + "/locked/inside");
    ::chmod((root_ + "/locked").c_str(), 0000);
    FolderWatcher w;
    EXPECT_TRUE(w.Open(root_, true));
    ::chmod((root_ + "/locked").c_str(), 0755);
    // A watch needs read access, so "locked" is missing; the rest of the tree is watched.
    EXPECT_TRUE(w.Incomplete());
    EXPECT_GE(w.WatchCount(), 3u);
    WriteFile(root_ + "/sub/deeper/f.txt", "x");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
}

TEST_F(FolderWatcherTest, ReopenAndCloseReleaseTheOldWatch) {
    const std::string other = td_.path() + "other";
    fs::create_directory(other);
    FolderWatcher w;
    ASSERT_TRUE(w.Open(root_, true));
    ASSERT_TRUE(w.Open(other, false));
    EXPECT_EQ(w.Folder(), other);
    WriteFile(root_ + "/file.txt", "changed");
    EXPECT_EQ(w.Wait(0), WaitResult::Timeout);
    WriteFile(other + "/f.txt", "x");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
    w.Close();
    EXPECT_FALSE(w.IsOpen());
    EXPECT_EQ(w.Wait(0), WaitResult::Error);
    // A trailing separator names the same folder.
    ASSERT_TRUE(w.Open(root_ + "/", false));
    WriteFile(root_ + "/file.txt", "again");
    EXPECT_EQ(w.Wait(kGenerous), WaitResult::Changed);
}

}  // namespace
