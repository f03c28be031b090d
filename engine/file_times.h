// Newer, older or equal: the modification times of two files on disk, compared as finely as
// both file systems keep them.
//
// Texts, logs, report lines, the date filter and archive entries use the DOS date-time (two-
// second steps); deciding whether a file on disk must be copied again does not, or an edit made
// within the same two seconds as the last run would never be copied. A FAT-like file system
// keeps times in two-second steps only (NTFS and SMB in 100 ns steps, a few others in whole
// seconds), so the times are compared in the coarser side's steps, and a copy on such a target
// is not taken for older than its source every run. File systems whose steps depend on how they
// were made (ext2/ext3) count as exact: a copy made again costs time, an edit missed costs data.
#pragma once

#include <cstdint>
#include <string>

inline constexpr std::int64_t kExactTimes = 1;                    // nanoseconds
inline constexpr std::int64_t kWindowsTimes = 100;                 // NTFS, SMB shares
inline constexpr std::int64_t kOneSecondTimes = 1'000'000'000;     // HFS+, ReiserFS
inline constexpr std::int64_t kTwoSecondTimes = 2'000'000'000;     // FAT-like file systems

// The time resolution of a file system by its type (as /proc/self/mountinfo names it).
std::int64_t TimeResolutionOfFsType(const std::string& fsType);

// The time resolution of the file system that holds `folder`: as a probe file showed it (made in
// a target the run writes into, `mayProbe`, once per file system and run, or learnt there
// before), else by the file system's type.
std::int64_t TimeResolutionOfFolder(const std::string& folder, bool mayProbe = false);

// The type of the file system that holds `folder` (as /proc/self/mountinfo names it; "" when
// unknown), or what a test's lookup says.
std::string FsTypeOfFolder(const std::string& folder);

// -1 when `a` is older than `b`, 0 when they are equal at `resolution` (nanoseconds), 1 when newer.
int CompareModifiedTimes(std::int64_t aNs, std::int64_t bNs, std::int64_t resolution);

// The lookup of a folder's file-system type; tests put in their own to stand for a FAT target
// (its times and its letter-case rule): while one is in place, the type alone decides, as it
// stands for what the file system does. nullptr restores the mount table's answer.
using FsTypeLookup = std::string (*)(const std::string& folder);
void SetFsTypeLookup(FsTypeLookup lookup);
// Whether a test's lookup is in place.
bool FsTypeStandsIn();
