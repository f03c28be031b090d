// The message loop, its clock, timers and the one place where event handlers are dispatched.
//
// Posted calls, due timer ticks and calls synchronized from other threads are queued and run
// by ProcessMessages on the user-interface thread. Time comes from a clock: the real steady
// clock in the program, a virtual clock in tests that only moves when told to or when a modal
// loop is idle (it then jumps to the next due timer, so a countdown costs no real time).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcl/core.h"

namespace vcl {

class TTimer;

// What a renderer plugs into the loop so that its own events are delivered by our loop,
// which stays the master (the engine pumps it from its stop polls, modal forms nest it).
class LoopPlug {
public:
    virtual ~LoopPlug() = default;
    // Runs at the end of every ProcessMessages: delivers the renderer's pending input and
    // repaints (it may skip when it ran a moment ago).
    virtual void Pump() = 0;
    // The wait step: blocks in the renderer's own dispatcher for at most waitMs, returning
    // early when its input arrives or Wake() is called. True when a person may still act.
    virtual bool Wait(std::int64_t waitMs) = 0;
    // Called from any thread after a post, to end a Wait.
    virtual void Wake() = 0;
};

class EventLoop {
public:
    explicit EventLoop(bool virtualClock);
    ~EventLoop();

    bool IsVirtual() const { return virtual_; }
    // Milliseconds since the loop was made (virtual or steady).
    std::int64_t NowMs() const;
    // Virtual clock only: moves time on, running every timer that falls due on the way.
    void Advance(std::int64_t ms);

    // Queues a call for the user-interface thread (any thread may post).
    void Post(std::function<void()> fn);
    // Runs fn on the user-interface thread and waits for it (from another thread); runs it at
    // once when called on the user-interface thread.
    void Synchronize(const std::function<void()>& fn);

    // Runs what is due now: posted and synchronized calls, then due timers. Re-entrant.
    void ProcessMessages();
    // Waits for the next thing to do: on the virtual clock jumps to the next due timer; on
    // the real clock blocks until a post arrives or a timer falls due (at most maxWaitMs).
    // Returns false when nothing came: no timer is set and no other thread posted in time.
    bool WaitForWork(std::int64_t maxWaitMs = 50);
    // Blocks in real time until a call is posted (by another thread); false after
    // realTimeoutMs with nothing posted. Runs nothing.
    bool WaitForPost(std::int64_t realTimeoutMs);
    // Runs the loop until pred() holds; false when it still does not after realTimeoutMs.
    bool RunUntil(const std::function<bool()>& pred, std::int64_t realTimeoutMs = 10000);

    // Plugs a renderer in (nullptr: none). Without a plug the loop waits on its own.
    void SetPlug(LoopPlug* plug) { plug_.store(plug); }
    LoopPlug* Plug() const { return plug_.load(); }

    bool OnUiThread() const { return std::this_thread::get_id() == uiThread_; }
    void AdoptCurrentThread() { uiThread_ = std::this_thread::get_id(); }

    // Timers register themselves.
    void RegisterTimer(TTimer* t);
    void UnregisterTimer(TTimer* t);

private:
    bool RunPosted();
    bool RunDueTimers();
    std::int64_t NextTimerDue() const;

    bool virtual_;
    std::chrono::steady_clock::time_point start_;
    std::int64_t coarseStartNs_;  // the kernel's last tick when the loop began (-1: not known)
    std::int64_t virtualNow_ = 0;
    std::thread::id uiThread_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> posted_;
    // How many calls posted_ holds, readable without the lock: a pass that finds none (most
    // passes of a copy, which polls once per block) skips the lock.
    std::atomic<std::size_t> postedCount_{0};
    std::vector<TTimer*> timers_;
    // The earliest due time of the timers as of timer generation nextDueGen_ (-1: none); any
    // change of any timer moves the generation on, so that the answer is worked out again.
    mutable std::int64_t nextDue_ = -1;
    mutable std::uint64_t nextDueGen_ = 0;
    std::atomic<LoopPlug*> plug_{nullptr};
};

// The loop of the running program or test; set by the application object.
EventLoop& Loop();
void SetLoop(EventLoop* loop);

// Every event handler runs through here: an exception is reported as the application's
// standard error box and the dispatch returns, as the class library did.
void Dispatch(const std::function<void()>& handler);
// Runs an event handler, when one is bound, through Dispatch.
void Fire(const TNotifyEvent& event, TObject* sender);

// Moves the timers' generation on (any timer's due time, state, interval or handler changed).
void TimersChanged();

// The handler slot of a timer: binding or unbinding a handler decides whether the timer can
// fall due, so the loop is told of it as of any other change of a timer.
class TimerHandler {
public:
    TimerHandler() = default;
    TimerHandler(const TimerHandler&) = delete;
    template <typename F>
    TimerHandler& operator=(F&& fn) {
        fn_ = std::forward<F>(fn);
        TimersChanged();
        return *this;
    }
    explicit operator bool() const { return static_cast<bool>(fn_); }
    const TNotifyEvent& Get() const { return fn_; }
    void operator()(TObject* sender) const { fn_(sender); }

private:
    TNotifyEvent fn_;
};

class TTimer : public TComponent {
public:
    explicit TTimer(std::string name = {}, int intervalMs = 1000);
    ~TTimer() override;
    TimerHandler OnTimer;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    int Interval() const { return interval_; }
    void SetInterval(int ms);
    // Loop use: when the next tick is due (-1 when never).
    std::int64_t DueAt() const { return enabled_ && interval_ > 0 && OnTimer ? due_ : -1; }
    void Fire(std::int64_t now);

private:
    void Arm();
    bool enabled_ = true;
    int interval_;
    std::int64_t due_ = 0;
};

}  // namespace vcl
