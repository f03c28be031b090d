#include "platform/fs/folder_walk.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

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
    std::mutex m;
    std::condition_variable work;  // a folder to read, or room to read it
    std::condition_variable read;  // a reading done
    std::unordered_map<std::string, Entry> entries;
    // The folders still to read; the last is the one the walk will ask for first.
    std::vector<std::string> next;
    std::size_t readAhead = 0;  // entries read and not taken
    bool stop = false;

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
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            work.wait(lock, [&] { return stop || (!next.empty() && readAhead < kMostAhead); });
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
            read.notify_all();
            if (!next.empty()) work.notify_one();
        }
    }
};

FolderWalkAhead::FolderWalkAhead() : state_(std::make_shared<State>()) {
    if (!FolderPrefetchOn()) return;
    for (int i = WorkerCount(); i > 0; --i) workers_.emplace_back([s = state_] { s->Work(); });
}

FolderWalkAhead::~FolderWalkAhead() {
    {
        std::lock_guard<std::mutex> lock(state_->m);
        state_->stop = true;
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
        std::unique_lock<std::mutex> lock(s.m);
        auto it = s.entries.find(folder);
        if (it != s.entries.end() && it->second.phase != State::Queued) {
            s.read.wait(lock, [&] { return it->second.phase == State::Read; });
            subs = std::move(it->second.subs);
            --s.readAhead;
            readHere = false;
        }
        // Not begun: read here and now, as without a walk ahead.
        if (it != s.entries.end()) s.entries.erase(it);
    }
    if (!readHere) return subs;
    subs = ReadSubFolders(folder);
    if (workers_.empty()) return subs;
    {
        std::lock_guard<std::mutex> lock(s.m);
        s.QueueBelow(folder, subs);
    }
    s.work.notify_all();
    return subs;
}

void FolderWalkAhead::PassOver(const std::string& folder) {
    State& s = *state_;
    std::lock_guard<std::mutex> lock(s.m);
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
    s.work.notify_all();
}

}  // namespace hostfs
