#include "platform/fs/confined.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace hostfs {

namespace testhooks {
BeforeChangeHook BeforeChange = nullptr;
bool ForceWalk = false;
}  // namespace testhooks

namespace {
std::atomic<uint64_t> g_changes{0};
}  // namespace

void NoteChange() { g_changes.fetch_add(1); }
uint64_t ChangeCount() { return g_changes.load(); }

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A folder we may not read can still be changed through a path descriptor.
constexpr int kPathFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// What a folder is opened for: to be read (or changed), or only to tell which folder it is. A
// path descriptor is enough for the second, and its open and close cost less: no file is made
// ready for reading, and a watched folder's watches are not asked about either.
enum class OpenFor { Reading, Identity };

// Opens a folder for reading, `open` given the flags, or as a path only where we may not read
// it or where only its identity is wanted; `pathOnly` (when given) tells which.
template <typename Open>
int OpenForReadingOrAsPath(Open open, bool* pathOnly, OpenFor purpose = OpenFor::Reading) {
    if (purpose == OpenFor::Identity) {
        if (pathOnly) *pathOnly = true;
        return open(kPathFlags);
    }
    int fd = open(kFolderFlags);
    const bool asPath = fd < 0 && errno == EACCES;
    if (asPath) fd = open(kPathFlags);
    if (pathOnly) *pathOnly = asPath;
    return fd;
}

struct Holder {
    explicit Holder(int f) : fd(f) {}
    ~Holder() {
        if (fd >= 0) ::close(fd);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    int fd;
};

struct Root {
    std::string path;  // normalized
    std::shared_ptr<Holder> fd;
    FolderIdentity id;  // of the folder held
};

// The held roots by path. Every open below a root looks its root up, on the run's thread and on
// the readers at once, while the roots change only when a pair or an item starts: readers share
// the lock, and a lookup asks for the path's leading parts, not for every root held (a run holds
// the folders of every pair it has begun).
struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
std::shared_mutex g_mutex;
std::unordered_map<std::string, Root, PathHash, std::equal_to<>> g_roots;
std::atomic<unsigned> g_generation{1};
std::atomic<bool> g_noOpenat2{false};

// The folders resolved last on this thread: two, since a copy asks for its source's folder and
// its target's folder in turn.
struct CacheSlot {
    unsigned generation = 0;
    std::string folder;
    std::shared_ptr<Holder> fd;
    bool confined = false;
};
struct Cache {
    CacheSlot slot[2];
    int next = 0;  // the slot the next new folder takes
};
thread_local Cache t_cache;

// Doubled separators collapsed, the trailing one dropped ("/" stays).
// Whether Normalize would give the path back as it is.
bool IsNormal(const std::string& path) {
    return path.find("//") == std::string::npos && (path.size() <= 1 || path.back() != '/');
}

std::string Normalize(const std::string& path) {
    // Most paths have nothing to drop (a copy asks once per file): one look, one copy.
    if (IsNormal(path)) return path;
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Calls `f(root, rel)` for each held root that holds `path` (normalized), longest first, with
// the rest of the path below it, until `f` returns true; the roots stay as they are meanwhile.
template <class F>
void EachRootHolding(const std::string& path, F&& f) {
    if (path.empty() || path[0] != '/') return;  // roots are absolute
    std::shared_lock<std::shared_mutex> lock(g_mutex);
    if (g_roots.empty()) return;
    // The path itself, then each folder above it, up to "/".
    size_t len = path.size();
    for (;;) {
        auto it = g_roots.find(std::string_view(path.data(), len));
        if (it != g_roots.end()) {
            const std::string rel = len == path.size() ? std::string() : path.substr(len == 1 ? 1 : len + 1);
            if (f(it->second, rel)) return;
        }
        if (len == 1) return;
        const size_t slash = path.rfind('/', len - 1);
        len = slash == 0 || slash == std::string::npos ? 1 : slash;
    }
}

bool Removed(const Root& r) {
    struct stat st {};
    return ::fstat(r.fd->fd, &st) == 0 && st.st_nlink == 0;
}

// The root a path under held roots is reached through: the longest that holds it. A root whose
// folder was removed meanwhile (the run removes target folders it made that stayed empty) gives
// way to a held root that holds its path, beneath which its new folder is made and reached;
// with none, it stays in the way: nothing under its path is reached by the path (a link put in
// its place leads nowhere). HoldRoot lets it go for the new folder. The roots on the way are
// looked at (one fstat each) until one that was not removed is met.
bool FindRoot(const std::string& path, Root& found, std::string& rel) {
    bool any = false;
    EachRootHolding(path, [&](const Root& r, const std::string& below) {
        if (!any) {
            found = r;
            rel = below;
            any = true;
        }
        if (Removed(r)) return false;
        found = r;
        rel = below;
        return true;
    });
    return any;
}

// The longest held root that holds `path`, with no look at whether it was removed.
bool LongestRoot(const std::string& path, Root& found, std::string& rel) {
    bool any = false;
    EachRootHolding(path, [&](const Root& r, const std::string& below) {
        found = r;
        rel = below;
        any = true;
        return true;
    });
    return any;
}

// Opens `path` (normalized) beneath the root that holds it, as FindRoot chooses it, without
// looking at every root on the way on every open: a removed folder holds nothing, so a folder
// found beneath a root proves that root still there. Only when the open fails as it does
// beneath a removed root (ENOENT), or the path is the root itself, is the root looked at; then
// the choice is FindRoot's. False when no root holds the path.
int OpenBeneath(int base, const std::string& rel, bool* pathOnly, OpenFor purpose = OpenFor::Reading);

bool OpenBeneathRoots(const std::string& path, int& fd, bool* pathOnly = nullptr, OpenFor purpose = OpenFor::Reading) {
    Root r;
    std::string rel;
    if (!LongestRoot(path, r, rel)) return false;
    fd = OpenBeneath(r.fd->fd, rel, pathOnly, purpose);
    if (fd >= 0 && !rel.empty()) return true;
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return true;
        ::close(fd);
    } else if (errno != ENOENT) {
        return true;
    }
    Root chosen;
    std::string chosenRel;
    // The roots may have been let go since the look above (the run ended while a reader opened
    // its folder): then no root holds the path any longer, as for any path outside a run.
    if (!FindRoot(path, chosen, chosenRel)) return false;
    if (fd < 0 && chosen.fd == r.fd) {
        errno = ENOENT;  // the root is there: the folder is not
        return true;
    }
    fd = OpenBeneath(chosen.fd->fd, chosenRel, pathOnly, purpose);
    return true;
}

// `pathOnly`: set when the folder could only be opened as a path (we may not read it).
int Walk(int base, const std::string& rel, bool* pathOnly, OpenFor purpose) {
    if (pathOnly) *pathOnly = purpose == OpenFor::Identity;
    int fd = ::openat(base, ".", purpose == OpenFor::Identity ? kPathFlags : kFolderFlags);
    if (fd < 0 && purpose == OpenFor::Reading) {
        fd = ::openat(base, ".", kPathFlags);
        if (pathOnly) *pathOnly = true;
    }
    if (fd < 0) return -1;
    size_t at = 0;
    while (at <= rel.size()) {
        size_t end = rel.find('/', at);
        if (end == std::string::npos) end = rel.size();
        const std::string part = rel.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            ::close(fd);
            errno = EXDEV;
            return -1;
        }
        const int next =
            OpenForReadingOrAsPath([&](int flags) { return ::openat(fd, part.c_str(), flags | O_NOFOLLOW); }, pathOnly,
                                   purpose);
        const int err = errno;
        ::close(fd);
        if (next < 0) {
            errno = err;
            return -1;
        }
        fd = next;
    }
    return fd;
}

