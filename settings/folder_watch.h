// Real-time monitoring: one worker thread per watched source folder. A worker touches neither
// files nor the engine; it changes the main window only through calls synchronized into the
// user-interface thread (add or remove its folder in FolderWatch, queue its rows, count a
// folder-name change).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fs/watch.h"
#include "platform/vcl/vcl.h"

class TDirThread : public vcl::TThread {
public:
    // Mode 1: file changes (with or without the sub-tree); mode 2: folder-name changes.
    TDirThread(std::string Folder, bool WatchSubtree, int QueueID, int Mode);

protected:
    void Execute() override { WatchFolder(); }
    virtual void WatchFolder() = 0;
    virtual void QueueChange() = 0;
    virtual void CountDirChange() = 0;
    virtual void RemoveWatchedFolder() = 0;
    virtual void AddWatchedFolder() = 0;

    std::string FFolder;
    std::uint16_t FQueueWord = 0;
    bool FWatchSubtree;
    int FQueueID;
    int FMode;
};

class TCallDirThread : public TDirThread {
public:
    // Rows: every batch row whose source is this folder (the first is QueueID); they all
    // follow the folder's changes. Generation: the monitoring switch-on that made the thread.
    TCallDirThread(std::string Folder, bool WatchSubtree, std::vector<int> Rows, int Mode, int Generation);
    ~TCallDirThread() override;

    // Ends the watch at once (from the user-interface thread): the worker leaves without
    // touching the window again, also from inside a synchronized call it is waiting for.
    void Stop();

protected:
    void WatchFolder() override;
    void QueueChange() override;
    void CountDirChange() override;
    void RemoveWatchedFolder() override;
    void AddWatchedFolder() override;

private:
    struct CallState;
    // Says (once) how many folders of the tree went without a watch for want of watches.
    void ReportUnwatched();
    // Runs fn on the user-interface thread and waits; false when the watch was stopped first.
    bool SyncCall(void (TCallDirThread::*op)());
    bool Current() const;

    std::vector<int> rows_;
    int generation_;
    // Why the watch ended by itself (errno; 0 while it watches or when it was stopped), and
    // whether it never began. Set by the worker before its last synchronized call.
    int failure_ = 0;
    bool failedAtStart_ = false;
    bool unwatchedReported_ = false;
    vcl::EventLoop* loop_;
    std::shared_ptr<CallState> call_;
    hostfs::FolderWatcher watcher_;
};

// The lines about source folders that are not (or no longer, or only in part) watched since
// monitoring was last switched on. They stand in the Messages list for as long as that holds:
// the queue consumer puts them back after each run, which empties the list.
void RestateWatchProblems();
// Whether those lines go into the Messages list at all: yes for a window (the default, again
// after StopAllFolderWatches); a program without one has said them once on standard error.
void ShowWatchProblemsInMessages(bool on);

// Stops and joins every watch thread; the application calls it before its windows go.
void StopAllFolderWatches();
// Number of watch threads still running (tests).
int RunningFolderWatches();
