// Giving back the storage of replaced and erased files in the background.
//
// When the last name of a file goes (a replacement renamed over it, an erasure), the kernel
// frees its blocks right there, in the call that dropped the name: on ext4 that is a few tenths
// of a millisecond per file that already reached the disk. A handle held across that call
// keeps the file alive without a name; the file's storage is then given back when the handle
// is closed, which a worker thread does while the run goes on. Only the freeing moves: the
// name operation itself stays where it was, in its order, with its result.
#pragma once

namespace hostfs {

// A handle on the entry `name` in the folder `dirfd`, the entry itself and never what a link
// points to (no data access, nothing opened for reading); -1 when there is none.
int HoldForRelease(int dirfd, const char* name);

// Closes `fd` on the worker (a handle from HoldForRelease); -1 is ignored. Without a worker
// (it cannot be started), or with 64 handles already waiting for it, the handle is closed here:
// the handles held never hold more than a few dozen of the program's open files.
void ReleaseLater(int fd);

// Handles given to ReleaseLater that are not closed yet.
bool ReleasesPending();

// Waits until every handle given to ReleaseLater is closed: the storage they held is free.
// Every reading of a drive's free space (FreeBytes) waits so first.
void FinishReleases();

}  // namespace hostfs
