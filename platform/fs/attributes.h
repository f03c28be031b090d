// The DOS attribute bits as this host keeps them:
// - read-only: the owner's write bit is clear (setting it clears every write bit, clearing it
//   sets the owner's);
// - hidden: the name begins with '.'; setting or clearing it changes nothing on disk;
// - archive: set while the file differs from the mtime and size recorded in the extended
//   attribute "user.fernhold.archive" (clearing the bit writes that record, setting it removes
//   it); where extended attributes are not supported the bit always reads set;
// - directory: a folder (or a link to one);
// - system and volume label: never set.
// Read-only and archive belong to files; folders carry only directory and hidden.
#pragma once

#include <cstdint>
#include <string>

#include <sys/stat.h>

#include "platform/fs/result.h"

namespace hostfs {

constexpr int kAttrReadOnly = 1;
constexpr int kAttrHidden = 2;
constexpr int kAttrSystem = 4;
constexpr int kAttrVolume = 8;
constexpr int kAttrDirectory = 16;
constexpr int kAttrArchive = 32;
constexpr int kAttrNormal = 128;  // given alone when no other bit is set

// The extended attribute that records the state at the last clearing of the archive bit.
inline constexpr const char* kArchiveXattr = "user.fernhold.archive";

// Whether the archive bit reads set for the file at `path` whose (followed) stat is `st`.
bool ArchiveBitSet(const std::string& path, const struct stat& st);
// The same for a file whose mtime and size were read earlier (by a listing).
bool ArchiveBitSet(const std::string& path, int64_t mtime_ns, int64_t size);

// The attribute bits of an entry called `name` with the (followed) stat `st`; `archive` is the
// archive bit as read for it. A file with none of the bits gives exactly kAttrNormal.
int AttributesFromStat(const std::string& name, const struct stat& st, bool archive);

// The attribute bits of the file or folder at `path` (links followed).
Result<int> GetAttributes(const std::string& path);

// Sets the read-only and archive bits given in `bits` (other bits are ignored) ...
FsResult AddAttributes(const std::string& path, int bits);
// ... clears them ...
FsResult RemoveAttributes(const std::string& path, int bits);
// ... or makes both exactly as `attrs` holds them (hidden and system are ignored).
FsResult SetAttributes(const std::string& path, int attrs);

}  // namespace hostfs
