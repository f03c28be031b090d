#include "platform/fs/safe_copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

using hostfs::CopyOutcome;
using hostfs::CopyResult;

constexpr int kSkip = 77;

std::string Pattern(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + (i * 7) % 251);
    return s;
}

// The names in a folder that are the copy's temporary files.
std::vector<std::string> TempFiles(const std::string& folder) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        if (hostfs::IsCopyTempName(e->d_name)) out.push_back(e->d_name);
    }
    ::closedir(d);
    return out;
}

// Runs fn in a child process and gives its exit code (-1 when it did not exit normally). The
// child checks with plain comparisons and encodes the first failed check in its exit code.
int InChild(const std::function<int()>& fn) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 99;
        try {
            rc = fn();
        } catch (...) {
        }
        ::_exit(rc);
    }
    if (pid < 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct timespec Mtime(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}

TEST(FsSafeCopy, CopiesDataTimeAndModeAndCallsBackPerBlock) {
    struct Case {
        std::size_t size;
        std::vector<int64_t> calls;  // with 8192-byte blocks
    };
    const Case cases[] = {
        {0, {0}},
        {100, {100}},
        {8192, {8192, 8192}},  // a second, empty read ends the file
        {8193, {8192, 8193}},
        {16384, {8192, 16384, 16384}},
    };
    TempDir td;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string src = td.path() + "src.bin", dst = td.path() + "dst.bin";
        const std::string data = Pattern(c.size, 'a');
        ASSERT_TRUE(TempDir::WriteFile(src, data));
        ASSERT_EQ(::chmod(src.c_str(), 0751), 0);
        struct timespec ts[2] = {{0, UTIME_OMIT}, {1600000001, 987654321}};
        ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), ts, 0), 0);
        ASSERT_TRUE(TempDir::WriteFile(dst, "old target that is longer than some sources"));

        std::vector<int64_t> calls;
        CopyResult r = hostfs::SafeCopyFile(src, dst, 8192, [&](int64_t done) {
            calls.push_back(done);
            return true;
        });
        ASSERT_EQ(r.outcome, CopyOutcome::Done) << r.error;
        EXPECT_EQ(r.bytes_done, static_cast<int64_t>(c.size));
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(TempDir::ReadFile(dst), data);
        struct timespec m = Mtime(dst);
        EXPECT_EQ(m.tv_sec, 1600000001);
        EXPECT_EQ(m.tv_nsec, 987654321);
        struct stat st {};
        ASSERT_EQ(::stat(dst.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0751u);
        EXPECT_TRUE(TempFiles(td.path()).empty());
        ::unlink(dst.c_str());
    }
}

TEST(FsSafeCopy, StopHalfWayKeepsOldTarget) {
    TempDir td;
    const std::string src = td.path() + "big", dst = td.path() + "target";
    ASSERT_TRUE(TempDir::WriteFile(src, Pattern(100000, 'n')));
    const std::string old = Pattern(30000, 'o');
    ASSERT_TRUE(TempDir::WriteFile(dst, old));
    struct timespec before = Mtime(dst);

    int calls = 0;
    CopyResult r = hostfs::SafeCopyFile(src, dst, 8192, [&](int64_t done) {
        ++calls;
        return done < 50000;
    });
    EXPECT_EQ(r.outcome, CopyOutcome::Stopped);
    EXPECT_EQ(calls, 7);  // 8192 x 7 = 57344 is the first count past 50000
    EXPECT_EQ(r.bytes_done, 57344);
    EXPECT_EQ(TempDir::ReadFile(dst), old);
    struct timespec after = Mtime(dst);
    EXPECT_EQ(after.tv_sec, before.tv_sec);
    EXPECT_EQ(after.tv_nsec, before.tv_nsec);
    EXPECT_TRUE(TempFiles(td.path()).empty());

    // A stop asked for after the last block still abandons the copy: the caller decides.
    r = hostfs::SafeCopyFile(src, dst, 8192, [&](int64_t done) { return done < 100000; });
    EXPECT_EQ(r.outcome, CopyOutcome::Stopped);
    EXPECT_EQ(TempDir::ReadFile(dst), old);
    EXPECT_TRUE(TempFiles(td.path()).empty());
}

