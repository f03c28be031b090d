// The letter-case rule of a target folder.
#include "engine/name_case.h"

#include <sys/stat.h>

#include "engine/file_times.h"
#include "platform/fs/case_rule.h"
#include "platform/vcl/strings.h"

namespace {

// The folder, or the nearest parent of it that exists.
std::string ExistingFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct stat st {};
    while (!folder.empty() && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        const auto slash = folder.rfind('/');
        if (slash == std::string::npos) return {};
        folder = slash == 0 ? std::string("/") : folder.substr(0, slash);
        if (folder == "/") break;
    }
    return folder;
}

// The file systems known to tell case apart (for folders without case folding of their own).
bool FsTypeTellsCaseApart(const std::string& t) {
    static const char* const kExact[] = {"ext2",  "ext3",  "ext4",   "xfs",    "btrfs",  "tmpfs",    "ramfs",
                                         "f2fs",  "jfs",   "reiserfs", "zfs", "bcachefs", "nilfs2", "nfs",
                                         "nfs4",  "overlay", "squashfs", "erofs", "udf"};
    for (const char* e : kExact)
        if (t == e) return true;
    return false;
}

}  // namespace

bool FsTypeFoldsCase(const std::string& t) { return !FsTypeTellsCaseApart(t); }

bool FolderFoldsCase(const std::string& folder, bool mayProbe) {
    // A test that stands in for the file system's type stands in for what it does.
    if (!FsTypeStandsIn()) {
        const hostfs::FolderRule rule =
            hostfs::LearnFolderRule(folder, mayProbe ? hostfs::Probe::Allowed : hostfs::Probe::No);
        if (rule.case_rule != hostfs::CaseRule::Unknown) return rule.case_rule == hostfs::CaseRule::Folds;
    }
    const std::string existing = ExistingFolder(folder);
    return existing.empty() || FsTypeFoldsCase(FsTypeOfFolder(existing));
}

bool SameEntryName(const std::string& a, const std::string& b, bool foldsCase) {
    return foldsCase ? vcl::SameText(a, b) : a == b;
}
