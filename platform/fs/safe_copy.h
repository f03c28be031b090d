// Copying a file without ever losing the old target.
//
// The data goes into an unnamed file in the target's folder (where the file system has them;
// elsewhere a temporary file ".<name>.fhtmp<8 hex digits>" created exclusively, never through a
// link), private (0600) while it is written. After the last block it gets the source's exact
// mtime and permission bits (no set-id bits). A new target then takes the target's name; a
// replacement first takes a temporary name of that form and is renamed over the old target, and
// so is a new one whose name an entry took meanwhile. A link planted under the target's name is
// replaced, never followed. A stop, a read or write failure or a full disk removes the file and
// leaves the old target byte for byte as it was.
//
// A replacement's data is flushed to disk (fdatasync) before it is renamed over the old file, so
// that a power cut leaves the old file or the complete new one, never an empty one in its place.
// A new file with nothing beside it under its name is not flushed: a power cut can lose it, but
// then nothing else was lost, and the next run copies it again.
//
// The temporary file is marked as the program's own (TempState below), so that a user's file
// that happens to be named like one is never taken for it.
//
// A read-only target is replaced like any other (the rename needs write access to the folder,
// not to the file): a caller that must keep read-only targets checks the attribute first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <sys/stat.h>

#include "platform/fs/result.h"

namespace hostfs {

class EntryFolder;

enum class CopyOutcome {
    Done,        // the target now holds the complete copy
    Stopped,     // the progress callback asked to stop; the old target is untouched
    ReadError,   // the source could not be opened, examined or read
    WriteError,  // the temporary file could not be created, written, stamped or renamed
};

struct CopyResult {
    CopyOutcome outcome = CopyOutcome::WriteError;
    int error = 0;          // errno of the failing step (0 for Done and Stopped)
    int64_t bytes_done = 0; // bytes copied before the end

