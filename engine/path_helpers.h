// Path and size helpers, and the two folder routines that delete. Every piece of the program that
// needs a drive root, a network root or an archive name for a root goes through here.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vcl/core.h"

inline constexpr char PathDelim = '/';

// The path with the separator appended; unchanged when it already ends with one. An empty
// path gives the separator alone.
std::string AddTrailingBackslash(const std::string& path);
// The text after the last separator (empty when the path ends with one).
std::string LastPathPart(const std::string& path);
std::string RemoveSpaces(const std::string& text);
// The drive root (mount point, with trailing separator) of a path, or the server-and-share
// root of a network path ("//server/share").
std::string ExtractDriveOrShare(const std::string& path);
// The mount point that holds the path, with trailing separator ("/" at least).
std::string DriveRootOf(const std::string& path);
bool IsNetworkPath(const std::string& path);
bool IsFixedDrive(const std::string& root);
// Free bytes of a drive root; -1 when it cannot be read.
std::int64_t GetDiskFreeBytes(const std::string& root);
// "0 bytes", bytes, KB, MB or GB.
std::string FormatByteCount(std::int64_t bytes);
// Whether FormatByteCount gives a and b the same text, without making either.
bool SameByteCountText(std::int64_t a, std::int64_t b);
// FormatByteCount as the maker of a label's text, made when the label is read (the labels of
// the file in hand and of the free space change per copied file).
extern const vcl::TextMaker kByteCountText;
// Empties a folder tree (files erased or moved to the recovery folder, sub-folders removed);
// the folder itself stays. Never follows a link, never works on an empty path, a drive root
// or the program folder.
bool DeleteFolderTree(const std::string& folder);
// Removes one empty folder and records it in the Deletions list.
bool RemoveFolder(const std::string& folder);
// Empties and removes a folder tree of the program's own (its temporary folder): every file is
// erased, never moved into the recovery folder, and nothing is recorded.
void EraseOwnFolderTree(const std::string& folder);

// The recovery folder of one deletion, opened once when it is set and something is there:
// files then go into the folder that was opened, never through a link put in its place later.
// A recovery folder that is a link (or no folder), or that is checked as a target would be and
// refused (a protected place; one of the run's sources, a folder in one or one that holds one)
// receives nothing: the files it would have received stay where they are, and the Messages list
// says so and why.
class RecoveryFolder {
public:
    RecoveryFolder();
    ~RecoveryFolder();
    RecoveryFolder(const RecoveryFolder&) = delete;
    RecoveryFolder& operator=(const RecoveryFolder&) = delete;
    // Files are moved (or, when it cannot take them, kept), not erased.
    bool Set() const { return set_; }
    // It can take files (it opened as a folder).
    bool Usable() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    // Moves `path` in under its own name; never replaces a file there. ELOOP when the folder
    // is not usable.
    int MoveInto(const std::string& path);

private:
    std::string path_;
    bool set_ = false;
    int fd_ = -1;
};

// The base name (without extension) of a drive root's archive: "ROOT_" + the mount point's
// last part ("/media/usb/" gives "ROOT_usb"), "ROOT_" alone for "/".
std::string RootArchiveBaseName(const std::string& root);
// True for a folder that the deleting routines refuse to work on: an empty or relative path,
// a drive root, and the program folder or any folder that holds it.
bool IsProtectedFolder(const std::string& folder);
