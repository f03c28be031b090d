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
using hostfs::JobLockMode;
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

TEST_F(JobLockTest, AResidentHolderIsAloneAndNamedSingleRunsGoSideBySide) {
    struct Case {
        const char* what;
        JobLockMode first, second;
        JobLockOutcome::Kind expected;
    };
    const Case cases[] = {
        {"resident beside resident", JobLockMode::Resident, JobLockMode::Resident, JobLockOutcome::HeldByResident},
        {"single run beside resident", JobLockMode::Resident, JobLockMode::SingleRun, JobLockOutcome::HeldByResident},
        {"resident beside single run", JobLockMode::SingleRun, JobLockMode::Resident, JobLockOutcome::HeldByRun},
        {"single run beside single run", JobLockMode::SingleRun, JobLockMode::SingleRun, JobLockOutcome::Taken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JobLock a, b;
        ASSERT_EQ(a.Take(file, c.first).kind, JobLockOutcome::Taken);
        const JobLockOutcome got = b.Take(file, c.second);
        EXPECT_EQ(got.kind, c.expected);
        EXPECT_EQ(b.Held(), c.expected == JobLockOutcome::Taken);
        if (c.expected == JobLockOutcome::HeldByResident) {
            EXPECT_EQ(got.holder, ::getpid());
        }
        // Released, it is free for anyone.
        a.Release();
        b.Release();
        EXPECT_EQ(b.Take(file, JobLockMode::Resident).kind, JobLockOutcome::Taken);
    }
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
        const bool taken = lock.Take(file, JobLockMode::Resident).kind == JobLockOutcome::Taken;
        char c = taken ? 1 : 0;
        (void)!::write(ready[1], &c, 1);
        for (;;) ::pause();  // until the parent kills it
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 1);
    JobLock mine;
    JobLockOutcome got = mine.Take(file, JobLockMode::Resident);
    EXPECT_EQ(got.kind, JobLockOutcome::HeldByResident);
    EXPECT_EQ(got.holder, child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(mine.Take(file, JobLockMode::Resident).kind, JobLockOutcome::Taken);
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
        const JobLockOutcome got = lock.Take(path, JobLockMode::Resident);
        EXPECT_EQ(got.kind, JobLockOutcome::Failed);
        EXPECT_NE(got.error, 0);
        EXPECT_FALSE(lock.Held());
    }
    EXPECT_EQ(TempDir::ReadFile(elsewhere), "keep");
}

}  // namespace
