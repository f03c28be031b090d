// The resident program as a server runs it: real processes, real inotify, no display. It
// synchronizes on change (-R) or every N minutes (-S), and SIGTERM ends it cleanly: status 0
// between runs, 2 when it had to stop a run, and no temporary file left either way.
#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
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
    // beforeExec runs in the child, before the program is started (it may _exit(77): the test
    // cannot be made here).
    void Start(std::vector<std::string> args, const std::function<void()>& beforeExec = {}) {
        errPath = home + "stderr.txt";
        pid = ::fork();
        if (pid == 0) {
            if (beforeExec) beforeExec();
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
    // Runs that have ended, each with its summary.
    int Summaries() const {
        const std::string err = Err();
        int n = 0;
        for (size_t at = err.find("Status: Done"); at != std::string::npos; at = err.find("Status: Done", at + 1)) ++n;
        return n;
    }
    // The watch on the source is armed (the program says so once it is).
    bool Watching() const { return Err().find("Watching for changes: " + src + "\n") != std::string::npos; }
    bool Has(const std::string& path) const { return fs::exists(path); }
    static int Count(const std::string& hay, const std::string& needle) {
        int n = 0;
        for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
        return n;
    }
    void ExpectNoTemporaryFiles() {
        for (auto& e : fs::recursive_directory_iterator(tgt))
            EXPECT_EQ(e.path().filename().string().find(".fhtmp"), std::string::npos) << e.path();
        if (fs::exists(home + "FHTEMP00"))
            for (auto& e : fs::directory_iterator(home + "FHTEMP00")) ADD_FAILURE() << "left behind: " << e.path();
    }

    // Starts the program on src, does `lose` once the watch is armed, and expects the ending
    // of a resident program that lost its only watched folder.
    void ExpectEndsAsItsSourceGoes(const std::function<void()>& lose) {
        ASSERT_TRUE(TempDir::WriteFile(src + "/a.txt", "a"));
        Start({src, tgt, "AUTORUN", "-R"});
        ASSERT_TRUE(WaitFor([&] { return Watching(); }, 30000)) << Err();
        lose();
        int st = 0;
        const bool ended = WaitChild(pid, 30000, &st);
        ASSERT_TRUE(ended) << "still running after its source went away\n" << Err();
        pid = -1;
        ASSERT_TRUE(WIFEXITED(st)) << Err();
        EXPECT_EQ(WEXITSTATUS(st), 2) << Err();
        const std::string said = src + " is no longer watched for changes: it was moved or deleted";
        EXPECT_NE(Err().find(said), std::string::npos) << Err();
        EXPECT_NE(TempDir::ReadFile(home + "FHError.LOG").find(said), std::string::npos);
        EXPECT_EQ(LastLine(Err()), "Status: Ended: nothing left to do") << Err();
        ExpectNoTemporaryFiles();
    }

    TempDir td;
    std::string home, src, tgt, out, errPath;
    pid_t pid = -1;
};

// Each change is one rename into the source, a single notification, so each makes exactly one
// run; the signal is sent once the run that brought the last change has written its summary,
// so the program is between runs then, however slow the machine.
TEST_F(ResidentProcessTest, OnChangeANewSourceFileReachesTheTargetAndSigtermEndsWithZero) {
    ASSERT_TRUE(TempDir::WriteFile(src + "/a.txt", "a"));
    Start({src, tgt, "AUTORUN", "-R"});
    ASSERT_TRUE(WaitFor([&] { return Summaries() == 1; }, 30000)) << Err();
    EXPECT_EQ(TempDir::ReadFile(out + "/a.txt"), "a");
    ASSERT_TRUE(Running()) << "-R keeps the program resident\n" << Err();

    // The watch is armed after the first run; the program says so once it is.
    ASSERT_TRUE(WaitFor([&] { return Watching(); }, 30000)) << Err();
    int runs = 1;
    for (const char* name : {"b.txt", "c.txt"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(TempDir::WriteFile(td.path() + name, name));
        fs::rename(td.path() + name, src + "/" + name);
        ++runs;
        ASSERT_TRUE(WaitFor([&] { return Summaries() == runs; }, 30000)) << Err();
        EXPECT_EQ(TempDir::ReadFile(out + "/" + name), name);
    }
    EXPECT_EQ(Terminate(), 0) << Err();
    EXPECT_EQ(Summaries(), runs) << Err();
    ExpectNoTemporaryFiles();
}

// A minute is long, but the schedule has no shorter unit: this test waits for one real
// scheduled run (about 61 s) after checking that the first run happened at once. The signal
// is sent once that run has written its summary: the next one is a minute away.
TEST_F(ResidentProcessTest, EveryMinuteTheScheduleSynchronizesAgain) {
    ASSERT_TRUE(TempDir::WriteFile(src + "/a.txt", "a"));
    Start({src, tgt, "AUTORUN", "-S1"});
    ASSERT_TRUE(WaitFor([&] { return Summaries() == 1; }, 30000)) << Err();
    EXPECT_TRUE(Has(out + "/a.txt"));
    ASSERT_TRUE(Running()) << Err();
    ASSERT_TRUE(TempDir::WriteFile(src + "/b.txt", "b"));
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_FALSE(Has(out + "/b.txt")) << "not before the minute is up";
    EXPECT_TRUE(WaitFor([&] { return Summaries() == 2; }, 80000)) << Err();
    EXPECT_TRUE(Has(out + "/b.txt"));
    EXPECT_EQ(Terminate(), 0) << Err();
    ExpectNoTemporaryFiles();
}

// The signal must land inside a run: standard error is a pipe of one page that the test stops
// reading once the watch is armed, and the change it then makes is a folder of files dated
// before 1980, each of which gives a Messages line when the run lists it. Those lines are more
// than a page, so the run blocks on them: it is certainly under way, and not finished, when
// the signal comes. The folder arrives by one rename, so the run sees all of it.
TEST_F(ResidentProcessTest, SigtermDuringARunStopsItAndEndsWithTwo) {
    ASSERT_TRUE(TempDir::WriteFile(src + "/a.txt", "a"));
    const std::string staged = td.path() + "staged/";
    fs::create_directories(staged);
    const std::string block(256 * 1024, 'x');
    for (int i = 0; i < 240; ++i) {
        const std::string f = staged + "an-old-file-with-a-long-name-to-fill-the-pipe-" + std::to_string(i);
        ASSERT_TRUE(TempDir::WriteFile(f, block));
        struct timespec times[2] = {{315532800 - 86400 * 400, 0}, {315532800 - 86400 * 400, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    }
    int errFd = -1;
    pid = StartWithErrorPipe(home, {src, tgt, "AUTORUN", "-R"}, &errFd);
    ASSERT_GT(pid, 0);
    std::string output = ReadUntil(errFd, "Watching for changes: " + src + "\n");
    ASSERT_NE(output.find("Watching for changes: " + src + "\n"), std::string::npos) << output;
    ASSERT_TRUE(Running()) << output;

    fs::rename(staged, src + "/old");
    // Bounded: the run that the change starts writes its first lines; it cannot end before the
    // test reads them. The signal goes to the program's main thread, the one that runs the run,
    // whose next stop poll acts on it.
    int queued = 0;
    for (int i = 0; i < 30000 && queued == 0; ++i) {
        if (::ioctl(errFd, FIONREAD, &queued) != 0) queued = 0;
        if (queued == 0) ::usleep(1000);
    }
    ASSERT_GT(queued, 0) << "no run after the change\n" << output;
    ::kill(pid, SIGTERM);
    output += ReadToEnd(errFd);
    int st = 0;
    ASSERT_TRUE(WaitChild(pid, 30000, &st)) << output;
    pid = -1;
    ASSERT_TRUE(WIFEXITED(st)) << output;
    EXPECT_EQ(WEXITSTATUS(st), 2) << output;
    EXPECT_EQ(LastLine(output), "Status: Stopped") << output;
    ExpectNoTemporaryFiles();
    int copied = 0;
    if (fs::exists(out + "/old"))
        for (auto& e : fs::directory_iterator(out + "/old")) {
            ++copied;
            EXPECT_EQ(fs::file_size(e.path()), block.size()) << e.path();
        }
    EXPECT_LT(copied, 240) << "the run went on to its end";
}

// A watched source that is moved away cannot be followed: the program says so, naming the
// folder, and with nothing else to do ends with status 2, so that a service manager that
// restarts it on failure starts it again (and its first run then says what is missing).
TEST_F(ResidentProcessTest, ASourceMovedAwayEndsTheProgramWithTwoAndSaysWhich) {
    ExpectEndsAsItsSourceGoes([&] { fs::rename(src, td.path() + "moved"); });
}

// A source deleted (the program's runs hold it open, so the kernel's own notice of its removal
// is late), or out of reach because a folder above it was renamed, ends the program just so.
TEST_F(ResidentProcessTest, ASourceDeletedOrAFolderAboveItRenamedEndsTheProgramAsAMovedOneDoes) {
    struct Case {
        const char* what;
        void (*act)(const std::string& parent, const std::string& source);
    };
    const Case cases[] = {
        {"deleted", [](const std::string&, const std::string& s) { fs::remove_all(s); }},
        {"a folder above renamed", [](const std::string& p, const std::string&) { fs::rename(p, p + "2"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string parent = td.path() + "p-" + std::to_string(&c - cases);
        src = parent + "/src";
        fs::create_directories(src + "/sub");
        ASSERT_TRUE(TempDir::WriteFile(src + "/sub/b.txt", "b"));
        fs::remove(home + "FHError.LOG");
        ExpectEndsAsItsSourceGoes([&] { c.act(parent, src); });
    }
}

// The child writes one line into a file of /proc; false when it cannot.
bool WriteProcFile(const char* path, const std::string& line) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

// The system's own limit, in a user namespace of the program's own (where the limit of inotify
// watches is the namespace's, so the test changes nothing outside): the program keeps the
// watches it got, says once how many folders have none and what to raise, and stays resident.
TEST_F(ResidentProcessTest, OutOfInotifyWatchesTheProgramSaysHowManyFoldersAreNotWatched) {
    for (int i = 0; i < 30; ++i) fs::create_directories(src + "/d" + std::to_string(i));
    ASSERT_TRUE(TempDir::WriteFile(src + "/a.txt", "a"));
    Start({src, tgt, "AUTORUN", "-R"}, [] {
        if (::unshare(CLONE_NEWUSER) != 0 || !WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/uid_map", "0 0 1") || !WriteProcFile("/proc/self/gid_map", "0 0 1") ||
            !WriteProcFile("/proc/sys/user/max_inotify_watches", "10"))
            ::_exit(77);
    });
    const std::string said = src + " is watched only in part: 21 of its 31 folders are not watched for changes";
    ASSERT_TRUE(WaitFor([&] { return Err().find(said) != std::string::npos || !Running(); }, 30000)) << Err();
    if (!Running()) {
        int st = 0;
        ::waitpid(pid, &st, 0);
        pid = -1;
        if (WIFEXITED(st) && WEXITSTATUS(st) == 77) GTEST_SKIP() << "no user namespace of our own here";
        FAIL() << Err();
    }
    EXPECT_NE(Err().find("raise fs.inotify.max_user_watches"), std::string::npos) << Err();
    EXPECT_TRUE(Watching()) << Err();
    EXPECT_NE(TempDir::ReadFile(home + "FHError.LOG").find(said), std::string::npos);
    EXPECT_EQ(Terminate(), 0) << Err();
    EXPECT_EQ(Count(Err(), "is watched only in part"), 1) << Err();
}

// "D1" matches both the delay and the stay-resident switch, but sets no schedule: without a
// notification area to stay in, the program ends as its run did.
TEST_F(ResidentProcessTest, WithNothingToStayResidentForTheProgramEndsAsItsRunDid) {
    ASSERT_TRUE(TempDir::WriteFile(src + "/a.txt", "a"));
    Start({src, tgt, "AUTORUN", "D1"});
    int st = 0;
    const bool ended = WaitChild(pid, 30000, &st);
    ASSERT_TRUE(ended) << Err();
    pid = -1;
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << Err();
    EXPECT_TRUE(Has(out + "/a.txt"));
    EXPECT_NE(Err().find("nothing to stay resident for"), std::string::npos) << Err();
    EXPECT_EQ(LastLine(Err()), "Status: Done!") << Err();
}

}  // namespace
