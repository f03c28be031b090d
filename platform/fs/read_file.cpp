/*
 * Reads a whole file through one descriptor: open() cannot block, fstat() on that descriptor
 * refuses anything but a regular file, and then the non-blocking flag is dropped and data is read
 * in 64 KiB pieces until end of file.
 */
#include "platform/fs/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hostfs {

int ReadRegularFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // When fstat itself fails, st stays zeroed, so this reports EINVAL rather than fstat's own
        // errno.
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return err;
    }
    // A regular file never blocks; the flag is cleared so that reads behave as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Bytes read before a failure are dropped, so callers get either the whole file or nothing.
    if (err) bytes.clear();
    return err;
}

std::string ReadFileProblem(int error) {
    switch (error) {
        case 0: return {};
        case ENOENT: return "no such file";
        case EISDIR: return "a folder, not a file";
        case EINVAL: return "not a regular file";
        default: return std::strerror(error);
    }
}

}  // namespace hostfs
