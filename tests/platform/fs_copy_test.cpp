#include "platform/fs/safe_copy.h"
#include "platform/fs/confined.h"
#include "platform/fs/file_ops.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/own_temp.h"
#include "support/private_mount.h"
#include "support/temp_dir.h"

namespace {

using hostfs::CopyOutcome;
using hostfs::CopyResult;

constexpr int kSkip = 77;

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
        const std::string data = TempDir::Pattern(c.size, 'a');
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
    ASSERT_TRUE(TempDir::WriteFile(src, TempDir::Pattern(100000, 'n')));
    const std::string old = TempDir::Pattern(30000, 'o');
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

// Copies `src` to `dst` in 8 KiB steps: the copy is `data`, and progress heard of every step, in
// order, then of the end.
void ExpectCopyReportingEveryStep(const std::string& src, const std::string& dst, const std::string& data) {
    std::vector<int64_t> calls;
    const CopyResult r = hostfs::SafeCopyFile(src, dst, 8192, [&](int64_t done) {
        calls.push_back(done);
        return true;
    });
    ASSERT_EQ(r.outcome, CopyOutcome::Done) << r.error;
    EXPECT_EQ(TempDir::ReadFile(dst), data);
    ASSERT_EQ(calls.size(), data.size() / 8192 + 1);
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) ASSERT_EQ(calls[i], static_cast<int64_t>((i + 1) * 8192));
    EXPECT_EQ(calls.back(), static_cast<int64_t>(data.size()));
}

// Files of many megabytes move in calls of up to several megabytes, yet progress still hears of
// every 8 KiB step, in order, and the copy is byte for byte the source, new or replacing.
TEST(FsSafeCopy, ALargeFileMovesInLargeCallsButReportsEveryStep) {
    TempDir td;
    const std::size_t size = (20u << 20) + 123;
    const std::string src = td.path() + "large", data = TempDir::Pattern(size, 'L');
    ASSERT_TRUE(TempDir::WriteFile(src, data));
    for (bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing" : "new");
        const std::string dst = td.path() + (replacing ? "old" : "fresh");
        if (replacing) {
            ASSERT_TRUE(TempDir::WriteFile(dst, "old"));
        }
        ExpectCopyReportingEveryStep(src, dst, data);
        EXPECT_TRUE(TempFiles(td.path()).empty());
    }
}

// Copies `src` to `dst` in `folder` (over an old target when `replacing`, else as a new one) with
// a stop asked at `mark`, a whole number of 8 KiB steps: the step that reaches the mark stops the
// copy, an old target stays as it was, a new one never appears, and nothing else is left in the
// folder. The target is gone again afterwards.
void ExpectAStopAtLeavesNothing(const std::string& folder, const std::string& src, const std::string& dst,
                                int64_t mark, bool replacing) {
    ::unlink(dst.c_str());
    const std::string old = TempDir::Pattern(30000, 'o');
    if (replacing) {
        ASSERT_TRUE(TempDir::WriteFile(dst, old));
    }
    int64_t calls = 0;
    const CopyResult r = hostfs::SafeCopyFile(src, dst, 8192, [&](int64_t done) {
        ++calls;
        return done < mark;
    });
    EXPECT_EQ(r.outcome, CopyOutcome::Stopped);
    EXPECT_EQ(calls, mark / 8192);
    EXPECT_EQ(r.bytes_done, mark);
    if (replacing) {
        EXPECT_EQ(TempDir::ReadFile(dst), old);
    } else {
        struct stat st {};
        EXPECT_NE(::lstat(dst.c_str(), &st), 0) << "a stopped copy left a target";
    }
    EXPECT_TRUE(TempFiles(folder).empty());
    DIR* d = ::opendir(folder.c_str());
    int entries = 0;
    while (dirent* e = ::readdir(d)) entries += e->d_name[0] != '.';
    ::closedir(d);
    EXPECT_EQ(entries, replacing ? 2 : 1);
    ::unlink(dst.c_str());
}

