// Comparing the modification times of two files on disk.
#include "engine/file_times.h"

#include <exception>

#include "platform/fs/case_rule.h"
#include "platform/fs/volumes.h"

namespace {

FsTypeLookup g_lookup = nullptr;

std::string MountFsType(const std::string& folder) {
    hostfs::MountEntry m;
    try {
        if (hostfs::MountOf(folder, &m)) return m.fs_type;
    } catch (const std::exception&) {
    }
    return {};
}

// Floor division, so that times before 1970 fall into the right step too.
std::int64_t Step(std::int64_t ns, std::int64_t resolution) {
    std::int64_t q = ns / resolution;
    if (ns % resolution != 0 && ns < 0) --q;
    return q;
}

}  // namespace

std::int64_t TimeResolutionOfFsType(const std::string& t) {
    if (t == "vfat" || t == "msdos" || t == "umsdos" || t == "fat" || t == "exfat") return kTwoSecondTimes;
    // FAT file systems served through FUSE ("fuse.exfat", "fuse.fatfs", ...).
    if (t.rfind("fuse.", 0) == 0 && t.find("fat") != std::string::npos) return kTwoSecondTimes;
    // Windows file systems and shares keep 100 ns steps (fuseblk is how NTFS drives are mostly
    // mounted); compared exactly, every copy there would look older than its source each run.
    if (t == "ntfs" || t == "ntfs3" || t == "fuseblk" || t == "fuse.ntfs-3g" || t == "cifs" || t == "smb3" ||
        t == "smbfs")
        return kWindowsTimes;
    // Whole seconds, whatever the inode size.
    if (t == "hfs" || t == "hfsplus" || t == "reiserfs") return kOneSecondTimes;
    return kExactTimes;
}

std::string FsTypeOfFolder(const std::string& folder) { return g_lookup ? g_lookup(folder) : MountFsType(folder); }

std::int64_t TimeResolutionOfFolder(const std::string& folder, bool mayProbe) {
    if (!g_lookup) {
        const std::int64_t learnt =
            hostfs::LearnFolderRule(folder, mayProbe ? hostfs::Probe::Allowed : hostfs::Probe::No).time_step_ns;
        if (learnt > 0) return learnt;
    }
    return TimeResolutionOfFsType(FsTypeOfFolder(folder));
}

int CompareModifiedTimes(std::int64_t aNs, std::int64_t bNs, std::int64_t resolution) {
    if (resolution < 1) resolution = 1;
    const std::int64_t a = Step(aNs, resolution), b = Step(bNs, resolution);
    return a < b ? -1 : (a > b ? 1 : 0);
}

void SetFsTypeLookup(FsTypeLookup lookup) { g_lookup = lookup; }

bool FsTypeStandsIn() { return g_lookup != nullptr; }