    bool ok() const { return outcome == CopyOutcome::Done; }
};

// Called after each step of `block_size` bytes with the bytes copied so far, also after the final
// (short or empty) step, so an empty file gives one call with 0. Return false to stop; the copy
// is then abandoned, even after the last step: the caller decides whether a stop at the end
// counts. One system call may move many steps; their calls then follow one another.
using CopyProgress = std::function<bool(int64_t bytes_done)>;

// The source of a copy, opened once: a link to a file is followed, only a regular file is taken
// (EINVAL otherwise, EISDIR for a folder), and opening it never blocks. A source under a run's
// root is opened beneath it: a folder on the way that is a link gives ELOOP or ENOTDIR. That the open worked is
// also the check that the source can be read. One copy per opened source.
class CopySource {
public:
    explicit CopySource(const std::string& path);
    ~CopySource();
    CopySource(const CopySource&) = delete;
    CopySource& operator=(const CopySource&) = delete;
    bool ok() const { return fd_ >= 0; }
    int error() const { return error_; }  // errno of the failed open or check
    int fd() const { return fd_; }
    const struct stat& info() const { return st_; }  // as it was when opened

private:
    int fd_ = -1;
    int error_ = 0;
    struct stat st_ {};
};

// Copies `source` to `target`, reporting progress per step of `block_size` bytes (at least 1).
// A read failure of the source is a ReadError, a failure on the target's side a WriteError.
// copy_file_range is used where the file systems allow it, plain reads and writes otherwise; each
// system call moves as much as keeps it to a few milliseconds (NextCopyChunk, CopyCallLength), so
// that a caller polling in `progress` still answers within that time. The permission bits copied
// are rwx for owner, group and others (no set-id bits).
CopyResult SafeCopyFile(const std::string& source, const std::string& target, std::size_t block_size,
                        const CopyProgress& progress = nullptr);
struct ExistingTarget;
// The same with the source already open, the target's folder already resolved (the caller ran
// BeforeChange before resolving it) and what lies under the target's name looked at. A new
// target is written into an unnamed file that gets its name when complete (where the file system
// has such files), a replacement into a temporary file renamed over the old one.
CopyResult SafeCopyFile(const CopySource& source, const EntryFolder& target, const ExistingTarget& old,
                        std::size_t block_size, const CopyProgress& progress = nullptr);

// What lies under the target's name now, seen through its resolved folder (a link to a file is
// followed, as a plain look at the path would): a regular file, its size and whether it is
// read-only (no owner write bit). Anything else, or nothing, gives exists false.
struct ExistingTarget {
    bool exists = false;
    int64_t size = 0;
    bool read_only = false;
};
ExistingTarget LookAtTarget(const EntryFolder& target);

// The first call of a copy moves kFirstCopyChunk bytes; later calls are sized to take about
// kCopyChunkTargetNs at the speed the last call had, never above kMaxCopyChunk.
inline constexpr std::size_t kFirstCopyChunk = 1 << 20;
inline constexpr std::size_t kMaxCopyChunk = 8 << 20;
inline constexpr int64_t kCopyChunkTargetNs = 4000000;
// The size of the next call: `current` 0 asks for the first one. The result is a multiple of
// `step`, at least one step, and at most twice `current`. A call that moved less than it was
// asked (the end of the file) leaves the size as it is.
std::size_t NextCopyChunk(std::size_t current, std::size_t step, std::size_t moved, int64_t elapsed_ns);

// A call of at least kCopyCallAlign bytes ends on a multiple of it. Calls that begin at odd
// offsets of the file (whole pages, but not whole 64 KiB) cost the kernel about a quarter more
// time on a big file on ext4, where the target's cache is then built from smaller pieces; the
// sizes NextCopyChunk gives from the speed are such odd amounts. `size` is what NextCopyChunk
// gives, `at` where the call begins; the result is `size` cut back to that end (from a multiple
// of kCopyCallAlign, a whole number of them), never above `size`, and at least one byte. A
// smaller call is left as it is, and so is every call when `step` does not divide
// kCopyCallAlign, so that a copy reporting in whole steps still moves whole steps.
inline constexpr std::size_t kCopyCallAlign = 1 << 20;
std::size_t CopyCallLength(int64_t at, std::size_t size, std::size_t step);

// A file copied ahead of its turn, on another thread than the one that names it: complete
// and stamped with the source's mtime and permission bits, but unnamed (O_TMPFILE) in the
// target's folder, so that nothing of it can be seen until FinishPreparedCopy names it. Letting
// it go, at any point, leaves nothing behind. A copy that is to replace a file is flushed to
// disk before it counts as ready (`flush`, done by the workers of copy_ahead.h), so that its
// rename need not wait for the disk.
struct PreparedCopy {
    std::string source;   // the source's path
    int folder_fd = -1;   // the target's folder, open (not owned; it outlives the copy)
    bool flush = false;   // flush the data before the copy is ready (a replacement)

    // Set by PrepareNewFile.
    bool ok = false;
    bool no_unnamed = false;  // the folder's file system makes no unnamed files
    int out = -1;        // the unnamed copy (owned)
    int64_t bytes = 0;   // what was copied
    struct stat source_info {};  // the source as it was read
    // Set by the worker that flushed the data (a copy with `flush` that is ok is flushed).
    bool flushed = false;

