// Copying files ahead of their turn on a few worker threads.
//
// A folder of many small new files costs the copy mostly kernel time per file: making the
// file, moving its data, stamping it. Workers do that for the next files while the caller still
// takes the files one by one in its own order; each copy waits unnamed (PreparedCopy) until
// the caller names it with FinishPreparedCopy, after its own checks, or lets it go. What a run
// shows, logs and decides stays in the caller's thread and order; a copy that was let go, at
// any moment, leaves nothing behind. A copy that is to replace a file is also flushed to disk
// there, by threads of their own: its rename, at its row's turn, then does not wait for the disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/safe_copy.h"

namespace hostfs {

// One copy handed to the workers.
class AheadJob {
public:
    PreparedCopy copy;
    // True once a worker has run it (ready or not: copy.ok says which), or once it was let go
    // without running.
    bool Done() const { return state_.load(std::memory_order_acquire) >= kRan; }

private:
    friend class CopyAhead;
    friend struct AheadPool;
    static constexpr int kQueued = 0, kRan = 1, kDropped = 2;
    std::atomic<int> state_{kQueued};
};

// The copies of one caller (one folder at a time). Not itself shared between threads: only the
// thread that made it calls it.
class CopyAhead {
public:
    CopyAhead() = default;
    // Drops what no worker has started and waits for what runs (files of at most
    // kMaxPreparedSize), so that nothing of the caller's copies goes on after it.
    ~CopyAhead() { Finish(); }
    CopyAhead(const CopyAhead&) = delete;
    CopyAhead& operator=(const CopyAhead&) = delete;

    // Queues an unnamed copy of the file `source` in the open folder `folder_fd`, which must stay
    // open until this CopyAhead is gone (null when memory runs out); the caller names it later. The
    // workers hear of queued copies at the next Go, so that a few copies cost one wake-up and
    // one lock. Go is false when no worker can be started: its copies are then let go unrun.
    // `flush`: the copy is to replace a file; it counts as done once its data is on the disk
    // (or its flush failed, which leaves it not ok).
    std::shared_ptr<AheadJob> Submit(std::string source, int folder_fd, bool flush = false);
    bool Go();

    // Waits until `job` is done (after the Go that handed it over). Unless it is done already,
    // `poll` is called first and then every few milliseconds; a false from it gives up the wait
    // (false; the job runs on and is let go with this CopyAhead).
    static bool Wait(AheadJob& job, const std::function<bool()>& poll);

    // What the destructor does, earlier; Submit may start a new batch afterwards.
    void Finish();

private:
    std::shared_ptr<struct AheadBatch> batch_;
    std::vector<std::shared_ptr<AheadJob>> queued_;  // submitted, not yet handed over
};

}  // namespace hostfs
