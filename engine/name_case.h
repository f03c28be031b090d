// Whether a target tells names apart by letter case. Source and target names pair up by the
// target's own rule: exactly where its file system tells "b.TXT" from "b.txt" (ext4, xfs, btrfs,
// tmpfs), without regard to case where it folds case (FAT-like and SMB file systems, or a
// folder with case folding on), so that nothing is copied over an unrelated file and nothing
// paired is deleted as unmatched. Masks and exclusion texts keep their own rule (without regard
// to case) and do not come here.
#pragma once

#include <string>

// Whether a file system of this type (as /proc/self/mountinfo names it) folds case in names:
// the answer only where what the file system does cannot be learnt. A type not known to tell
// case apart (FUSE mounts name none) folds: taking a folding target for one that tells case
// apart would delete fresh copies as unmatched.
bool FsTypeFoldsCase(const std::string& fsType);

// Whether names in `folder` are told apart without regard to case, as its file system shows
// (an entry looked up under its other spelling; in a target the run writes into, `mayProbe`, a
// probe file of the program's own), and as the folder's own case folding says. A folder that
// does not exist (yet) takes its nearest existing parent's rule. Where nothing can be learnt,
// the file system's type decides, and folds when in doubt.
bool FolderFoldsCase(const std::string& folder, bool mayProbe = false);

// Whether `a` and `b` name the same entry in a folder whose rule is `foldsCase`.
bool SameEntryName(const std::string& a, const std::string& b, bool foldsCase);