int Openat2(int base, const std::string& rel, int flags) {
    struct open_how how {};
    how.flags = static_cast<unsigned long long>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 8; ++attempt) {
        long fd = ::syscall(SYS_openat2, base, rel.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno != EAGAIN && errno != EINTR) return -1;  // EAGAIN: a rename raced; try again
    }
    return -1;
}

int OpenFolderAs(const std::string& path, bool* pathOnly = nullptr, OpenFor purpose = OpenFor::Reading) {
    return OpenForReadingOrAsPath([&](int flags) { return ::open(path.c_str(), flags); }, pathOnly, purpose);
}

FolderIdentity IdentityOfStat(const struct stat& st) {
    FolderIdentity id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.known = true;
    return id;
}

// A root's own folder, its last part not followed. A path descriptor opened on a link with
// O_NOFOLLOW is the link itself: the fstat tells.
int OpenRootFolder(const std::string& path, FolderIdentity& id) {
    const int fd = OpenForReadingOrAsPath([&](int flags) { return ::open(path.c_str(), flags | O_NOFOLLOW); }, nullptr);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = ENOTDIR;
        return -1;
    }
    id = IdentityOfStat(st);
    return fd;
}

int OpenBeneath(int base, const std::string& rel, bool* pathOnly, OpenFor purpose) {
    const std::string r = rel.empty() ? std::string(".") : rel;
    if (!testhooks::ForceWalk && !g_noOpenat2.load()) {
        const int fd = OpenForReadingOrAsPath([&](int flags) { return Openat2(base, r, flags); }, pathOnly, purpose);
        if (fd >= 0) return fd;
        if (errno != ENOSYS) return -1;
        g_noOpenat2 = true;
    }
    return Walk(base, rel, pathOnly, purpose);
}

}  // namespace

