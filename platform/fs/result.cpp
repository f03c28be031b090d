/*
 * Maps errnos to the Windows error numbers the dialogs expect, and splits or joins paths as plain
 * text on '/'. One variant also checks the parent folder, to tell a missing file from a missing
 * path. Only WindowsErrorForPath looks at the file system.
 */
#include "platform/fs/result.h"

#include <cerrno>

#include <sys/stat.h>

namespace hostfs {

int WindowsErrorFromErrno(int err) {
    switch (err) {
        case 0: return 0;
        case ENOENT: return 2;                 // ERROR_FILE_NOT_FOUND
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return 3;                  // ERROR_PATH_NOT_FOUND
        case EMFILE:
        case ENFILE: return 4;                 // ERROR_TOO_MANY_OPEN_FILES
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY: return 5;                // ERROR_ACCESS_DENIED
        case EBADF: return 6;                  // ERROR_INVALID_HANDLE
        case ENOMEM: return 8;                 // ERROR_NOT_ENOUGH_MEMORY
        case ENODEV:
        case ENXIO: return 15;                 // ERROR_INVALID_DRIVE
        case EXDEV: return 17;                 // ERROR_NOT_SAME_DEVICE
        case EBUSY: return 32;                 // ERROR_SHARING_VIOLATION
        case ENETUNREACH:
        case ENETDOWN:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case ENOTCONN:
        case ECONNREFUSED:
        case ECONNRESET:
        case ECONNABORTED:
        case ETIMEDOUT:
        case ESTALE:
        case EREMOTEIO: return 53;             // ERROR_BAD_NETPATH
        case EEXIST: return 80;                // ERROR_FILE_EXISTS
        case EINVAL: return 87;                // ERROR_INVALID_PARAMETER
        case EIO: return 101;                  // disk write fault, as the I/O error texts number it
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return 112;                // ERROR_DISK_FULL
        case ENOTEMPTY: return 145;            // ERROR_DIR_NOT_EMPTY
        default: return 31;                    // ERROR_GEN_FAILURE
    }
}

int WindowsErrorForPath(int err, const std::string& path) {
    if (err == ENOENT) {
        std::string parent = ParentFolder(path);
        // A bare name is looked for in the working folder. An empty path has no parent and keeps
        // the plain mapping, which gives 2.
        if (parent.empty()) parent = path.empty() ? std::string() : std::string(".");
        struct stat st {};
        // stat follows links, and it also fails on a parent that is a file. For example, "a/b/c"
        // with no folder "a/b/" gives 3, while "c" in an existing working folder gives 2.
        if (!parent.empty() && (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return 3;
    }
    return WindowsErrorFromErrno(err);
}

std::string ParentFolder(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    // The '/' is kept, so "/x" gives "/" and "a/b" gives "a/".
    return path.substr(0, slash + 1);
}

std::string BaseName(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    std::string p;
    p.reserve(folder.size() + 1 + name.size());
    p = folder;
    // An empty folder adds no '/', so JoinPath("", "x") is "x", while "a" or "a/" with "x" both
    // give "a/x".
    if (!p.empty() && p.back() != '/') p += '/';
    p += name;
    return p;
}

}  // namespace hostfs
