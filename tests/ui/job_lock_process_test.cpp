// One resident program per job, with real processes: the program just built, its program
// folder (FERNHOLD_HOME) inside the test's folder. The first program's standard error is a
// pipe that the test reads until the program has claimed its job and run; the second start is
// made only then, so nothing here depends on timing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class JobLockProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(td.path().empty()) << td.why();
        home = td.path() + "home/";
        src = td.path() + "src";
        tgt = td.path() + "tgt";
        fs::create_directories(home);
        fs::create_directories(src);
        fs::create_directories(tgt);
        ASSERT_TRUE(TempDir::WriteFile(src + "/a.txt", "a"));
    }
    void TearDown() override {
        for (pid_t p : residents) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
        for (int fd : pipes) ::close(fd);
    }
    // Starts a resident program and reads its standard error until `ready` has come.
    pid_t StartResident(const std::vector<std::string>& args, const std::string& ready) {
        int fd = -1;
        const pid_t pid = StartWithErrorPipe(home, args, &fd);
        if (pid <= 0) return -1;
        residents.push_back(pid);
        pipes.push_back(fd);
        const std::string said = ReadUntil(fd, ready, 60000);
        if (said.find(ready) == std::string::npos) {
            ADD_FAILURE() << "the resident program did not get ready:\n" << said;
            return -1;
        }
        return pid;
    }
    void KillResident(pid_t pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        std::erase(residents, pid);
    }
    std::string ErrorLog() const { return TempDir::ReadFile(home + "FHError.LOG"); }

    TempDir td;
    std::string home, src, tgt;
    std::vector<pid_t> residents;
    std::vector<int> pipes;
};

TEST_F(JobLockProcessTest, ASecondStartOfAResidentFolderPairIsRefusedAndNamesTheFirst) {
    const pid_t first = StartResident({src, tgt, "AUTORUN", "-R"}, "Watching for changes: " + src + "\n");
    ASSERT_GT(first, 0);
    const std::string pidText = "process " + std::to_string(first);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {"a second resident program", {src, tgt, "AUTORUN", "-R"}, pidText + " already; a second resident program"},
        {"one on a schedule, the pair spelt otherwise",
         {src + "/", td.path() + "src/../tgt", "AUTORUN", "-S5"},
         pidText + " already; a second resident program"},
        {"a single run", {src, tgt, "AUTORUN"}, pidText + ", which runs it; this run is refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = RunProgram(home, c.args);
        ASSERT_FALSE(o.hung) << o.err;
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_NE(o.err.find("The folder pair " + src + " -> " + tgt + " is kept resident by " + c.said),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(LastLine(o.err), "Status: Not run") << o.err;
        EXPECT_EQ(o.err.find("Files checked"), std::string::npos) << "it ran nothing\n" << o.err;
        EXPECT_NE(ErrorLog().find("Automatic run not started: The folder pair " + src), std::string::npos);
    }

    // Another job beside it is not held up: the same source into another target.
    const std::string other = td.path() + "other";
    fs::create_directories(other);
    const Outcome beside = RunProgram(home, {src, other, "AUTORUN"});
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_EQ(TempDir::ReadFile(other + "/src/a.txt"), "a");

    // Killed, the first program leaves its lock file behind, and holds nobody up.
    KillResident(first);
    bool lockFileLeft = false;
    for (auto& e : fs::directory_iterator(home))
        if (e.path().extension() == ".LCK" && TempDir::ReadFile(e.path().string()) == std::to_string(first) + "\n")
            lockFileLeft = true;
    EXPECT_TRUE(lockFileLeft);
    const pid_t next = StartResident({src, tgt, "AUTORUN", "-R"}, "Watching for changes: " + src + "\n");
    EXPECT_GT(next, 0);
}

// A batch list is one job by its full path, however the start names it.
TEST_F(JobLockProcessTest, ABatchListKeptResidentIsRefusedUnderAnotherSpellingOfItsPath) {
    const std::string list = home + "NIGHT.SNC";
    ASSERT_TRUE(TempDir::WriteFile(list, "night\r\n1\t" + src + "\t>\t" + tgt + "\t\r\n"));
    const pid_t first = StartResident({list, "AUTORUN", "-S5"}, "Status: Done");
    ASSERT_GT(first, 0);
    RunOptions elsewhere;
    elsewhere.workDir = td.path();  // no NIGHT.SNC there: the bare name is the program folder's
    const Outcome o = RunProgram(home, {"NIGHT.SNC", "AUTORUN", "-S5"}, elsewhere);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("The batch list " + list + " is kept resident by process " + std::to_string(first)),
              std::string::npos)
        << o.err;
    EXPECT_EQ(LastLine(o.err), "Status: Not run") << o.err;
}

}  // namespace
