// The resident program as a server runs it: real processes, real inotify, no display. It
// synchronizes on change (-R) or every N minutes (-S), and SIGTERM ends it cleanly: status 0
// between runs, 2 when it had to stop a run, and no temporary file left either way.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class ResidentProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = td.path() + "home dir/";
        src = td.path() + "src";
        tgt = td.path() + "tgt";
        out = tgt + "/src";  // "Create Sub-Folder" is on by default
        fs::create_directories(home);
        fs::create_directories(src);
        fs::create_directories(tgt);
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    void Start(std::vector<std::string> args) {
        errPath = home + "stderr.txt";
        pid = ::fork();
        if (pid == 0) {
            ::setenv("FERNHOLD_HOME", home.c_str(), 1);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::unsetenv("QT_QPA_PLATFORM");
            int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 2);
            int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            std::string exe = FERNHOLD32_EXE;
            std::vector<char*> argv{exe.data()};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
    }
    // Polls (bounded) until pred holds; the program works in real time here.
    static bool WaitFor(const std::function<bool()>& pred, int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return pred();
    }
    bool Running() const { return ::waitpid(pid, nullptr, WNOHANG) == 0; }
    // Sends SIGTERM and returns the exit status (-1 when it did not end within 10 s, or died of a signal).
    int Terminate() {
        ::kill(pid, SIGTERM);
        int st = 0;
        bool ended = WaitChild(pid, 10000, &st);
        pid = -1;
        if (!ended) return -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string Err() const { return TempDir::ReadFile(errPath); }
    bool Has(const std::string& path) const { return fs::exists(path); }
    void ExpectNoTemporaryFiles() {
        for (auto& e : fs::recursive_directory_iterator(tgt))
            EXPECT_EQ(e.path().filename().string().find(".fhtmp"), std::string::npos) << e.path();
        if (fs::exists(home + "FHTEMP00"))
            for (auto& e : fs::directory_iterator(home + "FHTEMP00")) ADD_FAILURE() << "left behind: " << e.path();
    }

    TempDir td;
    std::string home, src, tgt, out, errPath;
    pid_t pid = -1;
};

TEST_F(ResidentProcessTest, OnChangeANewSourceFileReachesTheTargetAndSigtermEndsWithZero) {
    ASSERT_TRUE(TempDir::WriteFile(src + "/a.txt", "a"));
    Start({src, tgt, "AUTORUN", "-R"});
    ASSERT_TRUE(WaitFor([&] { return Has(out + "/a.txt"); }, 15000)) << Err();
    ASSERT_TRUE(WaitFor([&] { return Err().find("Done!") != std::string::npos; }, 5000)) << Err();
    ASSERT_TRUE(Running()) << "-R keeps the program resident\n" << Err();

    // The watch is armed right after the first run; a change made in that instant is repeated.
    ASSERT_TRUE(TempDir::WriteFile(src + "/b.txt", "b"));
    if (!WaitFor([&] { return Has(out + "/b.txt"); }, 3000)) {
        ASSERT_TRUE(TempDir::WriteFile(src + "/b.txt", "b2"));
        ASSERT_TRUE(WaitFor([&] { return Has(out + "/b.txt"); }, 5000)) << Err();
    }
    ASSERT_TRUE(WaitFor([&] { return TempDir::ReadFile(out + "/b.txt").size() > 0; }, 3000));
    ASSERT_TRUE(TempDir::WriteFile(src + "/c.txt", "c"));
    EXPECT_TRUE(WaitFor([&] { return Has(out + "/c.txt"); }, 5000)) << Err();

    EXPECT_EQ(Terminate(), 0) << Err();
    ExpectNoTemporaryFiles();
}

// A minute is long, but the schedule has no shorter unit: this test waits for one real
// scheduled run (about 61 s) after checking that the first run happened at once.
TEST_F(ResidentProcessTest, EveryMinuteTheScheduleSynchronizesAgain) {
    ASSERT_TRUE(TempDir::WriteFile(src + "/a.txt", "a"));
    Start({src, tgt, "AUTORUN", "-S1"});
    ASSERT_TRUE(WaitFor([&] { return Has(out + "/a.txt"); }, 15000)) << Err();
    ASSERT_TRUE(WaitFor([&] { return Err().find("Done!") != std::string::npos; }, 5000)) << Err();
    ASSERT_TRUE(Running()) << Err();
    ASSERT_TRUE(TempDir::WriteFile(src + "/b.txt", "b"));
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_FALSE(Has(out + "/b.txt")) << "not before the minute is up";
    EXPECT_TRUE(WaitFor([&] { return Has(out + "/b.txt"); }, 80000)) << Err();
    EXPECT_EQ(Terminate(), 0) << Err();
    ExpectNoTemporaryFiles();
}

TEST_F(ResidentProcessTest, SigtermDuringARunStopsItAndEndsWithTwo) {
    ASSERT_TRUE(TempDir::WriteFile(src + "/a.txt", "a"));
    Start({src, tgt, "AUTORUN", "-R"});
    ASSERT_TRUE(WaitFor([&] { return Err().find("Done!") != std::string::npos; }, 15000)) << Err();
    // A change big enough that the run it starts is still going when the signal arrives.
    const std::string block(256 * 1024, 'x');
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(TempDir::WriteFile(src + "/big" + std::to_string(i), block));
    auto copied = [&] {
        int n = 0;
        for (auto& e : fs::directory_iterator(out)) (void)e, ++n;
        return n;
    };
    // Checked every millisecond: the run is quick, the signal must land inside it.
    for (int i = 0; i < 15000 && copied() < 5; ++i) ::usleep(1000);
    const int status = Terminate();
    if (status == 0 && copied() == 601) GTEST_SKIP() << "the run ended before the signal arrived";
    EXPECT_EQ(status, 2) << Err();
    ExpectNoTemporaryFiles();
    for (auto& e : fs::directory_iterator(out))
        if (e.path().filename().string().rfind("big", 0) == 0) {
            EXPECT_EQ(fs::file_size(e.path()), block.size());
        }
}

}  // namespace
