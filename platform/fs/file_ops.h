// Single-file and single-folder operations. Paths are the file system's bytes, '/'-separated.
#pragma once

#include <cstdint>
#include <string>

#include <sys/types.h>

#include "platform/fs/result.h"

namespace hostfs {

// A regular file (a link to one counts) exists at `path`.
bool FileExists(const std::string& path);
// A folder (a link to one counts) exists at `path`, with or without a trailing '/'.
bool FolderExists(const std::string& path);

// Why the folder at `path` cannot be read: the errno of opening it (ENOTDIR for anything that
// is no folder); 0 when it can be.
int FolderOpenError(const std::string& path);

// Whether the folder at `path` holds no entry at all ("." and ".." aside); false also when it
// cannot be read.
bool FolderIsEmpty(const std::string& path);

// Creates one folder (its parent must exist); EEXIST when the name is taken. With `mode`
// (permission bits, 0 for the default) the new folder gets exactly those bits, whatever the
// umask, so a private source folder stays private in its copy.
FsResult CreateFolder(const std::string& path, unsigned mode = 0);
// The permission bits (0777) of the folder at `path`, links followed; 0 when it cannot be read.
unsigned FolderPermissions(const std::string& path);
// Removes one empty folder; a link is never removed through this call (ENOTDIR).
FsResult RemoveEmptyFolder(const std::string& path);
// Erases a file; a link is removed itself, never what it points to. Folders give EISDIR.
FsResult EraseFile(const std::string& path);

// Renames within one file system and never replaces: EEXIST when `to` exists (also when it
// is a broken link), EXDEV across file systems.
FsResult Rename(const std::string& from, const std::string& to);
// As Rename, and across file systems a regular file is copied (data, mtime, permission bits,
// flushed to disk) and then the original erased; the copy never replaces an existing `to`
// either. On failure `from` stays and no partial `to` is left.
FsResult MoveNoReplace(const std::string& from, const std::string& to);
// MoveNoReplace of `path` to `folder` + its last path part.
FsResult MoveIntoFolder(const std::string& path, const std::string& folder);

// Opens the recovery folder `path` for MoveIntoOpenFolder: its parent as named, the folder
// itself never through a link (ELOOP or ENOTDIR when it is one, or no folder). Moves then go
// into the folder that was opened, also when its name is swapped for a link afterwards.
int OpenRecoveryFolder(const std::string& path);
// MoveNoReplace of `path` into the open folder `folder_fd` under its own name.
FsResult MoveIntoOpenFolder(const std::string& path, int folder_fd);

// Sets the last-write time (nanoseconds since the Unix epoch), links followed; atime is kept.
FsResult SetModifiedTime(const std::string& path, int64_t mtime_ns);
// The size in bytes of the file at `path` (links followed).
Result<int64_t> FileSize(const std::string& path);

// The access check before a file is used: opens the existing regular file for reading
// (ReadOnly) or for reading and writing (ReadWrite) and closes it again. A FIFO or device is
// refused (EINVAL) without blocking; a folder gives EISDIR. This host has no share modes, so
// a file that another program holds open is not detected here.
enum class ProbeAccess { ReadOnly, ReadWrite };
FsResult ProbeOpen(const std::string& path, ProbeAccess access);

}  // namespace hostfs
