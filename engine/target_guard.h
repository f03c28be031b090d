// The folders a run must never use as its target, and never delete in.
//
// Protected are: the file-system root; the system's own folders (/usr, /etc, /bin, /sbin, /lib,
// /boot, /proc, /sys, /dev, /run and the like), what holds them and everything inside them;
// /var, /srv, /home and /root and what holds them (a data folder inside them, such as
// /var/backups, is an ordinary target); the folder of the running executable and the program
// folder (FERNHOLD_HOME), the temporary folder and the settings in use, and what holds them.
// A target is refused when it is one of these, and also when it is the source, lies inside it or
// holds it. A folder that is its own mount point (a USB drive) is none of these and stays
// allowed.
//
// Folders are compared by identity (device and inode, walking the chain of parent folders), not
// by the text of their path: a link, a "/../", a bind mount or a second mount of a file system
// gives one folder many paths, and none of them makes a protected folder look like another one.
#pragma once

#include <string>

#include "platform/fs/confined.h"

namespace vcl {
class TDirectoryListBox;
}

// Why `folder` is a place no run may write into or delete in, or "" when it is not. Used by the
// deletion helpers, whoever calls them.
std::string ProtectedPlaceReason(const std::string& folder);

// Why `folder` may not be emptied, removed or have files deleted or moved out of it: a
// protected place, or (when `source` is given) the source itself or a folder that holds it.
// "" when it may.
std::string DeletionRefusalReason(const std::string& folder, const std::string& source);

// While one lives, the protected places are looked up once (a deletion of many lines asks for
// each of its folders). Nested scopes use the outermost one.
class ProtectedPlacesScope {
public:
    ProtectedPlacesScope();
    ~ProtectedPlacesScope();
    ProtectedPlacesScope(const ProtectedPlacesScope&) = delete;
    ProtectedPlacesScope& operator=(const ProtectedPlacesScope&) = delete;

private:
    struct Places;
    Places* places_ = nullptr;  // null in a nested scope
};

// Why `target` may not be the target of a run from `source`, or "" when it may.
std::string TargetRefusalReason(const std::string& target, const std::string& source);

// Checks the effective target of a folder pair or batch row; when it is refused, says so on the
// Messages page and in the error log, marks the run as refused (an unattended run then ends
// with status 2) and returns true.
bool RefuseTarget(const std::string& target, const std::string& source);

// Why a target that does not exist yet may not be made, or "" when it may (or exists): it is
// made only when its parent folder exists, and not when that parent is the mount point of a
// drive (named in /etc/fstab) that is not mounted now, so that a mistyped path or an absent
// drive never grows a tree somewhere else.
std::string MissingTargetRefusalReason(const std::string& target);
// Checks that rule for a batch row's target; when it is refused, says so as RefuseTarget does.
bool RefuseMissingTarget(const std::string& target);

// `path` resolved as far as it exists, the rest appended as written ("" for an empty path).
std::string ResolvedPath(const std::string& path);

// Says on the Messages page that `folder` is not a folder (a link, or a folder swapped for one),
// so nothing was written or deleted through it.
void ReportNotAFolder(const std::string& folder);

// True when the target folder `folder` opens as a folder without following a link beneath its
// run's root; otherwise it is reported (ReportNotAFolder) and false.
bool TargetFolderUsable(const std::string& folder);

// The folder `tree` was pointed at, by identity as it was then, when the tree shows `folder`
// ({} otherwise: nothing is expected of it).
hostfs::FolderIdentity NamedIdentity(const vcl::TDirectoryListBox& tree, const std::string& folder);

// Ties the run to one root of a folder pair (`source` tells which side): it is opened now, before
// it is checked, and every read, write, rename, unlink and recovery move of the pair goes through
// that descriptor to the run's end (confined.h). A root already held is checked to be still the
// folder its path leads to. When `named` is known, the folder must be the one the folder list was
// pointed at. True when held; otherwise the Messages page says why ("Folder Link Skipped:" for a
// link in its place, "Folder Changed:" for another folder than the one named or checked, "Source
// Not Accessible:" or "Could not create/goto folder:" for one that cannot be opened) and the
// pair is to be passed over: nothing of it is copied or deleted.
bool HoldPairRoot(const std::string& folder, const hostfs::FolderIdentity& named, bool source);
