#include "platform/fs/folder_search.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <pthread.h>

#include "platform/fs/attributes.h"
#include "platform/fs/confined.h"
#include "platform/fs/cpu_pause.h"
#include "platform/fs/mask.h"

namespace hostfs {

// One entry as the worker found it; the mask is applied by the search that takes it.
struct PrefetchItem {
    enum Kind : unsigned char { Entry, Special, Broken, Failed };
    Kind kind = Entry;
    int err = 0;
    SearchEntry entry;  // the name always; the rest for an Entry
};

struct FolderPrefetch {
    std::string key;  // the folder, without a trailing '/'
    std::mutex m;
    std::condition_variable cv;
    // The entries in the batches the worker put them out in: a run reads thousands of small
    // folders, each mostly one batch, made and let go whole.
    std::vector<std::vector<PrefetchItem>> items;  // not yet taken, guarded by m
    std::size_t waiting = 0;                       // the entries in `items`
    // The search's own: the batches moved out of `items` in one go, each let go once read, and
    // where it is in them.
    std::vector<std::vector<PrefetchItem>> taken;
    std::size_t takenBatch = 0;
    std::size_t takenEntry = 0;
    bool opened = false;              // the folder was opened (dev/ino known)
    bool done = false;                // nothing more comes
    int openError = 0;                // the folder could not be opened
    int endError = 0;                 // reading the folder failed after its last item
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t changes = 0;             // ChangeCount() when the reading was asked for
    std::size_t most = 0;             // entries waiting at most before the worker waits for room
    // The real sub-folders (no links) met, once the whole folder was read without a failure.
    std::vector<std::string> subFolders;
    bool subFoldersComplete = false;
    std::atomic<bool> cancel{false};
    // A reading of a pair still to come (PrefetchFolders) does not wait for its search once it
    // holds `most` entries: it is set aside (`parked`), its folder kept open in `rest` with the
    // sub-folders met so far, and its worker goes on to the next reading; it goes on when its
    // folder is asked for again or its search takes it. So no worker ever waits for a search
    // that comes only after the one the run is waiting for.
    bool ahead = false;
    bool parked = false;
    std::unique_ptr<FolderReader> rest;

