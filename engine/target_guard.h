// The folders a run must never use as its target, and never delete in.
//
// A target is refused when it is empty, the file-system root, one of the system's own folders
// or a folder that holds one, the program folder or a folder that holds it, a folder that holds
// the temporary folder or the settings file in use, or when it is the source, lies inside it or
// holds it. A folder that is its own mount point (a USB drive) is none of these and stays
// allowed. Paths are compared as the file system resolves them, so a link or a "/../" cannot
// dress one of these places up as another folder.
#pragma once

#include <string>

// Why `folder` is a place no run may write into or delete in, or "" when it is not. Used by the
// deletion helpers, whoever calls them.
std::string ProtectedPlaceReason(const std::string& folder);

// Why `target` may not be the target of a run from `source`, or "" when it may.
std::string TargetRefusalReason(const std::string& target, const std::string& source);

// Checks the effective target of a folder pair or batch row; when it is refused, says so on the
// Messages page and in the error log, marks the run as refused (an unattended run then ends
// with status 2) and returns true.
bool RefuseTarget(const std::string& target, const std::string& source);

// `path` resolved as far as it exists, the rest appended as written ("" for an empty path).
std::string ResolvedPath(const std::string& path);

// Says on the Messages page that `folder` is not a folder (a link, or a folder swapped for one),
// so nothing was written or deleted through it.
void ReportNotAFolder(const std::string& folder);

// True when the target folder `folder` opens as a folder without following a link beneath its
// run's root; otherwise it is reported (ReportNotAFolder) and false.
bool TargetFolderUsable(const std::string& folder);
