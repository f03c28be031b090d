// Drives on this host: the mount that holds a path stands for the drive, its mount point (with a
// trailing '/') for the drive root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostfs {

enum class DriveKind { Fixed, Removable, Network, Ram, CdRom, Unknown };

struct MountEntry {
    std::string mount_point;  // with trailing '/'
    std::string fs_type;      // e.g. "ext4", "nfs4", "fuse.sshfs"
    std::string source;       // e.g. "/dev/sdb1", "server:/export", "//server/share"
    unsigned dev_major = 0;
    unsigned dev_minor = 0;
    std::uint64_t mount_id = 0;  // the kernel's number of the mount (0: not known)
};

// Every mount of this process's view, in the order of /proc/self/mountinfo (empty when it
// cannot be read). A mount point that was mounted over appears once, as its latest mount.
std::vector<MountEntry> ReadMounts();

// The mount that holds `path` (made absolute against the current folder; links in its existing
// part resolved). False when none is found.
bool MountOf(const std::string& path, MountEntry* out);

// The drive root of `path`: the mount point that holds it, with trailing '/'; "" when unknown.
std::string DriveRoot(const std::string& path);

// The file-system types that count as network drives.
bool IsNetworkFsType(const std::string& fs_type);
// A path that starts with "//", or lies on a network file system.
bool IsNetworkPath(const std::string& path);
// The server-and-share root of a network path: "//server/share/" for a path written that way,
// else the mount point of its network mount; "" when the path is not on a network.
std::string NetworkRoot(const std::string& path);

// What kind of drive holds `path`: network and RAM file systems by type, CD/DVD by type,
// removable from /sys/block/*/removable (or a USB device), otherwise fixed.
DriveKind DriveKindOf(const std::string& path);
bool IsFixedDrive(const std::string& path);

// Free bytes for this user on the drive holding `path` (statvfs f_bavail x f_frsize);
// -1 when it cannot be read.
int64_t FreeBytes(const std::string& path);
// The size of the units in which that drive hands out space (f_frsize); -1 when it cannot be read.
int64_t AllocationUnit(const std::string& path);

// The volumes to offer in the drive boxes: "/" first, then the real mounts in mount order.
// Left out: kernel and pseudo file systems (proc, sysfs, devpts, cgroup, ...), anything mounted
// below /proc, /sys or /dev, tmpfs except at /tmp, and /run except /run/media.
std::vector<MountEntry> MountedVolumes();

// Which mount an entry belongs to: the kernel's mount id where it gives one, else the entry's
// device. A bind mount of a folder of the same file system is a mount of its own here, though
// its device is the same.
struct MountIdentity {
    bool by_id = false;
    uint64_t value = 0;
    bool operator==(const MountIdentity& o) const { return by_id == o.by_id && value == o.value; }
    bool operator!=(const MountIdentity& o) const { return !(*this == o); }
};
// The mount of the entry `name` of the open folder `dirfd` (an empty name: the folder itself),
// never following a final link. False when it cannot be examined.
bool MountIdentityAt(int dirfd, const std::string& name, MountIdentity& out);
// The same for a path (links in its folder part followed).
bool MountIdentityOf(const std::string& path, MountIdentity& out);

// True when `folder` is a mount point that /etc/fstab names (or `fstab` where given) but that
// nothing is mounted on now: it lies on the same mount as its own parent. A drive that is not
// plugged in, whose folder must not be grown on the disk below it.
// (An empty `fstab` reads /etc/fstab, or testhooks::FstabPath when a test set one.)
bool IsUnmountedFstabMountPoint(const std::string& folder, const std::string& fstab = "");

namespace testhooks {
// Tests only: the mount table file IsUnmountedFstabMountPoint reads ("" for /etc/fstab).
extern std::string FstabPath;
// Tests only: a child process that moved into a mount namespace of its own forgets the table it
// inherited (the open table it watches still shows its parent's mounts).
void ForgetMountTable();
}  // namespace testhooks

}  // namespace hostfs
