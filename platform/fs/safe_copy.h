// Copying a file without ever losing the old target.
//
// The data goes into a temporary file beside the target, ".<name>.fhtmp<8 hex digits>", created
// exclusively (never through a link). After the last block the temporary file gets the source's
// exact mtime and permission bits and is renamed over the target; a link planted under the
// target's name is replaced, never followed. A stop, a read or write failure or a full disk
// removes the temporary file and leaves the old target byte for byte as it was.
//
// The copy is not flushed to disk before the rename: a flush per file would cost minutes on a
// large tree, and ext4 (auto_da_alloc) and the like already order the data of a file renamed over
// an existing one ahead of the rename. A crash may then leave the old target or, rarely, an
// empty new one, never a mixture of both; the next run sees the difference and copies again.
//
// A read-only target is replaced like any other (the rename needs write access to the folder,
// not to the file): a caller that must keep read-only targets checks the attribute first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/fs/result.h"

namespace hostfs {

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

// Called after each block with the bytes copied so far, also after the final (short or empty)
// read, so an empty file gives one call with 0. Return false to stop; the copy is then
// abandoned, even after the last block: the caller decides whether a stop at the end counts.
using CopyProgress = std::function<bool(int64_t bytes_done)>;

// Copies `source` (a link to a file is followed) to `target` in blocks of `block_size` bytes
// (at least 1). The source must be a regular file (EINVAL otherwise, as a ReadError); opening it
// never blocks. copy_file_range is used where the file systems allow it, plain reads and writes
// otherwise. The permission bits copied are rwx for owner, group and others (no set-id bits).
CopyResult SafeCopyFile(const std::string& source, const std::string& target, std::size_t block_size,
                        const CopyProgress& progress = nullptr);

// Copies a regular file to `target`, which must not exist (EEXIST otherwise, also when it
// appears during the copy): data, mtime and permission bits, flushed to disk before the new
// name appears, so the caller may erase the original afterwards. Used by moves across file
// systems. No partial `target` is ever left.
FsResult CopyFileNoReplace(const std::string& source, const std::string& target);

// True for a name that SafeCopyFile gives its temporary files (listings hide them).
bool IsCopyTempName(const std::string& name);

// Removes the temporary files of interrupted copies from one folder (not below it). Returns
// how many were removed; `error` gets the errno of the first failure (0 when none).
int RemoveStaleCopyTemps(const std::string& folder, int* error = nullptr);

}  // namespace hostfs
