// Whether a target tells names apart by letter case. Source and target names pair up by the
// target's own rule: exactly where its file system tells "b.TXT" from "b.txt" (ext4, xfs, btrfs,
// tmpfs), without regard to case where it folds case (FAT-like and SMB file systems, or a
// folder with case folding on), so that nothing is copied over an unrelated file and nothing
// paired is deleted as unmatched. Masks and exclusion texts keep their own rule (without regard
// to case) and do not come here.
#pragma once

#include <string>

// Whether a file system of this type (as /proc/self/mountinfo names it) folds case in names.
bool FsTypeFoldsCase(const std::string& fsType);

// Whether names in `folder` are told apart without regard to case: its file system folds case,
// or the folder itself folds case (case folding on an ext4, f2fs or tmpfs folder). A folder that
// does not exist (yet) is judged by its nearest existing parent.
bool FolderFoldsCase(const std::string& folder);

// Whether `a` and `b` name the same entry in a folder whose rule is `foldsCase`.
bool SameEntryName(const std::string& a, const std::string& b, bool foldsCase);
