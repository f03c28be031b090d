#include "engine/replace_ahead.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/folder_queue.h"
#include "platform/fs/fs.h"
#include "ui/app.h"

namespace {

// How far the scout looks ahead, and how much its prepared copies may hold at once.
constexpr int kPairsAhead = 8;
constexpr int kMostHeld = 64;
constexpr std::int64_t kMostHeldBytes = 32 << 20;
constexpr std::size_t kMostPerPair = 64;
// As for the copies made ahead within a pass: only while the target keeps this much to spare
// beyond what they hold, so that no reading of the free space near a full disk counts them.
constexpr std::int64_t kSpareSpace = 64 << 20;
constexpr std::int64_t kSpacePerFile = 4096;

ReplaceAhead* g_current = nullptr;
std::atomic<long long> g_pairsAsked{0};

bool Newer(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

// A look at one pair: the files of its source that look like replacements of its target.
struct Look {
    int seq = 0;
    std::string source, target;
    int target_fd = -1;  // open once looked at (owned until handed to a Pair)
    std::vector<std::pair<std::string, std::int64_t>> files;  // name, size
};

struct ReplaceAhead::State {
    // Shared with the scout thread.
    std::mutex m;
    std::condition_variable cv;
    std::deque<Look> asked;
    std::vector<Look> looked;
    bool quit = false;
    std::thread scout;

    // The run's thread only.
    struct Pair {
        int seq;
        int target_fd;
        std::unique_ptr<hostfs::CopyAhead> ahead;
    };
    struct Prepared {
        int seq;
        std::int64_t size;
        std::shared_ptr<hostfs::AheadJob> job;
    };
    int seq = 0;        // the queue entry taken last (markers count)
    int asked_up_to = 0;  // the last entry asked for
    std::deque<Pair> pairs;
    std::unordered_map<std::string, Prepared> prepared;  // by target path
    std::int64_t held_bytes = 0;

    ~State() {
        {
            std::lock_guard<std::mutex> lock(m);
            quit = true;
        }
        cv.notify_all();
        if (scout.joinable()) scout.join();
        for (auto& l : looked)
            if (l.target_fd >= 0) ::close(l.target_fd);
        DropPairsBefore(1 << 30);
    }

    void Run() {
        ::pthread_setname_np(::pthread_self(), "fh-scout");
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            cv.wait(lock, [this] { return quit || !asked.empty(); });
            if (quit) return;
            Look l = std::move(asked.front());
            asked.pop_front();
            lock.unlock();
            LookAt(l);
            lock.lock();
            looked.push_back(std::move(l));
        }
    }

    // Source files of at most the size a copy made ahead takes, without holes, whose target
    // is a regular file with an older modification time.
    static void LookAt(Look& l) {
        const int sfd = hostfs::OpenFolder(l.source);
        if (sfd < 0) return;
        const int tfd = hostfs::OpenFolder(l.target);
        const int rfd = tfd >= 0 ? ::dup(sfd) : -1;
        DIR* d = rfd >= 0 ? ::fdopendir(rfd) : nullptr;
        if (!d) {
            if (rfd >= 0) ::close(rfd);
            if (tfd >= 0) ::close(tfd);
            ::close(sfd);
            return;
        }
        try {
            while (dirent* e = ::readdir(d)) {
                if (e->d_name[0] == '.' || e->d_type == DT_DIR) continue;
                struct stat ss {}, ts {};
                if (::fstatat(sfd, e->d_name, &ss, 0) != 0 || !S_ISREG(ss.st_mode)) continue;
                if (ss.st_size > hostfs::kMaxPreparedSize ||
                    static_cast<std::int64_t>(ss.st_blocks) * 512 < static_cast<std::int64_t>(ss.st_size))
                    continue;
                if (::fstatat(tfd, e->d_name, &ts, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(ts.st_mode)) continue;
                if (!Newer(ss.st_mtim, ts.st_mtim)) continue;
                l.files.emplace_back(e->d_name, static_cast<std::int64_t>(ss.st_size));
                if (l.files.size() >= kMostPerPair) break;
            }
        } catch (...) {
            l.files.clear();
        }
        ::closedir(d);
        ::close(sfd);
        if (l.files.empty()) {
            ::close(tfd);
            return;
        }
        l.target_fd = tfd;
    }

    void DropPairsBefore(int first) {
        for (auto it = prepared.begin(); it != prepared.end();) {
            if (it->second.seq < first) {
                held_bytes -= it->second.size + kSpacePerFile;
                it = prepared.erase(it);
            } else {
                ++it;
            }
        }
        while (!pairs.empty() && pairs.front().seq < first) {
            pairs.front().ahead->Finish();
            ::close(pairs.front().target_fd);
            pairs.pop_front();
        }
    }
};

ReplaceAhead::ReplaceAhead() : s_(std::make_unique<State>()) {
    if (!g_current) g_current = this;
}

ReplaceAhead::~ReplaceAhead() {
    if (g_current == this) g_current = nullptr;
}

ReplaceAhead* ReplaceAhead::Current() { return g_current; }

long long ReplaceAhead::PairsAskedInAll() { return g_pairsAsked.load(); }

void ReplaceAhead::ItemEnded() {
    ++s_->seq;
    wanted_ = false;
    metSincePair_ = false;
    passesWithout_ = 0;
    {
        std::lock_guard<std::mutex> lock(s_->m);
        s_->asked.clear();
    }
    s_->asked_up_to = s_->seq;
    Harvest();  // what was looked at already is closed unused
    s_->DropPairsBefore(s_->seq + 1);
}

void ReplaceAhead::PairTaken() {
    State& s = *s_;
    ++s.seq;
    s.DropPairsBefore(s.seq);
    passesWithout_ = metSincePair_ ? 0 : passesWithout_ + 1;
    metSincePair_ = false;
    if (passesWithout_ >= kPairsAhead) wanted_ = false;
    Harvest();
    if (!wanted_) return;
    const vcl::TStringList& sources = MainSyncForm->SourceDirList.Items;
    const vcl::TStringList& targets = MainSyncForm->TargetDirList.Items;
    if (s.asked_up_to < s.seq) s.asked_up_to = s.seq;
    std::vector<Look> ask;
    // The entry at index k of the queue is the one taken (seq + 1 + k)-th.
    for (int k = s.asked_up_to - s.seq; k < kPairsAhead && k < sources.Count() && k < targets.Count(); ++k) {
        if (sources[k] == kQueueMarker) break;
        Look l;
        l.seq = s.seq + 1 + k;
        l.source = sources[k];
        l.target = targets[k];
        ask.push_back(std::move(l));
        s.asked_up_to = s.seq + 1 + k;
    }
    if (ask.empty()) return;
    try {
        std::lock_guard<std::mutex> lock(s.m);
        g_pairsAsked += static_cast<long long>(ask.size());
        for (auto& l : ask) s.asked.push_back(std::move(l));
        if (!s.scout.joinable()) s.scout = std::thread([&s] { s.Run(); });
    } catch (...) {
        wanted_ = false;  // no thread: every replacement is copied in its turn
        return;
    }
    s.cv.notify_one();
}

void ReplaceAhead::Harvest() {
    State& s = *s_;
    std::vector<Look> looked;
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (s.looked.empty()) return;
        looked.swap(s.looked);
    }
    const TMainSyncForm* f = MainSyncForm;
    const std::int64_t freeSpace = TheApp->TargetFreeSpace;
    const bool anySpace = f->IgnoreTargetSpace.Checked() || freeSpace == -1;
    for (auto& l : looked) {
        if (l.target_fd < 0) continue;
        if (l.seq < s.seq || !wanted_) {
            ::close(l.target_fd);
            continue;
        }
        State::Pair pair{l.seq, l.target_fd, std::make_unique<hostfs::CopyAhead>()};
        for (auto& [name, size] : l.files) {
            if (static_cast<int>(s.prepared.size()) >= kMostHeld || s.held_bytes + size > kMostHeldBytes) break;
            if (!anySpace && freeSpace - s.held_bytes - size - kSpacePerFile < kSpareSpace) break;
            auto job = pair.ahead->Submit(hostfs::JoinPath(l.source, name), l.target_fd, true);
            if (!job) break;
            s.prepared[hostfs::JoinPath(l.target, name)] = {l.seq, size, std::move(job)};
            s.held_bytes += size + kSpacePerFile;
        }
        pair.ahead->Go();
        s.pairs.push_back(std::move(pair));
    }
}

std::shared_ptr<hostfs::AheadJob> ReplaceAhead::Take(const std::string& target_path) {
    State& s = *s_;
    if (s.prepared.empty()) return nullptr;
    auto it = s.prepared.find(target_path);
    if (it == s.prepared.end() || it->second.seq != s.seq) return nullptr;
    std::shared_ptr<hostfs::AheadJob> job = std::move(it->second.job);
    s.held_bytes -= it->second.size + kSpacePerFile;
    s.prepared.erase(it);
    return job;
}

bool ReplaceAhead::Has(const std::string& target_path) const {
    if (s_->prepared.empty()) return false;
    auto it = s_->prepared.find(target_path);
    return it != s_->prepared.end() && it->second.seq == s_->seq;
}
