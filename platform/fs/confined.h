// Writes and reads that stay inside the folders a run was given.
//
// A run registers the root of each folder it writes into or reads from (its targets, and its
// sources: they are listed, walked and read through these roots, and changed for attribute
// changes and listed deletions). Folder searches (folder_search.h) and the sources of copies
// (safe_copy.h) open their folders with OpenFolder / EntryFolder below, so a source folder that
// is, or becomes, a link is never read through: the open fails with ELOOP or ENOTDIR
// (IsNotAFolderError), and the caller passes that folder over. Register the source root before
// the first read of the tree. From then on every create, write, rename, attribute
// change and unlink that the file layer makes on a path under such a root goes through a
// descriptor of that root: the folder holding the entry is opened beneath the root without
// following a link in any component (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or an
// O_NOFOLLOW walk where openat2 is missing), and the entry itself is handled with *at calls on
// that folder. A sub-folder that is, or becomes, a link therefore leads nowhere: the call fails
// with ELOOP or ENOTDIR, and nothing outside the root is reached.
//
// The root itself is opened once, when the run checks it, and held to the run's end: links
// above it are the user's choice and followed, but the root's own last part must be a folder,
// not a link, so a root swapped for a link between two looks leads nowhere. Paths outside every
// root are handled through their parent folder's descriptor as well, with links in the folder
// part followed as before.
//
// Cost: one resolution per folder, not per file. The two folders opened last are kept (per
// thread; a copy asks for its source's and its target's folder in turn) and reused while the same
// folder is asked for and still exists.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <sys/types.h>

namespace hostfs {

// A folder by identity: device and inode. A bind mount or a second mount gives one folder many
// paths; a folder swapped for another under the same path gives another identity.
struct FolderIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
    bool operator==(const FolderIdentity& o) const { return known == o.known && dev == o.dev && ino == o.ino; }
};

// What tying a run to a root gave.
enum class RootHold {
    Held,        // open (or already open and still the folder the path leads to)
    Changed,     // the path leads to another folder than the one held or expected
    NotAFolder,  // the path is a link or no folder
    Failed,      // it cannot be opened (errno kept)
};

// Ties the run to the folder `root` names: the root is opened once (its last part not followed
// when it is a link, so a folder swapped for a link is never taken for it; a folder beneath a
// root already held is opened beneath that one) and from then on every path under it is reached
// through that descriptor, until EndConfinement. When `expected` is known, the folder opened
// must be that one. A root already held is never opened again: the call checks that its path
// still leads to the held folder (one lstat) and answers Changed when it does not. A held root
// that was removed meanwhile is let go for the new folder under its path.
RootHold HoldRoot(const std::string& root, const FolderIdentity& expected = {});
// HoldRoot without an expected folder, true when held; kept for callers that only confine.
bool ConfineTo(const std::string& root);
// The descriptor of the root held under `path` itself, or -1. Valid until the roots change.
int HeldRootFolder(const std::string& path);
// The longest held root that holds `path`: its descriptor and the rest of the path below it, or
// -1. Valid until the roots change.
int HeldRootOf(const std::string& path, std::string& rel);
// The identity of the folder `path` names now, its last part not followed ({} when it is a link,
// no folder or missing).
FolderIdentity IdentityOf(const std::string& path);
// Drops every root.
void EndConfinement();
// True when `path` lies under (or is) a registered root.
bool IsConfined(const std::string& path);

// Opens the folder `rel` ('/'-separated, relative) beneath the open folder `base`, following no
// link and never leaving `base` (".." that would leave it fails with EXDEV). An empty `rel`
// gives a new descriptor of `base` itself. Returns the descriptor (O_DIRECTORY, close-on-exec),
// or -1 with errno: ELOOP or ENOTDIR where a component is a link or no folder.
int OpenFolderBeneath(int base, const std::string& rel);

// Opens the folder `path`: beneath its root when it lies under one (no link followed below the
// root), otherwise as named. The caller closes it. -1 with errno on failure.
int OpenFolder(const std::string& path);