// Stop in the middle of a large file, as a new target and over an old one: the old target stays
// as it was, a new one never appears, and nothing else is left in the folder.
TEST(FsSafeCopy, AStopInTheMiddleOfALargeFileLeavesNothingOfIt) {
    TempDir td;
    const std::string src = td.path() + "large";
    ASSERT_TRUE(TempDir::WriteFile(src, TempDir::Pattern(12u << 20, 'S')));
    for (bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing" : "new");
        ExpectAStopAtLeavesNothing(td.path(), src, td.path() + "target", (3 << 20) + 8192, replacing);
    }
}

// A sparse file whose data runs are longer than one call: the runs are copied byte for byte, the
// holes stay holes, and progress still moves in steps of at most 8 KiB within each run. One run
// begins at an odd offset (its calls are cut back to end on whole megabytes).
TEST(FsSafeCopy, ASparseFileWithLongDataRunsStaysSparseAndIdentical) {
    TempDir td;
    const std::string src = td.path() + "sparse", dst = td.path() + "copy";
    const int fd = ::open(src.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    constexpr off_t kSize = 64LL << 20;
    const std::string run1 = TempDir::Pattern((3u << 20) + 4096, 'a'), run2 = TempDir::Pattern(5u << 20, 'b');
    const std::string run3 = TempDir::Pattern((3u << 20) + 100, 'c');
    ASSERT_EQ(::pwrite(fd, run1.data(), run1.size(), 4 << 20), static_cast<ssize_t>(run1.size()));
    ASSERT_EQ(::pwrite(fd, run2.data(), run2.size(), 40 << 20), static_cast<ssize_t>(run2.size()));
    ASSERT_EQ(::pwrite(fd, run3.data(), run3.size(), (20 << 20) + 12288), static_cast<ssize_t>(run3.size()));
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::stat(src.c_str(), &st), 0);
    if (st.st_blocks * 512 >= kSize) GTEST_SKIP() << "this file system keeps no holes";

    std::vector<int64_t> calls;
    CopyResult r = hostfs::SafeCopyFile(src, dst, 8192, [&](int64_t done) {
        calls.push_back(done);
        return true;
    });
    ASSERT_EQ(r.outcome, CopyOutcome::Done) << r.error;
    EXPECT_EQ(TempDir::ReadFile(dst), TempDir::ReadFile(src));
    struct stat ct {};
    ASSERT_EQ(::stat(dst.c_str(), &ct), 0);
    EXPECT_LT(ct.st_blocks * 512, 16 << 20) << "the holes were filled";
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), kSize);
    int64_t stepsInRuns = 0;
    for (std::size_t i = 1; i < calls.size(); ++i) {
        ASSERT_GE(calls[i], calls[i - 1]);
        if (calls[i] - calls[i - 1] <= 8192) ++stepsInRuns;
    }
    // Every step of both runs was reported (only the jumps over holes are longer).
    EXPECT_GE(stepsInRuns, static_cast<int64_t>((run1.size() + run2.size() + run3.size()) / 8192) - 3);
}

// A source that grows while it is copied: the copy reads on to the end it finds, and is then the
// whole grown file.
TEST(FsSafeCopy, ASourceThatGrowsDuringTheCopyIsCopiedToItsNewEnd) {
    TempDir td;
    const std::string src = td.path() + "growing", dst = td.path() + "copy";
    const std::string first = TempDir::Pattern(3u << 20, 'g'), more = TempDir::Pattern(200000, 'm');
    ASSERT_TRUE(TempDir::WriteFile(src, first));
    bool grown = false;
    CopyResult r = hostfs::SafeCopyFile(src, dst, 8192, [&](int64_t) {
        if (!grown) {
            grown = true;
            const int fd = ::open(src.c_str(), O_WRONLY | O_APPEND);
            if (fd >= 0) {
                if (::write(fd, more.data(), more.size()) != static_cast<ssize_t>(more.size())) grown = false;
                ::close(fd);
            }
        }
        return true;
    });
    ASSERT_TRUE(grown);
    ASSERT_EQ(r.outcome, CopyOutcome::Done) << r.error;
    EXPECT_EQ(TempDir::ReadFile(dst), first + more);
}

