#include "platform/fs/volumes.h"
#include "platform/fs/confined.h"
#include "platform/fs/late_release.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

namespace hostfs {

namespace {

// mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out += static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string WithSlash(std::string p) {
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// `path` made absolute, its existing part resolved through links, with trailing '/'.
std::string Resolve(const std::string& path) {
    std::string abs = path;
    if (abs.empty() || abs[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return std::string();
        abs = WithSlash(cwd) + abs;
    }
    // Resolve the longest existing ancestor, then add the rest back.
    std::string head = abs, tail;
    for (;;) {
        char buf[PATH_MAX];
        if (::realpath(head.c_str(), buf)) {
            std::string r = WithSlash(buf) + tail;
            return WithSlash(r);
        }
        while (head.size() > 1 && head.back() == '/') head.pop_back();
        std::string::size_type slash = head.rfind('/');
        if (slash == std::string::npos || head == "/") return WithSlash(abs);
        tail = head.substr(slash + 1) + (tail.empty() ? "" : "/" + tail);
        head = slash == 0 ? std::string("/") : head.substr(0, slash);
    }
}

// The mount of `path`, or of its nearest existing folder, with links followed as Resolve
// follows them: the kernel's number of the mount, 0 when it cannot tell. `folder`: the path
// itself exists and is (or leads to) a folder.
std::uint64_t MountIdOf(const std::string& path, bool* folder = nullptr) {
    std::string p = path.empty() ? std::string(".") : path;
    if (folder) *folder = false;
    // A folder of the pair being synchronized was looked at a moment ago.
    FolderLook look;
    if (KeptLook(p, look) && look.mount_id != 0) {
        if (folder) *folder = true;
        return look.mount_id;
    }
    for (bool self = true;; self = false) {
        struct statx sx {};
        if (::statx(AT_FDCWD, p.c_str(), AT_NO_AUTOMOUNT, STATX_MNT_ID | STATX_TYPE, &sx) == 0) {
            if (folder) *folder = self && (sx.stx_mask & STATX_TYPE) && S_ISDIR(sx.stx_mode);
            return (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
        }
        if (errno != ENOENT && errno != ENOTDIR) return 0;
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        const std::string::size_type slash = p.rfind('/');
        if (slash == std::string::npos) {
            p = ".";
        } else if (p == "/") {
            return 0;
        } else {
            p = slash == 0 ? std::string("/") : p.substr(0, slash);
        }
    }
}

const std::set<std::string>& PseudoTypes() {
    static const std::set<std::string> kTypes = {
        "proc",      "sysfs",      "devtmpfs",  "devpts",    "cgroup",   "cgroup2",     "securityfs",
        "debugfs",   "tracefs",    "mqueue",    "bpf",       "pstore",   "configfs",    "fusectl",
        "hugetlbfs", "autofs",     "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",     "selinuxfs",
        "ramfs",     "nfsd",       "overlay",   "squashfs",  "fuse.portal", "fuse.gvfsd-fuse",
    };
    return kTypes;
}

// The sysfs folder of a block device, or "" when there is none.
std::string SysBlockOf(unsigned major, unsigned minor) {
    if (major == 0) return std::string();
    std::string link = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    char buf[PATH_MAX];
    if (!::realpath(link.c_str(), buf)) return std::string();
    return buf;
}

bool ReadFlag(const std::string& file) {
    std::ifstream in(file);
    int v = 0;
    return (in >> v) && v != 0;
}

}  // namespace

namespace {

std::vector<MountEntry> ParseMounts() {
    std::vector<MountEntry> out;
    try {
        std::ifstream in("/proc/self/mountinfo");
        std::string line;
        while (std::getline(in, line)) {
            // id parent major:minor root mount-point options [optional...] - type source super-options
            std::istringstream ls(line);
            std::string id, parent, devno, root, mp, opts;
            if (!(ls >> id >> parent >> devno >> root >> mp >> opts)) continue;
            std::string field;
            while (ls >> field && field != "-") {
            }
            std::string type, source;
            if (!(ls >> type)) continue;
            ls >> source;
            MountEntry e;
            e.mount_id = std::strtoull(id.c_str(), nullptr, 10);
            e.mount_point = WithSlash(Unescape(mp));
            e.fs_type = type;
            e.source = Unescape(source);
            unsigned maj = 0, min = 0;
            if (std::sscanf(devno.c_str(), "%u:%u", &maj, &min) == 2) {
                e.dev_major = maj;
                e.dev_minor = min;
            }
            // A later mount at the same point hides the earlier one.
            for (auto it = out.begin(); it != out.end(); ++it) {
                if (it->mount_point == e.mount_point) {
                    out.erase(it);
                    break;
                }
            }
            out.push_back(std::move(e));
        }
    } catch (...) {
        out.clear();
    }
    return out;
}

// The mount table is asked for once per file a run copies (drive roots, free space), so it
// is parsed once and kept until the kernel says it changed: an open mountinfo file reports
// a changed table through poll.
std::mutex g_mountsMutex;
int g_mountsFd = -1;
std::shared_ptr<const std::vector<MountEntry>> g_mounts;

std::shared_ptr<const std::vector<MountEntry>> CachedMounts() {
    std::lock_guard<std::mutex> lock(g_mountsMutex);
    bool stale = !g_mounts;
    if (g_mountsFd < 0) {
        g_mountsFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        stale = true;
    }
    if (g_mountsFd < 0) {
        stale = true;  // nothing to watch: read the table every time
    } else if (!stale) {
        // Asked at most ten times a second: a mount that comes or goes within that is not
        // something a run could have acted on anyway. The kernel's last tick is time enough
        // for that, and cheaper to read than the clock: a run asks for every folder.
        static std::int64_t lastAskedMs = std::numeric_limits<std::int64_t>::min() / 2;
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        const std::int64_t now = static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
        if (now - lastAskedMs >= 100) {
            lastAskedMs = now;
            pollfd p{g_mountsFd, POLLPRI, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR))) stale = true;
        }
    }
    if (stale) g_mounts = std::make_shared<const std::vector<MountEntry>>(ParseMounts());
    return g_mounts;
}

}  // namespace

std::string testhooks::FstabPath;

void testhooks::ForgetMountTable() {
    std::lock_guard<std::mutex> lock(g_mountsMutex);
    if (g_mountsFd >= 0) ::close(g_mountsFd);
    g_mountsFd = -1;
    g_mounts.reset();
}

std::vector<MountEntry> ReadMounts() { return *CachedMounts(); }

namespace {
// The length of `path` without its trailing '/'s ("/" keeps its own).
std::size_t BareLength(const std::string& path) {
    std::size_t n = path.size();
    while (n > 1 && path[n - 1] == '/') --n;
    return n;
}
}  // namespace

bool MountOf(const std::string& path, MountEntry* out) {
    std::shared_ptr<const std::vector<MountEntry>> mounts = CachedMounts();
    // A run asks for the same folders' mounts before every file it copies and several times
    // per folder pair, in turns between the source and the target; resolving a path costs a
    // system call per path part, so the last few answers are kept while the mount table stands.
    // A folder is asked for with and without its trailing '/' (the drive root and the network
    // check): both name the same folder, and one answer serves both.
    struct Remembered {
        std::string path;
        std::shared_ptr<const std::vector<MountEntry>> table;
        MountEntry entry;
        bool folder = false;  // the path was a folder (its answer is also that of path + "/")
    };
    constexpr std::size_t kRemembered = 8;
    static std::mutex lastMutex;
    static Remembered last[kRemembered];
    static std::size_t nextSlot = 0;
    const std::size_t bare = BareLength(path);
    {
        std::lock_guard<std::mutex> lock(lastMutex);
        for (const Remembered& r : last) {
            if (r.table != mounts) continue;
            if (r.path == path ||
                (r.folder && bare == BareLength(r.path) && r.path.compare(0, bare, path, 0, bare) == 0)) {
                if (out) *out = r.entry;
                return true;
            }
        }
    }
    const MountEntry* best = nullptr;
    // The kernel names the mount of the path's nearest existing folder in one call; resolving
    // the path itself costs a call per part of it, and a run asks for new folders all the time.
    bool folder = false;
    const std::uint64_t id = MountIdOf(path, &folder);
    if (id != 0) {
        for (const MountEntry& m : *mounts)
            if (m.mount_id == id) best = &m;
    }
    if (!best) {
        // Not in the table as read (a mount made since, or one mounted over): by the path.
        std::string abs = Resolve(path);
        if (abs.empty()) return false;
        for (const MountEntry& m : *mounts) {
            if (StartsWith(abs, m.mount_point) && (!best || m.mount_point.size() > best->mount_point.size())) {
                best = &m;
            }
        }
    }
    if (!best) return false;
    if (out) *out = *best;
    std::lock_guard<std::mutex> lock(lastMutex);
    Remembered& r = last[nextSlot];
    nextSlot = (nextSlot + 1) % kRemembered;
    r.path = path;
    r.table = mounts;
    r.entry = *best;
    r.folder = folder && id != 0;
    return true;
}

std::string DriveRoot(const std::string& path) {
    MountEntry m;
    return MountOf(path, &m) ? m.mount_point : std::string();
}

bool IsNetworkFsType(const std::string& t) {
    static const std::set<std::string> kNet = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "sshfs", "9p", "afs", "ceph", "fuse.ceph",
        "glusterfs", "fuse.glusterfs", "lustre", "ncpfs", "coda", "davfs", "fuse.davfs2", "fuse.rclone",
        "fuse.s3fs", "gfs2", "ocfs2", "orangefs", "virtiofs",
    };
    return kNet.count(t) != 0;
}

