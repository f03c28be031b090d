// Change notifications on one folder, optionally with its whole sub-tree.
//
// One thread waits (Wait), any other thread may interrupt that wait (Cancel). Any number of
// changes that are pending when a wait wakes make one "changed" result, so a burst of file
// operations gives one hand-over, as the callers expect of a notification that is re-armed
// after each signal.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace hostfs {

enum class WatchFilter {
    Everything,   // names of files and folders, attributes, size, last write
    FolderNames,  // creation, removal and renaming of folders only (always sub-tree)
};

enum class WaitResult {
    Changed,    // at least one change happened since the previous wait
    Timeout,    // nothing changed within the time given
    Cancelled,  // Cancel() was called (before or during the wait)
    Error,      // the watch is not open, or the watched folder went away; see LastError()
};

class FolderWatcher {
public:
    FolderWatcher();
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Starts watching `folder` (a previous watch is closed first). With `subtree`, every folder
    // below it is watched too, including folders created later; links to folders are never
    // followed below the named folder. Returns false with LastError() set when the folder
    // itself cannot be watched. Running out of watches below the folder is not a failure: the
    // folders that could be watched stay watched, Incomplete() turns true and Unwatched()
    // counts the folders left without a watch for want of watches.
    bool Open(const std::string& folder, bool subtree, WatchFilter filter = WatchFilter::Everything);
    void Close();
    bool IsOpen() const { return inotify_fd_ >= 0; }

    // Waits up to timeout_ms (negative: no limit) for a change. All pending events are read
    // before returning, so the next wait reports only later changes. After the watched folder
    // was removed or moved away, one Changed is reported, then Error (ENOENT) at once, so a
    // caller's loop never spins in silence. The folder's name is checked too, at every wake and
    // at least twice a second: once it no longer leads to the folder being watched (a folder
    // above it renamed, or the folder removed while something still holds it open, which
    // delays the kernel's own notice), the wait ends with Error (ENOENT) as well.
    WaitResult Wait(int timeout_ms);

    // Wakes the current Wait with Cancelled, or the next one when nobody waits now. Safe from
    // any thread for as long as the watcher exists.
    void Cancel();

    int LastError() const { return last_error_; }
    bool Incomplete() const { return incomplete_; }
    // Folders of the tree that have no watch because the system's limit of watches was reached
    // (they are still looked for, so the number is known); 0 while every folder is watched.
    std::size_t Unwatched() const { return unwatched_.size(); }
    // Number of folders currently watched (the folder and, with sub-tree, its sub-folders).
    std::size_t WatchCount() const { return folders_.size(); }
    const std::string& Folder() const { return root_; }

private:
    void AddTree(const std::string& dir);
    int AddOne(const std::string& dir);
    void ForgetTree(const std::string& dir);
    // Reads every pending event; returns true when one of them is a change for this watch.
    bool Drain();
    // 0 while the watched folder's name still leads to the folder that is watched, else why
    // not (ENOENT also for another folder in its place).
    int RootCheck() const;

    int inotify_fd_ = -1;
    int cancel_fd_ = -1;  // eventfd; lives as long as the object so Cancel never races Close
    int root_wd_ = -1;
    bool subtree_ = false;
    bool root_gone_ = false;
    int gone_error_ = 0;
    bool incomplete_ = false;
    WatchFilter filter_ = WatchFilter::Everything;
    int last_error_ = 0;
    std::string root_;
    dev_t root_dev_ = 0;
    ino_t root_ino_ = 0;
    std::map<int, std::string> folders_;  // watch descriptor -> folder path (no trailing '/')
    std::set<std::string> unwatched_;     // folders refused a watch by the limit
};

// Tests only: replaces the system call that adds one watch (same arguments and result, errno
// set on failure), so that running out of watches can be shown on any machine. nullptr
// restores the system call. Set it while no watch is being opened.
using AddWatchFunction = int (*)(int fd, const char* path, std::uint32_t mask);
void SetAddWatchFunctionForTests(AddWatchFunction fn);

}  // namespace hostfs
