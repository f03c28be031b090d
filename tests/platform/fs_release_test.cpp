#include "platform/fs/late_release.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fs/file_ops.h"
#include "platform/fs/safe_copy.h"
#include "support/temp_dir.h"

namespace {

// The process's open handles on anything inside `folder` (deleted files included).
int HandlesUnder(const std::string& folder) {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    const int own = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.' || std::stoi(e->d_name) == own) continue;
        char buf[4096];
        const ssize_t len = ::readlinkat(own, e->d_name, buf, sizeof buf - 1);
        if (len > 0 && std::string(buf, static_cast<std::size_t>(len)).rfind(folder + "/", 0) == 0) ++n;
    }
    ::closedir(d);
    return n;
}

// `count` files of `data` named prefix0, prefix1, ... that have reached the disk (their storage
// is then what costs the most to give back); their paths.
std::vector<std::string> FilesOnDisk(const std::string& prefix, int count, const std::string& data) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(prefix + std::to_string(i));
        if (!TempDir::WriteFile(names.back(), data)) ADD_FAILURE() << "cannot write " << names.back();
    }
    ::sync();
    return names;
}

std::string Trim(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

TEST(LateRelease, ErasedAndReplacedFilesAreGoneAtOnceAndTheirStorageOnceReleasesFinish) {
    TempDir td;
    const std::string d = td.path();
    const std::string folder = Trim(d);
    const std::string big(256 * 1024, 'o');

    // Erased: the name goes in the call, the file's last handle on the worker.
    for (const std::string& n : FilesOnDisk(d + "erase", 20, big)) {
        ASSERT_TRUE(hostfs::EraseFile(n).ok()) << n;
        struct stat st {};
        EXPECT_NE(::lstat(n.c_str(), &st), 0) << n;
    }

    // Replaced: the new contents are under the name when the copy returns, the old file is
    // nowhere under the folder, and a failed erase keeps its error.
    ASSERT_TRUE(TempDir::WriteFile(d + "new", "new contents"));
    for (int i = 0; i < 20; ++i) {
        const std::string target = d + "target" + std::to_string(i);
        ASSERT_TRUE(TempDir::WriteFile(target, big));
        const hostfs::CopyResult r =
            hostfs::SafeCopyFile(d + "new", target, 8192, [](std::int64_t) { return true; });
        ASSERT_EQ(r.outcome, hostfs::CopyOutcome::Done);
        EXPECT_EQ(TempDir::ReadFile(target), "new contents");
    }
    EXPECT_EQ(hostfs::EraseFile(d + "never-there").error, ENOENT);

    hostfs::FinishReleases();
    EXPECT_FALSE(hostfs::ReleasesPending());
    EXPECT_EQ(HandlesUnder(folder), 0) << "a released file is still held open";
    // Only the targets and the source are left: no temporary file, nothing erased.
    int entries = 0;
    DIR* dir = ::opendir(folder.c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') ++entries;
    ::closedir(dir);
    EXPECT_EQ(entries, 21);
}

// Erasing many files that reached the disk is faster than giving their storage back: the
// handles waiting for the worker stay a few dozen, never one per erased file.
TEST(LateRelease, HandlesWaitingForTheWorkerStayFewWhenItLagsBehind) {
    TempDir td;
    const std::string d = td.path();
    const std::string folder = Trim(d);
    int most = 0;
    for (const std::string& n : FilesOnDisk(d + "f", 1000, std::string(128 * 1024, 'x'))) {
        ASSERT_TRUE(hostfs::EraseFile(n).ok()) << n;
        most = std::max(most, HandlesUnder(folder));
    }
    EXPECT_LE(most, 64);
    hostfs::FinishReleases();
    EXPECT_EQ(HandlesUnder(folder), 0);
}

TEST(LateRelease, AForkedChildReleasesItsOwnFilesWithoutItsParentsWorker) {
    TempDir td;
    const std::string d = td.path();
    // The parent's worker is running before the fork.
    ASSERT_TRUE(TempDir::WriteFile(d + "parent", "p"));
    ASSERT_TRUE(hostfs::EraseFile(d + "parent").ok());
    hostfs::FinishReleases();  // a handle still pending would be inherited by the child
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(20);  // a hang fails the test instead of stalling it
        for (int i = 0; i < 5; ++i) {
            const std::string n = d + "child" + std::to_string(i);
            if (!TempDir::WriteFile(n, "c") || !hostfs::EraseFile(n).ok()) ::_exit(2);
        }
        hostfs::FinishReleases();
        if (HandlesUnder(Trim(d)) != 0) ::_exit(3);
        // A child of the child, whose parent's worker is running too, has its own again.
        const pid_t grandchild = ::fork();
        if (grandchild < 0) ::_exit(4);
        if (grandchild == 0) {
            for (int i = 0; i < 5; ++i) {
                const std::string n = d + "grandchild" + std::to_string(i);
                if (!TempDir::WriteFile(n, "g") || !hostfs::EraseFile(n).ok()) ::_exit(5);
            }
            hostfs::FinishReleases();
            ::_exit(HandlesUnder(Trim(d)) == 0 ? 0 : 6);
        }
        int st = 0;
        if (::waitpid(grandchild, &st, 0) != grandchild || !WIFEXITED(st)) ::_exit(7);
        ::_exit(WEXITSTATUS(st));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child hung or crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    hostfs::FinishReleases();
    EXPECT_EQ(HandlesUnder(Trim(d)), 0);
}

}  // namespace