bool IsNetworkPath(const std::string& path) {
    if (StartsWith(path, "//")) return true;
    MountEntry m;
    return MountOf(path, &m) && IsNetworkFsType(m.fs_type);
}

std::string NetworkRoot(const std::string& path) {
    if (StartsWith(path, "//")) {
        // "//server/share/..." -> "//server/share/"
        std::string::size_type server_end = path.find('/', 2);
        if (server_end == std::string::npos) return WithSlash(path);
        std::string::size_type share_end = path.find('/', server_end + 1);
        if (share_end == std::string::npos) return WithSlash(path);
        return path.substr(0, share_end + 1);
    }
    MountEntry m;
    if (MountOf(path, &m) && IsNetworkFsType(m.fs_type)) return m.mount_point;
    return std::string();
}

DriveKind DriveKindOf(const std::string& path) {
    if (StartsWith(path, "//")) return DriveKind::Network;
    MountEntry m;
    if (!MountOf(path, &m)) return DriveKind::Unknown;
    if (IsNetworkFsType(m.fs_type)) return DriveKind::Network;
    if (m.fs_type == "tmpfs" || m.fs_type == "ramfs") return DriveKind::Ram;
    if (m.fs_type == "iso9660" || m.fs_type == "udf") return DriveKind::CdRom;
    std::string sys = SysBlockOf(m.dev_major, m.dev_minor);
    if (!sys.empty()) {
        // A partition's flag lives on its disk, one folder up.
        std::string disk = sys;
        struct stat st {};
        if (::stat((sys + "/partition").c_str(), &st) == 0) disk = sys.substr(0, sys.rfind('/'));
        if (ReadFlag(disk + "/removable") || disk.find("/usb") != std::string::npos) return DriveKind::Removable;
    }
    return DriveKind::Fixed;
}