// A new target whose name is taken while the copy runs (here by a dangling link and by a
// file): the finished copy replaces what took the name, never follows a link, and leaves nothing else.
TEST(FsSafeCopy, ANameTakenDuringTheCopyOfANewTargetIsReplaced) {
    TempDir td;
    const std::string src = td.path() + "src", data = TempDir::Pattern(100000, 'n');
    ASSERT_TRUE(TempDir::WriteFile(src, data));
    for (bool asLink : {true, false}) {
        SCOPED_TRACE(asLink ? "a dangling link" : "a file");
        const std::string dst = td.path() + "dst", victim = td.path() + "victim";
        ::unlink(dst.c_str());
        ::unlink(victim.c_str());
        bool taken = false;
        CopyResult r = hostfs::SafeCopyFile(src, dst, 8192, [&](int64_t) {
            if (!taken) taken = asLink ? ::symlink(victim.c_str(), dst.c_str()) == 0 : TempDir::WriteFile(dst, "late");
            return true;
        });
        ASSERT_TRUE(taken);
        ASSERT_EQ(r.outcome, CopyOutcome::Done) << r.error;
        struct stat st {};
        ASSERT_EQ(::lstat(dst.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(TempDir::ReadFile(dst), data);
        EXPECT_NE(::lstat(victim.c_str(), &st), 0) << "the link was followed";
        EXPECT_TRUE(TempFiles(td.path()).empty());
    }
}

// The size of the calls: the first is 1 MiB; a fast call lets the next grow (at most twofold, up
// to the ceiling), a slow one shrinks it to what takes the target time, never below one step.
TEST(FsSafeCopy, CallSizesFollowHowLongTheLastCallTook) {
    const std::size_t MiB = 1 << 20, step = 8192;
    const int64_t target = hostfs::kCopyChunkTargetNs;
    struct Case {
        const char* what;
        std::size_t current, moved;
        int64_t ns;
        std::size_t next;
    };
    const Case cases[] = {
        {"the first call", 0, 0, 0, MiB},
        {"a fast call doubles", MiB, MiB, target / 100, 2 * MiB},
        {"no clock: doubles", MiB, MiB, 0, 2 * MiB},
        {"never above the ceiling", hostfs::kMaxCopyChunk, hostfs::kMaxCopyChunk, 1, hostfs::kMaxCopyChunk},
        {"on time: stays", 2 * MiB, 2 * MiB, target, 2 * MiB},
        {"four times too slow: a quarter", 4 * MiB, 4 * MiB, 4 * target, MiB},
        {"very slow: one step", MiB, MiB, 1000 * target, step},
        {"a short call keeps the size", 4 * MiB, 1000, 1, 4 * MiB},
        {"a third as fast: a third, in whole steps", 3 * MiB, 3 * MiB, 3 * target, MiB},
        {"a rate between steps rounds down to one", 3 * MiB, 3 * MiB, target * 3 * MiB / (step + 100), step},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hostfs::NextCopyChunk(c.current, step, c.moved, c.ns), c.next);
    }
    EXPECT_EQ(hostfs::NextCopyChunk(0, 3 << 20, 0, 0), std::size_t{3} << 20) << "a step above 1 MiB";
}

// A call of a megabyte or more ends on a whole megabyte of the file; smaller calls, and steps
// that do not divide a megabyte, are left as they are.
TEST(FsSafeCopy, LargeCallsEndOnAWholeMegabyte) {
    const int64_t MiB = 1 << 20;
    struct Case {
        const char* what;
        int64_t at;
        std::size_t size, step, length;
    };
    const Case cases[] = {
        {"from the start: whole megabytes", 0, (7 << 20) + 3 * 8192, 8192, 7 << 20},
        {"from a boundary, a whole number of them: kept", 3 * MiB, 8 << 20, 8192, 8 << 20},
        {"from an odd offset: to the last boundary that fits", MiB + 40960, 1310720, 8192, MiB - 40960},
        {"exactly one megabyte from an odd offset", 8192, 1 << 20, 8192, (1 << 20) - 8192},
        {"below a megabyte: as it is", MiB + 40960, 40960, 8192, 40960},
        {"a data run that begins within a step", 4096, 2 << 20, 8192, (2 << 20) - 4096},
        {"a step that does not divide a megabyte", 12288, 3 << 20, 12288, 3 << 20},
        {"a step above a megabyte", 3 * MiB, 6 << 20, 3 << 20, 6 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hostfs::CopyCallLength(c.at, c.size, c.step), c.length);
    }
}

namespace {

// The position of this process's descriptor for the file at `path` (-1 when none is open).
int64_t PositionOfOpenFile(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return -1;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    int64_t pos = -1;
    while (dirent* e = ::readdir(d)) {
        struct stat st {};
        const std::string fd = std::string("/proc/self/fd/") + e->d_name;
        if (e->d_name[0] == '.' || ::stat(fd.c_str(), &st) != 0 || st.st_dev != file.st_dev ||
            st.st_ino != file.st_ino)
            continue;
        const std::string info = TempDir::ReadFile(std::string("/proc/self/fdinfo/") + e->d_name);
        if (info.rfind("pos:", 0) == 0) pos = std::strtoll(info.c_str() + 4, nullptr, 10);
        break;
    }
    ::closedir(d);
    return pos;
}

// The copy's clock, driven by the test: the first call seems 25 times too slow (so the next is
// 40 KiB and the calls after it begin at odd offsets), every later one takes 1 ns. At the end of
// each call it notes where the source stands.
struct ScriptedCopyClock {
    static inline int ticks = 0;
    static inline int64_t now = 0;
    static inline std::string source;
    static inline std::vector<int64_t> ends;
    static int64_t Tick() {
        if (ticks++ % 2 == 1) {
            now += ticks == 2 ? 25 * hostfs::kCopyChunkTargetNs : 1;
            ends.push_back(PositionOfOpenFile(source));
        }
        return now;
    }
    explicit ScriptedCopyClock(const std::string& src) {
        Restart();
        source = src;
        hostfs::testhooks::CopyClock = &Tick;
    }
    ~ScriptedCopyClock() { hostfs::testhooks::CopyClock = nullptr; }
    static void Restart() {
        ticks = 0;
        now = 0;
        ends.clear();
    }
};

}  // namespace

// A copy whose calls were made small by a slow spell, so that they begin at odd offsets: the next
// large call is cut back to end on a whole megabyte, the calls grow again to the ceiling from
// there, and the copy is still the source byte for byte, every step reported in order. A stop in
// any part of it (among the small calls, in the call that was cut back, in a call at the ceiling)
// still ends it at the step that reaches the mark and leaves nothing of it.
TEST(FsSafeCopy, CallsMadeSmallBySlowOnesEndOnWholeMegabytesAgainAndStillStop) {
    TempDir td;
    const int64_t MiB = 1 << 20;
    const std::size_t size = (40u << 20) + 123;
    const std::string src = td.path() + "large", data = TempDir::Pattern(size, 'A');
    ASSERT_TRUE(TempDir::WriteFile(src, data));
    ScriptedCopyClock clock(src);

    const std::string dst = td.path() + "copy";
    ExpectCopyReportingEveryStep(src, dst, data);
    const std::vector<int64_t> ends = {
        MiB,                                                   // the first call, slow
        MiB + 40960, MiB + 122880, MiB + 286720, MiB + 614400, MiB + 1269760,  // doubling from 40 KiB
        3 * MiB,                                               // 1280 KiB asked, cut back
        5 * MiB,                                               // 2.5 MiB asked, cut back
        10 * MiB, 18 * MiB, 26 * MiB, 34 * MiB,                // 5 MiB, then the ceiling of 8 MiB
        static_cast<int64_t>(size),                            // the end
    };
    EXPECT_EQ(ScriptedCopyClock::ends, ends);
    ::unlink(dst.c_str());

    struct Stop {
        const char* what;
        int64_t mark;
    };
    const Stop stops[] = {
        {"among the small calls", MiB + 3 * 8192},
        {"in the call cut back", 2 * MiB + 512 * 1024},
        {"in a call at the ceiling", 20 * MiB},
    };
    for (const Stop& s : stops) {
        for (bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(s.what) + (replacing ? ", replacing" : ", new"));
            ScriptedCopyClock::Restart();
            ExpectAStopAtLeavesNothing(td.path(), src, dst, s.mark, replacing);
        }
    }
}

