// Reading a whole file that comes from outside the program (settings, password list, batch
// lists, reports): it is opened without blocking, so a FIFO or a device put in its place cannot
// hold the program in open() or read(), and anything that is no regular file is refused.
#pragma once

#include <string>

namespace hostfs {

// Reads the whole regular file at `path` into `bytes` (emptied first). 0 when it was read, else
// an errno: ENOENT and the other open() errors as they come, EISDIR for a folder, EINVAL for
// anything else that is no regular file (a FIFO, a device, a socket), or the read's own error.
int ReadRegularFile(const std::string& path, std::string& bytes);

// A short text for an error of ReadRegularFile ("no such file", "a folder, not a file", ...).
std::string ReadFileProblem(int error);

}  // namespace hostfs
