#include "platform/vcl/loop.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <time.h>

#include "platform/vcl/application.h"

namespace vcl {

namespace {
EventLoop* g_loop = nullptr;
// Starts at 1, so that a loop's first question always works its answer out.
std::uint64_t g_timersGeneration = 1;
}  // namespace

void TimersChanged() { ++g_timersGeneration; }

namespace {
// The monotonic clock (the steady clock's) as of the kernel's last tick, in nanoseconds: read in
// a fraction of the clock's own time, and behind it by about its resolution, `CoarseLagNs` (-1
// when the host has no such clock). Should it lag further, a timer fires that much later, never
// earlier.
std::int64_t CoarseNowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
std::int64_t CoarseLagNs() {
    static const std::int64_t lag = [] {
        timespec r{};
        if (::clock_getres(CLOCK_MONOTONIC_COARSE, &r) != 0) return std::int64_t{-1};
        return static_cast<std::int64_t>(r.tv_sec) * 1000000000 + r.tv_nsec;
    }();
    return lag;
}
}  // namespace

EventLoop& Loop() {
    if (!g_loop) {
        static EventLoop fallback(false);
        g_loop = &fallback;
    }
    return *g_loop;
}

void SetLoop(EventLoop* loop) { g_loop = loop; }

EventLoop::EventLoop(bool virtualClock)
    : virtual_(virtualClock),
      start_(std::chrono::steady_clock::now()),
      coarseStartNs_(CoarseLagNs() >= 0 ? CoarseNowNs() : -1),
      uiThread_(std::this_thread::get_id()) {}

EventLoop::~EventLoop() {
    if (g_loop == this) g_loop = nullptr;
}

std::int64_t EventLoop::NowMs() const {
    if (virtual_) return virtualNow_;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}

void EventLoop::Advance(std::int64_t ms) {
    if (!virtual_) return;
    std::int64_t target = virtualNow_ + ms;
    for (;;) {
        RunPosted();
        std::int64_t next = NextTimerDue();
        if (next < 0 || next > target) break;
        virtualNow_ = std::max(virtualNow_, next);
        RunDueTimers();
    }
    virtualNow_ = target;
    ProcessMessages();
}

void EventLoop::Post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(std::move(fn));
        postedCount_.fetch_add(1, std::memory_order_release);
    }
    cv_.notify_all();
    if (LoopPlug* plug = plug_.load()) plug->Wake();
}

void EventLoop::Synchronize(const std::function<void()>& fn) {
    if (OnUiThread()) {
        Dispatch(fn);
        return;
    }
    auto done = std::make_shared<bool>(false);
    auto m = std::make_shared<std::mutex>();
    auto cv = std::make_shared<std::condition_variable>();
    Post([fn, done, m, cv] {
        Dispatch(fn);
        {
            std::lock_guard<std::mutex> lock(*m);
            *done = true;
        }
        cv->notify_all();
    });
    std::unique_lock<std::mutex> lock(*m);
    cv->wait(lock, [&] { return *done; });
}

bool EventLoop::RunPosted() {
    bool ran = false;
    // A call posted while this looks is run by the next pass.
    if (postedCount_.load(std::memory_order_acquire) == 0) return false;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (posted_.empty()) break;
            fn = std::move(posted_.front());
            posted_.pop_front();
            postedCount_.fetch_sub(1, std::memory_order_relaxed);
        }
        ran = true;
        Dispatch(fn);
    }
    return ran;
}

std::int64_t EventLoop::NextTimerDue() const {
    // The loop asks once per pass (a copy pumps once per block); the timers change far less often.
    if (nextDueGen_ == g_timersGeneration) return nextDue_;
    std::int64_t best = -1;
    for (TTimer* t : timers_) {
        std::int64_t d = t->DueAt();
        if (d >= 0 && (best < 0 || d < best)) best = d;
    }
    nextDue_ = best;
    nextDueGen_ = g_timersGeneration;
    return best;
}