    // Stops the worker after its current entry, also one that waits for room; a reading set
    // aside closes its folder at once.
    void Cancel();
    ~FolderPrefetch();
};

namespace {

// Opens a folder to read its entries: beneath its run's root when it lies under one, so that a
// folder on the way that is, or became, a link is not read through (ELOOP or ENOTDIR).
int OpenForReading(const std::string& folder, int& error) {
    const int fd = OpenFolder(folder);
    if (fd < 0) error = errno != 0 ? errno : EIO;
    return fd;
}

}  // namespace

// A folder's entries, read from its descriptor into a buffer of the reader's own: a run reads
// thousands of small folders, and a directory stream of the C library costs a stat and two
// fcntl calls on every opening. "." and ".." come as the folder gives them.
class FolderReader {
public:
    ~FolderReader() { Close(); }
    // Takes `fd` and reads its first entries. False (the descriptor closed, `error` set) when
    // the folder cannot be read: a folder we may search but not read came as a path descriptor
    // (EACCES). A failure after that is the reading's (Next).
    bool Open(int fd, int& error) {
        Close();
        if (!buffer_) buffer_ = std::make_unique<char[]>(kSize);
        fd_ = fd;
        Fill();
        if (error_ == EBADF) {
            Close();
            error = EACCES;
            return false;
        }
        return true;
    }
    // The next entry, or nullptr at the folder's end or on a failure (then error()).
    const struct dirent64* Next() {
        for (;;) {
            if (at_ >= filled_) {
                if (ended_) return nullptr;
                Fill();
                if (at_ >= filled_) return nullptr;
            }
            const auto* e = reinterpret_cast<const struct dirent64*>(buffer_.get() + at_);
            at_ += e->d_reclen;
            if (e->d_ino != 0) return e;  // an entry removed meanwhile
        }
    }
    int fd() const { return fd_; }
    int error() const { return error_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        at_ = filled_ = 0;
        ended_ = false;
        error_ = 0;
    }

private:
    static constexpr std::size_t kSize = 32768;
    void Fill() {
        at_ = filled_ = 0;
        const ssize_t n = ::getdents64(fd_, buffer_.get(), kSize);
        if (n > 0) {
            filled_ = static_cast<std::size_t>(n);
            return;
        }
        ended_ = true;
        // A folder removed while it is read ends there, as the C library's reading has it.
        if (n < 0 && errno != ENOENT) error_ = errno;
    }
    std::unique_ptr<char[]> buffer_;
    int fd_ = -1;
    std::size_t at_ = 0, filled_ = 0;
    bool ended_ = false;
    int error_ = 0;
};

void FolderPrefetch::Cancel() {
    std::unique_ptr<FolderReader> left;
    {
        std::lock_guard<std::mutex> lock(m);
        cancel = true;
        left = std::move(rest);
        parked = false;
    }
    cv.notify_all();
}

FolderPrefetch::~FolderPrefetch() = default;

namespace {
// Opens `folder` into `reader`: false (and `error`) when it cannot be opened or read.
bool OpenReader(FolderReader& reader, const std::string& folder, int& error) {
    const int fd = OpenForReading(folder, error);
    return fd >= 0 && reader.Open(fd, error);
}
}  // namespace

FolderSearch::FolderSearch() = default;
FolderSearch::~FolderSearch() { Close(); }

void FolderSearch::Close() {
    if (reader_) reader_->Close();
    reading_ = false;
    if (pre_) pre_->Cancel();  // a search left before its end lets the worker stop
    pre_.reset();
}

bool FolderSearch::FirstFolder(const std::string& folder, const std::string& mask) { return First(folder, mask, true); }

bool FolderSearch::First(const std::string& folder, const std::string& mask) { return First(folder, mask, false); }

bool FolderSearch::First(const std::string& folder, const std::string& mask, bool foldersOnly) {
    Close();
    foldersOnly_ = foldersOnly;
    error_ = 0;
    not_a_folder_ = false;
    current_ = SearchEntry{};
    passed_over_.clear();
    mask_ = mask;
    if (folder.empty()) {
        // No folder is no folder: never the current one in its place.
        folder_.clear();
        error_ = ENOENT;
        return false;
    }
    folder_ = folder;
    if (folder_.back() != '/') folder_ += '/';
    BeforeChange("list", folder_);
    if (!foldersOnly && !read_archive_ && TakeReadAhead()) return Advance();
    if (!reader_) reader_ = std::make_unique<FolderReader>();
    if (!OpenReader(*reader_, folder_, error_)) {
        not_a_folder_ = IsNotAFolderError(error_);
        return false;
    }
    reading_ = true;
    return Advance();
}

bool FolderSearch::Next() {
    if (!reading_ && !pre_) return false;
    return Advance();
}

namespace {

// What the examination of one folder entry found.
enum class Look { Entry, Special, Broken, Gone, Failed };

// Examines the entry `n` (of directory type `t`) of the open folder `dfd` with one stat: a known
// link is stat-ed through to its target, anything else as itself; only an entry whose type the
// folder did not tell needs a second look when it is a link.
Look Examine(int dfd, const char* n, unsigned char t, struct stat& st, bool& isLink, int& err) {
    if (t == DT_FIFO || t == DT_SOCK || t == DT_CHR || t == DT_BLK) return Look::Special;
    isLink = t == DT_LNK;
    int rc = ::fstatat(dfd, n, &st, isLink ? 0 : AT_SYMLINK_NOFOLLOW);
    if (rc == 0 && !isLink && S_ISLNK(st.st_mode)) {
        isLink = true;
        rc = ::fstatat(dfd, n, &st, 0);
    }
    if (rc != 0) {
        err = errno;
        // Gone since the folder was read, or a broken (or looping) link: not an entry.
        if (isLink && (err == ENOENT || err == ELOOP || err == ENOTDIR)) return Look::Broken;
        if (err == ENOENT) return Look::Gone;
        return Look::Failed;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return Look::Special;
    return Look::Entry;
}

void FillEntry(SearchEntry& c, std::string&& name, const struct stat& st, bool isLink, bool readArchive,
               const std::string& folder) {
    c.name = std::move(name);
    c.is_folder = S_ISDIR(st.st_mode);
    c.is_link = isLink;
    c.mode = st.st_mode;
    c.size = c.is_folder ? 0 : static_cast<int64_t>(st.st_size);
    c.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    DosStamp d = DosFromNs(c.mtime_ns);
    c.dos_time = d.value;
    c.dos_range = d.range;
    c.archive_read = c.is_folder || readArchive;
    bool archive = !c.is_folder && readArchive && ArchiveBitSet(folder + c.name, st);
    c.attributes = AttributesFromStat(c.name, st, archive);
}

bool IsDotOrDotDot(const char* n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

}  // namespace

bool FolderSearch::Advance() {
    if (pre_) return AdvancePrefetched();
    FolderReader& reader = *reader_;
    const int dfd = reader.fd();
    for (;;) {
        const struct dirent64* e = reader.Next();
        if (!e) {
            if (reader.error() != 0 && error_ == 0) error_ = reader.error();
            Close();
            return false;
        }
        const char* n = e->d_name;
        if (IsDotOrDotDot(n)) continue;
        const unsigned char t = e->d_type;
        if (foldersOnly_ && (t == DT_REG || t == DT_FIFO || t == DT_SOCK || t == DT_CHR || t == DT_BLK)) continue;
        if (t == DT_WHT) continue;
        std::string name(n);
        if (!MatchesMask(name, mask_)) continue;
        if (foldersOnly_ && t == DT_DIR) {
            // The folder tells a real sub-folder (a link has its own type): a walk only wants
            // its name.
            current_ = SearchEntry{};
            current_.name = std::move(name);
            current_.is_folder = true;
            current_.mode = S_IFDIR;
            current_.attributes = kAttrDirectory;
            return true;
        }

        struct stat st {};
        bool is_link = false;
        int err = 0;
        switch (Examine(dfd, n, t, st, is_link, err)) {
            case Look::Special:
                if (!foldersOnly_) passed_over_.push_back({std::move(name), PassedOverEntry::SpecialFile});
                continue;
            case Look::Broken:
                if (!foldersOnly_) passed_over_.push_back({std::move(name), PassedOverEntry::BrokenLink});
                continue;
            case Look::Gone:
                continue;
            case Look::Failed:
                if (error_ == 0) error_ = err;
                continue;
            case Look::Entry:
                break;
        }
        FillEntry(current_, std::move(name), st, is_link, read_archive_, folder_);
        return true;
    }
}

// ------------------------------------------------------------------------ reading ahead

namespace {

std::string PrefetchKey(const std::string& folder) {
    std::string k = folder.empty() ? std::string(".") : folder;
    while (k.size() > 1 && k.back() == '/') k.pop_back();
    return k;
}

constexpr std::size_t kMostWaiting = 1024;
// A reading of a pair still to come holds fewer: a run reads several pairs ahead.
constexpr std::size_t kMostAhead = 256;
constexpr std::size_t kWhole = static_cast<std::size_t>(-1);

void ReadAhead(FolderPrefetch& p) {
    std::unique_ptr<FolderReader> dir;
    std::vector<std::string> subFolders;
    {
        std::lock_guard<std::mutex> lock(p.m);
        dir = std::move(p.rest);
        subFolders = std::move(p.subFolders);
        p.subFolders.clear();
    }
    if (!dir) {
        // A first start: the folder is opened and its identity read.
        int err = ECANCELED;
        dir = std::make_unique<FolderReader>();
        const bool opened = !p.cancel && OpenReader(*dir, p.key, err);
        struct stat ds {};
        if (!opened || ::fstat(dir->fd(), &ds) != 0) {
            if (opened) err = errno != 0 ? errno : EIO;
            dir->Close();
            std::lock_guard<std::mutex> lock(p.m);
            p.openError = err;
            p.done = true;
            p.cv.notify_all();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(p.m);
            p.dev = ds.st_dev;
            p.ino = ds.st_ino;
            p.opened = true;
        }
        p.cv.notify_all();
    }
    const int dfd = dir->fd();
    std::size_t flushAt = 16;  // the first entries go out soon, later ones in larger batches
    std::vector<PrefetchItem> batch;
    batch.reserve(flushAt);
    // With p.m held: the batch goes out whole, and the entries that follow go into a new one.
    auto putOut = [&] {
        if (batch.empty()) return;
        p.waiting += batch.size();
        p.items.push_back(std::move(batch));
        batch = std::vector<PrefetchItem>();
    };
    int endError = 0;
    // The reading keeps at most kMostWaiting entries ahead of the search that takes them (a
    // folder of 100,000 files read far ahead would hold them twice, here and in the list),
    // unless it was asked to read the whole folder meanwhile. False: set aside (see `parked`).
    auto flush = [&]() -> bool {
        {
            std::unique_lock<std::mutex> lock(p.m);
            putOut();
            p.cv.notify_all();
            if (p.ahead && !p.cancel && p.waiting >= p.most) {
                p.rest = std::move(dir);
                p.subFolders = std::move(subFolders);
                p.parked = true;
                return false;
            }
            p.cv.wait(lock, [&p] { return p.cancel || p.waiting < p.most; });
        }
        return true;
    };
    while (!p.cancel) {
        const struct dirent64* e = dir->Next();
        if (!e) {
            endError = dir->error();
            break;
        }
        const char* n = e->d_name;
        if (IsDotOrDotDot(n) || e->d_type == DT_WHT) continue;
        PrefetchItem item;
        struct stat st {};
        bool isLink = false;
        int err = 0;
        switch (Examine(dfd, n, e->d_type, st, isLink, err)) {
            case Look::Gone: continue;
            case Look::Special: item.kind = PrefetchItem::Special; item.entry.name = n; break;
            case Look::Broken: item.kind = PrefetchItem::Broken; item.entry.name = n; break;
            case Look::Failed: item.kind = PrefetchItem::Failed; item.err = err; item.entry.name = n; break;
            case Look::Entry: FillEntry(item.entry, std::string(n), st, isLink, false, p.key); break;
        }
        // By the rule of a folder tree's own reading: the entry's type where the folder tells
        // it, else what it is itself (a link is no sub-folder).
        if (e->d_type == DT_DIR || (e->d_type == DT_UNKNOWN && item.kind == PrefetchItem::Entry &&
                                    item.entry.is_folder && !item.entry.is_link))
            subFolders.emplace_back(n);
        batch.push_back(std::move(item));
        if (batch.size() >= flushAt) {
            if (!flush()) return;
            flushAt = 256;
            batch.reserve(flushAt);
        }
    }
    dir->Close();
    {
        std::lock_guard<std::mutex> lock(p.m);
        putOut();
        p.endError = endError;
        p.subFoldersComplete = !p.cancel && endError == 0;
        if (p.subFoldersComplete) p.subFolders = std::move(subFolders);
        p.done = true;
    }
    p.cv.notify_all();
}

// The workers, started on first use. A run reads the folders of several pairs ahead of the one
// it lists: on a tree of small folders the examinations of one folder are few, and the run must
// not wait for each. They wait for work for the rest of the process and are never joined, so
// that the end of the program never waits for them; a child made by fork() has no workers and
// starts its own.
class PrefetchPool {
public:
    PrefetchPool() {
        for (int i = 0; i < kReaders; ++i) std::thread([this] { Work(); }).detach();
    }
    // Queues the readings in their order (the first is begun first) and wakes as many workers
    // as there are new readings, at most, once for them all: a worker still busy, or still
    // looking for work before it sleeps, takes the next one when it is free, without being woken.
    void Submit(std::vector<std::shared_ptr<FolderPrefetch>>& batch) {
        if (batch.empty()) return;
        std::size_t wake = 0;
        bool all = false;
        {
            std::lock_guard<std::mutex> lock(m_);
            for (auto& p : batch) jobs_.push_back(std::move(p));
            queued_.store(jobs_.size(), std::memory_order_release);
            wake = std::min(batch.size(), idle_);
            all = wake > 1 && wake == idle_;
        }
        batch.clear();
        if (all)
            cv_.notify_all();
        else
            for (std::size_t i = 0; i < wake; ++i) cv_.notify_one();
    }
    // Goes on with a reading set aside, before every reading not begun: its search waits.
    void Resume(std::shared_ptr<FolderPrefetch> p) {
        {
            std::lock_guard<std::mutex> lock(m_);
            jobs_.push_front(std::move(p));
            queued_.store(jobs_.size(), std::memory_order_release);
        }
        cv_.notify_one();
    }

private:
    // Two: the run's own thread, which consumes the entries, is what limits a run through small
    // folders; more readers only wait for it (measured with 2, 4 and 8 on trees of a dozen and
    // of two files a folder).
    static constexpr int kReaders = 2;
    void Work() {
        ::pthread_setname_np(::pthread_self(), "fh-read-ahead");
        for (;;) {
            LookForWork();
            std::shared_ptr<FolderPrefetch> job;
            {
                std::unique_lock<std::mutex> lock(m_);
                ++idle_;
                cv_.wait(lock, [this] { return !jobs_.empty(); });
                --idle_;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                queued_.store(jobs_.size(), std::memory_order_release);
            }
            ReadAhead(*job);
        }
    }
    // A worker out of work looks for more for a moment before it sleeps. The run hands over the
    // readings of the next pairs every few pairs, a few hundred microseconds apart on a tree of
    // small folders; a worker asleep by then must be woken, and one woken onto the processor of
    // the run's own thread puts that thread off it (measured: a resident program's runs lost
    // about 7% so). Not on a machine of few processors, where the looking would take the run's.
    void LookForWork() const {
        static const bool worth = std::thread::hardware_concurrency() > kReaders + 1;
        if (!worth) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
        for (;;) {
            for (int i = 0; i < 256; ++i) {
                if (queued_.load(std::memory_order_acquire) > 0) return;
                CpuPause();
            }
            if (std::chrono::steady_clock::now() >= until) return;
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<FolderPrefetch>> jobs_;
    std::atomic<std::size_t> queued_{0};  // jobs_.size(), for workers looking without the lock
    std::size_t idle_ = 0;                // workers waiting for a job
};

// Kept on the heap for the life of the process: workers still reading when the program ends
// must not meet destroyed lists.
std::mutex& g_pendingMutex = *new std::mutex();
std::vector<std::shared_ptr<FolderPrefetch>>& g_pending = *new std::vector<std::shared_ptr<FolderPrefetch>>();  // started, not yet taken
std::atomic<bool> g_prefetchOn{true};
PrefetchPool* g_pool = nullptr;  // guarded by g_pendingMutex

// In a child made by fork(): the parent's pending readings have no workers here. They are
// forgotten without touching their locks (their memory is left as it is), and the child gets
// workers of its own on its first reading ahead.
void ForgetParentsReadings() {
    new (&g_pendingMutex) std::mutex();
    new (&g_pending) std::vector<std::shared_ptr<FolderPrefetch>>();
    g_pool = nullptr;
}

// With g_pendingMutex held.
PrefetchPool& PoolLocked() {
    if (!g_pool) {
        static const bool registered = ::pthread_atfork(nullptr, nullptr, ForgetParentsReadings) == 0;
        (void)registered;
        g_pool = new PrefetchPool();
    }
    return *g_pool;
}

// The reading `p` is the one of a folder the run lists now (with g_pendingMutex held): it no
// longer stands aside when it holds its most entries but waits for its search, it reads the
// whole folder when asked to, and one set aside goes on.
void Claim(const std::shared_ptr<FolderPrefetch>& p, bool whole) {
    bool resume = false;
    {
        std::lock_guard<std::mutex> lock(p->m);
        p->ahead = false;
        p->most = whole ? kWhole : std::max(p->most, kMostWaiting);
        resume = p->parked;
        p->parked = false;
    }
    p->cv.notify_all();
    if (resume) PoolLocked().Resume(p);
}

// Starts the reading of `folder` unless one still good waits already (with g_pendingMutex held);
// the new reading goes into `batch`, for the pool. `ahead`: for a pair still to come.
void PrefetchLocked(const std::string& folder, bool whole, bool ahead, uint64_t changes,
                    std::vector<std::shared_ptr<FolderPrefetch>>& batch) {
    const std::string key = PrefetchKey(folder);
    for (auto it = g_pending.begin(); it != g_pending.end(); ++it) {
        if ((*it)->key != key) continue;
        if ((*it)->changes == changes) {
            // Already being read, and still good.
            if (!ahead) Claim(*it, whole);
            return;
        }
        (*it)->Cancel();  // begun before a change: read it anew
        g_pending.erase(it);
        break;
    }
    auto p = std::make_shared<FolderPrefetch>();
    p->key = key;
    p->changes = changes;
    p->most = whole ? kWhole : ahead ? kMostAhead : kMostWaiting;
    p->ahead = ahead;
    g_pending.push_back(p);
    batch.push_back(std::move(p));
}

}  // namespace

void PrefetchFolder(const std::string& folder, bool whole) {
    if (!g_prefetchOn) return;
    std::vector<std::shared_ptr<FolderPrefetch>> batch;
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    PrefetchLocked(folder, whole, false, ChangeCount(), batch);
    PoolLocked().Submit(batch);
}

void PrefetchFolders(const std::vector<std::string>& folders) {
    if (!g_prefetchOn || folders.empty()) return;
    std::vector<std::shared_ptr<FolderPrefetch>> batch;
    const uint64_t changes = ChangeCount();
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    for (const std::string& f : folders) PrefetchLocked(f, false, true, changes, batch);
    PoolLocked().Submit(batch);
}

void DropFolderPrefetches() { KeepFolderPrefetches({}); }

namespace {
// Whether `folder` (as given to PrefetchFolder) names the reading of `key`. A run asks this of
// every reading for every folder ahead, twice a pair: the folders ahead are siblings and
// cousins, alike at their start, so their last characters are compared first.
bool NamesReading(std::string_view folder, const std::string& key) {
    if (folder.empty()) folder = ".";
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    const std::size_t n = key.size();
    if (folder.size() != n) return false;
    const std::size_t tail = std::min<std::size_t>(n, 4);
    return std::memcmp(folder.data() + n - tail, key.data() + n - tail, tail) == 0 &&
           std::memcmp(folder.data(), key.data(), n - tail) == 0;
}
}  // namespace

void KeepFolderPrefetches(const std::vector<std::string>& folders) {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    std::erase_if(g_pending, [&](const std::shared_ptr<FolderPrefetch>& p) {
        for (const std::string& f : folders)
            if (NamesReading(f, p->key)) return false;
        p->Cancel();
        return true;
    });
}

bool FolderPrefetchOn() { return g_prefetchOn.load(); }

void SetFolderPrefetch(bool on) {
    g_prefetchOn = on;
    if (!on) DropFolderPrefetches();
}

namespace {

// The reading of `folder` that waits to be taken (null when none; there is one at most).
std::shared_ptr<FolderPrefetch> PendingReading(const std::string& folder) {
    const std::string key = PrefetchKey(folder);
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    for (const auto& p : g_pending)
        if (p->key == key) return p;
    return nullptr;
}

// Whether `p` read the folder (dev, ino).
bool IsReadingOf(const FolderPrefetch& p, unsigned long long dev, unsigned long long ino) {
    return static_cast<unsigned long long>(p.dev) == dev && static_cast<unsigned long long>(p.ino) == ino;
}

}  // namespace

bool FolderPrefetchPending(const std::string& folder) { return PendingReading(folder) != nullptr; }

void WaitForFolderPrefetches() {
    std::vector<std::shared_ptr<FolderPrefetch>> pending;
    {
        std::lock_guard<std::mutex> lock(g_pendingMutex);
            pending = g_pending;
    }
    for (auto& p : pending) {
        std::unique_lock<std::mutex> lock(p->m);
        p->cv.wait(lock, [&] { return p->done || p->cancel || p->waiting >= p->most; });
    }
}

namespace {

// The path still names the folder that `p` read, reached as a search of it now would reach it
// (beneath its run's root).
// It is opened now, whatever was looked at before: the reading may be older than any look. What
// it finds is kept for the pair's other looks (confined.h).
bool StillTheFolderRead(const std::string& folder, const FolderPrefetch& p) {
    FolderLook look;
    return LookAtFolder(folder, look, true) && look.id.dev == p.dev && look.id.ino == p.ino;
}

}  // namespace

namespace {

// The sub-folders of the finished reading of `folder` that waits to be taken (null when none).
std::shared_ptr<FolderPrefetch> FinishedReadingOf(const std::string& folder, std::vector<std::string>& names) {
    const std::shared_ptr<FolderPrefetch> p = PendingReading(folder);
    if (!p || p->changes != ChangeCount()) return nullptr;
    // A reading under way is waited for, unless it has stopped to wait for its search.
    std::unique_lock<std::mutex> lock(p->m);
    if (!p->opened && !p->done) return nullptr;  // not begun: no worker is free for it
    p->cv.wait(lock, [&] { return p->done || p->cancel || p->waiting >= p->most; });
    if (!p->done || !p->opened || !p->subFoldersComplete) return nullptr;
    names = p->subFolders;
    return p;
}

}  // namespace

bool ReadAheadSubFolders(const std::string& folder, std::vector<std::string>& names) {
    const std::shared_ptr<FolderPrefetch> p = FinishedReadingOf(folder, names);
    if (p && StillTheFolderRead(p->key, *p)) return true;
    names.clear();
    return false;
}

bool ReadAheadSubFoldersOf(const std::string& folder, unsigned long long dev, unsigned long long ino,
                           std::vector<std::string>& names) {
    const std::shared_ptr<FolderPrefetch> p = FinishedReadingOf(folder, names);
    if (p && IsReadingOf(*p, dev, ino)) return true;
    names.clear();
    return false;
}

bool FolderReadableAs(const std::string& folder, unsigned long long dev, unsigned long long ino) {
    if (const std::shared_ptr<FolderPrefetch> p = PendingReading(folder)) {
        std::lock_guard<std::mutex> lock(p->m);
        if (p->opened && IsReadingOf(*p, dev, ino)) return true;
    }
    const int fd = OpenFolder(folder);
    if (fd < 0) return false;
    struct stat st {};
    const bool readable = (::fcntl(fd, F_GETFL) & O_PATH) == 0 && ::fstat(fd, &st) == 0 &&
                          static_cast<unsigned long long>(st.st_dev) == dev &&
                          static_cast<unsigned long long>(st.st_ino) == ino;
    ::close(fd);
    return readable;
}

namespace {

// The reading of `key` that waits to be taken, taken: it no longer waits, and (when still good)
// it reads on for its search.
std::shared_ptr<FolderPrefetch> TakePrefetch(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    for (auto it = g_pending.begin(); it != g_pending.end(); ++it) {
        if ((*it)->key != key) continue;
        std::shared_ptr<FolderPrefetch> p = std::move(*it);
        g_pending.erase(it);
        if (p->changes == ChangeCount()) Claim(p, false);
        return p;
    }
    return nullptr;
}

}  // namespace

bool FolderSearch::TakeReadAhead() {
    std::shared_ptr<FolderPrefetch> p = TakePrefetch(PrefetchKey(folder_));
    if (!p) return false;
    {
        std::unique_lock<std::mutex> lock(p->m);
        p->cv.wait(lock, [&] { return p->opened || p->done; });
        if (!p->opened) return false;  // not opened ahead: read afresh (the failure is seen there)
    }
    // Something was changed since the reading began: what it read may be out of date.
    if (p->changes != ChangeCount()) {
        p->Cancel();
        return false;
    }
    if (!StillTheFolderRead(folder_, *p)) {
        p->Cancel();
        return false;
    }
    pre_ = std::move(p);
    return true;
}

bool FolderSearch::AdvancePrefetched() {
    FolderPrefetch& p = *pre_;
    for (;;) {
        if (p.takenBatch == p.taken.size()) {
            // Whatever the worker has put out so far is taken at once: one lock for all its
            // batches, not one per entry.
            p.taken.clear();
            p.takenBatch = 0;
            p.takenEntry = 0;
            std::unique_lock<std::mutex> lock(p.m);
            p.cv.wait(lock, [&] { return !p.items.empty() || p.done; });
            if (p.items.empty()) {
                if (p.endError != 0 && error_ == 0) error_ = p.endError;
                lock.unlock();
                Close();
                return false;
            }
            p.taken.swap(p.items);
            p.waiting = 0;
            lock.unlock();
            p.cv.notify_all();  // room for the worker again
        }
        std::vector<PrefetchItem>& batch = p.taken[p.takenBatch];
        if (p.takenEntry == batch.size()) {
            std::vector<PrefetchItem>().swap(batch);  // read: its memory goes now
            ++p.takenBatch;
            p.takenEntry = 0;
            continue;
        }
        PrefetchItem& it = batch[p.takenEntry++];
        // A whole folder held ahead gives its memory back as its entries go into the list,
        // which takes about as much again.
        if (p.most == kWhole && ++trimCount_ % 8192 == 0) ::malloc_trim(0);
        if (!MatchesMask(it.entry.name, mask_)) continue;
        switch (it.kind) {
            case PrefetchItem::Special:
                passed_over_.push_back({std::move(it.entry.name), PassedOverEntry::SpecialFile});
                continue;
            case PrefetchItem::Broken:
                passed_over_.push_back({std::move(it.entry.name), PassedOverEntry::BrokenLink});
                continue;
            case PrefetchItem::Failed:
                if (error_ == 0) error_ = it.err;
                continue;
            case PrefetchItem::Entry:
                break;
        }
        current_ = std::move(it.entry);
        return true;
    }
}

}  // namespace hostfs
