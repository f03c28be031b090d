// Copying one file of the delta list, and the small file routines beside it.
//
// The copy never destroys the old target before the new one is complete: the data goes into a
// temporary file beside the target that is renamed over it after the last block. A stop, a
// skip, a read error, a short write or a full disk removes the temporary file and leaves the old
// target as it was. A completed copy gets the source's exact mtime and permission bits.
#pragma once

#include <cstdint>
#include <string>

namespace hostfs {
class AheadJob;
}

// The block size of the copy (one block per stop poll, gauge update and skip test).
inline constexpr int CopyBufferSize = 8192;

// Access rights for OpenExistingFile / CheckFileAccess (0 = only check that it opens).
inline constexpr int kGenericRead = static_cast<int>(0x80000000u);
inline constexpr int kGenericWrite = 0x40000000;

// Copies SourceFolder/Name to TargetFolder/Name (folders with or without trailing separator).
// Size is the source size from the delta row, Time its DOS date-time, Attr the attribute bits
// for the copy (read-only 1, hidden 2, system 4, archive 32). Result (SyncResult, stop_poll.h):
// 0 copied; 1 not copied (source unreadable, target not writable, skipped, or the copy failed);
// 3 not enough space and the user goes on with the batch; 4 abort (stop, or the user declined).
// Ahead: this file's copy handed to the workers beforehand (or null). It is waited for here, with
// the stop poll running, and named only where the target's name is still free after every check
// below; otherwise the file is copied here as it would have been without it.
int CopySyncFile(const std::string& Name, const std::string& SourceFolder, const std::string& TargetFolder,
                 std::int64_t Size, std::int32_t Time, int Attr, hostfs::AheadJob* Ahead = nullptr);

// Probes a file before it is used: 0 it can be used, 2 the user chose Ignore, 4 Abort.
int CheckFileAccess(const std::string& Path, int Access);

// Opens an existing regular file (Access: 0, kGenericRead and/or kGenericWrite; 0 opens for
// reading only as a probe). Gives a handle (a file descriptor), or -1 when it cannot be opened.
int OpenExistingFile(const std::string& Path, int Access);
void CloseFileHandle(int Handle);
// The size of a file opened for reading and writing; 0 when it is missing or cannot be opened
// that way (read-only, a folder).
std::int64_t GetFileSizeByName(const std::string& Path);

// Left-justified in 26 characters with trailing blanks (a longer text is not cut).
std::string PadMessage26(const std::string& text);
