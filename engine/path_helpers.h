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

// The base name (without extension) of a drive root's archive: "ROOT_" + the mount point's
// last part ("/media/usb/" gives "ROOT_usb"), "ROOT_" alone for "/".
std::string RootArchiveBaseName(const std::string& root);
// True for a folder that the deleting routines refuse to work on: an empty or relative path,
// a drive root, and the program folder or any folder that holds it.
bool IsProtectedFolder(const std::string& folder);
