#include "platform/fs/file_ops.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/confined.h"
#include "platform/fs/late_release.h"
#include "platform/fs/safe_copy.h"

namespace hostfs {

namespace {

std::string StripSlashes(const std::string& p) {
    std::string s = p;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// rename without replacing, both names through their folders' descriptors: renameat2 where the
// file system supports it, otherwise a hard link (which never replaces) and an unlink of the old
// name; folders, which cannot be linked, fall back to a check and a plain rename.
int RenameNoReplace(int afd, const std::string& an, int bfd, const std::string& bn) {
    if (::renameat2(afd, an.c_str(), bfd, bn.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
    struct stat st {};
    if (::fstatat(afd, an.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        if (::linkat(afd, an.c_str(), bfd, bn.c_str(), 0) == 0) {
            if (::unlinkat(afd, an.c_str(), 0) != 0) {
                int e = errno;
                ::unlinkat(bfd, bn.c_str(), 0);
                return e;
            }
            return 0;
        }
        err = errno;
        if (err == EEXIST || err == EXDEV) return err;
        // No hard links here (vfat and the like): check, then rename.
    }
    struct stat tst {};
    if (::fstatat(bfd, bn.c_str(), &tst, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (::renameat(afd, an.c_str(), bfd, bn.c_str()) != 0) return errno;
    return 0;
}

int RenameNoReplace(const EntryFolder& a, const EntryFolder& b) { return RenameNoReplace(a.fd(), a.name(), b.fd(), b.name()); }

}  // namespace

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
    if (path.empty()) return false;
    // Under a root a run holds: what lies beneath the held folder, not what the path leads to.
    if (IsConfined(path)) {
        // Within a pair's looks (confined.h) the answer is kept for the pair's other questions.
        FolderLook look;
        if (FolderLooksKept()) return LookAtFolder(path, look);
        const int fd = OpenFolder(path);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int FolderOpenError(const std::string& path) {
    if (path.empty()) return ENOENT;
    const int fd = IsConfined(path) ? OpenFolder(path) : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // A path descriptor is all a folder we may not read gives.
    const int flags = ::fcntl(fd, F_GETFL);
    ::close(fd);
    return flags >= 0 && (flags & O_PATH) ? EACCES : 0;
}

bool FolderIsEmpty(const std::string& path) {
    const int fd = path.empty() ? -1 : OpenFolder(path);
    DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    bool empty = true;
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        empty = false;
        break;
    }
    if (empty && errno != 0) empty = false;  // a folder that could not be read through is not known to be empty
    ::closedir(d);
    return empty;
}

FsResult CreateFolder(const std::string& path, unsigned mode) {
    if (path.empty()) return FsResult::Fail(ENOENT);
    BeforeChange("mkdir", path);
    EntryFolder e(StripSlashes(path));
    if (!e.ok()) return FsResult::Fail(e.error());
    const mode_t bits = mode == 0 ? 0777 : static_cast<mode_t>(mode & 0777);
    if (::mkdirat(e.fd(), e.name().c_str(), bits) != 0) return FsResult::Fail(errno);
    if (mode != 0) {
        // The umask may have taken bits away; the set-group-id bit a parent passes on stays.
        // Through the new folder's own descriptor: a link put in its place is not followed.
        const int fd = ::openat(e.fd(), e.name().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 0777) != bits) ::fchmod(fd, (st.st_mode & S_ISGID) | bits);
        if (fd >= 0) ::close(fd);
    }
    return FsResult::Ok();
}

unsigned FolderPermissions(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    return static_cast<unsigned>(st.st_mode & 0777);
}

FsResult RemoveEmptyFolder(const std::string& path) {
    if (path.empty()) return FsResult::Fail(ENOENT);
    BeforeChange("rmdir", path);
    EntryFolder e(path);
    if (!e.ok()) return FsResult::Fail(e.error());
    struct stat st {};
    if (::fstatat(e.fd(), e.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FsResult::Fail(errno);
    if (!S_ISDIR(st.st_mode)) return FsResult::Fail(ENOTDIR);
    if (::unlinkat(e.fd(), e.name().c_str(), AT_REMOVEDIR) != 0) return FsResult::Fail(errno);
    return FsResult::Ok();
}

FsResult EraseFile(const std::string& path) {
    if (path.empty()) return FsResult::Fail(ENOENT);
    BeforeChange("erase", path);
    EntryFolder e(path);
    if (!e.ok()) return FsResult::Fail(e.error());
    // Held across the unlink: the file's storage is given back in the background.
    const int held = HoldForRelease(e.fd(), e.name().c_str());
    if (::unlinkat(e.fd(), e.name().c_str(), 0) != 0) {
        const int err = errno;
        if (held >= 0) ::close(held);
        return FsResult::Fail(err);
    }
    ReleaseLater(held);
    return FsResult::Ok();
}

FsResult Rename(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return FsResult::Fail(ENOENT);
    BeforeChange("rename", from);
    EntryFolder a(StripSlashes(from));
    if (!a.ok()) return FsResult::Fail(a.error());
    EntryFolder b(StripSlashes(to));
    if (!b.ok()) return FsResult::Fail(b.error());
    int err = RenameNoReplace(a, b);
    return err == 0 ? FsResult::Ok() : FsResult::Fail(err);
}

FsResult MoveNoReplace(const std::string& from, const std::string& to) {
    FsResult r = Rename(from, to);
    if (r.error != EXDEV) return r;
    EntryFolder a(StripSlashes(from));
    if (!a.ok()) return FsResult::Fail(a.error());
    struct stat st {};
    if (::fstatat(a.fd(), a.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FsResult::Fail(errno);
    if (!S_ISREG(st.st_mode)) return FsResult::Fail(EXDEV);  // folders and links stay where they are
    FsResult c = CopyFileNoReplace(from, to);
    if (!c.ok()) return c;
    if (::unlinkat(a.fd(), a.name().c_str(), 0) != 0) {
        // Keep exactly one copy: the original could not go, so the new one goes.
        int err = errno;
        EraseFile(to);
        return FsResult::Fail(err);
    }
    return FsResult::Ok();
}

FsResult MoveIntoFolder(const std::string& path, const std::string& folder) {
    return MoveNoReplace(path, JoinPath(folder, BaseName(StripSlashes(path))));
}

int OpenRecoveryFolder(const std::string& path) {
    const std::string p = StripSlashes(path);
    if (p.empty()) {
        errno = ENOENT;
        return -1;
    }
    EntryFolder e(p);
    if (!e.ok()) {
        errno = e.error();
        return -1;
    }
    return ::openat(e.fd(), e.name().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

FsResult MoveIntoOpenFolder(const std::string& path, int folder_fd) {
    const std::string from = StripSlashes(path);
    if (from.empty() || folder_fd < 0) return FsResult::Fail(ENOENT);
    BeforeChange("rename", from);
    EntryFolder a(from);
    if (!a.ok()) return FsResult::Fail(a.error());
    int err = RenameNoReplace(a.fd(), a.name(), folder_fd, a.name());
    if (err != EXDEV) return err == 0 ? FsResult::Ok() : FsResult::Fail(err);
    struct stat st {};
    if (::fstatat(a.fd(), a.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FsResult::Fail(errno);
    if (!S_ISREG(st.st_mode)) return FsResult::Fail(EXDEV);  // folders and links stay where they are
    FsResult c = CopyFileNoReplaceInto(from, folder_fd, a.name());
    if (!c.ok()) return c;
    if (::unlinkat(a.fd(), a.name().c_str(), 0) != 0) {
        err = errno;
        ::unlinkat(folder_fd, a.name().c_str(), 0);
        return FsResult::Fail(err);
    }
    return FsResult::Ok();
}

FsResult SetModifiedTime(const std::string& path, int64_t mtime_ns) {
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    int64_t secs = mtime_ns / 1000000000, ns = mtime_ns % 1000000000;
    if (ns < 0) {
        ns += 1000000000;
        --secs;
    }
    ts[1].tv_sec = static_cast<time_t>(secs);
    ts[1].tv_nsec = static_cast<long>(ns);
    BeforeChange("attributes", path);
    EntryFolder e(path);
    if (!e.ok()) return FsResult::Fail(e.error());
    // Below a run's root a link is never followed.
    if (::utimensat(e.fd(), e.name().c_str(), ts, e.confined() ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        return FsResult::Fail(errno);
    return FsResult::Ok();
}

Result<int64_t> FileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {0, errno};
    if (S_ISDIR(st.st_mode)) return {0, EISDIR};
    return {static_cast<int64_t>(st.st_size), 0};
}

FsResult ProbeOpen(const std::string& path, ProbeAccess access) {
    int flags = (access == ProbeAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // Look first, so that opening never blocks on a FIFO nor wakes a device.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FsResult::Fail(errno);
    if (S_ISDIR(st.st_mode)) return FsResult::Fail(EISDIR);
    if (!S_ISREG(st.st_mode)) return FsResult::Fail(EINVAL);
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return FsResult::Fail(errno);
    ::close(fd);
    return FsResult::Ok();
}

}  // namespace hostfs