bool EventLoop::RunDueTimers() {
    bool ran = false;
    // The loop is pumped once per listed file and per copied block: when no timer is due,
    // nothing is copied, and with no timer running the clock is not read.
    const std::int64_t next = NextTimerDue();
    if (next < 0) return false;
    // Nor, while the next timer is further off than the kernel's last tick tells, is the clock
    // itself read: a run pumps tens of thousands of times a second.
    // (Both clocks are the monotonic one; the steady clock now is about a lag past the last
    // tick at most, and was at least at the tick read when the loop began.)
    if (!virtual_ && coarseStartNs_ >= 0) {
        const std::int64_t mostSinceStart = CoarseNowNs() + CoarseLagNs() - coarseStartNs_;
        if (next > mostSinceStart / 1000000 + 1) return false;
    }
    const std::int64_t now = NowMs();
    if (next > now) return false;
    // A timer may be freed or made by a handler; walk a snapshot and re-check membership.
    std::vector<TTimer*> snapshot = timers_;
    for (TTimer* t : snapshot) {
        if (std::find(timers_.begin(), timers_.end(), t) == timers_.end()) continue;
        std::int64_t d = t->DueAt();
        if (d >= 0 && d <= now) {
            ran = true;
            t->Fire(now);
        }
    }
    return ran;
}

void EventLoop::ProcessMessages() {
    RunPosted();
    RunDueTimers();
    if (LoopPlug* plug = plug_.load()) plug->Pump();
}

bool EventLoop::WaitForWork(std::int64_t maxWaitMs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!posted_.empty()) return true;
    }
    std::int64_t next = NextTimerDue();
    LoopPlug* plug = plug_.load();
    if (virtual_) {
        if (next >= 0) {
            virtualNow_ = std::max(virtualNow_, next);
            return true;
        }
        if (plug) return plug->Wait(maxWaitMs);
        // No timer will ever fire: only another thread can still post something.
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(maxWaitMs), [this] { return !posted_.empty(); });
    }
    std::int64_t wait = maxWaitMs;
    if (next >= 0) wait = std::min<std::int64_t>(wait, std::max<std::int64_t>(0, next - NowMs()));
    if (plug) {
        plug->Wait(wait);
        return true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(wait), [this] { return !posted_.empty(); });
    return true;
}

bool EventLoop::WaitForPost(std::int64_t realTimeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [this] { return !posted_.empty(); });
}

bool EventLoop::RunUntil(const std::function<bool()>& pred, std::int64_t realTimeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
    for (;;) {
        ProcessMessages();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        WaitForWork();
    }
}

void EventLoop::RegisterTimer(TTimer* t) {
    if (std::find(timers_.begin(), timers_.end(), t) == timers_.end()) timers_.push_back(t);
    TimersChanged();
}

void EventLoop::UnregisterTimer(TTimer* t) {
    timers_.erase(std::remove(timers_.begin(), timers_.end(), t), timers_.end());
    TimersChanged();
}

void Dispatch(const std::function<void()>& handler) {
    if (!handler) return;
    try {
        handler();
    } catch (const ProgramExit&) {
        throw;  // ending the program is not a failure of the handler
    } catch (const std::exception& e) {
        Application->HandleException(e.what());
    } catch (...) {
        Application->HandleException("Unknown exception");
    }
}

void Fire(const TNotifyEvent& event, TObject* sender) {
    if (!event) return;
    TNotifyEvent handler = event;  // the handler may rebind the event while it runs
    Dispatch([&] { handler(sender); });
}

TTimer::TTimer(std::string name, int intervalMs) : TComponent(std::move(name)), interval_(intervalMs) {
    Loop().RegisterTimer(this);
    Arm();
}

TTimer::~TTimer() {
    Loop().UnregisterTimer(this);
}

void TTimer::Arm() {
    due_ = Loop().NowMs() + interval_;
    TimersChanged();
}

void TTimer::SetEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    TimersChanged();
    if (on) Arm();
    Changed();
}

void TTimer::SetInterval(int ms) {
    if (ms == interval_) return;
    interval_ = ms;
    Arm();
    Changed();
}

void TTimer::Fire(std::int64_t now) {
    // Missed ticks coalesce into one: the next tick is one interval after this one.
    due_ = now + interval_;
    TimersChanged();
    TNotifyEvent handler = OnTimer.Get();
    Dispatch([&] {
        if (handler) handler(this);
    });
}

}  // namespace vcl
