#include "platform/fs/copy_ahead.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace hostfs {

// The jobs of one CopyAhead: how many are queued or running, and whether it has gone.
struct AheadBatch {
    int active = 0;        // guarded by the pool's mutex
    bool dropped = false;  // likewise
};

struct QueuedJob {
    std::shared_ptr<AheadJob> job;
    std::shared_ptr<AheadBatch> batch;
};

// A few workers, started on first use. They wait for work for the rest of the process and are
// never joined, so that the end of the program never waits for them (a CopyAhead waits for its
// own jobs when it goes); a child made by fork() has no workers and starts its own.
struct AheadPool {
    std::mutex m;
    std::condition_variable work, ran, flush;
    std::deque<QueuedJob> queue;
    std::deque<QueuedJob> flushes;  // copies made, waiting for their flush
    bool started = false;
    bool failed = false;
    int flushers = 0;  // flushing threads started; without any, the workers flush themselves

    // Flushes wait for the disk, not for a core: several at once share the journal's commits
    // (on ext4 200 small files flushed by 16 threads took 15-30 ms, one after another 600-700).
    static constexpr int kFlushers = 8;

    // Enough workers to keep ahead of the caller with small files; more mostly contend in the
    // kernel (on ext4, four were slower than three).
    static int Workers() {
        const unsigned cores = std::thread::hardware_concurrency();
        return static_cast<int>(std::clamp<unsigned>(cores > 1 ? cores - 1 : 1, 1, 3));
    }

    // With m held.
    bool StartLocked() {
        if (started || failed) return started;
        try {
            for (int i = 0; i < Workers(); ++i) std::thread([this] { Run(); }).detach();
            started = true;
            for (; flushers < kFlushers; ++flushers) std::thread([this] { Flush(); }).detach();
        } catch (...) {
            // Workers already started go on serving; without any, nothing is copied ahead.
            failed = !started;
            started = !failed;
        }
        return started;
    }

    void Run() {
        ::pthread_setname_np(::pthread_self(), "fh-copy-ahead");
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            work.wait(lock, [this] { return !queue.empty(); });
            QueuedJob q = std::move(queue.front());
            queue.pop_front();
            if (q.batch->dropped) {
                q.job->state_.store(AheadJob::kDropped, std::memory_order_release);
            } else {
                const bool flushHere = flushers == 0;
                lock.unlock();
                PrepareNewFile(q.job->copy);
                // Ready only once its data is on the disk.
                const bool toFlush = q.job->copy.ok && q.job->copy.flush;
                if (toFlush && flushHere) FlushPrepared(q.job->copy);
                lock.lock();
                if (toFlush && !flushHere) {
                    flushes.push_back(std::move(q));
                    flush.notify_one();
                    continue;
                }
                q.job->state_.store(AheadJob::kRan, std::memory_order_release);
            }
            --q.batch->active;
            ran.notify_all();
        }
    }

    static void FlushPrepared(PreparedCopy& c) {
        c.flushed = FlushData(c.out) == 0;
        if (!c.flushed) {
            ::close(c.out);
            c.out = -1;
            c.ok = false;
        }
    }

    // A copy that failed to flush is not ready: its row copies the file itself, and that copy's
    // own flush decides whether the old file is replaced.
    void Flush() {
        ::pthread_setname_np(::pthread_self(), "fh-flush");
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            flush.wait(lock, [this] { return !flushes.empty(); });
            QueuedJob q = std::move(flushes.front());
            flushes.pop_front();
            PreparedCopy& c = q.job->copy;
            if (q.batch->dropped) {
                c.ok = false;  // never flushed: not to be named as a replacement
                q.job->state_.store(AheadJob::kDropped, std::memory_order_release);
            } else {
                lock.unlock();
                FlushPrepared(c);
                lock.lock();
                q.job->state_.store(AheadJob::kRan, std::memory_order_release);
            }
            --q.batch->active;
            ran.notify_all();
        }
    }
};

namespace {

// Kept on the heap for the life of the process: workers may still wait on it when the program
// ends.
AheadPool* g_pool = new AheadPool();

void ForgetParentsPool() { g_pool = new AheadPool(); }

AheadPool& Pool() {
    static const bool registered = ::pthread_atfork(nullptr, nullptr, ForgetParentsPool) == 0;
    (void)registered;
    return *g_pool;
}

}  // namespace

std::shared_ptr<AheadJob> CopyAhead::Submit(std::string source, int folder_fd, bool flush) {
    try {
        auto job = std::make_shared<AheadJob>();
        job->copy.source = std::move(source);
        job->copy.folder_fd = folder_fd;
        job->copy.flush = flush;
        queued_.push_back(job);
        return job;
    } catch (...) {
        return nullptr;
    }
}

bool CopyAhead::Go() {
    if (queued_.empty()) return true;
    AheadPool& pool = Pool();
    bool started;
    {
        std::lock_guard<std::mutex> lock(pool.m);
        started = pool.StartLocked();
        std::size_t i = 0;
        if (started) {
            try {
                if (!batch_) batch_ = std::make_shared<AheadBatch>();
                for (; i < queued_.size(); ++i) {
                    pool.queue.push_back({queued_[i], batch_});
                    ++batch_->active;
                }
            } catch (...) {
                // What does not get into the queue below is never run.
            }
        }
        // What did not get into the queue is let go unrun: its files are copied the ordinary way.
        for (; i < queued_.size(); ++i) queued_[i]->state_.store(AheadJob::kDropped, std::memory_order_release);
    }
    queued_.clear();
    if (started) pool.work.notify_all();
    return started;
}

bool CopyAhead::Wait(AheadJob& job, const std::function<bool()>& poll) {
    if (job.Done()) return true;  // the usual case: no lock, no wake-up
    AheadPool& pool = Pool();
    for (;;) {
        // The poll comes first: a caller that is to stop does not wait at all.
        if (poll && !poll()) return false;
        std::unique_lock<std::mutex> lock(pool.m);
        if (pool.ran.wait_for(lock, std::chrono::milliseconds(5), [&job] { return job.Done(); })) return true;
    }
}

void CopyAhead::Finish() {
    for (auto& job : queued_) job->state_.store(AheadJob::kDropped, std::memory_order_release);
    queued_.clear();
    if (!batch_) return;
    AheadPool& pool = Pool();
    std::unique_lock<std::mutex> lock(pool.m);
    batch_->dropped = true;
    // What no worker took yet goes at once; what runs is waited for.
    for (auto* q : {&pool.queue, &pool.flushes}) {
        for (auto it = q->begin(); it != q->end();) {
            if (it->batch == batch_) {
                it->job->copy.ok = false;
                it->job->state_.store(AheadJob::kDropped, std::memory_order_release);
                --batch_->active;
                it = q->erase(it);
            } else {
                ++it;
            }
        }
    }
    pool.ran.wait(lock, [this] { return batch_->active == 0; });
    batch_.reset();
}

}  // namespace hostfs