// What opening a folder found: the folder as opened (beneath its root where it lies under one).
struct FolderLook {
    FolderIdentity id;
    uint64_t mount_id = 0;  // 0 when the kernel does not tell
    bool readable = false;       // opened for reading, not only as a path (a folder we may not list)
    bool readableKnown = false;  // the look tried to open it for reading (see LookAtFolder)
};

// A folder pair is looked at several times within moments: is its folder there, may the run
// write into it, which folder is it for the tree and for the reading ahead, on which mount, under
// which case and time rules. While a FolderLookScope lives on a thread, what LookAtFolder found
// on that thread answers those questions again, without opening the folder again, as long as
// nothing was changed through the file layer (ChangeCount) and the held roots stand as they
// were; outside a scope nothing is kept. A scope lasts one pair.
class FolderLookScope {
public:
    FolderLookScope();
    ~FolderLookScope();
    FolderLookScope(const FolderLookScope&) = delete;
    FolderLookScope& operator=(const FolderLookScope&) = delete;
};

// Opens `path` as OpenFolder does and looks at the folder opened (one statx): true with `look`,
// or false with errno. Within a scope the look is kept, and a look still good is given without
// opening the folder, unless `fresh` (a check that the folder is still the one some earlier
// reading saw must open it now). Only a look outside a scope that is not fresh tells whether
// the folder may be read; the others tell which folder stands there and on which mount
// (`readableKnown` false): they open it as a path, which costs less.
bool LookAtFolder(const std::string& path, FolderLook& look, bool fresh = false);
// The look kept for `path` in this thread's scope, when there is one and it is still good.
bool KeptLook(const std::string& path, FolderLook& look);
// Whether a FolderLookScope lives on this thread (looks are kept).
bool FolderLooksKept();

// The folder that holds an entry, open for *at calls, and the entry's name.
class EntryFolder {
public:
    explicit EntryFolder(const std::string& path);
    ~EntryFolder();
    EntryFolder(const EntryFolder&) = delete;
    EntryFolder& operator=(const EntryFolder&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    int error() const { return error_; }  // errno of the failed open
    bool confined() const { return confined_; }

private:
    int fd_ = -1;
    std::shared_ptr<void> held_;  // keeps the descriptor open while this lives
    bool confined_ = false;
    int error_ = 0;
    std::string name_;
};

// True for the errors that say a folder on the way was a link or no folder at all.
inline bool IsNotAFolderError(int err) { return err == ELOOP || err == ENOTDIR; }

namespace testhooks {
// Set by tests only (the program never sets it): called just before the file layer resolves
// the folder of an entry it is about to change, with what it does ("copy", "erase", "mkdir",
// "rmdir", "rename", "attributes", "open"; for reads "list" and "read"; "hold" just before a run
// opens or checks one of its roots) and the path. A test may swap a folder for a link
// there, at the worst moment.
using BeforeChangeHook = void (*)(const char* step, const std::string& path);
extern BeforeChangeHook BeforeChange;
// Tests: resolve with the O_NOFOLLOW walk instead of openat2.
extern bool ForceWalk;
}  // namespace testhooks

// A count of the changes the program has made or begun through the file layer (creating,
// writing, renaming, deleting, attribute changes, and every folder resolved for such a change or
// for a copy's source). A folder read ahead before the count moved may no longer be what it
// shows, so a reading ahead is used only while the count stands where it stood when the reading
// began (folder_search.h).
void NoteChange();
uint64_t ChangeCount();

// Runs the hook, when a test set one; a step that changes something is counted.
inline void BeforeChange(const char* step, const std::string& path) {
    if (std::strcmp(step, "list") != 0 && std::strcmp(step, "read") != 0 && std::strcmp(step, "hold") != 0)
        NoteChange();
    if (testhooks::BeforeChange) testhooks::BeforeChange(step, path);
}

}  // namespace hostfs
