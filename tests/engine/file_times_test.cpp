// Comparing the modification times of two files on disk.
#include <gtest/gtest.h>

#include "engine/file_times.h"

#include <filesystem>

#include "platform/fs/case_rule.h"
#include "support/private_mount.h"
#include "support/temp_dir.h"

TEST(FileTimes, EachFileSystemTypeKeepsItsOwnSteps) {
    const struct {
        const char* type;
        std::int64_t resolution;
    } cases[] = {
        {"vfat", kTwoSecondTimes},  {"msdos", kTwoSecondTimes}, {"exfat", kTwoSecondTimes},
        {"fuse.exfat", kTwoSecondTimes}, {"ntfs3", kWindowsTimes}, {"fuseblk", kWindowsTimes},
        {"cifs", kWindowsTimes},    {"hfsplus", kOneSecondTimes}, {"ext3", kExactTimes},
        {"ext4", kExactTimes}, {"tmpfs", kExactTimes},
        {"btrfs", kExactTimes},     {"nfs4", kExactTimes},      {"", kExactTimes},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeResolutionOfFsType(c.type), c.resolution) << c.type;
}

TEST(FileTimes, TimesCompareInStepsOfTheResolution) {
    const std::int64_t s = 1'000'000'000, base = 1'600'000'000 * s;  // an even second
    const struct {
        const char* name;
        std::int64_t a, b, resolution;
        int order;
    } cases[] = {
        {"the same nanosecond", base, base, kExactTimes, 0},
        {"one nanosecond later", base + 1, base, kExactTimes, 1},
        {"1.5 s later, exact", base + s + s / 2, base, kExactTimes, 1},
        {"1.5 s later, two-second steps", base + s + s / 2, base, kTwoSecondTimes, 0},
        {"2 s later, two-second steps", base + 2 * s, base + s, kTwoSecondTimes, 1},
        {"earlier, two-second steps", base, base + 3 * s, kTwoSecondTimes, -1},
        {"before 1970 in steps", -s, 0, kTwoSecondTimes, -1},
        {"a copy on NTFS, 89 ns short", base + 123'456'789, base + 123'456'700, kWindowsTimes, 0},
        {"no resolution reads as exact", base + 1, base, 0, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(CompareModifiedTimes(c.a, c.b, c.resolution), c.order) << c.name;
}

// A target's time steps are learnt from what its file system keeps, not from its type: an exFAT
// image through FUSE is named "fuseblk" (taken for NTFS's 100 ns) but keeps whole seconds, so a
// copy there would look older than its source every run. A source, never probed, takes what was
// learnt on its file system, else its type's steps.
TEST(FileTimes, ATargetsStepsAreLearntFromWhatItKeeps) {
    const std::string why = WhyNoFuseExfat();
    if (!why.empty()) GTEST_SKIP() << why;
    TempDir tmp;
    std::filesystem::create_directories(tmp.path() + "mnt");
    const int r = InFuseExfatImage(tmp.path() + "exfat.img", 16, tmp.path() + "mnt", [](const std::string& at) {
        hostfs::ForgetFolderRules();
        const bool before = TimeResolutionOfFolder(at) == TimeResolutionOfFsType("fuseblk");
        const bool learnt = TimeResolutionOfFolder(at, true) == kOneSecondTimes;
        std::filesystem::create_directories(at + "/Sub");
        const bool below = TimeResolutionOfFolder(at + "/Sub") == kOneSecondTimes;
        return before && learnt && below;
    });
    if (r == kCannotMountHere) GTEST_SKIP() << "no exFAT image could be mounted through FUSE here";
    EXPECT_EQ(r, 0);
}