int OpenFolderBeneath(int base, const std::string& rel) { return OpenBeneath(base, rel, nullptr); }

FolderIdentity IdentityOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::lstat(Normalize(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return IdentityOfStat(st);
}

RootHold HoldRoot(const std::string& root, const FolderIdentity& expected) {
    const std::string p = Normalize(root);
    if (p.empty() || p[0] != '/') {
        // A relative root would depend on the current folder.
        errno = ENOENT;
        return RootHold::Failed;
    }
    BeforeChange("hold", p);
    {
        std::lock_guard<std::shared_mutex> lock(g_mutex);
        auto it = g_roots.find(p);
        if (it != g_roots.end() && Removed(it->second)) {
            // Removed meanwhile (the run removes the target folders it made and stayed
            // empty): the folder under this path now is checked and held anew.
            g_roots.erase(it);
            ++g_generation;
            it = g_roots.end();
        }
        if (it != g_roots.end()) {
            struct stat now {};
            if (::lstat(p.c_str(), &now) != 0) return RootHold::Failed;
            if (S_ISLNK(now.st_mode) || !S_ISDIR(now.st_mode)) return RootHold::NotAFolder;
            if (!(IdentityOfStat(now) == it->second.id)) return RootHold::Changed;
            return RootHold::Held;
        }
    }
    FolderIdentity id;
    int fd = -1;
    Root outer;
    std::string rel;
    if (FindRoot(p, outer, rel)) {
        // Beneath a root already held (the sub-folder a run makes in its target): reached
        // through that root, no link followed on the way.
        fd = OpenFolderBeneath(outer.fd->fd, rel);
        struct stat st {};
        if (fd >= 0) {
            if (::fstat(fd, &st) != 0) {
                ::close(fd);
                return RootHold::Failed;
            }
            id = IdentityOfStat(st);
        }
    } else {
        fd = OpenRootFolder(p, id);
    }
    if (fd < 0) {
        const int err = errno;
        errno = err;
        return IsNotAFolderError(err) ? RootHold::NotAFolder : RootHold::Failed;
    }
    if (expected.known && !(expected == id)) {
        ::close(fd);
        return RootHold::Changed;
    }
    std::lock_guard<std::shared_mutex> lock(g_mutex);
    // Held by another call meanwhile: that one stays, this descriptor goes.
    if (!g_roots.emplace(p, Root{p, std::make_shared<Holder>(fd), id}).second) return RootHold::Held;
    ++g_generation;
    return RootHold::Held;
}

bool ConfineTo(const std::string& root) { return HoldRoot(root) == RootHold::Held; }

int HeldRootFolder(const std::string& path) {
    const std::string p = Normalize(path);
    std::shared_lock<std::shared_mutex> lock(g_mutex);
    auto it = g_roots.find(p);
    return it == g_roots.end() ? -1 : it->second.fd->fd;
}

int HeldRootOf(const std::string& path, std::string& rel) {
    Root r;
    if (!FindRoot(Normalize(path), r, rel)) return -1;
    return r.fd->fd;
}

void EndConfinement() {
    std::lock_guard<std::shared_mutex> lock(g_mutex);
    g_roots.clear();
    ++g_generation;
}

bool IsConfined(const std::string& path) {
    // A removed root still holds its path (nothing under it is reached by the path).
    Root r;
    std::string rel;
    return LongestRoot(Normalize(path), r, rel);
}

int OpenFolder(const std::string& path) {
    const std::string p = Normalize(path);
    if (p.empty()) {
        errno = ENOENT;
        return -1;
    }
    int fd = -1;
    if (OpenBeneathRoots(p, fd)) return fd;
    return OpenFolderAs(p);
}

namespace {

// The looks of this thread's scope: a pair's two folders, and a few more it looks at on the way.
struct KeptFolderLook {
    std::string path;  // normalized
    FolderLook look;
    uint64_t changes = 0;
    unsigned generation = 0;
};
struct FolderLooks {
    int scopes = 0;
    KeptFolderLook kept[4];
    int next = 0;
};
thread_local FolderLooks t_looks;

void ForgetLooks(FolderLooks& l) {
    for (KeptFolderLook& k : l.kept) k.path.clear();
    l.next = 0;
}

}  // namespace

FolderLookScope::FolderLookScope() {
    if (t_looks.scopes++ == 0) ForgetLooks(t_looks);
}

FolderLookScope::~FolderLookScope() {
    if (--t_looks.scopes == 0) ForgetLooks(t_looks);
}

bool FolderLooksKept() { return t_looks.scopes > 0; }

bool KeptLook(const std::string& path, FolderLook& look) {
    FolderLooks& l = t_looks;
    if (l.scopes == 0 || path.empty()) return false;
    const std::string p = Normalize(path);
    const uint64_t changes = ChangeCount();
    const unsigned gen = g_generation.load();
    for (const KeptFolderLook& k : l.kept) {
        if (k.path.empty() || k.path != p) continue;
        if (k.changes != changes || k.generation != gen) return false;
        look = k.look;
        return true;
    }
    return false;
}

bool LookAtFolder(const std::string& path, FolderLook& look, bool fresh) {
    if (!fresh && KeptLook(path, look)) return true;
    const std::string p = Normalize(path);
    if (p.empty()) {
        errno = ENOENT;
        return false;
    }
    // Counted before the open: a change made meanwhile leaves the look unused.
    const uint64_t changes = ChangeCount();
    const unsigned gen = g_generation.load();
    // A pair's looks and a fresh check ask which folder stands there: a path descriptor tells.
    // Only a look outside a pair's scope (a tree the user points, say) also tells whether the
    // folder may be read.
    FolderLooks& l = t_looks;
    const OpenFor purpose = fresh || l.scopes > 0 ? OpenFor::Identity : OpenFor::Reading;
    bool pathOnly = false;
    int fd = -1;
    if (!OpenBeneathRoots(p, fd, &pathOnly, purpose)) fd = OpenFolderAs(p, &pathOnly, purpose);
    if (fd < 0) return false;
    struct statx sx {};
    const int got = ::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_MNT_ID, &sx);
    const int err = errno;
    ::close(fd);
    if (got != 0) {
        errno = err;
        return false;
    }
    look = FolderLook{};
    look.id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    look.id.ino = static_cast<ino_t>(sx.stx_ino);
    look.id.known = true;
    look.mount_id = (sx.stx_mask & STATX_MNT_ID) ? static_cast<uint64_t>(sx.stx_mnt_id) : 0;
    look.readableKnown = purpose == OpenFor::Reading;
    look.readable = look.readableKnown && !pathOnly;
    if (l.scopes > 0) {
        KeptFolderLook* slot = nullptr;
        for (KeptFolderLook& k : l.kept)
            if (k.path == p) slot = &k;
        if (!slot) {
            slot = &l.kept[l.next];
            l.next = (l.next + 1) % 4;
        }
        slot->path = p;
        slot->look = look;
        slot->changes = changes;
        slot->generation = gen;
    }
    return true;
}

