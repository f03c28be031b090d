// The letter-case rule of a target folder: from what its file system does (on real mounts where
// this machine allows them: an exFAT image through FUSE, vfat, ext4 with case folding), from the
// folder's own case folding (also through its seam), and from the file system's type where
// nothing can be learnt.
#include "engine/name_case.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/file_times.h"
#include "platform/fs/case_rule.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/volumes.h"
#include "support/case_folding.h"
#include "support/private_mount.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

// Where what the file system does cannot be learnt (a read-only target), its type decides: the
// types known to tell case apart do, every other one folds (FUSE mounts name no type).
TEST(NameCase, TheFileSystemTypeSaysWhetherNamesFoldCase) {
    const struct {
        const char* type;
        bool folds;
    } cases[] = {
        {"ext4", false},      {"ext3", false},  {"xfs", false},  {"btrfs", false},     {"tmpfs", false},
        {"nfs4", false},      {"overlay", false}, {"f2fs", false}, {"squashfs", false},
        {"vfat", true},       {"msdos", true},  {"fat", true},   {"exfat", true},      {"fuse.exfat", true},
        {"fuse.fatfs", true}, {"cifs", true},   {"smb3", true},  {"smbfs", true},      {"hfsplus", true},
        {"vboxsf", true},     {"fuseblk", true}, {"fuse.sshfs", true}, {"ntfs3", true}, {"9p", true},
        {"", true},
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
// by `mkfs`) is mounted on `at`. kCannotMountHere: what this machine cannot do; else the body's status.
int InMountedImage(const std::string& image, int sizeMiB, const std::string& mkfs, const std::string& type,
                   const std::string& at, bool (*body)(const std::string&)) {
    return InPrivateMount("truncate -s " + std::to_string(sizeMiB) + "M '" + image + "' && " + mkfs + " '" + image +
                              "' >/dev/null 2>&1 && mount -t " + type + " -o loop '" + image + "' '" + at +
                              "' 2>/dev/null",
                          at, body);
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
    if (r == kCannotMountHere) GTEST_SKIP() << "no vfat here (mkfs.vfat, the kernel's vfat or a loop device is missing)";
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
    if (r == kCannotMountHere) GTEST_SKIP() << "no ext4 image with case folding could be mounted here";
    EXPECT_EQ(r, 0);
}

// A folder with case folding of its own (ext4's per-folder flag, through its seam: this kernel
// may have none) folds case, and so does a folder not made yet below it; its neighbour keeps its
// file system's rule.
TEST(NameCase, AFolderWithCaseFoldingOfItsOwnFoldsCaseOnAnyKernel) {
    TempDir tmp;
    fs::create_directories(tmp.path() + "folded");
    fs::create_directories(tmp.path() + "plain/Photos");
    const CaseFoldingStandIn flag(tmp.path() + "folded");
    ASSERT_TRUE(flag.ok());
    EXPECT_TRUE(FolderFoldsCase(tmp.path() + "folded", true));
    EXPECT_TRUE(FolderFoldsCase(tmp.path() + "folded/not/made/yet"));
    EXPECT_FALSE(FolderFoldsCase(tmp.path() + "plain", true));
    EXPECT_FALSE(FolderFoldsCase(tmp.path() + "plain/Photos"));
}

namespace {

// The settings of an unattended run straight into the target (no sub-folder of the source's
// name), with Delete Unmatched on or off and no countdown.
void PutSettings(const std::string& home, const std::string& name, bool deleteUnmatched) {
    ASSERT_TRUE(TempDir::WriteFile(home + name, std::string("[Misc Options]\r\nCompile Date=July 23, 1997\r\n"
                                                            "[File Options]\r\nCreateSubFolderOption=0\r\n"
                                                            "DeleteUnmatched=") +
                                                    (deleteUnmatched ? "1" : "0") +
                                                    "\r\nDeleteUnmatchedWarningDelay=0\r\n"));
}

std::string g_home, g_source;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// A real exFAT image through FUSE as the target: the mount table names it "fuseblk", which says
// nothing, so the run learns from the file system that it folds case and keeps whole seconds.
// Source Sub/x.txt, sub/y.txt, b.txt and b.TXT: each name that the target cannot tell from
// another is named ("Case Conflict:") and not copied, and the run has messages; a second run
// with nothing changed copies nothing; with Delete Unmatched on, nothing that has a source goes
// (also what an earlier run merged into Sub), while a file without one still does.
TEST(NameCase, AnExfatTargetThroughFuseIsJudgedByWhatItDoes) {
    const std::string why = WhyNoFuseExfat();
    if (!why.empty()) GTEST_SKIP() << why;
    TempDir tmp;
    g_home = tmp.path() + "home/";
    g_source = tmp.path() + "src/";
    fs::create_directories(g_home);
    PutSettings(g_home, "KEEP.CFG", false);
    PutSettings(g_home, "MIRROR.CFG", true);
    const std::int64_t when = 1'500'000'001'500'000'000LL;  // an odd second and a half
    for (const char* name : {"Sub/x.txt", "sub/y.txt", "b.txt", "b.TXT"}) {
        fs::create_directories(fs::path(g_source + name).parent_path());
        ASSERT_TRUE(TempDir::WriteFile(g_source + name, std::string("source ") + name));
        ASSERT_TRUE(hostfs::SetModifiedTime(g_source + name, when).ok());
    }
    fs::create_directories(tmp.path() + "mnt");
    const int r = InFuseExfatImage(tmp.path() + "exfat.img", 16, tmp.path() + "mnt", [](const std::string& at) {
        bool ok = true;
        auto expect = [&ok](bool good, const std::string& what, const Outcome& o) {
            if (!good) std::fprintf(stderr, "%s\n%s\n", what.c_str(), o.err.c_str());
            ok = ok && good;
        };
        const std::string tgt = at + "/";
        const Outcome first = RunProgram(g_home, {g_source, tgt, "AUTORUN", "-C:KEEP.CFG"});
        expect(first.status == 1, "the first run did not end with messages", first);
        expect(Has(first.err, "Case Conflict:") && Has(first.err, g_source + "b.") &&
                   Has(first.err, g_source + "sub - " + tgt),
               "no Case Conflict for b.txt / b.TXT and sub", first);
        expect(Has(first.err, "added: 2, updated: 0"), "not two files added", first);
        expect(TempDir::ReadFile(tgt + "Sub/x.txt") == "source Sub/x.txt", "Sub/x.txt not copied", first);
        const std::string b = TempDir::ReadFile(tgt + "b.txt");
        expect(b == "source b.txt" || b == "source b.TXT", "b.txt or b.TXT not copied", first);

        const Outcome second = RunProgram(g_home, {g_source, tgt, "AUTORUN", "-C:KEEP.CFG"});
        expect(Has(second.err, "added: 0, updated: 0"), "a second run copied again", second);

        // What an earlier run merged: y.txt of sub/ inside Sub/; and a file without a source.
        expect(TempDir::WriteFile(tgt + "Sub/y.txt", "source sub/y.txt"), "y.txt not put", second);
        expect(TempDir::WriteFile(tgt + "gone.txt", "no source"), "gone.txt not put", second);
        const Outcome mirror = RunProgram(g_home, {g_source, tgt, "AUTORUN", "-C:MIRROR.CFG"});
        expect(Has(mirror.err, "deleted: 1") && !fs::exists(tgt + "gone.txt"), "not exactly gone.txt deleted", mirror);
        expect(TempDir::ReadFile(tgt + "Sub/x.txt") == "source Sub/x.txt", "Sub/x.txt deleted", mirror);
        expect(TempDir::ReadFile(tgt + "Sub/y.txt") == "source sub/y.txt", "sub's y.txt deleted", mirror);
        expect(fs::exists(tgt + "b.txt"), "b.txt deleted", mirror);
        return ok;
    });
    if (r == kCannotMountHere) GTEST_SKIP() << "no exFAT image could be mounted through FUSE here";
    EXPECT_EQ(r, 0);
}
