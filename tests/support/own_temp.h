// Files that stand for the program's own temporary files in tests: named as the copy names them
// and carrying its mark, as a copy that was interrupted leaves them.
#pragma once

#include <sys/xattr.h>

#include <string>

#include "support/temp_dir.h"

// Writes `path` with `bytes` and marks it as a temporary file of the program's own; false when
// the file system keeps no extended attributes (such a file is then an ordinary one).
inline bool PutStaleOwnTemp(const std::string& path, const std::string& bytes) {
    return TempDir::WriteFile(path, bytes) && ::setxattr(path.c_str(), "user.fernhold.temp", "1", 1, 0) == 0;
}