EntryFolder::EntryFolder(const std::string& path) {
    NoteChange();  // resolved to change an entry, or to read a copy's source
    // A copy looks here once per file: a clean path is read where it stands.
    std::string normalized;
    if (!IsNormal(path)) normalized = Normalize(path);
    const std::string_view p = normalized.empty() ? std::string_view(path) : std::string_view(normalized);
    const size_t slash = p.rfind('/');
    std::string_view folder;
    if (slash == std::string::npos) {
        folder = ".";
        name_ = p;
    } else {
        folder = slash == 0 ? std::string_view("/") : p.substr(0, slash);
        name_ = p.substr(slash + 1);
    }
    if (name_.empty() || name_ == "." || name_ == "..") {
        error_ = name_.empty() ? ENOENT : EINVAL;
        return;
    }

    Cache& cache = t_cache;
    const unsigned gen = g_generation.load();
    // A relative folder depends on the current folder, which may change: never kept.
    const bool keep = !folder.empty() && folder[0] == '/';
    if (keep) {
        for (int i = 0; i < 2; ++i) {
            CacheSlot& c = cache.slot[i];
            if (!c.fd || c.generation != gen || c.folder != folder) continue;
            // Still the folder we opened, unless it was removed meanwhile.
            struct stat st {};
            if (::fstat(c.fd->fd, &st) == 0 && st.st_nlink > 0) {
                fd_ = c.fd->fd;
                confined_ = c.confined;
                held_ = c.fd;
                cache.next = 1 - i;  // the other one goes first
                return;
            }
        }
    }
    const std::string folderText(folder);
    int fd = -1;
    if (OpenBeneathRoots(folderText, fd)) {
        confined_ = true;
    } else {
        fd = OpenFolderAs(folderText);
    }
    if (fd < 0) {
        error_ = errno;
        return;
    }
    auto holder = std::make_shared<Holder>(fd);
    held_ = holder;
    fd_ = fd;
    if (!keep) return;
    CacheSlot& c = cache.slot[cache.next];
    cache.next = 1 - cache.next;
    c.generation = gen;
    c.folder = folderText;
    c.fd = holder;
    c.confined = confined_;
}

EntryFolder::~EntryFolder() = default;

}  // namespace hostfs
