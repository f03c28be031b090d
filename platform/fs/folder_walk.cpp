#include "platform/fs/folder_walk.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include <pthread.h>

#include "platform/fs/cpu_pause.h"
#include "platform/fs/folder_search.h"

namespace hostfs {

namespace {

// Workers: the walk waits for nothing else, and a tree of small folders is read best by many at
// once; one processor is left to the walk.
int WorkerCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores <= 3 ? 2 : static_cast<int>(std::min(cores - 1, 6u));
}
// Readings done and not yet taken, at most: a walk that stops, or passes a large sub-tree
// over, leaves no more than these behind.
constexpr std::size_t kMostAhead = 512;

// The walk and its workers hold their one lock for a few instructions at a time, many thousand
// times a second: a waiter spins a little before it sleeps, instead of a call to sleep and one
// to wake it each time two of them meet.
class SpinningMutex {
public:
    SpinningMutex() {
        pthread_mutexattr_t a;
        pthread_mutexattr_init(&a);
        pthread_mutexattr_settype(&a, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&m_, &a);
        pthread_mutexattr_destroy(&a);
    }
    ~SpinningMutex() { pthread_mutex_destroy(&m_); }
    SpinningMutex(const SpinningMutex&) = delete;
    SpinningMutex& operator=(const SpinningMutex&) = delete;
    void lock() { pthread_mutex_lock(&m_); }
    void unlock() { pthread_mutex_unlock(&m_); }
    bool try_lock() { return pthread_mutex_trylock(&m_) == 0; }

private:
    pthread_mutex_t m_;
};

// A waiter looks for a change for about a hundred microseconds before it sleeps: a folder of a
// tree of small folders is read in a few, and a sleep costs a call to sleep and one to wake.
constexpr int kSpinRounds = 4;
constexpr int kSpinsPerRound = 2000;

std::vector<WalkedFolder> ReadSubFolders(const std::string& folder) {
    std::vector<WalkedFolder> out;
    FolderSearch search;
    for (bool more = search.FirstFolder(folder, "*"); more; more = search.Next()) {
        const SearchEntry& e = search.Current();
        if (e.is_folder) out.push_back({e.name, e.is_link});
    }
    return out;
}

}  // namespace

struct FolderWalkAhead::State {
    enum Phase { Queued, Reading, Read };
    struct Entry {
        Phase phase = Queued;
        bool passedOver = false;  // dropped by the walk while a worker read it
        std::vector<WalkedFolder> subs;
    };
    SpinningMutex m;
    std::condition_variable_any work;  // a folder to read, or room to read it
    std::condition_variable_any read;  // a reading done
    std::unordered_map<std::string, Entry> entries;
    // The folders still to read; the last is the one the walk will ask for first.
    std::vector<std::string> next;
    std::size_t readAhead = 0;  // entries read and not taken
    int idle = 0;               // workers asleep, waiting for work
    int walkWaits = 0;          // the walk asleep, waiting for a reading
    bool stop = false;
    std::atomic<unsigned> version{0};  // moves at every change a waiter may wait for

    void Changed() { version.fetch_add(1, std::memory_order_release); }

    // Waits (the lock held) until `ready`: first without sleeping for a while, then asleep,
    // counted in `sleepers`, so that a wake is sent only to a waiter that sleeps.
    template <class Ready>
    void WaitFor(std::unique_lock<SpinningMutex>& lock, std::condition_variable_any& cv, int& sleepers, Ready ready) {
        for (int round = 0; round < kSpinRounds && !ready(); ++round) {
            const unsigned seen = version.load(std::memory_order_acquire);
            lock.unlock();
            for (int i = 0; i < kSpinsPerRound && version.load(std::memory_order_acquire) == seen; ++i) CpuPause();
            lock.lock();
        }
        if (ready()) return;
        ++sleepers;
        cv.wait(lock, ready);
        --sleepers;
    }

    // Queues the real sub-folders of `folder` (not yet known here), the first on top.
    void QueueBelow(const std::string& folder, const std::vector<WalkedFolder>& subs) {
        for (std::size_t i = subs.size(); i-- > 0;) {
            if (subs[i].is_link) continue;
            std::string path = FolderWalkAhead::Below(folder, subs[i].name);
            if (entries.emplace(path, Entry{}).second) next.push_back(std::move(path));
        }
    }