TEST(FsSafeCopy, LinkAtTargetIsReplacedNotFollowed) {
    TempDir td;
    const std::string src = td.path() + "src", victim = td.path() + "victim", dst = td.path() + "dst";
    ASSERT_TRUE(TempDir::WriteFile(src, "new data"));
    ASSERT_TRUE(TempDir::WriteFile(victim, "must stay"));
    ASSERT_EQ(::symlink(victim.c_str(), dst.c_str()), 0);
    ASSERT_TRUE(hostfs::SafeCopyFile(src, dst, 4096).ok());
    EXPECT_EQ(TempDir::ReadFile(victim), "must stay");
    struct stat st {};
    ASSERT_EQ(::lstat(dst.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(TempDir::ReadFile(dst), "new data");
}

TEST(FsSafeCopy, ReadOnlyTargetIsReplaced) {
    TempDir td;
    const std::string src = td.path() + "src", dst = td.path() + "dst";
    ASSERT_TRUE(TempDir::WriteFile(src, "new"));
    ASSERT_TRUE(TempDir::WriteFile(dst, "old"));
    ASSERT_EQ(::chmod(dst.c_str(), 0444), 0);
    EXPECT_TRUE(hostfs::SafeCopyFile(src, dst, 4096).ok());
    EXPECT_EQ(TempDir::ReadFile(dst), "new");
}

TEST(FsSafeCopy, SourceProblemsAreReadErrorsTargetProblemsWriteErrors) {
    TempDir td;
    const std::string dst = td.path() + "dst";
    ASSERT_TRUE(TempDir::WriteFile(dst, "old"));
    ASSERT_EQ(::mkfifo((td.path() + "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir((td.path() + "dir").c_str(), 0755), 0);
    ASSERT_TRUE(TempDir::WriteFile(td.path() + "src", "data"));

    struct Case {
        std::string source, target;
        CopyOutcome outcome;
        int error;
    };
    const Case cases[] = {
        {td.path() + "missing", dst, CopyOutcome::ReadError, ENOENT},
        {td.path() + "fifo", dst, CopyOutcome::ReadError, EINVAL},  // and it does not block
        {td.path() + "dir", dst, CopyOutcome::ReadError, EISDIR},
        {td.path() + "src", td.path() + "no_folder/dst", CopyOutcome::WriteError, ENOENT},
        {td.path() + "src", td.path() + "dir", CopyOutcome::WriteError, EISDIR},  // a folder in the way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.target);
        CopyResult r = hostfs::SafeCopyFile(c.source, c.target, 4096);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(TempDir::ReadFile(dst), "old");
        EXPECT_TRUE(TempFiles(td.path()).empty());
    }
}

TEST(FsSafeCopy, VeryLongNameStillGetsATempFile) {
    TempDir td;
    const std::string name(250, 'n');
    ASSERT_TRUE(TempDir::WriteFile(td.path() + "src", "x"));
    ASSERT_TRUE(TempDir::WriteFile(td.path() + name, "old"));
    EXPECT_TRUE(hostfs::SafeCopyFile(td.path() + "src", td.path() + name, 4096).ok());
    EXPECT_EQ(TempDir::ReadFile(td.path() + name), "x");
}

TEST(FsSafeCopy, FileSizeLimitIsAFailedCopy) {
    TempDir td;
    const std::string src = td.path() + "src", dst = td.path() + "dst";
    ASSERT_TRUE(TempDir::WriteFile(src, Pattern(200000, 's')));
    const std::string old = Pattern(1000, 'o');
    ASSERT_TRUE(TempDir::WriteFile(dst, old));
    int rc = InChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {65536, 65536};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return kSkip;
        CopyResult r = hostfs::SafeCopyFile(src, dst, 8192);
        if (r.outcome != CopyOutcome::WriteError) return 1;
        if (r.error != EFBIG) return 2;
        return 0;
    });
    ASSERT_NE(rc, kSkip) << "RLIMIT_FSIZE not available";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(TempDir::ReadFile(dst), old);
    EXPECT_TRUE(TempFiles(td.path()).empty());
}

// A write that takes only part of a block (the limit falls inside it) is a failed copy too, on
// the plain read/write path that a copy from another file system takes.
TEST(FsSafeCopy, AShortWriteOnTheReadWritePathIsAFailedCopy) {
    struct stat shm {}, tmp {};
    TempDir td;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(td.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system to copy from";
    const std::string src = "/dev/shm/fhtest_short_src_" + std::to_string(::getpid());
    const std::string dst = td.path() + "dst";
    ASSERT_TRUE(TempDir::WriteFile(src, Pattern(200000, 's')));
    const std::string old = Pattern(1000, 'o');
    ASSERT_TRUE(TempDir::WriteFile(dst, old));
    int rc = InChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {65536 + 100, 65536 + 100};  // inside the ninth block of 8192
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return kSkip;
        CopyResult r = hostfs::SafeCopyFile(src, dst, 8192);
        if (r.outcome != CopyOutcome::WriteError) return 1;
        if (r.error != EFBIG) return 2;
        return 0;
    });
    ::unlink(src.c_str());
    ASSERT_NE(rc, kSkip) << "RLIMIT_FSIZE not available";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(TempDir::ReadFile(dst), old);
    EXPECT_TRUE(TempFiles(td.path()).empty());
}

TEST(FsSafeCopy, FullFileSystemIsAFailedCopy) {
    TempDir td;
    const std::string mnt = td.path() + "small";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    const std::string src = td.path() + "src";
    ASSERT_TRUE(TempDir::WriteFile(src, Pattern(1 << 20, 's')));
    // The mount lives in the child's own namespace, so nothing is left behind whatever happens.
    int rc = InChild([&] {
        if (::unshare(CLONE_NEWNS) != 0) return kSkip;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kSkip;
        if (::mount("fhtest", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) return kSkip;
        const std::string dst = mnt + "/dst";
        const std::string old = Pattern(20000, 'o');
        if (!TempDir::WriteFile(dst, old)) return 3;
        CopyResult r = hostfs::SafeCopyFile(src, dst, 8192);
        int result = 0;
        if (r.outcome != CopyOutcome::WriteError) result = 1;
        else if (r.error != ENOSPC) result = 2;
        else if (TempDir::ReadFile(dst) != old) result = 4;
        else if (!TempFiles(mnt).empty()) result = 5;
        ::umount(mnt.c_str());
        return result;
    });
    if (rc == kSkip) GTEST_SKIP() << "cannot mount a small file system here";
    EXPECT_EQ(rc, 0);
}

TEST(FsSafeCopy, UnreadableSourceIsAReadError) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    TempDir td(TempDir::Reach::Everyone);
    if (td.path().empty()) GTEST_SKIP() << "no folder another user can enter: " << td.why();
    ASSERT_EQ(::chmod(td.path().c_str(), 0777), 0);
    const std::string src = td.path() + "secret", dst = td.path() + "dst";
    ASSERT_TRUE(TempDir::WriteFile(src, "secret"));
    ASSERT_EQ(::chmod(src.c_str(), 0000), 0);
    ASSERT_TRUE(TempDir::WriteFile(dst, "old"));
    ASSERT_EQ(::chmod(dst.c_str(), 0666), 0);
    ASSERT_TRUE(TempDir::WriteFile(td.path() + "readable", "open"));
    ASSERT_EQ(::mkdir((td.path() + "closed").c_str(), 0755), 0);
    int rc = InChild([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return kSkip;
        CopyResult r = hostfs::SafeCopyFile(src, dst, 8192);
        if (r.outcome != CopyOutcome::ReadError || r.error != EACCES) return 1;
        // And a folder this user may not write into is a write error.
        r = hostfs::SafeCopyFile(td.path() + "readable", td.path() + "closed/dst", 8192);
        if (r.outcome != CopyOutcome::WriteError || r.error != EACCES) return 2;
        return 0;
    });
    if (rc == kSkip) GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(TempDir::ReadFile(dst), "old");
    EXPECT_TRUE(TempFiles(td.path()).empty());
}

TEST(FsSafeCopy, AcrossFileSystems) {
    struct stat shm {}, tmp {};
    TempDir td;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(td.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system to copy from";
    const std::string src = "/dev/shm/fhtest_copy_src_" + std::to_string(::getpid());
    const std::string data = Pattern(50000, 'x');
    ASSERT_TRUE(TempDir::WriteFile(src, data));
    CopyResult r = hostfs::SafeCopyFile(src, td.path() + "dst", 8192);
    ::unlink(src.c_str());
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(TempDir::ReadFile(td.path() + "dst"), data);
}

TEST(FsSafeCopy, StaleTempFilesAreRemoved) {
    TempDir td;
    const std::string d = td.path();
    ASSERT_TRUE(TempDir::WriteFile(d + ".a.txt.fhtmp0123abcd", "stale"));
    ASSERT_TRUE(TempDir::WriteFile(d + ".b.fhtmpdeadbeef", "stale"));
    ASSERT_TRUE(TempDir::WriteFile(d + ".c.fhtmpnothex!", "keep"));
    ASSERT_TRUE(TempDir::WriteFile(d + "a.txt", "keep"));
    ASSERT_EQ(::mkdir((d + ".dir.fhtmp00000000").c_str(), 0755), 0);  // not a file: kept
    int err = -1;
    EXPECT_EQ(hostfs::RemoveStaleCopyTemps(d, &err), 2);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(TempFiles(d) == std::vector<std::string>{".dir.fhtmp00000000"});
    EXPECT_EQ(TempDir::ReadFile(d + "a.txt"), "keep");
    EXPECT_EQ(TempDir::ReadFile(d + ".c.fhtmpnothex!"), "keep");
    EXPECT_EQ(hostfs::RemoveStaleCopyTemps(d + "missing", &err), 0);
    EXPECT_EQ(err, ENOENT);
}

}  // namespace