// A source cut short while it is copied: the copy ends where the file now ends, as a copy of the
// shorter file.
TEST(FsSafeCopy, ASourceThatShrinksDuringTheCopyIsCopiedToItsNewEnd) {
    TempDir td;
    const std::string src = td.path() + "shrinking", dst = td.path() + "copy";
    const std::string data = TempDir::Pattern(12u << 20, 's');
    const std::size_t left = (5u << 20) + 5000;
    ASSERT_TRUE(TempDir::WriteFile(src, data));
    bool cut = false;
    CopyResult r = hostfs::SafeCopyFile(src, dst, 8192, [&](int64_t) {
        if (!cut) cut = ::truncate(src.c_str(), static_cast<off_t>(left)) == 0;
        return true;
    });
    ASSERT_TRUE(cut);
    ASSERT_EQ(r.outcome, CopyOutcome::Done) << r.error;
    EXPECT_EQ(r.bytes_done, static_cast<int64_t>(left));
    EXPECT_EQ(TempDir::ReadFile(dst), data.substr(0, left));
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

// The modes of the files this process has open for writing in `folder` (the copy's temporary
// file while it is written, named or unnamed).
std::vector<mode_t> ModesOfFilesBeingWritten(const std::string& folder) {
    std::vector<mode_t> out;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        const std::string fd = std::string("/proc/self/fd/") + e->d_name;
        char target[4096];
        const ssize_t n = ::readlink(fd.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string to(target, static_cast<std::size_t>(n));
        const int flags = ::fcntl(std::atoi(e->d_name), F_GETFL);
        struct stat st {};
        if (to.compare(0, folder.size(), folder) == 0 && flags >= 0 && (flags & O_ACCMODE) != O_RDONLY &&
            ::stat(fd.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            out.push_back(st.st_mode);
    }
    ::closedir(d);
    return out;
}

// While it is written the copy is readable by its owner only, whatever the source allows; the
// finished copy has the source's permission bits, without set-user-ID, set-group-ID or sticky.
TEST(FsSafeCopy, TheCopyIsPrivateWhileWrittenAndTakesNoSetIdBit) {
    TempDir td;
    const std::string src = td.path() + "src.bin";
    ASSERT_TRUE(TempDir::WriteFile(src, TempDir::Pattern(3 << 20, 's')));
    ASSERT_EQ(::chmod(src.c_str(), 06777), 0);
    for (bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing a target" : "a new target");
        const std::string dst = td.path() + "dst.bin";
        ::unlink(dst.c_str());
        if (replacing) {
            ASSERT_TRUE(TempDir::WriteFile(dst, "old"));
        }
        std::vector<mode_t> seen;
        const CopyResult r = hostfs::SafeCopyFile(src, dst, 1 << 20, [&](int64_t) {
            for (mode_t m : ModesOfFilesBeingWritten(td.path())) seen.push_back(m);
            return true;
        });
        ASSERT_TRUE(r.ok()) << r.error;
        ASSERT_FALSE(seen.empty()) << "the file being written was not found";
        for (mode_t m : seen) EXPECT_EQ(m & 07777, 0600u);
        struct stat st {};
        ASSERT_EQ(::stat(dst.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0777u);
    }
}

// A copy made for a move never replaces a name: neither one there before nor one that appears
// while it is made; and the file moved is taken as it is, so a link to an outside file is no
// way to copy that file.
TEST(FsSafeCopy, ACopyWithoutReplacingNeverTakesANameAndNeverFollowsTheFileMoved) {
    TempDir td;
    const std::string src = td.path() + "src.txt", dst = td.path() + "dst.txt";
    ASSERT_TRUE(TempDir::WriteFile(src, "moved"));
    ASSERT_TRUE(TempDir::WriteFile(dst, "there before"));
    EXPECT_EQ(hostfs::CopyFileNoReplace(src, dst).error, EEXIST);
    EXPECT_EQ(TempDir::ReadFile(dst), "there before");
    ::unlink(dst.c_str());
    static std::string s_dst;
    s_dst = dst;
    hostfs::testhooks::BeforeChange = [](const char* step, const std::string& path) {
        if (std::string(step) == "copy" && path == s_dst) TempDir::WriteFile(s_dst, "appeared meanwhile");
    };
    const hostfs::FsResult r = hostfs::CopyFileNoReplace(src, dst);
    hostfs::testhooks::BeforeChange = nullptr;
    EXPECT_EQ(r.error, EEXIST);
    EXPECT_EQ(TempDir::ReadFile(dst), "appeared meanwhile");
    EXPECT_TRUE(TempFiles(td.path()).empty());

    const std::string outside = td.path() + "outside.txt", link = td.path() + "link.txt";
    ASSERT_TRUE(TempDir::WriteFile(outside, "outside"));
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    EXPECT_FALSE(hostfs::CopyFileNoReplace(link, td.path() + "copy.txt").ok());
    struct stat st {};
    EXPECT_NE(::lstat((td.path() + "copy.txt").c_str(), &st), 0) << "the outside file was copied";
    // A move within the file system takes the link itself.
    ASSERT_EQ(::mkdir((td.path() + "into").c_str(), 0755), 0);
    EXPECT_TRUE(hostfs::MoveIntoFolder(link, td.path() + "into").ok());
    ASSERT_EQ(::lstat((td.path() + "into/link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(TempDir::ReadFile(outside), "outside");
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
    ASSERT_TRUE(TempDir::WriteFile(src, TempDir::Pattern(200000, 's')));
    const std::string old = TempDir::Pattern(1000, 'o');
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
    ASSERT_TRUE(TempDir::WriteFile(src, TempDir::Pattern(200000, 's')));
    const std::string old = TempDir::Pattern(1000, 'o');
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
    ASSERT_TRUE(TempDir::WriteFile(src, TempDir::Pattern(1 << 20, 's')));
    // The mount lives in the child's own namespace, so nothing is left behind whatever happens.
    int rc = InChild([&] {
        if (::unshare(CLONE_NEWNS) != 0) return kSkip;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kSkip;
        if (::mount("fhtest", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) return kSkip;
        const std::string dst = mnt + "/dst";
        const std::string old = TempDir::Pattern(20000, 'o');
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
    const std::string data = TempDir::Pattern(50000, 'x');
    ASSERT_TRUE(TempDir::WriteFile(src, data));
    CopyResult r = hostfs::SafeCopyFile(src, td.path() + "dst", 8192);
    ::unlink(src.c_str());
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(TempDir::ReadFile(td.path() + "dst"), data);
}

// The temporary file of a copy that is being written is live: the clean-up that another run
// makes of the folder leaves it alone, and the copy completes. The copy goes through a named
// temporary file here, as on a file system without unnamed files.
TEST(FsSafeCopy, ALiveTemporaryFileOfARunningCopySurvivesAnotherRunsCleanUp) {
    TempDir td;
    const std::string d = td.path();
    if (!PutStaleOwnTemp(d + ".probe.fhtmp00000000", "x")) GTEST_SKIP() << "no extended attributes here";
    ASSERT_EQ(::unlink((d + ".probe.fhtmp00000000").c_str()), 0);
    const std::string src = d + "src.bin", dst = d + "dst.bin";
    const std::string data = TempDir::Pattern(200000, 'q');
    ASSERT_TRUE(TempDir::WriteFile(src, data));
    hostfs::testhooks::NamedTemps = true;
    std::vector<std::string> seen;
    int removed = -1;
    CopyResult r = hostfs::SafeCopyFile(src, dst, 8192, [&](int64_t done) {
        if (done > 0 && removed < 0) {
            seen = TempFiles(d);
            removed = hostfs::RemoveStaleCopyTemps(d);
        }
        return true;
    });
    hostfs::testhooks::NamedTemps = false;
    ASSERT_EQ(seen.size(), 1u) << "the copy wrote no named temporary file";
    EXPECT_EQ(removed, 0) << "the running copy's file was taken for a stale one";
    ASSERT_EQ(r.outcome, CopyOutcome::Done) << r.error;
    EXPECT_EQ(TempDir::ReadFile(dst), data);
    EXPECT_TRUE(TempFiles(d).empty());
}

// Only the program's own leftovers go: named like a temporary file and carrying its mark. A
// user's file of the same form of name, a live one (locked by a running copy) and a folder stay.
TEST(FsSafeCopy, StaleTempFilesAreRemoved) {
    TempDir td;
    const std::string d = td.path();
    if (!PutStaleOwnTemp(d + ".a.txt.fhtmp0123abcd", "stale")) GTEST_SKIP() << "no extended attributes here";
    ASSERT_TRUE(PutStaleOwnTemp(d + ".b.fhtmpdeadbeef", "stale"));
    ASSERT_TRUE(PutStaleOwnTemp(d + ".live.fhtmp11112222", "being written"));
    ASSERT_TRUE(TempDir::WriteFile(d + ".users.fhtmp01234567", "a user's file"));
    ASSERT_TRUE(TempDir::WriteFile(d + ".c.fhtmpnothex!", "keep"));
    ASSERT_TRUE(TempDir::WriteFile(d + "a.txt", "keep"));
    ASSERT_EQ(::mkdir((d + ".dir.fhtmp00000000").c_str(), 0755), 0);  // not a file: kept
    const int live = ::open((d + ".live.fhtmp11112222").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    EXPECT_EQ(hostfs::OwnTempStateOf(d + ".a.txt.fhtmp0123abcd"), hostfs::TempState::Stale);
    EXPECT_EQ(hostfs::OwnTempStateOf(d + ".live.fhtmp11112222"), hostfs::TempState::Live);
    EXPECT_EQ(hostfs::OwnTempStateOf(d + ".users.fhtmp01234567"), hostfs::TempState::NotOurs);
    int err = -1;
    EXPECT_EQ(hostfs::RemoveStaleCopyTemps(d, &err), 2);
    EXPECT_EQ(err, 0);
    ::close(live);
    EXPECT_TRUE(TempFiles(d) ==
                (std::vector<std::string>{".dir.fhtmp00000000", ".live.fhtmp11112222", ".users.fhtmp01234567"}));
    EXPECT_EQ(TempDir::ReadFile(d + "a.txt"), "keep");
    EXPECT_EQ(TempDir::ReadFile(d + ".users.fhtmp01234567"), "a user's file");
    EXPECT_EQ(TempDir::ReadFile(d + ".c.fhtmpnothex!"), "keep");
    EXPECT_EQ(hostfs::RemoveStaleCopyTemps(d + "missing", &err), 0);
    EXPECT_EQ(err, ENOENT);
}

// A copy onto a FUSE server built on the older FUSE library (exFAT here) keeps the source's
// mtime as far as the file system keeps it (whole seconds), new file or replacement; such a
// server drops an mtime given without an access time, and the copy then kept the time it was
// written at.
TEST(SafeCopy, ACopyOntoAnExfatImageThroughFuseKeepsTheSourcesTime) {
    const std::string why = WhyNoFuseExfat();
    if (!why.empty()) GTEST_SKIP() << why;
    TempDir tmp;
    static std::string s_source;
    s_source = tmp.path() + "source.txt";
    ASSERT_TRUE(TempDir::WriteFile(s_source, "source data"));
    ASSERT_TRUE(hostfs::SetModifiedTime(s_source, 1'500'000'001'500'000'000LL).ok());
    ::mkdir((tmp.path() + "mnt").c_str(), 0755);
    const int r = InFuseExfatImage(tmp.path() + "exfat.img", 16, tmp.path() + "mnt", [](const std::string& at) {
        bool ok = true;
        for (const char* step : {"new", "replacement"}) {
            const CopyResult res = hostfs::SafeCopyFile(s_source, at + "/copy.txt", 4096);
            struct stat st {};
            const bool good = res.ok() && ::stat((at + "/copy.txt").c_str(), &st) == 0 &&
                              st.st_mtim.tv_sec == 1'500'000'001 && st.st_mtim.tv_nsec == 0;
            if (!good) std::fprintf(stderr, "%s: mtime %lld\n", step, static_cast<long long>(st.st_mtim.tv_sec));
            ok = ok && good;
        }
        return ok;
    });
    if (r == kCannotMountHere) GTEST_SKIP() << "no exFAT image could be mounted through FUSE here";
    EXPECT_EQ(r, 0);
}

}  // namespace
