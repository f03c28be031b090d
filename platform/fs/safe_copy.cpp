#include "platform/fs/safe_copy.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/fs/confined.h"
#include "platform/fs/late_release.h"

namespace hostfs {

namespace testhooks {
bool NamedTemps = false;
int64_t (*CopyClock)() = nullptr;
}  // namespace testhooks

namespace {

constexpr const char* kTempMarker = ".fhtmp";
constexpr std::size_t kTempHexDigits = 8;
constexpr std::size_t kNameMax = 255;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Gives the descriptor up without closing it.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes and reports a failed close (a late write error on some file systems).
    int Close() {
        int rc = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Temporary names need not be secret, only unlikely to meet (the file is created exclusively
// and a clash is retried): one seed per process, then a fast generator per name.
uint32_t RandomWord() {
    static thread_local uint64_t state = [] {
        uint64_t seed = 0;
        if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed))
            seed = 0x9e3779b97f4a7c15ull ^ static_cast<uint64_t>(::getpid());
        return seed | 1;
    }();
    // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
}

// ".<name>.fhtmp<hex>" for the entry `name`, the name part shortened when the whole would
// exceed the longest name a folder can hold.
std::string TempNameFor(const std::string& target_name) {
    std::string name = target_name;
    const std::size_t extra = 1 + std::char_traits<char>::length(kTempMarker) + kTempHexDigits;
    if (name.size() + extra > kNameMax) name.resize(kNameMax - extra);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", RandomWord());
    return "." + name + kTempMarker + hex;
}

// What makes a file under a temporary name the program's own: an extended attribute that no
// user's file carries by chance (where the file system keeps them), and a lock held while the
// copy that made it has it open, so that another running copy leaves it alone.
constexpr const char* kOwnTempMark = "user.fernhold.temp";

void MarkOwnTemp(int fd) {
    ::flock(fd, LOCK_EX | LOCK_NB);
    ::fsetxattr(fd, kOwnTempMark, "1", 1, 0);
}

// Once the file has its real name, the mark has no more use.
void UnmarkOwnTemp(int fd) { ::fremovexattr(fd, kOwnTempMark); }

// Creates the temporary file for the entry `target_name` exclusively in the open folder
// `dirfd`, private (0600) and marked as the program's own; never through a link.
int CreateTemp(int dirfd, const std::string& target_name, std::string& temp_name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_name = TempNameFor(target_name);
        int fd = ::openat(dirfd, temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            MarkOwnTemp(fd);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

int CreateTemp(const EntryFolder& folder, std::string& temp_name) { return CreateTemp(folder.fd(), folder.name(), temp_name); }

// Removes the temporary file on every way out, unless it was renamed.
struct TempGuard {
    const EntryFolder& folder;
    const std::string& name;
    const bool& keep;
    ~TempGuard() {
        if (!keep && !name.empty()) ::unlinkat(folder.fd(), name.c_str(), 0);
    }
};

// The complete temporary file `fd` (named `temp` in `dirfd`) takes the name `name`. A file it
// replaces is only let go once the new data is on the disk (fdatasync), so that a power cut
// leaves the old file or the new one, never an empty one; a name that nothing held needs no
// flush. 0 or the errno of the failed step.
// `flushed`: the data was flushed already (a replacement prepared ahead).
int CommitTemp(int fd, int dirfd, const std::string& temp, const std::string& name, bool replacing,
               bool flushed = false) {
    if (!replacing) {
        struct stat st {};
        replacing = ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    if (replacing && !flushed) {
        const int err = FlushData(fd);
        if (err != 0) return err;
    }
    // The old file is held across the rename, so that its storage is given back in the
    // background rather than inside the rename.
    const int held = HoldForRelease(dirfd, name.c_str());
    if (::renameat(dirfd, temp.c_str(), dirfd, name.c_str()) != 0) {
        const int err = errno;
        if (held >= 0) ::close(held);
        return err;
    }
    ReleaseLater(held);
    UnmarkOwnTemp(fd);
    return 0;
}

// Copies are written into an unnamed file in the target's folder (O_TMPFILE), which gets a name
// only once it is complete: nothing of it is left when the copy stops, fails or the program
// dies, and a new target costs the folder one entry instead of a temporary one and a rename.
// Cleared for the process when a file system could make such a file but not name it.
std::atomic<bool> g_unnamedFiles{true};

bool UnnamedFiles() { return !testhooks::NamedTemps && g_unnamedFiles.load(std::memory_order_relaxed); }

int CreateUnnamed(const EntryFolder& folder) {
    if (!UnnamedFiles()) return -1;
    // File systems without unnamed files refuse (EOPNOTSUPP, or EISDIR from old kernels).
    return ::openat(folder.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

// A process with the right to (CAP_DAC_READ_SEARCH) names the descriptor directly, which spares
// the walk through /proc; the first refusal turns that off for the process.
std::atomic<bool> g_directLinks{true};

// Gives an unnamed file the name `name` in the folder, never over an existing entry (EEXIST).
int LinkUnnamed(int fd, int dirfd, const std::string& name) {
    int direct_err = 0;
    if (g_directLinks.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", dirfd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
        direct_err = errno;
        if (direct_err == EEXIST) return EEXIST;
        // Without the right the answer is ENOENT (or EPERM); other failures say nothing of it.
        if (direct_err == ENOENT || direct_err == EPERM) g_directLinks = false;
    }
    // "/proc/self/fd/<fd>", without a printf per copied file.
    char proc[48] = "/proc/self/fd/";
    *std::to_chars(proc + 14, proc + sizeof proc - 1, fd).ptr = '\0';
    if (::linkat(AT_FDCWD, proc, dirfd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int err = errno;
    if (err == EEXIST) return err;
    return direct_err != 0 && direct_err != ENOENT && direct_err != EPERM ? direct_err : err;
}

// A complete unnamed file under a fresh temporary name, to be renamed over an entry that
// appeared under the target's name meanwhile.
int LinkUnnamedAsTemp(int fd, const EntryFolder& folder, std::string& temp_name) {
    MarkOwnTemp(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_name = TempNameFor(folder.name());
        const int err = LinkUnnamed(fd, folder.fd(), temp_name);
        if (err != EEXIST) {
            if (err != 0) temp_name.clear();
            return err;
        }
    }
    temp_name.clear();
    return EEXIST;
}

bool WriteAll(int fd, const char* data, std::size_t len, int& err) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) {
            err = EIO;
            return false;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

// The plain read/write path moves at most this much per call, through one buffer per copy.
constexpr std::size_t kBufferCap = 1 << 20;

struct Pump {
    int in = -1;
    int out = -1;
    int64_t source_size = 0;  // from fstat, to tell a true end from a lazy copy_file_range
    bool use_cfr = true;
    std::unique_ptr<char[]> buffer;
    std::size_t buffer_size = 0;
};

enum class Side { None, Read, Write };

int64_t NowNs() {
    if (testhooks::CopyClock) return testhooks::CopyClock();
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Moves up to `want` bytes from offset `at` (where both files stand); returns the count, or -1
// with side and err. A count below `want` means the source has ended. A short count that reaches
// the size the file had when it was opened is taken as its end at once, as a short read is.
int64_t CopyChunk(Pump& p, int64_t at, std::size_t want, Side& side, int& err) {
    std::size_t got = 0;
    if (p.use_cfr) {
        while (got < want) {
            ssize_t n = ::copy_file_range(p.in, nullptr, p.out, nullptr, want - got, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                // Any failure: go on with plain reads and writes from the same offsets, which
                // either work or tell exactly which side failed.
                p.use_cfr = false;
                break;
            }
            if (n == 0) {
                // Some file systems answer 0 where they cannot copy; only believe an end that
                // the file's size confirms.
                if (at + static_cast<int64_t>(got) < p.source_size) p.use_cfr = false;
                break;
            }
            got += static_cast<std::size_t>(n);
            if (got < want && at + static_cast<int64_t>(got) >= p.source_size) return static_cast<int64_t>(got);
        }
        if (p.use_cfr) return static_cast<int64_t>(got);
    }
    while (got < want) {
        const std::size_t piece = std::min(want - got, kBufferCap);
        if (p.buffer_size < piece) {
            // No zero fill: every byte written was read first.
            p.buffer.reset(new (std::nothrow) char[piece]);
            p.buffer_size = p.buffer ? piece : 0;
            if (!p.buffer) {
                side = Side::Read;
                err = ENOMEM;
                return -1;
            }
        }
        std::size_t have = 0;
        bool ended = false;
        while (have < piece) {
            ssize_t n = ::read(p.in, p.buffer.get() + have, piece - have);
            if (n < 0) {
                if (errno == EINTR) continue;
                side = Side::Read;
                err = errno;
                return -1;
            }
            if (n == 0) {
                ended = true;
                break;
            }
            have += static_cast<std::size_t>(n);
            if (have < piece && at + static_cast<int64_t>(got + have) >= p.source_size) {
                ended = true;
                break;
            }
        }
        if (have > 0 && !WriteAll(p.out, p.buffer.get(), have, err)) {
            side = Side::Write;
            return -1;
        }
        got += have;
        if (ended) break;
    }
    return static_cast<int64_t>(got);
}

// Opens the source: regular files only, never blocking on a FIFO.
int OpenSource(const std::string& source, struct stat& st, int& err, int dirfd = AT_FDCWD, int extra = 0) {
    int fd = ::openat(dirfd, source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        err = errno;
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return -1;
    }
    // Opened with no other status flag, so this clears only the non-blocking one.
    ::fcntl(fd, F_SETFL, 0);
    return fd;
}

// Gives the temporary file the source's mtime and permission bits. The access time is given
// too (the source's): FUSE servers built on the older FUSE library drop a new mtime that comes
// without one, and the copy would keep the time it was written at.
int Stamp(int fd, const struct stat& st) {
    struct timespec ts[2] = {st.st_atim, st.st_mtim};
    if (::futimens(fd, ts) != 0) return errno;
    if (::fchmod(fd, st.st_mode & 0777) != 0) return errno;
    return 0;
}

// A file with fewer blocks than its size has holes; only then are its data runs looked up.
bool MayHaveHoles(const struct stat& st) {
    return st.st_size > 0 && static_cast<int64_t>(st.st_blocks) * 512 < static_cast<int64_t>(st.st_size);
}

// The size of the next call, from how long the last one took.
struct Chunker {
    std::size_t step;
    std::size_t size;
    explicit Chunker(std::size_t s) : step(s), size(NextCopyChunk(0, s, 0, 0)) {}
    // What the next call from `at` asks for.
    std::size_t Want(int64_t at) const { return CopyCallLength(at, size, step); }
    int64_t Move(Pump& p, int64_t at, std::size_t want, Side& side, int& err) {
        const int64_t t0 = NowNs();
        const int64_t n = CopyChunk(p, at, want, side, err);
        if (n <= 0) return n;
        const int64_t elapsed = NowNs() - t0;
        const std::size_t moved = static_cast<std::size_t>(n);
        if (moved < size && moved >= Want(at)) {
            // Cut back only to end on a boundary: the call still tells the speed, as the time
            // the whole size would have taken at it.
            size = NextCopyChunk(size, step, size, elapsed * static_cast<int64_t>(size) / n);
        } else {
            size = NextCopyChunk(size, step, moved, elapsed);
        }
        return n;
    }
};

// Copies only the data runs of a file with holes, so that the copy keeps them; the length is set
// at the end. Within a run, progress hears of every step (the last one of a run may be shorter).
// Returns false with side and err on a failure; `stopped` when progress said stop.
bool CopySparse(Pump& p, std::size_t step, const CopyProgress& progress, int64_t& done, Side& side, int& err,
                bool& stopped) {
    const int64_t size = p.source_size;
    Chunker chunker(step);
    int64_t pos = 0;
    while (pos < size) {
        off_t data = ::lseek(p.in, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole is left
            side = Side::Read;
            err = errno;
            return false;
        }
        off_t hole = ::lseek(p.in, data, SEEK_HOLE);
        if (hole < 0) hole = size;
        if (::lseek(p.in, data, SEEK_SET) < 0 || ::lseek(p.out, data, SEEK_SET) < 0) {
            side = Side::Read;
            err = errno;
            return false;
        }
        int64_t at = data;
        while (at < hole) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(chunker.Want(at)), hole - at));
            p.source_size = hole;  // copy_file_range's early end is judged against this run
            int64_t n = chunker.Move(p, at, want, side, err);
            p.source_size = size;
            if (n < 0) return false;
            if (n == 0) break;  // the file shrank meanwhile
            const int64_t end = at + n;
            while (at < end) {
                at += std::min<int64_t>(static_cast<int64_t>(step), end - at);
                done = at;
                if (progress && !progress(done)) {
                    stopped = true;
                    return true;
                }
            }
            if (static_cast<std::size_t>(n) < want) break;  // the file shrank meanwhile
        }
        pos = hole;
    }
    if (::ftruncate(p.out, size) != 0) {
        side = Side::Write;
        err = errno;
        return false;
    }
    done = size;
    return true;
}

// Copies the whole file from where both stand. Progress hears of every full step and then of the
// end (the short or empty step), so an empty file gives one call with 0. Returns the outcome;
// `done` is what progress was last told.
CopyOutcome CopyPlain(Pump& p, std::size_t step, const CopyProgress& progress, int64_t& done, int& err) {
    Chunker chunker(step);
    int64_t moved = 0;
    for (;;) {
        Side side = Side::None;
        const std::size_t want = chunker.Want(moved);
        const int64_t n = chunker.Move(p, moved, want, side, err);
        if (n < 0) return side == Side::Read ? CopyOutcome::ReadError : CopyOutcome::WriteError;
        moved += n;
        while (moved - done >= static_cast<int64_t>(step)) {
            done += static_cast<int64_t>(step);
            if (progress && !progress(done)) return CopyOutcome::Stopped;
        }
        if (static_cast<std::size_t>(n) < want) {
            done = moved;
            if (progress && !progress(done)) return CopyOutcome::Stopped;
            return CopyOutcome::Done;
        }
    }
}

// The last step of a copy: the complete, stamped file `out` (unnamed, or named `temp` in the
// folder) gets the target's name. `renamed` is set once the temporary name, if any, is gone.
// `source` is the source still open, or null for one that is opened again from `source_path`
// (a copy made ahead), should the file have to be copied again.
CopyResult NameCopy(Fd& out, bool unnamed, bool replacing, std::string& temp, bool& renamed, const CopySource* source,
                    const std::string& source_path, const EntryFolder& folder, std::size_t block_size,
                    const CopyProgress& progress, int64_t done, bool flushed = false) {
    int err = 0;
    if (unnamed) {
        // A replacement gets a temporary name only now, once complete: a copy killed before
        // this leaves nothing behind, one killed after it a temporary file marked as ours.
        err = replacing ? EEXIST : LinkUnnamed(out.get(), folder.fd(), folder.name());
        if (err == 0) {
            if ((err = out.Close()) != 0) {
                ::unlinkat(folder.fd(), folder.name().c_str(), 0);  // the name is ours: nothing was there
                return {CopyOutcome::WriteError, err, done};
            }
            renamed = true;
            return {CopyOutcome::Done, 0, done};
        }
        // Something took the name meanwhile: it is replaced as an old target is.
        if (err == EEXIST) err = LinkUnnamedAsTemp(out.get(), folder, temp);
        if (err != 0) {
            if (err == EEXIST) return {CopyOutcome::WriteError, err, done};
            // The file cannot be named here: copy again the usual way. A file made in another
            // folder than this one (a copy made ahead, whose folder was moved to another file
            // system meanwhile) says nothing of the host; anything else means this host can make
            // unnamed files but not name them, and from now on every copy goes the usual way.
            if (err != EXDEV) g_unnamedFiles = false;
            out.Reset();
            if (!source) {
                const CopySource again(source_path);
                return SafeCopyFile(again, folder, ExistingTarget{true, 0, false}, block_size, progress);
            }
            if (::lseek(source->fd(), 0, SEEK_SET) != 0) return {CopyOutcome::ReadError, errno, done};
            return SafeCopyFile(*source, folder, ExistingTarget{true, 0, false}, block_size, progress);
        }
    }
    // A new file in a folder without unnamed files comes here as well: it is flushed only when
    // something holds its name by now.
    if ((err = CommitTemp(out.get(), folder.fd(), temp, folder.name(), unnamed || replacing, flushed)) != 0)
        return {CopyOutcome::WriteError, err, done};
    renamed = true;
    // A late write error on close comes too late to keep the old file, which the new one
    // replaced once its data was on the disk.
    out.Close();
    return {CopyOutcome::Done, 0, done};
}

}  // namespace

std::size_t NextCopyChunk(std::size_t current, std::size_t step, std::size_t moved, int64_t elapsed_ns) {
    if (step == 0) step = 1;
    const std::size_t most = std::max<std::size_t>(step, kMaxCopyChunk / step * step);
    if (current == 0) return std::min(most, std::max<std::size_t>(step, kFirstCopyChunk / step * step));
    std::size_t next;
    if (moved < current) {
        next = current;  // a short call says nothing about speed
    } else if (elapsed_ns <= 0) {
        next = current * 2;
    } else {
        // What the last call's rate would move in the target time, growing at most twofold.
        const double rate = static_cast<double>(moved) / static_cast<double>(elapsed_ns);
        const double ideal = rate * static_cast<double>(kCopyChunkTargetNs);
        next = ideal >= static_cast<double>(current) * 2 ? current * 2 : static_cast<std::size_t>(ideal);
    }
    next = next / step * step;
    return std::min(most, std::max(step, next));
}

std::size_t CopyCallLength(int64_t at, std::size_t size, std::size_t step) {
    constexpr int64_t align = static_cast<int64_t>(kCopyCallAlign);
    if (size < kCopyCallAlign || step == 0 || kCopyCallAlign % step != 0 || at < 0) return size;
    const int64_t end = (at + static_cast<int64_t>(size)) / align * align;
    return end > at ? static_cast<std::size_t>(end - at) : size;
}

CopySource::CopySource(const std::string& path) {
    // Through its folder, beneath the run's root where it lies under one: a source folder that
    // is, or became, a link is not read through. The file's own name may be a link to a file.
    BeforeChange("read", path);
    EntryFolder folder(path);
    if (!folder.ok()) {
        error_ = folder.error();
        return;
    }
    fd_ = OpenSource(folder.name(), st_, error_, folder.fd());
}

CopySource::~CopySource() {
    if (fd_ >= 0) ::close(fd_);
}

CopyResult SafeCopyFile(const std::string& source, const std::string& target, std::size_t block_size,
                        const CopyProgress& progress) {
    try {
        CopySource in(source);
        if (!in.ok()) return {CopyOutcome::ReadError, in.error(), 0};
        BeforeChange("copy", target);
        EntryFolder folder(target);
        return SafeCopyFile(in, folder, LookAtTarget(folder), block_size, progress);
    } catch (...) {
        return {CopyOutcome::WriteError, ENOMEM, 0};
    }
}

CopyResult SafeCopyFile(const CopySource& source, const EntryFolder& folder, const ExistingTarget& old,
                        std::size_t block_size, const CopyProgress& progress) {
    CopyResult res;
    try {
        if (!source.ok()) return {CopyOutcome::ReadError, source.error(), 0};
        if (!folder.ok()) return {CopyOutcome::WriteError, folder.error(), 0};
        const struct stat& st = source.info();
        // The copy is written unnamed where the file system allows: a new target then gets its
        // name when complete, a replacement a temporary name that the rename puts over the old
        // one in one step. Elsewhere it goes through a named temporary file.
        std::string temp;
        Fd out(CreateUnnamed(folder));
        const bool unnamed = out.get() >= 0;
        if (!unnamed) out.Reset(CreateTemp(folder, temp));
        if (out.get() < 0) return {CopyOutcome::WriteError, errno, 0};

        // Every way out from here removes the temporary file unless it was renamed.
        bool renamed = false;
        TempGuard guard{folder, temp, renamed};

        Pump p;
        p.in = source.fd();
        p.out = out.get();
        p.source_size = static_cast<int64_t>(st.st_size);
        const std::size_t step = block_size == 0 ? 1 : block_size;

        int err = 0;
        int64_t done = 0;
        if (MayHaveHoles(st)) {
            Side side = Side::None;
            bool stopped = false;
            if (!CopySparse(p, step, progress, done, side, err, stopped))
                return {side == Side::Read ? CopyOutcome::ReadError : CopyOutcome::WriteError, err, done};
            if (stopped) return {CopyOutcome::Stopped, 0, done};
            if (progress && !progress(done)) return {CopyOutcome::Stopped, 0, done};
        } else {
            const CopyOutcome o = CopyPlain(p, step, progress, done, err);
            if (o != CopyOutcome::Done) return {o, o == CopyOutcome::Stopped ? 0 : err, done};
        }

        if ((err = Stamp(out.get(), st)) != 0) return {CopyOutcome::WriteError, err, done};
        return NameCopy(out, unnamed, old.exists, temp, renamed, &source, std::string(), folder, block_size, progress,
                        done);
    } catch (...) {
        res = {CopyOutcome::WriteError, ENOMEM, 0};
    }
    return res;
}

namespace {
std::atomic<int (*)(int)> g_flushHook{nullptr};
}  // namespace

int FlushData(int fd) {
    if (int (*hook)(int) = g_flushHook.load(std::memory_order_acquire)) return hook(fd);
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

void SetFlushForTest(int (*flush)(int fd)) { g_flushHook.store(flush, std::memory_order_release); }

bool PreparedSourceUnchanged(const PreparedCopy& copy) {
    struct stat st {};
    if (::stat(copy.source.c_str(), &st) != 0) return false;
    const struct stat& was = copy.source_info;
    return st.st_dev == was.st_dev && st.st_ino == was.st_ino && st.st_size == was.st_size &&
           st.st_mtim.tv_sec == was.st_mtim.tv_sec && st.st_mtim.tv_nsec == was.st_mtim.tv_nsec &&
           st.st_ctim.tv_sec == was.st_ctim.tv_sec && st.st_ctim.tv_nsec == was.st_ctim.tv_nsec &&
           st.st_mode == was.st_mode;
}

PreparedCopy::~PreparedCopy() {
    if (out >= 0) ::close(out);
}

bool PrepareNewFile(PreparedCopy& copy) {
    try {
        if (!UnnamedFiles() || copy.folder_fd < 0) return false;
        // The source is let go as soon as it is read: the copy needs it no more, unless it must
        // be made again, which opens it anew.
        const CopySource source(copy.source);
        if (!source.ok()) return false;
        const struct stat& st = source.info();
        if (st.st_size > kMaxPreparedSize || MayHaveHoles(st)) return false;
        Fd out(::openat(copy.folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            // File systems without unnamed files refuse (EOPNOTSUPP, or EISDIR from old kernels).
            copy.no_unnamed = errno == EOPNOTSUPP || errno == EISDIR;
            return false;
        }
        Pump p;
        p.in = source.fd();
        p.out = out.get();
        p.source_size = static_cast<int64_t>(st.st_size);
        int err = 0;
        int64_t done = 0;
        if (CopyPlain(p, kFirstCopyChunk, nullptr, done, err) != CopyOutcome::Done) return false;
        if (Stamp(out.get(), st) != 0) return false;
        // A copy that is to be flushed starts writing its data out at once, so that the flush
        // that follows finds it on its way and flushes made side by side share a commit.
        if (copy.flush) ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        copy.source_info = st;
        copy.bytes = done;
        copy.out = out.Release();
        copy.ok = true;
        return true;
    } catch (...) {
        return false;
    }
}

CopyResult FinishPreparedCopy(PreparedCopy& copy, const EntryFolder& folder, std::size_t block_size,
                              const CopyProgress& progress, bool replacing) {
    try {
        if (!copy.ok || copy.out < 0) return {CopyOutcome::WriteError, EINVAL, 0};
        if (!folder.ok()) return {CopyOutcome::WriteError, folder.error(), 0};
        // The steps the copy made, told as the copy itself tells them: every full step, then the end.
        const int64_t step = block_size == 0 ? 1 : static_cast<int64_t>(block_size);
        int64_t done = 0;
        while (copy.bytes - done >= step) {
            done += step;
            if (progress && !progress(done)) return {CopyOutcome::Stopped, 0, done};
        }
        done = copy.bytes;
        if (progress && !progress(done)) return {CopyOutcome::Stopped, 0, done};

        Fd out(copy.out);
        copy.out = -1;
        copy.ok = false;
        std::string temp;
        bool renamed = false;
        TempGuard guard{folder, temp, renamed};
        return NameCopy(out, true, replacing, temp, renamed, nullptr, copy.source, folder, block_size, progress, done,
                        copy.flushed);
    } catch (...) {
        return {CopyOutcome::WriteError, ENOMEM, 0};
    }
}

ExistingTarget LookAtTarget(const EntryFolder& folder) {
    ExistingTarget t;
    struct stat st {};
    if (!folder.ok() || ::fstatat(folder.fd(), folder.name().c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return t;
    t.exists = true;
    t.size = static_cast<int64_t>(st.st_size);
    t.read_only = (st.st_mode & S_IWUSR) == 0;
    return t;
}

FsResult CopyFileNoReplace(const std::string& source, const std::string& target) {
    BeforeChange("copy", target);
    EntryFolder folder(target);
    if (!folder.ok()) return FsResult::Fail(folder.error());
    return CopyFileNoReplaceInto(source, folder.fd(), folder.name());
}

FsResult CopyFileNoReplaceInto(const std::string& source, int dirfd, const std::string& name) {
    try {
        struct stat st {};
        int err = 0;
        // The file being moved is taken as it is: a link in its place is not followed.
        EntryFolder from(source);
        if (!from.ok()) return FsResult::Fail(from.error());
        Fd in(OpenSource(from.name(), st, err, from.fd(), O_NOFOLLOW));
        if (in.get() < 0) return FsResult::Fail(err);
        struct stat tst {};
        if (::fstatat(dirfd, name.c_str(), &tst, AT_SYMLINK_NOFOLLOW) == 0) return FsResult::Fail(EEXIST);

        std::string temp;
        Fd out(CreateTemp(dirfd, name, temp));
        if (out.get() < 0) return FsResult::Fail(errno);
        bool keep = false;
        struct RemoveTemp {
            int dirfd;
            const std::string& name;
            const bool& keep;
            ~RemoveTemp() {
                if (!keep && !name.empty()) ::unlinkat(dirfd, name.c_str(), 0);
            }
        } guard{dirfd, temp, keep};

        Pump p;
        p.in = in.get();
        p.out = out.get();
        p.source_size = static_cast<int64_t>(st.st_size);
        int64_t done = 0;
        if (MayHaveHoles(st)) {
            Side side = Side::None;
            bool stopped = false;
            if (!CopySparse(p, 1 << 20, nullptr, done, side, err, stopped)) return FsResult::Fail(err);
        } else if (CopyPlain(p, 1 << 20, nullptr, done, err) != CopyOutcome::Done) {
            return FsResult::Fail(err);
        }
        if ((err = Stamp(out.get(), st)) != 0) return FsResult::Fail(err);
        // The original is erased next, so this copy must be on disk first.
        if (::fsync(out.get()) != 0) return FsResult::Fail(errno);
        UnmarkOwnTemp(out.get());
        if ((err = out.Close()) != 0) return FsResult::Fail(err);
        // The new name appears in one step and never over an existing one.
        const int dfd = dirfd;
        if (::renameat2(dfd, temp.c_str(), dfd, name.c_str(), RENAME_NOREPLACE) != 0) {
            err = errno;
            if (err != EINVAL && err != ENOSYS) return FsResult::Fail(err);
            if (::linkat(dfd, temp.c_str(), dfd, name.c_str(), 0) != 0) return FsResult::Fail(errno);
        } else {
            keep = true;
        }
        return FsResult::Ok();
    } catch (...) {
        return FsResult::Fail(ENOMEM);
    }
}

bool IsCopyTempName(const std::string& name) {
    const std::size_t marker = std::char_traits<char>::length(kTempMarker);
    if (name.size() < 1 + 1 + marker + kTempHexDigits || name[0] != '.') return false;
    const std::size_t hex_at = name.size() - kTempHexDigits;
    if (name.compare(hex_at - marker, marker, kTempMarker) != 0) return false;
    for (std::size_t i = hex_at; i < name.size(); ++i) {
        char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

int CreateOwnTempFile(int dirfd, const std::string& target_name, std::string& temp_name) {
    NoteChange();
    // Named only once it is marked and locked, where the file system allows: a program killed on
    // the way then leaves nothing, or a file that a later run can tell as its own and clear away.
    if (UnnamedFiles()) {
        const int fd = ::openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            MarkOwnTemp(fd);
            for (int attempt = 0; attempt < 100; ++attempt) {
                temp_name = TempNameFor(target_name);
                const int err = LinkUnnamed(fd, dirfd, temp_name);
                if (err == 0) return fd;
                if (err != EEXIST) break;
            }
            ::close(fd);
            temp_name.clear();
        }
    }
    return CreateTemp(dirfd, target_name, temp_name);
}

TempState OwnTempState(int dirfd, const std::string& name) {
    if (!IsCopyTempName(name)) return TempState::NotOurs;
    Fd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return TempState::NotOurs;
    char mark[8];
    const bool marked = ::fgetxattr(fd.get(), kOwnTempMark, mark, sizeof mark) >= 0;
    // A lock that someone holds: a copy running now is writing it (where the file system keeps
    // no mark, that is all there is to tell).
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? TempState::Live : TempState::NotOurs;
    return marked ? TempState::Stale : TempState::NotOurs;
}

TempState OwnTempStateOf(const std::string& path) {
    EntryFolder folder(path);
    if (!folder.ok()) return TempState::NotOurs;
    return OwnTempState(folder.fd(), folder.name());
}

OwnTempFile::OwnTempFile(int dirfd, const std::string& target_name) : dirfd_(dirfd), target_(target_name) {
    NoteChange();
    // Unnamed where the file system allows, so that nothing is left if the program dies first.
    if (UnnamedFiles()) fd_ = ::openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0) return;
    fd_ = CreateTemp(dirfd, target_name, name_);
    if (fd_ < 0) name_.clear();
}

OwnTempFile::~OwnTempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlinkat(dirfd_, name_.c_str(), 0);
}

int OwnTempFile::Commit(bool replacing) {
    if (fd_ < 0) return EBADF;
    if (name_.empty()) {
        // Unnamed: a temporary name first, marked as ours, then the rename over the target.
        MarkOwnTemp(fd_);
        for (int attempt = 0; attempt < 100 && name_.empty(); ++attempt) {
            std::string temp = TempNameFor(target_);
            const int err = LinkUnnamed(fd_, dirfd_, temp);
            if (err == 0) name_ = temp;
            else if (err != EEXIST) return err;
        }
        if (name_.empty()) return EEXIST;
    }
    const int err = CommitTemp(fd_, dirfd_, name_, target_, replacing);
    if (err != 0) return err;
    name_.clear();
    ::close(fd_);
    fd_ = -1;
    return 0;
}

int RemoveStaleCopyTemps(const std::string& folder, int* error) {
    if (error) *error = 0;
    if (folder.empty()) {
        // No folder is no folder: never the current one in its place.
        if (error) *error = ENOENT;
        return 0;
    }
    std::string dir = folder;
    if (dir.back() != '/') dir += '/';
    const int folderFd = OpenFolder(dir);
    DIR* d = folderFd >= 0 ? ::fdopendir(folderFd) : nullptr;
    if (!d) {
        if (error) *error = errno;
        if (folderFd >= 0) ::close(folderFd);
        return 0;
    }
    int removed = 0;
    const int dfd = ::dirfd(d);
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            if (errno != 0 && error && *error == 0) *error = errno;
            break;
        }
        if (!IsCopyTempName(e->d_name) || OwnTempState(dfd, e->d_name) != TempState::Stale) continue;
        NoteChange();
        if (::unlinkat(dfd, e->d_name, 0) == 0) {
            ++removed;
        } else if (error && *error == 0) {
            *error = errno;
        }
    }
    ::closedir(d);
    return removed;
}

}  // namespace hostfs