    PreparedCopy() = default;
    PreparedCopy(const PreparedCopy&) = delete;
    PreparedCopy& operator=(const PreparedCopy&) = delete;
    ~PreparedCopy();
};

// The largest file that is copied ahead: one call of the copy moves it whole.
inline constexpr int64_t kMaxPreparedSize = static_cast<int64_t>(kFirstCopyChunk);

// Makes the unnamed copy: true when `copy` is ready to be named. False for anything but a plain
// success (a source that cannot be read, is larger than kMaxPreparedSize or has holes, a file
// system without unnamed files, a failed write): such a file is left to
// the ordinary copy, which meets the same condition in its own order and reports it.
bool PrepareNewFile(PreparedCopy& copy);

// Names a ready copy as the target in `folder` (freshly resolved by the caller, who ran
// BeforeChange first), as SafeCopyFile does for a target that did not exist: `progress` first
// hears of the steps the copy made, in the same calls as if it had made them now, and a false
// from it lets the copy go. An entry that took the name meanwhile is replaced as an old target
// is, by a rename over it.
// `replacing`: an old target lies under the name (seen by the caller); the copy then takes a
// temporary name and is renamed over it, flushed first unless a worker flushed it already.
CopyResult FinishPreparedCopy(PreparedCopy& copy, const EntryFolder& folder, std::size_t block_size,
                              const CopyProgress& progress = nullptr, bool replacing = false);

// Whether the source of a prepared copy is still the file that was read (same file, size,
// times and mode): a copy prepared some time before its turn is used only then.
bool PreparedSourceUnchanged(const PreparedCopy& copy);

// Flushes a file's data to disk (fdatasync): 0 or the errno. Every flush before a replacement's
// rename goes through here; a test may put its own in its place (null restores the real one).
int FlushData(int fd);
void SetFlushForTest(int (*flush)(int fd));

// Copies a regular file to `target`, which must not exist (EEXIST otherwise, also when it
// appears during the copy): data, mtime and permission bits, flushed to disk before the new
// name appears, so the caller may erase the original afterwards. Used by moves across file
// systems. No partial `target` is ever left.
FsResult CopyFileNoReplace(const std::string& source, const std::string& target);
// The same into the entry `name` of the open folder `dirfd`.
FsResult CopyFileNoReplaceInto(const std::string& source, int dirfd, const std::string& name);

// True for a name of the form the program gives its temporary files (".<name>.fhtmp" and 8 hex
// digits). The name alone says nothing more: a user's file may be named so too.
bool IsCopyTempName(const std::string& name);

// What a file under such a name is. The program's temporary files carry a mark of their own (an
// extended attribute) and are locked while the copy that writes them runs; a user's file of the
// same name has neither.
enum class TempState {
    NotOurs,  // an ordinary file, whatever its name: listed, copied and deleted as any other
    Live,     // being written by a running copy of the program (this one or another): left alone
    Stale,    // left by a copy that ended (killed, a power cut): ours to remove
};
TempState OwnTempState(int dirfd, const std::string& name);
TempState OwnTempStateOf(const std::string& path);

// Creates a named temporary file of the program's own (".<target_name>.fhtmp<hex>") in the open
// folder `dirfd`: exclusively, private (0600), never through a link, marked and locked as the
// program's own (TempState::Live while the descriptor is open, Stale once it is closed). Returns
// the descriptor, or -1 with errno; `temp_name` gets its name. The caller removes it.
int CreateOwnTempFile(int dirfd, const std::string& target_name, std::string& temp_name);

// A temporary file of the program's own for a file about to be written under `target_name` in
// the open folder `dirfd`: created exclusively and private (0600), marked, never through a
// link. Removed when it goes, unless committed.
class OwnTempFile {
public:
    OwnTempFile(int dirfd, const std::string& target_name);
    ~OwnTempFile();
    OwnTempFile(const OwnTempFile&) = delete;
    OwnTempFile& operator=(const OwnTempFile&) = delete;
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Renames the complete file over `target_name`; the data is flushed to disk first when it
    // replaces a file (`replacing`, or something holds the name by now). 0 or an errno.
    int Commit(bool replacing);

private:
    int dirfd_;
    int fd_ = -1;
    std::string target_, name_;
};

// Removes the program's own stale temporary files (TempState::Stale) from one folder (not below
// it). Returns how many were removed; `error` gets the errno of the first failure (0 when none).
int RemoveStaleCopyTemps(const std::string& folder, int* error = nullptr);

namespace testhooks {
// Set by tests only: copies go through a named temporary file, as on a file system that has no
// unnamed files.
extern bool NamedTemps;
// Set by tests only: the clock (in nanoseconds) that times each call of a copy, so that a test
// decides how fast the calls seem and so how large the next ones are. Null: the monotonic clock.
extern int64_t (*CopyClock)();
}  // namespace testhooks

}  // namespace hostfs
