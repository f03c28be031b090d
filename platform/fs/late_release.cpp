#include "platform/fs/late_release.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace hostfs {

namespace {

constexpr std::size_t kMaxPendingReleases = 64;

struct Releaser {
    pid_t owner = 0;  // the process that made it
    std::mutex m;
    std::condition_variable work, idle;
    std::deque<int> queue;
    int busy = 0;  // handles taken off the queue and not yet closed
    bool started = false, failed = false, quit = false;
    bool waiting = false;  // the worker sleeps on `work` (a busy worker needs no wake-up call)
    std::thread worker;

    void Run() {
        ::pthread_setname_np(::pthread_self(), "fh-release");
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            waiting = true;
            work.wait(lock, [this] { return quit || !queue.empty(); });
            waiting = false;
            if (queue.empty()) return;
            const int fd = queue.front();
            queue.pop_front();
            ++busy;
            lock.unlock();
            ::close(fd);
            lock.lock();
            --busy;
            if (queue.empty() && busy == 0) idle.notify_all();
        }
    }

    // Lets the worker close what is left, then ends it.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m);
            quit = true;
        }
        work.notify_all();
        if (worker.joinable()) worker.join();
    }
};

std::mutex g_stateLock;
Releaser* g_state = nullptr;  // never freed: a forked child's copy may be in any state

// Before the program ends, every held file is given back.
void StopAtExit() {
    Releaser* r = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_stateLock);
        r = g_state;
    }
    if (r && r->owner == ::getpid()) r->Stop();
}

// This process's id, asked for once (the state is looked at before every free-space reading)
// and renewed in a child made by fork().
pid_t g_pid = 0;
void RenewPid() { g_pid = ::getpid(); }

// A forked child has no worker of its parent's: it starts a state of its own, and the copy of
// the parent's (whose lock may have been held at the fork) is never touched again.
Releaser& State() {
    std::lock_guard<std::mutex> lock(g_stateLock);
    if (g_pid == 0) {
        RenewPid();
        ::pthread_atfork(nullptr, nullptr, RenewPid);
    }
    if (!g_state || g_state->owner != g_pid) {
        if (!g_state) std::atexit(StopAtExit);  // inherited by a child, which then stops its own
        g_state = new Releaser;
        g_state->owner = g_pid;
    }
    return *g_state;
}

}  // namespace

int HoldForRelease(int dirfd, const char* name) {
    if (dirfd < 0 || !name || !*name) return -1;
    return ::openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

void ReleaseLater(int fd) {
    if (fd < 0) return;
    Releaser& r = State();
    std::unique_lock<std::mutex> lock(r.m);
    if (!r.started && !r.failed && !r.quit) {
        try {
            r.worker = std::thread([&r] { r.Run(); });
            r.started = true;
        } catch (...) {
            r.failed = true;
        }
    }
    // No worker, or it has ended with the program, or it lags far behind: closed here. Each
    // waiting handle is an open file of the program's own, and a long backlog (thousands of
    // replacements on a slow disk) would leave the copy itself no handles to open.
    if (!r.started || r.quit || r.queue.size() + static_cast<std::size_t>(r.busy) >= kMaxPendingReleases) {
        lock.unlock();
        ::close(fd);
        return;
    }
    r.queue.push_back(fd);
    const bool wake = r.waiting;
    lock.unlock();
    if (wake) r.work.notify_one();
}

bool ReleasesPending() {
    Releaser& r = State();
    std::lock_guard<std::mutex> lock(r.m);
    return !r.queue.empty() || r.busy > 0;
}

void FinishReleases() {
    Releaser& r = State();
    std::unique_lock<std::mutex> lock(r.m);
    r.idle.wait(lock, [&r] { return r.queue.empty() && r.busy == 0; });
}

}  // namespace hostfs
