// The real utility in a process of its own, without a display: it reads its settings file,
// starts a small script when the schedule is due, with the exact arguments, and ends cleanly on
// SIGTERM. Time cannot be moved inside another process, so the settings make the run due at
// once (the last run lies two minutes back, the interval is one minute).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "scheduler/countdown.h"
#include "support/temp_dir.h"

namespace {

// `fernholdHome`: the value FERNHOLD_HOME gets instead of `home` (which stays the working folder).
// `clockFile`: the utility whose clock reads that file (empty: the utility itself, on the real
// clock).
pid_t StartScheduler(const std::string& home, const std::vector<std::string>& args,
                     const char* fernholdHome = nullptr, const std::string& clockFile = "") {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("FERNHOLD_HOME", fernholdHome ? fernholdHome : home.c_str(), 1);
        ::setenv("TZ", "UTC0", 1);
        if (!clockFile.empty()) ::setenv("VKRSCHDL_TEST_CLOCK_FILE", clockFile.c_str(), 1);
        // These runs are the headless utility, even when the tests run at a desktop.
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(v);
        if (::chdir(home.c_str()) != 0) ::_exit(126);
        std::string err = home + "stderr.txt";
        FILE* f = std::freopen(err.c_str(), "w", stderr);
        (void)f;
        std::vector<char*> argv;
        std::string exe = clockFile.empty() ? VKRSCHDL_EXE : VKRSCHDL_FILE_CLOCK_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Polls for a condition of the outside world (a file the other process writes), at most ms.
template <typename Pred>
bool WaitFor(Pred pred, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int EndAndWait(pid_t pid) {
    ::kill(pid, SIGTERM);
    int st = 0;
    bool ended = WaitFor([&] { return ::waitpid(pid, &st, WNOHANG) == pid; }, 20000);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
        return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::string UtcText(scheduler::Seconds t) {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    std::string text = scheduler::FormatRunDateTime(t);
    ::unsetenv("TZ");
    ::tzset();
    return text;
}

std::string UtcRunText(long long secondsAgo) {
    return UtcText(static_cast<scheduler::Seconds>(std::time(nullptr)) - secondsAgo);
}

// Sets the time that the file-clock utility reads (written aside and renamed into place, so
// that it is never read half-written).
void SetClock(const std::string& file, scheduler::Seconds t) {
    ASSERT_TRUE(TempDir::WriteFile(file + ".new", std::to_string(t)));
    ASSERT_EQ(::rename((file + ".new").c_str(), file.c_str()), 0);
}

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(SchedulerProcess, StartsTheScriptWithItsExactArgumentsAndEndsOnSigterm) {
    TempDir tmp;
    const std::string home = tmp.path() + "home with blank/";
    const std::string scripts = home + "my scripts/";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(scripts.c_str(), 0700), 0);
    const std::string out = home + "args.txt";
    // The script writes one bracketed line per argument it was given.
    ASSERT_TRUE(TempDir::WriteFile(scripts + "record args",
                                   "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" + out +
                                       ".tmp\" && mv \"" + out + ".tmp\" \"" + out + "\"\n"));
    ASSERT_EQ(::chmod((scripts + "record args").c_str(), 0700), 0);
    const std::string lastRun = UtcRunText(120);
    ASSERT_TRUE(TempDir::WriteFile(home + "VKRSchdl.INI",
                                   "[Batch File Information]\r\nAppPath=" + scripts +
                                       "\r\nAppName=record args\r\nAppArg1=has blank $HOME *\r\n"
                                       "AppArg2=\"quoted part\" tail\r\nAppArg3=;touch pwned\r\n"
                                       "AppArg4=$(touch pwned2) `touch pwned3`\r\n"
                                       "[Interval for Operation]\r\nRun Option=1\r\nInterval Count=1\r\n"
                                       "Interval Type=0\r\nLast Run=" + lastRun + "\r\n"));
    ASSERT_EQ(::chmod((home + "VKRSchdl.INI").c_str(), 0600), 0);

    pid_t pid = StartScheduler(home, {});
    ASSERT_GT(pid, 0);
    const bool ran = WaitFor([&] { return !TempDir::ReadFile(out).empty(); }, 30000);
    const int status = EndAndWait(pid);
    const std::string err = TempDir::ReadFile(home + "stderr.txt");
    ASSERT_TRUE(ran) << err;
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(TempDir::ReadFile(out),
              "[" + scripts + "record args]\n[has blank $HOME *]\n[quoted part]\n[tail]\n[;touch pwned]\n"
              "[$(touch pwned2) `touch pwned3`]\n");
    for (const char* f : {"pwned", "pwned2", "pwned3"}) {
        struct stat st;
        EXPECT_NE(::stat((home + f).c_str(), &st), 0) << f;
    }
    const std::string ini = TempDir::ReadFile(home + "VKRSchdl.INI");
    EXPECT_EQ(ini.find("Last Run=" + lastRun), std::string::npos);  // stamped anew
    EXPECT_NE(ini.find("RunTimer=1"), std::string::npos);           // the close saved its state
    EXPECT_NE(TempDir::ReadFile(home + "VKRSchdl.log").find("Started " + scripts + "record args"),
              std::string::npos);
}

TEST(SchedulerProcess, AProgramThatCannotStartIsReportedAndNotCountedAsARun) {
    TempDir tmp;
    const std::string home = tmp.path();
    const std::string lastRun = UtcRunText(120);
    ASSERT_TRUE(TempDir::WriteFile(home + "VKRSchdl.INI",
                                   "[Batch File Information]\nAppPath=" + home +
                                       "\nAppName=missing program\n[Interval for Operation]\nRun Option=1\n"
                                       "Interval Count=1\nInterval Type=0\nLast Run=" + lastRun + "\n"));
    ASSERT_EQ(::chmod((home + "VKRSchdl.INI").c_str(), 0600), 0);
    pid_t pid = StartScheduler(home, {});
    ASSERT_GT(pid, 0);
    const bool reported = WaitFor(
        [&] { return TempDir::ReadFile(home + "stderr.txt").find("Could not start") != std::string::npos; }, 30000);
    const int status = EndAndWait(pid);
    EXPECT_TRUE(reported) << TempDir::ReadFile(home + "stderr.txt");
    EXPECT_EQ(status, 0);
    EXPECT_NE(TempDir::ReadFile(home + "VKRSchdl.INI").find("Last Run=" + lastRun), std::string::npos);
}

// Its settings and log live in FERNHOLD_HOME: one that names no folder starts nothing and ends
// at once with status 2, saying why.
TEST(SchedulerProcess, AFernholdHomeThatIsNoFolderEndsItWithStatusTwo) {
    TempDir tmp;
    const std::string home = tmp.path();
    for (const std::string& value : {home + "no/such/folder", std::string("relative")}) {
        SCOPED_TRACE(value);
        const pid_t pid = StartScheduler(home, {"vkrschdl"}, value.c_str());
        int st = 0;
        if (!WaitFor([&] { return ::waitpid(pid, &st, WNOHANG) == pid; }, 20000)) {
            EndAndWait(pid);
            ADD_FAILURE() << "it kept running";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2);
        EXPECT_NE(TempDir::ReadFile(home + "stderr.txt").find("FERNHOLD_HOME"), std::string::npos);
    }
}

// A real program that runs longer than its one-minute interval is not started again while it
// runs: each due time meanwhile is logged as "Still running, not started", and once it has
// ended the schedule starts it again. Minutes pass at once: the utility's clock is a file the
// test rewrites, and the program is a script that runs until the test lets it end.
TEST(SchedulerProcess, AProgramThatStillRunsIsNotStartedAgainWhenTheScheduleComesRound) {
    TempDir tmp;
    const std::string home = tmp.path();
    const std::string clock = home + "clock";
    const scheduler::Seconds t0 = 1800000000;
    SetClock(clock, t0);
    const std::string starts = home + "starts.txt";
    ASSERT_TRUE(TempDir::WriteFile(home + "long job", "#!/bin/sh\necho started >> '" + starts +
                                                          "'\nwhile [ ! -e '" + home +
                                                          "release' ]; do sleep 0.05; done\n"));
    ASSERT_EQ(::chmod((home + "long job").c_str(), 0700), 0);
    ASSERT_TRUE(TempDir::WriteFile(home + "VKRSchdl.INI",
                                   "[Batch File Information]\nAppPath=" + home +
                                       "\nAppName=long job\n[Interval for Operation]\nRun Option=1\n"
                                       "Interval Count=1\nInterval Type=0\nLast Run=" + UtcText(t0 - 120) + "\n"));
    ASSERT_EQ(::chmod((home + "VKRSchdl.INI").c_str(), 0600), 0);
    pid_t pid = StartScheduler(home, {}, nullptr, clock);
    ASSERT_GT(pid, 0);
    auto startCount = [&] { return Occurrences(TempDir::ReadFile(starts), "started"); };
    auto skipCount = [&] { return Occurrences(TempDir::ReadFile(home + "VKRSchdl.log"), "Still running, not started"); };
    auto release = [&] { TempDir::WriteFile(home + "release", ""); };

    const bool first = WaitFor([&] { return startCount() == 1; }, 30000);
    // Two due times while it runs: one minute after its start, and one after that.
    SetClock(clock, t0 + 61);
    const bool skipped = WaitFor([&] { return skipCount() == 1; }, 30000);
    SetClock(clock, t0 + 122);
    const bool skippedAgain = WaitFor([&] { return skipCount() == 2; }, 30000);
    const int startsWhileRunning = startCount();

    // Let it end; the schedule starts it again at a due time after that (the first ones may
    // still find it ending).
    release();
    bool again = false;
    for (int k = 3; k < 20 && !again; ++k) {
        const int skipsBefore = skipCount();
        SetClock(clock, t0 + 61 * k);
        if (!WaitFor([&] { return startCount() == 2 || skipCount() > skipsBefore; }, 30000)) break;
        again = startCount() == 2;
    }
    const int status = EndAndWait(pid);
    const std::string err = TempDir::ReadFile(home + "stderr.txt");
    ASSERT_TRUE(first) << err;
    EXPECT_TRUE(skipped) << err;
    EXPECT_TRUE(skippedAgain) << err;
    EXPECT_EQ(startsWhileRunning, 1) << err;
    EXPECT_TRUE(again) << err;
    EXPECT_EQ(status, 0) << err;
    // The log says what was not started.
    EXPECT_NE(TempDir::ReadFile(home + "VKRSchdl.log").find("Still running, not started: " + home + "long job"),
              std::string::npos);
}
