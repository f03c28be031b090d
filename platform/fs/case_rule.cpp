// Learning a folder's letter-case rule and time steps from what its file system does.
#include "platform/fs/case_rule.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/fs/confined.h"
#include "platform/fs/safe_copy.h"

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

namespace hostfs {

namespace testhooks {
CaseFoldFlagLookup CaseFoldFlag = nullptr;
ProbeMadeHook ProbeMade = nullptr;
}  // namespace testhooks

namespace {

// A mounted file system: its device and the mount it is seen through (a device number freed by
// one unmount may come back with the next mount).
struct DeviceKey {
    uint64_t dev = 0;
    uint64_t mount = 0;
    bool operator==(const DeviceKey& o) const { return dev == o.dev && mount == o.mount; }
};
struct FolderKey {
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool operator==(const FolderKey& o) const { return dev == o.dev && ino == o.ino; }
};
struct PairHash {
    static std::size_t Mix(uint64_t a, uint64_t b) { return std::hash<uint64_t>()(a * 0x9e3779b97f4a7c15ull ^ b); }
    std::size_t operator()(const DeviceKey& k) const { return Mix(k.dev, k.mount); }
    std::size_t operator()(const FolderKey& k) const { return Mix(k.dev, k.ino); }
};

// What one file system was seen to do.
struct DeviceKnowledge {
    CaseRule case_rule = CaseRule::Unknown;  // seen in a folder without case folding of its own
    int flags_possible = -1;  // whether a folder there can have case folding of its own (-1: not asked)
    int64_t time_step = 0;
    bool probed = false;  // a probe was made (and its times read back)
    int probes_tried = 0;
};
// Probes are tried in a few folders of a file system, not in every folder of a read-only one.
constexpr int kMaxProbesTried = 4;

struct FolderKnowledge {
    bool case_folding = false;  // the folder's own flag
    bool entries_asked = false;
    bool probe_tried = false;
};

std::mutex g_mutex;
std::unordered_map<DeviceKey, DeviceKnowledge, PairHash> g_devices;
std::unordered_map<FolderKey, FolderKnowledge, PairHash> g_folders;

// Whether a file system of this kernel's kind may hold folders with case folding of their own,
// by its type (statfs), asked once per file system and run.
bool FlagsPossibleOn(const std::string& path) {
    struct statfs sf {};
    if (::statfs(path.c_str(), &sf) != 0) return true;
    static const bool ext4 = ::access("/sys/fs/ext4/features/casefold", F_OK) == 0;
    static const bool f2fs = ::access("/sys/fs/f2fs/features/casefold", F_OK) == 0;
    return CaseFoldingFlagPossible(static_cast<int64_t>(sf.f_type), ext4, f2fs);
}

bool SameNode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name with every ASCII letter in the other case: what a file system that folds case
// takes for the same name (ASCII is folded by every one of them).
std::string OtherCase(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool HasCaseFoldingFlag(int fd) {
    if (testhooks::CaseFoldFlag) return testhooks::CaseFoldFlag(fd);
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
}

// The rule told by entries the folder holds: the first one with a letter whose other spelling
// is not there at all (while it still is), or is the same node. A file with several links could
// have another of them under the other spelling, so only a folder or a file of one link counts.
CaseRule CaseRuleFromEntries(int fd) {
    constexpr int kMaxEntriesAsked = 8;
    const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* d = dup >= 0 ? ::fdopendir(dup) : nullptr;
    if (!d) {
        if (dup >= 0) ::close(dup);
        return CaseRule::Unknown;
    }
    CaseRule rule = CaseRule::Unknown;
    int asked = 0;
    while (rule == CaseRule::Unknown && asked < kMaxEntriesAsked) {
        const dirent* e = ::readdir(d);
        if (!e) break;
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string other = OtherCase(name);
        if (other == name) continue;
        ++asked;
        struct stat before {}, seen {}, after {};
        if (::fstatat(fd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (::fstatat(fd, other.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && ::fstatat(fd, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) == 0 &&
                SameNode(before, after))
                rule = CaseRule::Exact;
            continue;
        }
        if (SameNode(before, seen) && (S_ISDIR(before.st_mode) || before.st_nlink == 1)) rule = CaseRule::Folds;
    }
    ::closedir(d);
    return rule;
}

constexpr std::size_t kTokenSize = 16;

// What the other spelling of the probe's name leads to: nothing, or another file, tells the
// names apart; the probe itself (its node, or a node of its own that holds the probe's token)
// means they fold.
CaseRule CaseRuleFromProbe(int dirfd, const std::string& other, const struct stat& probe, const unsigned char* token,
                           bool has_token) {
    struct stat st {};
    if (::fstatat(dirfd, other.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? CaseRule::Exact : CaseRule::Unknown;
    if (SameNode(st, probe)) return CaseRule::Folds;
    if (!has_token) return CaseRule::Unknown;
    if (!S_ISREG(st.st_mode)) return CaseRule::Exact;
    const int fd = ::openat(dirfd, other.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return CaseRule::Unknown;
    unsigned char seen[kTokenSize + 1];
    const ssize_t n = ::pread(fd, seen, sizeof seen, 0);
    ::close(fd);
    if (n < 0) return CaseRule::Unknown;
    return n == static_cast<ssize_t>(kTokenSize) && std::memcmp(seen, token, kTokenSize) == 0 ? CaseRule::Folds
                                                                                            : CaseRule::Exact;
}

struct ProbeResult {
    bool made = false;
    CaseRule case_rule = CaseRule::Unknown;
    int64_t time_step = 0;
};

ProbeResult MakeProbe(int dirfd) {
    ProbeResult r;
    std::string name;
    const int fd = CreateOwnTempFile(dirfd, "fhcase", name);
    if (fd < 0) return r;
    r.made = true;

    unsigned char token[kTokenSize];
    bool has_token = ::getrandom(token, sizeof token, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof token);
    has_token = has_token && ::write(fd, token, sizeof token) == static_cast<ssize_t>(sizeof token);
    // The time last, as a write would move it; the access time too, as some FUSE servers take
    // a new mtime only with one.
    const struct timespec when = {static_cast<time_t>(kProbeMtimeNs / 1'000'000'000), kProbeMtimeNs % 1'000'000'000};
    const struct timespec times[2] = {when, when};
    struct stat own {};
    const bool stamped = ::futimens(fd, times) == 0;
    if (::fstat(fd, &own) == 0) {
        if (stamped)
            r.time_step = TimeStepFromReadBack(kProbeMtimeNs, static_cast<int64_t>(own.st_mtim.tv_sec) * 1'000'000'000 +
                                                                  own.st_mtim.tv_nsec);
        if (testhooks::ProbeMade) testhooks::ProbeMade(dirfd, name);
        r.case_rule = CaseRuleFromProbe(dirfd, OtherCase(name), own, token, has_token);
        // Removed only while its name still leads to it: whatever took the name is not ours. A
        // reading of the folder begun while the probe was there is not used (folder_search.h).
        struct stat now {};
        if (::fstatat(dirfd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameNode(now, own))
            ::unlinkat(dirfd, name.c_str(), 0);
        NoteChange();
    }
    // A probe that could not be examined stays, marked as the program's own: once its lock is
    // gone with the descriptor, the next clean-up of stale temporary files removes it.
    ::close(fd);
    return r;
}

std::string WithoutTrailingSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string ParentOf(const std::string& p) {
    const auto slash = p.rfind('/');
    if (slash == std::string::npos || p == "/") return {};
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

}  // namespace

bool CaseFoldingFlagPossible(int64_t fsType, bool ext4HasCaseFolding, bool f2fsHasCaseFolding) {
    switch (fsType) {
        case 0xEF53:  // ext2, ext3 and ext4
            return ext4HasCaseFolding;
        case 0xF2F52010:  // f2fs
            return f2fsHasCaseFolding;
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
            return false;
        default:  // tmpfs, FUSE (its server answers), overlays (their layers answer), the rest
            return true;
    }
}

int64_t TimeStepFromReadBack(int64_t set_ns, int64_t read_ns) {
    static constexpr int64_t kSteps[] = {2'000'000'000, 1'000'000'000, 10'000'000, 1'000'000, 1'000, 100, 1};
    const int64_t diff = read_ns > set_ns ? read_ns - set_ns : set_ns - read_ns;
    for (const int64_t step : kSteps) {
        const int64_t rest = read_ns % step;
        if (rest != 0) continue;
        return diff < step ? step : 0;
    }
    return 0;
}

FolderRule LearnFolderRule(const std::string& folder, Probe probe) {
    // The folder is known by its identity, looked at by path (one call); it is opened only to
    // learn something new there. A folder that is not there yet takes its nearest existing
    // parent's rule; nothing is written into a folder that was not the one asked about.
    std::string path = WithoutTrailingSlash(folder);
    struct statx sx {};
    bool found = false;
    // A folder of the pair being synchronized was looked at a moment ago (confined.h).
    FolderLook look;
    if (KeptLook(path, look) && look.mount_id != 0) {
        sx.stx_mask = STATX_TYPE | STATX_INO | STATX_MNT_ID;
        sx.stx_mode = S_IFDIR;
        sx.stx_dev_major = major(look.id.dev);
        sx.stx_dev_minor = minor(look.id.dev);
        sx.stx_ino = look.id.ino;
        sx.stx_mnt_id = look.mount_id;
        found = true;
    }
    while (!found && !path.empty()) {
        if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_INO | STATX_MNT_ID, &sx) == 0) {
            found = S_ISDIR(sx.stx_mode);
            if (found) break;  // else a file stands where the folder would be
        } else if (errno != ENOENT && errno != ENOTDIR) {
            return {};
        }
        probe = Probe::No;
        path = ParentOf(path);
    }
    if (!found) return {};
    const uint64_t dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    const DeviceKey dk{dev, (sx.stx_mask & STATX_MNT_ID) ? static_cast<uint64_t>(sx.stx_mnt_id) : 0};
    const FolderKey fk{dev, sx.stx_ino};

    std::lock_guard<std::mutex> lock(g_mutex);
    DeviceKnowledge& fsys = g_devices[dk];
    auto known = g_folders.find(fk);
    const bool fresh = known == g_folders.end();
    const bool wantsProbe = [&] {
        if (probe != Probe::Allowed || fsys.probes_tried >= kMaxProbesTried) return false;
        if (!fresh && known->second.probe_tried) return false;
        // Where the times are not known yet, or where this folder can tell the case rule that is
        // not known yet (one with case folding of its own cannot).
        return !fsys.probed || (fsys.case_rule == CaseRule::Unknown && (fresh || !known->second.case_folding));
    }();
    const bool wantsEntries = fsys.case_rule == CaseRule::Unknown && (fresh || !known->second.entries_asked);
    // Where no folder can have a flag of its own, a folder is opened only to learn something.
    if (fresh && !testhooks::CaseFoldFlag) {
        if (fsys.flags_possible < 0) fsys.flags_possible = FlagsPossibleOn(path) ? 1 : 0;
        if (fsys.flags_possible == 0 && !wantsProbe && !wantsEntries) {
            g_folders.emplace(fk, FolderKnowledge{false, false, false});
            FolderRule rule;
            rule.case_rule = fsys.case_rule;
            rule.time_step_ns = fsys.time_step;
            return rule;
        }
    }
    if (fresh || wantsProbe || wantsEntries) {
        // Opened beneath the run's root where it lies under one, and only when it is still the
        // folder that was looked at.
        const int fd = OpenFolder(path);
        struct statx held {};
        if (fd < 0 || ::statx(fd, "", AT_EMPTY_PATH, STATX_INO, &held) != 0 ||
            makedev(held.stx_dev_major, held.stx_dev_minor) != dev || held.stx_ino != sx.stx_ino) {
            if (fd >= 0) ::close(fd);
            return {};
        }
        if (fresh) known = g_folders.emplace(fk, FolderKnowledge{HasCaseFoldingFlag(fd), false, false}).first;
        FolderKnowledge& here = known->second;
        if (wantsProbe && !(here.case_folding && fsys.probed)) {
            here.probe_tried = true;
            ++fsys.probes_tried;
            const ProbeResult p = MakeProbe(fd);
            if (p.made) {
                if (!fsys.probed) fsys.time_step = p.time_step;
                fsys.probed = true;
                // A folder that folds by its own flag says nothing of the others.
                if (!here.case_folding && p.case_rule != CaseRule::Unknown) fsys.case_rule = p.case_rule;
            }
        }
        if (!here.case_folding && fsys.case_rule == CaseRule::Unknown && !here.entries_asked) {
            here.entries_asked = true;
            fsys.case_rule = CaseRuleFromEntries(fd);
        }
        ::close(fd);
    }
    FolderRule rule;
    rule.case_rule = known->second.case_folding ? CaseRule::Folds : fsys.case_rule;
    rule.time_step_ns = fsys.time_step;
    return rule;
}

void ForgetFolderRules() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_devices.clear();
    g_folders.clear();
}

}  // namespace hostfs
