// The letter-case rule of a target folder: from its file system's type, and from the folder's own
// case folding where the file system keeps it per folder; on real mounts where this machine
// allows them.
#include "engine/name_case.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/file_times.h"
#include "platform/fs/volumes.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

TEST(NameCase, TheFileSystemTypeSaysWhetherNamesFoldCase) {
    const struct {
        const char* type;
        bool folds;
    } cases[] = {
        {"ext4", false},      {"ext3", false},  {"xfs", false},  {"btrfs", false},     {"tmpfs", false},
        {"nfs4", false},      {"fuse.sshfs", false}, {"ntfs3", false}, {"overlay", false}, {"", false},
        {"vfat", true},       {"msdos", true},  {"fat", true},   {"exfat", true},      {"fuse.exfat", true},
        {"fuse.fatfs", true}, {"cifs", true},   {"smb3", true},  {"smbfs", true},      {"hfsplus", true},
        {"vboxsf", true},
    };
    for (const auto& c : cases) EXPECT_EQ(FsTypeFoldsCase(c.type), c.folds) << c.type;
}

TEST(NameCase, SameEntryNameFollowsTheRule) {
    EXPECT_TRUE(SameEntryName("b.txt", "b.txt", false));
    EXPECT_FALSE(SameEntryName("b.TXT", "b.txt", false));
    EXPECT_TRUE(SameEntryName("b.TXT", "b.txt", true));
    EXPECT_FALSE(SameEntryName("b.txt", "c.txt", true));
}

namespace {
std::string g_type;
std::string StandIn(const std::string&) { return g_type; }
}  // namespace

// A folder (or one that does not exist yet, by its nearest parent) takes the rule of its file
// system; this machine's own temporary folder tells case apart.
TEST(NameCase, AFolderTakesItsFileSystemsRule) {
    TempDir tmp;
    EXPECT_FALSE(FolderFoldsCase(tmp.path()));
    EXPECT_FALSE(FolderFoldsCase(tmp.path() + "not/made/yet"));
    SetFsTypeLookup(&StandIn);
    struct Restore {
        ~Restore() { SetFsTypeLookup(nullptr); }
    } restore;
    g_type = "vfat";
    EXPECT_TRUE(FolderFoldsCase(tmp.path()));
    EXPECT_TRUE(FolderFoldsCase(tmp.path() + "not/made/yet"));
    g_type = "ext4";
    EXPECT_FALSE(FolderFoldsCase(tmp.path()));
}

namespace {

// Runs `body` in a child with a mount namespace of its own, where `image` (of `size` MiB, made
// by `mkfs`) is mounted on `at`. 77: what this machine cannot do; else the body's status.
int InMountedImage(const std::string& image, int sizeMiB, const std::string& mkfs, const std::string& type,
                   const std::string& at, bool (*body)(const std::string&)) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return 77;
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        const std::string make = "truncate -s " + std::to_string(sizeMiB) + "M '" + image + "' && " + mkfs + " '" +
                                 image + "' >/dev/null 2>&1 && mount -t " + type + " -o loop '" + image + "' '" + at +
                                 "' 2>/dev/null";
        if (std::system(make.c_str()) != 0) ::_exit(77);
        hostfs::testhooks::ForgetMountTable();
        const bool ok = body(at);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 1;
    return WEXITSTATUS(status);
}

}  // namespace

// On a real vfat file system (a loop-mounted image) names fold case.
TEST(NameCase, AVfatMountFoldsCase) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting an image needs root rights";
    TempDir tmp;
    fs::create_directories(tmp.path() + "mnt");
    const int r = InMountedImage(tmp.path() + "fat.img", 8, "mkfs.vfat", "vfat", tmp.path() + "mnt",
                                 [](const std::string& at) {
                                     fs::create_directories(at + "/Sub");
                                     return FolderFoldsCase(at) && FolderFoldsCase(at + "/Sub");
                                 });
    if (r == 77) GTEST_SKIP() << "no vfat here (mkfs.vfat, the kernel's vfat or a loop device is missing)";
    EXPECT_EQ(r, 0);
}

// An ext4 folder with case folding on folds case; its file system's other folders do not.
TEST(NameCase, AnExt4FolderWithCaseFoldingFoldsCase) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting an image needs root rights";
    if (!fs::exists("/sys/fs/ext4/features/casefold")) GTEST_SKIP() << "this kernel's ext4 has no case folding";
    TempDir tmp;
    fs::create_directories(tmp.path() + "mnt");
    const int r = InMountedImage(tmp.path() + "cf.img", 16, "mkfs.ext4 -q -O casefold", "ext4", tmp.path() + "mnt",
                                 [](const std::string& at) {
                                     fs::create_directories(at + "/folded");
                                     fs::create_directories(at + "/plain");
                                     if (std::system(("chattr +F '" + at + "/folded'").c_str()) != 0) return false;
                                     return FolderFoldsCase(at + "/folded") && !FolderFoldsCase(at + "/plain");
                                 });
    if (r == 77) GTEST_SKIP() << "no ext4 image with case folding could be mounted here";
    EXPECT_EQ(r, 0);
}
