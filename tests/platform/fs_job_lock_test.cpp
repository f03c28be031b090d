// The job lock on real files: flock between open files of this process and of a child, which
// behave as two programs do.
#include "platform/fs/job_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

using hostfs::JobLock;
using hostfs::JobLockOutcome;

class JobLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(td.path().empty()) << td.why();
        file = td.path() + "job.LCK";
    }
    TempDir td;
    std::string file;
};

TEST_F(JobLockTest, OneHolderAtATimeNamedToWhoeverLooks) {
    // Looking at a job that nobody ever held makes no file.
    EXPECT_EQ(JobLock::Probe(file).kind, JobLockOutcome::Free);
    EXPECT_FALSE(std::filesystem::exists(file));

    JobLock a, b;
    ASSERT_EQ(a.Take(file).kind, JobLockOutcome::Free);
    EXPECT_TRUE(a.Held());
    for (const bool probe : {false, true}) {
        SCOPED_TRACE(probe ? "looked at" : "taken");
        const JobLockOutcome got = probe ? JobLock::Probe(file) : b.Take(file);
        EXPECT_EQ(got.kind, JobLockOutcome::HeldByResident);
        EXPECT_EQ(got.holder, ::getpid());
        EXPECT_FALSE(b.Held());
    }
    // Looking holds nothing: the holder keeps it, and once it lets go anyone may take it.
    a.Release();
    EXPECT_EQ(JobLock::Probe(file).kind, JobLockOutcome::Free);
    EXPECT_EQ(b.Take(file).kind, JobLockOutcome::Free);
    EXPECT_EQ(a.Take(file).kind, JobLockOutcome::HeldByResident);
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A holder that dies without a word frees the job; the file it leaves, with its process id in
// it, keeps nobody out.
TEST_F(JobLockTest, AHolderThatDiesFreesTheJobThoughItsFileStays) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        JobLock lock;
        const bool taken = lock.Take(file).kind == JobLockOutcome::Free;
        char c = taken ? 1 : 0;
        (void)!::write(ready[1], &c, 1);
        for (;;) ::pause();  // until the parent kills it
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 1);
    JobLock mine;
    JobLockOutcome got = mine.Take(file);
    EXPECT_EQ(got.kind, JobLockOutcome::HeldByResident);
    EXPECT_EQ(got.holder, child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(mine.Take(file).kind, JobLockOutcome::Free);
    EXPECT_EQ(TempDir::ReadFile(file), std::to_string(::getpid()) + "\n");
}

TEST_F(JobLockTest, ALinkOrAnythingButARegularFileIsNoLockFile) {
    const std::string elsewhere = td.path() + "elsewhere";
    ASSERT_TRUE(TempDir::WriteFile(elsewhere, "keep"));
    ASSERT_EQ(::symlink(elsewhere.c_str(), file.c_str()), 0);
    const std::string fifo = td.path() + "fifo.LCK";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {file, fifo, td.path()}) {
        SCOPED_TRACE(path);
        JobLock lock;
        for (const JobLockOutcome& got : {lock.Take(path), JobLock::Probe(path)}) {
            EXPECT_EQ(got.kind, JobLockOutcome::Failed);
            EXPECT_NE(got.error, 0);
        }
        EXPECT_FALSE(lock.Held());
    }
    EXPECT_EQ(TempDir::ReadFile(elsewhere), "keep");
}

}  // namespace