bool IsFixedDrive(const std::string& path) { return DriveKindOf(path) == DriveKind::Fixed; }

int64_t FreeBytes(const std::string& path) {
    // The room of files replaced or erased a moment ago counts as free: a reading waits until
    // the worker has given it back, so that no copy is refused for want of it.
    FinishReleases();
    struct statvfs vs {};
    if (path.empty() || ::statvfs(path.c_str(), &vs) != 0) return -1;
    return static_cast<int64_t>(vs.f_bavail) * static_cast<int64_t>(vs.f_frsize);
}

int64_t AllocationUnit(const std::string& path) {
    struct statvfs vs {};
    if (path.empty() || ::statvfs(path.c_str(), &vs) != 0) return -1;
    return static_cast<int64_t>(vs.f_frsize);
}

std::vector<MountEntry> MountedVolumes() {
    std::vector<MountEntry> all = ReadMounts();
    std::vector<MountEntry> out;
    for (const MountEntry& m : all) {
        if (m.mount_point == "/") {
            out.insert(out.begin(), m);
            continue;
        }
        if (PseudoTypes().count(m.fs_type)) continue;
        if (StartsWith(m.mount_point, "/proc/") || StartsWith(m.mount_point, "/sys/") ||
            StartsWith(m.mount_point, "/dev/"))
            continue;
        if (StartsWith(m.mount_point, "/run/") && !StartsWith(m.mount_point, "/run/media/")) continue;
        if (m.fs_type == "tmpfs" && m.mount_point != "/tmp/") continue;
        // Snap packages and similar loop images show as squashfs (dropped above); a bind mount of
        // a single file is no volume either.
        struct stat st {};
        if (::stat(m.mount_point.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) continue;
        out.push_back(m);
    }
    if (out.empty() || out.front().mount_point != "/") {
        MountEntry root;
        root.mount_point = "/";
        out.insert(out.begin(), root);
    }
    return out;
}

bool MountIdentityAt(int dirfd, const std::string& name, MountIdentity& out) {
    struct statx sx {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name.empty() ? AT_EMPTY_PATH : 0);
    if (::statx(dirfd, name.c_str(), flags, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0) return false;
    if (sx.stx_mask & STATX_MNT_ID) {
        out = {true, sx.stx_mnt_id};
    } else {
        out = {false, static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor))};
    }
    return true;
}

bool MountIdentityOf(const std::string& path, MountIdentity& out) {
    return MountIdentityAt(AT_FDCWD, path, out);
}

bool IsUnmountedFstabMountPoint(const std::string& folder, const std::string& fstab) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    if (f.empty() || f == "/" || f[0] != '/') return false;
    std::ifstream in(!fstab.empty() ? fstab : !testhooks::FstabPath.empty() ? testhooks::FstabPath : "/etc/fstab");
    if (!in) return false;
    bool named = false;
    std::string line;
    while (!named && std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, point;
        if (!(fields >> device >> point) || device.empty() || device[0] == '#') continue;
        // Blanks in a mount point are written as "\040".
        std::string p;
        for (std::size_t i = 0; i < point.size(); ++i) {
            if (point[i] == '\\' && i + 3 < point.size() && point.compare(i + 1, 3, "040") == 0) {
                p += ' ';
                i += 3;
            } else {
                p += point[i];
            }
        }
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        named = p == f;
    }
    if (!named) return false;
    const auto slash = f.rfind('/');
    const std::string parent = slash == 0 ? std::string("/") : f.substr(0, slash);
    MountIdentity self, above;
    if (!MountIdentityOf(f, self) || !MountIdentityOf(parent, above)) return false;
    return self == above;
}

}  // namespace hostfs