    // A worker reads the folder on top and queues its sub-folders in turn, so that the workers
    // keep ahead of the walk down the branch it goes into next, as far as kMostAhead readings.
    void Work() {
        std::unique_lock<SpinningMutex> lock(m);
        for (;;) {
            WaitFor(lock, work, idle, [&] { return stop || (!next.empty() && readAhead < kMostAhead); });
            if (stop) return;
            const std::string folder = std::move(next.back());
            next.pop_back();
            auto it = entries.find(folder);
            if (it == entries.end() || it->second.phase != Queued) continue;  // taken or dropped
            it->second.phase = Reading;
            lock.unlock();
            std::vector<WalkedFolder> subs = ReadSubFolders(folder);
            lock.lock();
            it = entries.find(folder);
            if (it == entries.end()) continue;
            if (it->second.passedOver) {
                entries.erase(it);
                continue;
            }
            QueueBelow(folder, subs);
            it = entries.find(folder);
            it->second.subs = std::move(subs);
            it->second.phase = Read;
            ++readAhead;
            Changed();
            // Wakes cost calls: only a walk that sleeps is woken, and another worker only when
            // there is more to read than this one takes next.
            if (walkWaits > 0) read.notify_all();
            if (idle > 0 && next.size() > 1 && readAhead < kMostAhead) work.notify_one();
        }
    }
};

FolderWalkAhead::FolderWalkAhead() : state_(std::make_shared<State>()) {
    if (!FolderPrefetchOn()) return;
    for (int i = WorkerCount(); i > 0; --i) workers_.emplace_back([s = state_] { s->Work(); });
}

FolderWalkAhead::~FolderWalkAhead() {
    {
        std::lock_guard<SpinningMutex> lock(state_->m);
        state_->stop = true;
        state_->Changed();
    }
    state_->work.notify_all();
    for (std::thread& t : workers_) t.join();
}

std::string FolderWalkAhead::Below(const std::string& folder, const std::string& name) {
    if (folder.empty()) return "/" + name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::vector<WalkedFolder> FolderWalkAhead::SubFoldersOf(const std::string& folder) {
    State& s = *state_;
    std::vector<WalkedFolder> subs;
    bool readHere = true;
    {
        std::unique_lock<SpinningMutex> lock(s.m);
        const auto it = s.entries.find(folder);
        const bool known = it != s.entries.end();
        if (known && it->second.phase != State::Queued) {
            // The entry itself, not the iterator: the workers add entries while the walk waits
            // with the lock let go, and a map that grows moves its iterators, not its elements.
            // No worker removes an entry the walk did not pass over.
            State::Entry& entry = it->second;
            s.WaitFor(lock, s.read, s.walkWaits, [&] { return entry.phase == State::Read; });
            subs = std::move(entry.subs);
            // Workers held back by the limit go on once half of it has been taken.
            if (--s.readAhead == kMostAhead / 2) {
                s.Changed();
                if (s.idle > 0) s.work.notify_all();
            }
            readHere = false;
        }
        // Taken, or not begun (then read here and now, as without a walk ahead).
        if (known) s.entries.erase(folder);
    }
    if (!readHere) return subs;
    subs = ReadSubFolders(folder);
    if (workers_.empty()) return subs;
    bool wake = false;
    {
        std::lock_guard<SpinningMutex> lock(s.m);
        s.QueueBelow(folder, subs);
        s.Changed();
        wake = s.idle > 0 && !s.next.empty();
    }
    if (wake) s.work.notify_all();
    return subs;
}

void FolderWalkAhead::PassOver(const std::string& folder) {
    State& s = *state_;
    std::lock_guard<SpinningMutex> lock(s.m);
    // The folder and whatever of its sub-tree the workers have read or queued.
    const std::string below = Below(folder, "");
    for (auto it = s.entries.begin(); it != s.entries.end();) {
        if (it->first != folder && it->first.compare(0, below.size(), below) != 0) {
            ++it;
            continue;
        }
        if (it->second.phase == State::Reading) {
            it->second.passedOver = true;
            ++it;
            continue;
        }
        if (it->second.phase == State::Read) --s.readAhead;
        it = s.entries.erase(it);
    }
    s.Changed();
    s.work.notify_all();
}

}  // namespace hostfs
