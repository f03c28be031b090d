// Runs the real program in a child process with its own program folder, as a user would
// from a terminal: standard error is kept, limits and a bound on the run can be set.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_dir.h"

inline constexpr uid_t kNobody = 65534;

struct Outcome {
    int status = -1;      // exit status, or 128 + signal
    bool killed = false;  // it was ended at killAfterMs, before it had finished
    bool hung = false;    // it did not end within the bound
    std::string err;      // standard error
    std::string out;      // standard output
};

struct RunOptions {
    // Ended after this long when still running, as abruptly as SIGKILL (no handler runs): the
    // program's own real-time timer ends it, so the moment counts from its start whether or not
    // the test gets the processor then. On a loaded machine the program is only slower, so the
    // kill comes earlier in its work, never after it has finished.
    int killAfterMs = -1;
    bool asNobody = false;          // run without root privileges
    rlim_t fileSizeLimit = RLIM_INFINITY;
    int boundMs = 60000;            // a run taking longer counts as hung and is killed
    std::string program;            // the program to start; "" for the one just built
    std::string workDir;            // the working folder; empty: the test's own
    std::string qtPlatform;         // a display to show windows on ("offscreen"); empty: none
    // The value FERNHOLD_HOME gets instead of the program folder given (standard error and
    // output are still kept there).
    std::optional<std::string> fernholdHome;
};

// Copies the program just built into `folder` (made when missing) for a test that runs it as
// another user, who may not be able to enter the folder the project was built in. Without a
// display the program loads only system libraries, so the copy runs from anywhere (its windows
// module stays behind). The copy's path; "" on failure.
inline std::string CopyOfProgram(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string copy = (fs::path(folder) / fs::path(FERNHOLD32_EXE).filename()).string();
    if (ec || !fs::copy_file(FERNHOLD32_EXE, copy, fs::copy_options::overwrite_existing, ec) ||
        ::chmod(folder.c_str(), 0755) != 0 || ::chmod(copy.c_str(), 0755) != 0)
        return std::string();
    return copy;
}

// The program as a user without a display starts it: no windows, whatever the test's own
// environment offers.
inline void WithoutDisplay() {
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(v);
}

// Waits for the child at most `ms` milliseconds; true when it ended (status in *st).
inline bool WaitChild(pid_t pid, int ms, int* st) {
    int pfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pfd >= 0) {
        pollfd p{pfd, POLLIN, 0};
        int r;
        do r = ::poll(&p, 1, ms);
        while (r < 0 && errno == EINTR);
        ::close(pfd);
        if (r == 0) return false;
        return ::waitpid(pid, st, 0) == pid;
    }
    // No pidfd: wait without a bound (the test's own timeout still applies).
    return ::waitpid(pid, st, 0) == pid;
}

inline Outcome RunProgram(const std::string& home, const std::vector<std::string>& args, const RunOptions& opt = {}) {
    const std::string errPath = home + "stderr.txt";
    const std::string outPath = home + "stdout.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("FERNHOLD_HOME", opt.fernholdHome ? opt.fernholdHome->c_str() : home.c_str(), 1);
        WithoutDisplay();
        if (!opt.qtPlatform.empty()) ::setenv("QT_QPA_PLATFORM", opt.qtPlatform.c_str(), 1);
        if (!opt.workDir.empty() && ::chdir(opt.workDir.c_str()) != 0) ::_exit(125);
        int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(fd, 2);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(out, 1);
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        if (opt.fileSizeLimit != RLIM_INFINITY) {
            rlimit rl{opt.fileSizeLimit, opt.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &rl);
        }
        if (opt.killAfterMs >= 0) {
            // An interval timer survives the exec; the program neither handles nor blocks SIGALRM,
            // so its default action ends the program on the spot.
            ::signal(SIGALRM, SIG_DFL);
            sigset_t alarm;
            sigemptyset(&alarm);
            sigaddset(&alarm, SIGALRM);
            ::sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
            const long us = opt.killAfterMs > 0 ? opt.killAfterMs * 1000L : 1;  // 0 would disarm it
            itimerval at{{0, 0}, {us / 1000000, us % 1000000}};
            ::setitimer(ITIMER_REAL, &at, nullptr);
        }
        if (opt.asNobody) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
        }
        std::vector<char*> argv;
        std::string exe = opt.program.empty() ? FERNHOLD32_EXE : opt.program;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    Outcome o;
    int st = 0;
    if (!WaitChild(pid, opt.boundMs, &st)) {
        o.hung = true;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
    }
    if (opt.killAfterMs >= 0 && WIFSIGNALED(st) && WTERMSIG(st) == SIGALRM) o.killed = true;
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    o.err = TempDir::ReadFile(errPath);
    o.out = TempDir::ReadFile(outPath);
    return o;
}

// Starts the program with standard error on a pipe of one page (standard input and output on
// /dev/null); the read end in *readFd. A program that writes more than a page blocks until the
// test reads: a known point to signal it at.
inline pid_t StartWithErrorPipe(const std::string& home, const std::vector<std::string>& args, int* readFd) {
    int err[2];
    if (::pipe(err) != 0) return -1;
    if (::fcntl(err[0], F_SETPIPE_SZ, 4096) <= 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("FERNHOLD_HOME", home.c_str(), 1);
        WithoutDisplay();
        ::dup2(err[1], 2);
        ::close(err[0]);
        ::close(err[1]);
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        std::string exe = FERNHOLD32_EXE;
        std::vector<std::string> copy = args;
        std::vector<char*> argv{exe.data()};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(err[1]);
    *readFd = err[0];
    return pid;
}

// Reads until the other end is closed, then closes fd.
inline std::string ReadToEnd(int fd) {
    std::string output;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return output;
}

// Reads (bounded by ms of real time) until `text` has come; what was read.
inline std::string ReadUntil(int fd, const std::string& text, int ms = 30000) {
    std::string output;
    char buf[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (output.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        output.append(buf, static_cast<size_t>(n));
    }
    return output;
}

// The last line of a text (without its line end).
inline std::string LastLine(const std::string& text) {
    std::string t = text;
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') + 1);
}
