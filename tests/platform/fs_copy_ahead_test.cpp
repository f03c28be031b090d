// New files copied ahead of their turn: unseen until named, named as a copy made then would
// be, and nothing left of one that is let go.
#include "platform/fs/copy_ahead.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/confined.h"
#include "platform/fs/safe_copy.h"
#include "support/temp_dir.h"

namespace {

using hostfs::CopyOutcome;
using hostfs::PreparedCopy;

// Every name in a folder but "." and "..".
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
    return out;
}

// A folder open as the copies made ahead use it.
struct OpenFolder {
    explicit OpenFolder(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~OpenFolder() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

// Whether the file system of `folder` makes unnamed files (copies are made ahead only there).
bool UnnamedFilesIn(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void Prepare(PreparedCopy& c, const std::string& source, int folder) {
    c.source = source;
    c.folder_fd = folder;
}

}  // namespace

// The calls progress hears when the copy is named are those of a copy made then; until then the
// target's folder shows nothing of it, and the named copy has the source's data, time and mode.
TEST(FsCopyAhead, APreparedCopyIsUnseenUntilNamedAndThenIsTheSourceWithTheCallsOfACopyMadeThen) {
    const std::size_t sizes[] = {0, 100, 8192, 8193, 16384, 1 << 20};
    TempDir td;
    if (!UnnamedFilesIn(td.path())) GTEST_SKIP() << "no unnamed files on this file system";
    const std::string out = td.path() + "out";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    OpenFolder folder(out);
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string src = td.path() + "src.bin", data = TempDir::Pattern(size, 'p');
        ASSERT_TRUE(TempDir::WriteFile(src, data));
        ASSERT_EQ(::chmod(src.c_str(), 0640), 0);
        struct timespec ts[2] = {{0, UTIME_OMIT}, {1600000002, 123456789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), ts, 0), 0);

        // What a copy made now tells.
        std::vector<int64_t> expected;
        ASSERT_TRUE(hostfs::SafeCopyFile(src, td.path() + "direct.bin", 8192, [&](int64_t d) {
            expected.push_back(d);
            return true;
        }).ok());

        PreparedCopy c;
        Prepare(c, src, folder.fd);
        ASSERT_TRUE(hostfs::PrepareNewFile(c));
        EXPECT_TRUE(Names(out).empty()) << "the copy shows before it is named";

        hostfs::EntryFolder target(out + "/dst.bin");
        std::vector<int64_t> calls;
        const hostfs::CopyResult r = hostfs::FinishPreparedCopy(c, target, 8192, [&](int64_t d) {
            calls.push_back(d);
            return true;
        });
        ASSERT_EQ(r.outcome, CopyOutcome::Done) << r.error;
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(TempDir::ReadFile(out + "/dst.bin"), data);
        struct stat st {};
        ASSERT_EQ(::stat((out + "/dst.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_mtim.tv_sec, 1600000002);
        EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
        EXPECT_EQ(Names(out), std::vector<std::string>{"dst.bin"});
        ::unlink((out + "/dst.bin").c_str());
    }
}

// Let go before it is named, or stopped while progress hears of it: nothing is left, and a name
// that was taken meanwhile keeps what it has when the copy is let go.
TEST(FsCopyAhead, ACopyLetGoOrStoppedLeavesNothing) {
    TempDir td;
    if (!UnnamedFilesIn(td.path())) GTEST_SKIP() << "no unnamed files on this file system";
    const std::string out = td.path() + "out", src = td.path() + "src";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    ASSERT_TRUE(TempDir::WriteFile(src, TempDir::Pattern(50000, 's')));
    OpenFolder folder(out);
    {
        PreparedCopy c;
        Prepare(c, src, folder.fd);
        ASSERT_TRUE(hostfs::PrepareNewFile(c));
    }
    EXPECT_TRUE(Names(out).empty());

    PreparedCopy c;
    Prepare(c, src, folder.fd);
    ASSERT_TRUE(hostfs::PrepareNewFile(c));
    hostfs::EntryFolder target(out + "/dst");
    int calls = 0;
    const hostfs::CopyResult r = hostfs::FinishPreparedCopy(c, target, 8192, [&](int64_t) { return ++calls < 3; });
    EXPECT_EQ(r.outcome, CopyOutcome::Stopped);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(Names(out).empty());
}

// A name taken between the copy and its naming is replaced as an old target is, never written
// through when it is a link.
TEST(FsCopyAhead, ANameTakenBeforeTheNamingIsReplacedAndALinkThereIsNotFollowed) {
    TempDir td;
    if (!UnnamedFilesIn(td.path())) GTEST_SKIP() << "no unnamed files on this file system";
    const std::string out = td.path() + "out", src = td.path() + "src", data = TempDir::Pattern(30000, 'n');
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    ASSERT_TRUE(TempDir::WriteFile(src, data));
    OpenFolder folder(out);
    for (bool asLink : {false, true}) {
        SCOPED_TRACE(asLink ? "a link" : "a file");
        const std::string dst = out + "/dst", victim = td.path() + "victim";
        ::unlink(dst.c_str());
        ASSERT_TRUE(TempDir::WriteFile(victim, "victim"));
        PreparedCopy c;
        Prepare(c, src, folder.fd);
        ASSERT_TRUE(hostfs::PrepareNewFile(c));
        ASSERT_TRUE(asLink ? ::symlink(victim.c_str(), dst.c_str()) == 0 : TempDir::WriteFile(dst, "late"));
        hostfs::EntryFolder target(dst);
        ASSERT_EQ(hostfs::FinishPreparedCopy(c, target, 8192).outcome, CopyOutcome::Done);
        struct stat st {};
        ASSERT_EQ(::lstat(dst.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(TempDir::ReadFile(dst), data);
        EXPECT_EQ(TempDir::ReadFile(victim), "victim");
        EXPECT_EQ(Names(out), std::vector<std::string>{"dst"});
    }
}

// What is not a plain small file is left to the ordinary copy, which reports it in its order.
TEST(FsCopyAhead, WhatIsNotAPlainSmallReadableFileIsNotPrepared) {
    TempDir td;
    const std::string out = td.path() + "out";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    OpenFolder folder(out);
    ASSERT_TRUE(TempDir::WriteFile(td.path() + "big", TempDir::Pattern((1 << 20) + 1, 'b')));
    ASSERT_EQ(::mkdir((td.path() + "folder").c_str(), 0755), 0);
    {
        const int fd = ::open((td.path() + "holes").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "x", 1, 512 * 1024), 1);
        ::close(fd);
    }
    const char* cases[] = {"big", "folder", "missing", "holes"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        PreparedCopy c;
        Prepare(c, td.path() + name, folder.fd);
        struct stat st {};
        if (std::string(name) == "holes" && (::stat(c.source.c_str(), &st) != 0 || st.st_blocks * 512 >= st.st_size))
            continue;  // this file system fills holes
        EXPECT_FALSE(hostfs::PrepareNewFile(c));
        EXPECT_FALSE(c.ok);
    }
    EXPECT_TRUE(Names(out).empty());
}

// Named in a folder on another file system than the one it was made in (its folder moved there
// meanwhile): the file is copied again where it is named, and the copies after it are still made
// unnamed.
TEST(FsCopyAhead, ACopyNamedOnAnotherFileSystemIsMadeAgainThere) {
    TempDir td;
    if (!UnnamedFilesIn(td.path())) GTEST_SKIP() << "no unnamed files on this file system";
    struct stat shm {}, tmp {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(td.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system";
    const std::string there = "/dev/shm/fhtest_ahead_" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(there.c_str(), 0755), 0);
    const std::string src = td.path() + "src", data = TempDir::Pattern(20000, 'x');
    ASSERT_TRUE(TempDir::WriteFile(src, data));
    OpenFolder folder(there);
    PreparedCopy c;
    Prepare(c, src, folder.fd);
    const bool prepared = hostfs::PrepareNewFile(c);
    hostfs::EntryFolder target(td.path() + "dst");
    const hostfs::CopyResult r = prepared ? hostfs::FinishPreparedCopy(c, target, 8192) : hostfs::CopyResult{};
    ::rmdir(there.c_str());
    if (!prepared) GTEST_SKIP() << "no unnamed files on the second file system";
    ASSERT_EQ(r.outcome, CopyOutcome::Done) << r.error;
    EXPECT_EQ(TempDir::ReadFile(td.path() + "dst"), data);
    PreparedCopy next;
    OpenFolder here(td.path());
    Prepare(next, src, here.fd);
    EXPECT_TRUE(hostfs::PrepareNewFile(next)) << "unnamed files were given up";
}

// The workers: every job queued runs once; a wait can be given up; what no worker took when the
// caller goes is dropped, and what runs is waited for.
TEST(FsCopyAhead, TheWorkersRunEveryJobAndTheCallerCanGiveUpOrGo) {
    TempDir td;
    if (!UnnamedFilesIn(td.path())) GTEST_SKIP() << "no unnamed files on this file system";
    const std::string out = td.path() + "out";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    OpenFolder folder(out);
    std::vector<std::string> data;
    for (int i = 0; i < 40; ++i) {
        data.push_back(TempDir::Pattern(static_cast<std::size_t>(i) * 1000, static_cast<char>('a' + i % 20)));
        ASSERT_TRUE(TempDir::WriteFile(td.path() + "s" + std::to_string(i), data.back()));
    }
    std::vector<std::shared_ptr<hostfs::AheadJob>> jobs;
    {
        hostfs::CopyAhead ahead;
        for (int i = 0; i < 40; ++i) {
            jobs.push_back(ahead.Submit(td.path() + "s" + std::to_string(i), folder.fd));
            ASSERT_TRUE(jobs.back());
        }
        ASSERT_TRUE(ahead.Go());  // workers could be started
        for (int i = 0; i < 40; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(hostfs::CopyAhead::Wait(*jobs[static_cast<std::size_t>(i)], nullptr));
            auto& c = jobs[static_cast<std::size_t>(i)]->copy;
            ASSERT_TRUE(c.ok);
            hostfs::EntryFolder target(out + "/t" + std::to_string(i));
            ASSERT_TRUE(hostfs::FinishPreparedCopy(c, target, 8192).ok());
            EXPECT_EQ(TempDir::ReadFile(out + "/t" + std::to_string(i)), data[static_cast<std::size_t>(i)]);
        }
    }
    EXPECT_EQ(Names(out).size(), 40u);

    // A job not yet handed over is not done: the wait ends only when the poll says so, and a
    // poll that says so at once is asked before any waiting.
    {
        hostfs::CopyAhead ahead;
        auto job = ahead.Submit(td.path() + "s1", folder.fd);
        ASSERT_TRUE(job);
        int polls = 0;
        EXPECT_FALSE(hostfs::CopyAhead::Wait(*job, [&] { return ++polls > 1; }));
        EXPECT_EQ(polls, 1);
    }

    // Many handed over and the caller goes at once: none is left running or named.
    jobs.clear();
    {
        hostfs::CopyAhead ahead;
        for (int i = 0; i < 40; ++i)
            jobs.push_back(ahead.Submit(td.path() + "s39", folder.fd));
        ahead.Go();
    }
    for (auto& job : jobs) EXPECT_TRUE(job->Done());
    jobs.clear();  // the ready ones are let go here
    EXPECT_EQ(Names(out).size(), 40u);
}

namespace {

// A flush that the test drives: it records what it was asked, can fail, and can hold the
// flushing thread until the test lets it go.
struct TestFlush {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    bool hold = false;
    int fail = 0;  // the errno to give, 0 for a real flush
    std::vector<ino_t> flushed;
};
TestFlush* g_flush = nullptr;

int DrivenFlush(int fd) {
    TestFlush& t = *g_flush;
    std::unique_lock<std::mutex> lock(t.m);
    ++t.calls;
    t.cv.notify_all();
    t.cv.wait(lock, [&t] { return !t.hold; });
    if (t.fail != 0) return t.fail;
    struct stat st {};
    if (::fstat(fd, &st) == 0) t.flushed.push_back(st.st_ino);
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

// Puts DrivenFlush in the real flush's place for one test.
struct FlushDriven {
    TestFlush t;
    FlushDriven() {
        g_flush = &t;
        hostfs::SetFlushForTest(DrivenFlush);
    }
    ~FlushDriven() {
        hostfs::SetFlushForTest(nullptr);
        g_flush = nullptr;
    }
};

}  // namespace

// A replacement made ahead is ready only once its flush has returned; until then, and until
// it is named, the old file is there as it was. Named over the old file, it is not flushed again.
TEST(FsCopyAhead, AReplacementMadeAheadIsReadyOnlyAfterItsFlushAndIsNotFlushedTwice) {
    TempDir td;
    if (!UnnamedFilesIn(td.path())) GTEST_SKIP() << "no unnamed files on this file system";
    const std::string out = td.path() + "out", src = td.path() + "src", dst = out + "/dst";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    const std::string data = TempDir::Pattern(20000, 'n');
    ASSERT_TRUE(TempDir::WriteFile(src, data));
    ASSERT_TRUE(TempDir::WriteFile(dst, "old"));
    OpenFolder folder(out);
    FlushDriven flush;
    flush.t.hold = true;
    hostfs::CopyAhead ahead;
    auto job = ahead.Submit(src, folder.fd, true);
    ASSERT_TRUE(job);
    ASSERT_TRUE(ahead.Go());
    {
        std::unique_lock<std::mutex> lock(flush.t.m);
        flush.t.cv.wait(lock, [&] { return flush.t.calls == 1; });
    }
    // The flush has begun and not returned: the copy is not ready, the old file untouched.
    EXPECT_FALSE(job->Done());
    EXPECT_EQ(TempDir::ReadFile(dst), "old");
    EXPECT_EQ(Names(out), std::vector<std::string>{"dst"});
    {
        std::lock_guard<std::mutex> lock(flush.t.m);
        flush.t.hold = false;
    }
    flush.t.cv.notify_all();
    ASSERT_TRUE(hostfs::CopyAhead::Wait(*job, nullptr));
    ASSERT_TRUE(job->copy.ok);
    EXPECT_TRUE(job->copy.flushed);
    EXPECT_TRUE(hostfs::PreparedSourceUnchanged(job->copy));
    EXPECT_EQ(TempDir::ReadFile(dst), "old");
    hostfs::EntryFolder target(dst);
    ASSERT_EQ(hostfs::FinishPreparedCopy(job->copy, target, 8192, nullptr, true).outcome, CopyOutcome::Done);
    EXPECT_EQ(TempDir::ReadFile(dst), data);
    EXPECT_EQ(Names(out), std::vector<std::string>{"dst"});
    struct stat st {};
    ASSERT_EQ(::stat(dst.c_str(), &st), 0);
    EXPECT_EQ(flush.t.calls, 1);
    EXPECT_EQ(flush.t.flushed, std::vector<ino_t>{st.st_ino});
    // A source written to since it was read is no longer the prepared copy's.
    auto again = ahead.Submit(src, folder.fd, true);
    ASSERT_TRUE(again && ahead.Go() && hostfs::CopyAhead::Wait(*again, nullptr) && again->copy.ok);
    ASSERT_TRUE(TempDir::WriteFile(src, data + "more"));
    EXPECT_FALSE(hostfs::PreparedSourceUnchanged(again->copy));
}

// A flush that fails leaves the old file as it was: a replacement made ahead is then not ready
// (its row copies the file itself), and a copy made in its turn is not renamed over the old one.
TEST(FsCopyAhead, AFailedFlushLeavesTheOldFile) {
    TempDir td;
    const std::string out = td.path() + "out", src = td.path() + "src", dst = out + "/dst";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    ASSERT_TRUE(TempDir::WriteFile(src, TempDir::Pattern(30000, 's')));
    ASSERT_TRUE(TempDir::WriteFile(dst, "old"));
    FlushDriven flush;
    flush.t.fail = EIO;
    if (UnnamedFilesIn(td.path())) {
        OpenFolder folder(out);
        hostfs::CopyAhead ahead;
        auto job = ahead.Submit(src, folder.fd, true);
        ASSERT_TRUE(job && ahead.Go());
        ASSERT_TRUE(hostfs::CopyAhead::Wait(*job, nullptr));
        EXPECT_FALSE(job->copy.ok);
        EXPECT_FALSE(job->copy.flushed);
        EXPECT_EQ(job->copy.out, -1);
    }
    const hostfs::CopyResult r = hostfs::SafeCopyFile(src, dst, 8192);
    EXPECT_EQ(r.outcome, CopyOutcome::WriteError);
    EXPECT_EQ(r.error, EIO);
    EXPECT_EQ(TempDir::ReadFile(dst), "old");
    EXPECT_EQ(Names(out), std::vector<std::string>{"dst"});
    // A new file, with nothing under its name, needs no flush.
    const int before = flush.t.calls;
    ASSERT_TRUE(hostfs::SafeCopyFile(src, out + "/new", 8192).ok());
    EXPECT_EQ(flush.t.calls, before);
}
