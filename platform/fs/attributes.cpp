#include "platform/fs/attributes.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/fs/confined.h"

namespace hostfs {

namespace {

int64_t MtimeNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string ArchiveRecord(int64_t mtime_ns, int64_t size) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%" PRId64 " %" PRId64, mtime_ns, size);
    return buf;
}

std::string ArchiveRecord(const struct stat& st) { return ArchiveRecord(MtimeNs(st), static_cast<int64_t>(st.st_size)); }

bool IsUnsupported(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

// The file whose bits change: an open descriptor where we have one (always below a run's root,
// so that no link is followed), else its path.
struct Target {
    int fd = -1;
    std::string path;

    int Chmod(mode_t mode) const { return fd >= 0 ? ::fchmod(fd, mode) : ::chmod(path.c_str(), mode); }
    int SetXattr(const std::string& value) const {
        return fd >= 0 ? ::fsetxattr(fd, kArchiveXattr, value.data(), value.size(), 0)
                       : ::setxattr(path.c_str(), kArchiveXattr, value.data(), value.size(), 0);
    }
    int RemoveXattr() const {
        return fd >= 0 ? ::fremovexattr(fd, kArchiveXattr) : ::removexattr(path.c_str(), kArchiveXattr);
    }
};

// Runs op; when it fails with EACCES on a read-only file that we own, gives the owner write
// permission for the moment of the call (extended attributes need write access to the inode,
// and clearing the archive bit of a read-only file must still work). Mode changes touch ctime
// only, so the recorded mtime stays true.
template <class Op>
int WithOwnerWrite(const Target& t, const struct stat& st, Op op) {
    if (op() == 0) return 0;
    int err = errno;
    if (err != EACCES || (st.st_mode & S_IWUSR) || st.st_uid != ::geteuid()) return err;
    if (t.Chmod((st.st_mode & 07777) | S_IWUSR) != 0) return err;
    int rc = op();
    int err2 = rc == 0 ? 0 : errno;
    t.Chmod(st.st_mode & 07777);
    return err2;
}

FsResult RecordArchiveCleared(const Target& t, const struct stat& st) {
    std::string rec = ArchiveRecord(st);
    int err = WithOwnerWrite(t, st, [&] { return t.SetXattr(rec); });
    return err == 0 ? FsResult::Ok() : FsResult::Fail(err);
}

FsResult DropArchiveRecord(const Target& t, const struct stat& st) {
    int err = WithOwnerWrite(t, st, [&] { return t.RemoveXattr(); });
    // No record, or no extended attributes at all: the bit reads set already.
    if (err == 0 || err == ENODATA || IsUnsupported(err)) return FsResult::Ok();
    return FsResult::Fail(err);
}

FsResult SetReadOnly(const Target& t, const struct stat& st, bool read_only) {
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = read_only ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (wanted == mode) return FsResult::Ok();
    if (t.Chmod(wanted) != 0) return FsResult::Fail(errno);
    return FsResult::Ok();
}

// Applies the read-only and archive bits: `set` bits on, `clear` bits off.
FsResult Apply(const std::string& path, int set, int clear) {
    BeforeChange("attributes", path);
    EntryFolder e(path);
    if (!e.ok()) return FsResult::Fail(e.error());
    // Below a run's root the entry itself is never followed either: a link there is no file.
    const int follow = e.confined() ? AT_SYMLINK_NOFOLLOW : 0;
    struct stat st {};
    if (::fstatat(e.fd(), e.name().c_str(), &st, follow) != 0) return FsResult::Fail(errno);
    if (S_ISDIR(st.st_mode)) return FsResult::Ok();  // folders carry neither bit
    if (!S_ISREG(st.st_mode)) return FsResult::Fail(EINVAL);
    Target t;
    t.fd = ::openat(e.fd(), e.name().c_str(),
                    O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (e.confined() ? O_NOFOLLOW : 0));
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{t.fd};
    if (t.fd < 0) {
        // A file we may not read: by its path, which only an unconfined caller may use.
        if (e.confined()) return FsResult::Fail(errno);
        t.path = path;
    } else if (::fstat(t.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return FsResult::Fail(EINVAL);
    }
    // Archive first: the read-only change must not stand in its way.
    if (clear & kAttrArchive) {
        FsResult r = RecordArchiveCleared(t, st);
        if (!r.ok()) return r;
    } else if (set & kAttrArchive) {
        FsResult r = DropArchiveRecord(t, st);
        if (!r.ok()) return r;
    }
    if (set & kAttrReadOnly) return SetReadOnly(t, st, true);
    if (clear & kAttrReadOnly) return SetReadOnly(t, st, false);
    return FsResult::Ok();
}

}  // namespace

bool ArchiveBitSet(const std::string& path, const struct stat& st) {
    return ArchiveBitSet(path, MtimeNs(st), static_cast<int64_t>(st.st_size));
}

bool ArchiveBitSet(const std::string& path, int64_t mtime_ns, int64_t size) {
    char buf[96];
    ssize_t n = ::getxattr(path.c_str(), kArchiveXattr, buf, sizeof buf - 1);
    if (n < 0) return true;  // no record, no support or unreadable: changed as far as we know
    buf[n] = '\0';
    return std::string(buf, static_cast<std::size_t>(n)) != ArchiveRecord(mtime_ns, size);
}

int AttributesFromStat(const std::string& name, const struct stat& st, bool archive) {
    int attr = 0;
    if (!name.empty() && name[0] == '.') attr |= kAttrHidden;
    if (S_ISDIR(st.st_mode)) {
        attr |= kAttrDirectory;
    } else {
        if (!(st.st_mode & S_IWUSR)) attr |= kAttrReadOnly;
        if (archive) attr |= kAttrArchive;
    }
    return attr == 0 ? kAttrNormal : attr;
}

Result<int> GetAttributes(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {0, errno};
    bool archive = S_ISREG(st.st_mode) && ArchiveBitSet(path, st);
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return {AttributesFromStat(BaseName(p), st, archive), 0};
}

FsResult AddAttributes(const std::string& path, int bits) { return Apply(path, bits, 0); }

FsResult RemoveAttributes(const std::string& path, int bits) { return Apply(path, 0, bits); }

FsResult SetAttributes(const std::string& path, int attrs) {
    int set = attrs & (kAttrReadOnly | kAttrArchive);
    int clear = ~attrs & (kAttrReadOnly | kAttrArchive);
    return Apply(path, set, clear);
}

}  // namespace hostfs
