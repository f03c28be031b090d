// What a folder's file system does with names and modification times, learnt by asking it.
//
// Whether a folder tells "b.TXT" from "b.txt", and how finely it keeps modification times,
// decides which source file pairs with which target file and whether a copy counts as up to
// date. The file system's type name does not say it: FUSE mounts are named "fuseblk" or
// "fuse.<anything>", and drivers differ. So the file system itself is asked:
//
// - In a folder the caller may write into (a target), a probe file of the program's own: a
//   temporary file of the copy's kind (".fhcase.fhtmp<8 hex digits>", created exclusively, never
//   through a link, marked and locked as the program's own, so listings never show it, a stale
//   one left by a killed run is cleared away as any stale temporary file is, and another running
//   copy leaves it alone; where the file system keeps no extended attributes, one left behind is
//   an ordinary file). It holds a random token; its other-case spelling is looked up (the same
//   node or the token: case folds; nothing, or another file: names are told apart). Its mtime is
//   set to an odd second plus odd nanoseconds and read back, which shows the steps the file
//   system keeps (2 s on FAT, 10 ms on exFAT, whole seconds through some FUSE servers, 100 ns on
//   NTFS). It is removed at once, and only while its name still leads to it.
// - Where no probe may be made, or it could not tell: an entry the folder already holds, looked
//   up under its other-case spelling. Not found: names are told apart by case. Found as the same
//   file (device and inode): case folds. Found as another node, that says nothing (some FUSE
//   servers number nodes by the name they were looked up by): the rule stays unknown.
// - A folder with case folding of its own (the per-folder flag of ext4, f2fs and tmpfs) folds
//   case whatever its file system does elsewhere.
//
// Cost: what a file system does is learnt once per mounted file system (device and mount) and
// run; each folder then costs one look at its identity and, on a file system whose folders can
// have case folding of their own, one at its case-folding flag, kept by identity. A folder that
// does not exist yet takes the rule of its nearest existing parent without any probe. Nothing is ever written into a folder unless the caller allows it (never
// into a source).
#pragma once

#include <cstdint>
#include <string>

namespace hostfs {

enum class CaseRule {
    Unknown,  // could not be learnt: the caller decides (and folds when in doubt)
    Exact,    // "b.TXT" and "b.txt" are two entries
    Folds,    // they are one entry
};

struct FolderRule {
    CaseRule case_rule = CaseRule::Unknown;
    int64_t time_step_ns = 0;  // the steps modification times are kept in; 0: not learnt
};

// Whether a probe file may be made in the folder asked about (a target the caller writes into).
enum class Probe { No, Allowed };

// The rule of `folder` (a path; a trailing '/' is allowed), learnt as above.
FolderRule LearnFolderRule(const std::string& folder, Probe probe);

// Forgets everything learnt, so that the next run asks again (a drive may have been changed).
void ForgetFolderRules();

// The mtime set on a probe file: an odd second (in 2020) and nanoseconds that no coarser step
// keeps.
inline constexpr int64_t kProbeMtimeNs = 1'600'000'001LL * 1'000'000'000LL + 123'456'789LL;

// The steps a file system keeps times in, from the mtime `set_ns` it was given and the one
// `read_ns` it shows afterwards: the coarsest of 1 ns, 100 ns, 1 us, 1 ms, 10 ms, 1 s and 2 s
// that the value read back is a whole multiple of, where it lies within one such step of the
// value set. 0 when the file system kept no such value (it ignored the time, or moved it).
int64_t TimeStepFromReadBack(int64_t set_ns, int64_t read_ns);

// Whether a file system of type `fsType` (statfs' f_type) may hold folders with case folding of
// their own, given whether this kernel's ext4 and f2fs can fold case: where none can, a
// folder's flag is not read.
bool CaseFoldingFlagPossible(int64_t fsType, bool ext4HasCaseFolding, bool f2fsHasCaseFolding);

namespace testhooks {
// Tests only: stands for the per-folder case-folding flag (FS_IOC_GETFLAGS' FS_CASEFOLD_FL) of
// the open folder `folder_fd`; null reads the real flag.
using CaseFoldFlagLookup = bool (*)(int folder_fd);
extern CaseFoldFlagLookup CaseFoldFlag;
// Tests only: called once the probe file `name` exists in the open folder `dirfd`, before it is
// looked up under its other spelling (a test may put a file of its own there, or replace the
// probe).
using ProbeMadeHook = void (*)(int dirfd, const std::string& name);
extern ProbeMadeHook ProbeMade;
}  // namespace testhooks

}  // namespace hostfs
