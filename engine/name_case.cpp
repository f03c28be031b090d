// The letter-case rule of a target folder.
#include "engine/name_case.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/file_times.h"
#include "platform/vcl/strings.h"

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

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

// Case folding of one folder (ext4, f2fs and tmpfs keep it per folder, and new folders inherit it).
bool FolderHasCaseFolding(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool folds = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    ::close(fd);
    return folds;
}

bool MayFoldPerFolder(const std::string& t) { return t == "ext4" || t == "f2fs" || t == "tmpfs"; }

}  // namespace

bool FsTypeFoldsCase(const std::string& t) {
    // FAT-like file systems, also served through FUSE ("fuse.exfat", "fuse.fatfs", ...).
    if (t == "vfat" || t == "msdos" || t == "umsdos" || t == "fat" || t == "exfat") return true;
    if (t.rfind("fuse.", 0) == 0 && t.find("fat") != std::string::npos) return true;
    // Windows shares, and the shared folders of a Windows host.
    if (t == "cifs" || t == "smb3" || t == "smbfs" || t == "vboxsf") return true;
    // HFS+ folds case unless it was made case-sensitive; taking a folding file system for one
    // that tells case apart would delete a fresh copy as its own unmatched twin.
    if (t == "hfs" || t == "hfsplus") return true;
    return false;
}

bool FolderFoldsCase(const std::string& folder) {
    const std::string existing = ExistingFolder(folder);
    if (existing.empty()) return false;
    const std::string type = FsTypeOfFolder(existing);
    if (FsTypeFoldsCase(type)) return true;
    return MayFoldPerFolder(type) && FolderHasCaseFolding(existing);
}

bool SameEntryName(const std::string& a, const std::string& b, bool foldsCase) {
    return foldsCase ? vcl::SameText(a, b) : a == b;
}
