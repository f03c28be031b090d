#include "settings/folder_watch.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <utility>

#include "engine/stop_poll.h"
#include "platform/fs/fs.h"
#include "reports/log_writer.h"
#include "reports/report_window.h"
#include "settings/batch_lists.h"
#include "settings/schedule_timers.h"
#include "ui/app.h"
#include "ui/terminal_output.h"

using namespace vcl;

namespace {

// The watch threads of the running application. Only the user-interface thread touches it.
struct Registry {
    // Bumped whenever monitoring is switched on or off: a thread of an older generation no
    // longer touches the window, so a quick off-and-on never leaves two watches on a folder
    // or lets an old thread switch the new monitoring off.
    std::atomic<int> generation{0};
    std::vector<std::unique_ptr<TCallDirThread>> threads;
    // Watches of the current generation that have not ended: monitoring is switched off when
    // the last of them ends, not when the list of watched folders happens to be empty (a row
    // whose watch failed at once must not switch off a row whose watch is still being armed).
    int live = 0;
    // What is not watched, said since this switch-on (see RestateWatchProblems).
    std::vector<std::string> problems;
    bool problemsInMessages = true;
};

Registry& Reg() {
    static Registry r;
    return r;
}

// Frees the threads that have ended (they never end while a synchronized call of theirs runs).
void ReapEnded() {
    auto& v = Reg().threads;
    for (auto it = v.begin(); it != v.end();) {
        if ((*it)->Finished()) {
            (*it)->WaitFor();
            it = v.erase(it);
        } else {
            ++it;
        }
    }
}

void StopCurrentWatches() {
    ++Reg().generation;
    Reg().live = 0;
    Reg().problems.clear();
    for (auto& t : Reg().threads) t->Stop();
    ReapEnded();
}

void StartWatch(const std::string& folder, bool subtree, std::vector<int> rows, int mode) {
    ++Reg().live;
    Reg().threads.push_back(
        std::make_unique<TCallDirThread>(folder, subtree, std::move(rows), mode, Reg().generation.load()));
}

// Said on standard error and in the error log: nobody may be watching the window of a program
// that monitors unattended. The window's Messages list says it too.
void ReportWatchEnd(const std::string& text) {
    WriteLog(text, lkAppError);
    WriteNotice(text);
    if (Reg().problemsInMessages) AddReportItem("", "", "", "", text, rlMessages);
}

// A source folder that is not watched as asked: said once, and kept in the Messages list.
void ReportWatchProblem(const std::string& text) {
    ReportWatchEnd(text);
    Reg().problems.push_back(text);
}

// Why a folder cannot be watched, in words that name the limit to raise when it is one.
std::string WatchErrorText(int err) {
    if (err == ENOSPC || err == ENOMEM)
        return "the system's limit of inotify watches is reached; raise fs.inotify.max_user_watches";
    if (err == EMFILE)
        return "the system's limit of inotify instances or open files is reached; raise "
               "fs.inotify.max_user_instances";
    return std::strerror(err);
}

}  // namespace

struct TCallDirThread::CallState {
    std::mutex m;
    std::condition_variable cv;
    bool stopped = false;
    bool inCall = false;  // a synchronized call of this thread is running on the UI thread
};

TDirThread::TDirThread(std::string Folder, bool WatchSubtree, int QueueID, int Mode)
    : TThread(/*createSuspended=*/true),
      FFolder(std::move(Folder)),
      FWatchSubtree(WatchSubtree),
      FQueueID(QueueID),
      FMode(Mode) {}

TCallDirThread::TCallDirThread(std::string Folder, bool WatchSubtree, std::vector<int> Rows, int Mode,
                               int Generation)
    : TDirThread(std::move(Folder), WatchSubtree, Rows.empty() ? 0 : Rows.front(), Mode),
      rows_(std::move(Rows)),
      generation_(Generation),
      loop_(&vcl::Loop()),
      call_(std::make_shared<CallState>()) {
    if (rows_.empty()) rows_.push_back(0);
    Start();  // every field is set before the worker runs
}

TCallDirThread::~TCallDirThread() {
    Stop();
    WaitFor();
}

void TCallDirThread::Stop() {
    {
        std::lock_guard<std::mutex> lock(call_->m);
        call_->stopped = true;
    }
    call_->cv.notify_all();
    watcher_.Cancel();
}

bool TCallDirThread::Current() const { return generation_ == Reg().generation.load(); }

bool TCallDirThread::SyncCall(void (TCallDirThread::*op)()) {
    auto st = call_;
    auto done = std::make_shared<bool>(false);
    {
        std::lock_guard<std::mutex> lock(st->m);
        if (st->stopped) return false;
    }
    loop_->Post([this, st, done, op] {
        {
            std::lock_guard<std::mutex> lock(st->m);
            if (st->stopped) {
                *done = true;
                st->cv.notify_all();
                return;
            }
            st->inCall = true;
        }
        vcl::Dispatch([&] { (this->*op)(); });
        {
            std::lock_guard<std::mutex> lock(st->m);
            st->inCall = false;
            *done = true;
        }
        st->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(st->m);
    // A call that has begun is waited for even when the watch is stopped meanwhile, so the
    // thread never ends (and is freed) under its own running call.
    st->cv.wait(lock, [&] { return *done || (st->stopped && !st->inCall); });
    return !st->stopped;
}

void TCallDirThread::WatchFolder() {
    std::atomic<int>& quiet = TheApp->QuietFlag;
    std::atomic<bool>& monitoring = TheApp->MonitoringOn;
    auto stopped = [this] {
        std::lock_guard<std::mutex> lock(call_->m);
        return call_->stopped;
    };
    // The folder is listed as watched once its notification is really armed, so nothing that
    // changes after it appears in the list can be missed.
    const bool subtree = FMode == 2 ? true : FWatchSubtree;
    const auto filter = FMode == 2 ? hostfs::WatchFilter::FolderNames : hostfs::WatchFilter::Everything;
    if (!watcher_.Open(FFolder, subtree, filter)) {
        failure_ = watcher_.LastError() ? watcher_.LastError() : EIO;
        failedAtStart_ = true;
        SyncCall(&TCallDirThread::RemoveWatchedFolder);
        return;
    }
    if (!SyncCall(&TCallDirThread::AddWatchedFolder)) return;
    // Out of watches part of the way down: the folders that have one stay watched, and the
    // user learns how many have none, once.
    auto reportUnwatched = [&] {
        if (unwatchedReported_ || watcher_.Unwatched() == 0) return true;
        unwatchedReported_ = true;
        return SyncCall(&TCallDirThread::ReportUnwatched);
    };
    if (!reportUnwatched()) return;
    FQueueWord = static_cast<std::uint16_t>(FQueueID & 0xFFFF);
    auto handOver = [&] {
        if (FMode == 2) return SyncCall(&TCallDirThread::CountDirChange);
        // The full row number decides (its low 16 bits alone would let row 65537 pass as 1).
        if (FQueueID < 1000) return SyncCall(&TCallDirThread::QueueChange);
        return true;
    };
    bool pending = false;  // a change seen while the program was busy with unattended work
    for (;;) {
        if (stopped()) return;
        if (pending && quiet.load() != 1) {
            pending = false;
            if (!handOver()) return;
            continue;
        }
        hostfs::WaitResult r = watcher_.Wait(quiet.load() == 1 ? 100 : 500);
        if (r == hostfs::WaitResult::Cancelled) return;
        if (!reportUnwatched()) return;
        if (r == hostfs::WaitResult::Error) {  // the folder went away: never spin
            failure_ = watcher_.LastError() ? watcher_.LastError() : EIO;
            break;
        }
        if (quiet.load() == 1) {
            // Start-up, a settings load or a row switch: the change is kept, not dropped, and
            // handed over once that work is done.
            if (r == hostfs::WaitResult::Changed) pending = true;
            continue;
        }
        if (r == hostfs::WaitResult::Timeout) {
            if (!monitoring.load()) break;
            std::this_thread::yield();
            continue;
        }
        if (!handOver()) return;
        std::this_thread::yield();
    }
    SyncCall(&TCallDirThread::RemoveWatchedFolder);
}

void TCallDirThread::AddWatchedFolder() {
    if (!Current()) return;
    MainSyncForm->FolderWatch.Items.Add(FFolder);
    WriteNotice("Watching for changes: " + FFolder);
}

void TCallDirThread::ReportUnwatched() {
    if (!Current()) return;
    // The worker waits for this call, so its watcher can be read here.
    const std::size_t missing = watcher_.Unwatched();
    const std::size_t all = missing + watcher_.WatchCount();
    ReportWatchProblem(FFolder + " is watched only in part: " + std::to_string(missing) + " of its " +
                       std::to_string(all) + " folders are not watched for changes (" + WatchErrorText(ENOSPC) + ")");
}

void TCallDirThread::QueueChange() {
    if (!Current()) return;
    TMainSyncForm* f = MainSyncForm;
    App& app = *TheApp;
    for (int row : rows_) {
        // The row the consumer is synchronizing now is not queued behind itself; the consumer
        // runs it once more after this run instead, so a change made during the run is not lost.
        if (app.RealTimeSyncRunning && row == f->MonitorSourceDriveCheck.Tag)
            app.ChangedDuringOwnRun = true;
        else
            QueueRow(row);
    }
    f->FolderQue.Tag += 1;
}

void TCallDirThread::CountDirChange() {
    if (!Current()) return;
    MainSyncForm->UpdateFolderList.Tag += 1;
}

void TCallDirThread::RemoveWatchedFolder() {
    if (!Current()) return;
    TMainSyncForm* f = MainSyncForm;
    TStringList& watched = f->FolderWatch.Items;
    const int i = watched.IndexOfExact(FFolder);
    if (i >= 0) watched.Delete(i);
    if (failure_ != 0) {
        if (failedAtStart_)
            ReportWatchProblem("Cannot watch " + FFolder + " for changes: " + WatchErrorText(failure_));
        else
            ReportWatchProblem(FFolder + " is no longer watched for changes: " +
                               (failure_ == ENOENT ? std::string("it was moved or deleted") : WatchErrorText(failure_)));
    }
    if (--Reg().live > 0) return;
    if (failure_ != 0) ReportWatchEnd("Monitoring switched off: no source folder is watched any more");
    f->MonitorSourceDriveCheck.SetChecked(false);
}

void RestateWatchProblems() {
    if (!Reg().problemsInMessages) return;
    // The list takes each message once, so a line still there is not doubled.
    for (const std::string& text : Reg().problems) AddReportItem("", "", "", "", text, rlMessages);
}

void ShowWatchProblemsInMessages(bool on) { Reg().problemsInMessages = on; }

void StopAllFolderWatches() {
    ++Reg().generation;
    Reg().live = 0;
    Reg().problems.clear();
    Reg().problemsInMessages = true;  // the next application decides again
    for (auto& t : Reg().threads) t->Stop();
    Reg().threads.clear();  // each joins its worker
}

int RunningFolderWatches() {
    int n = 0;
    for (auto& t : Reg().threads)
        if (!t->Finished()) ++n;
    return n;
}

void TMainSyncForm::RunSourcemonitor(const std::string& Folder, bool WatchSubtree, int QueueID, int Mode) {
    // No folder named is nothing to watch, and no failure to report.
    if (!MonitorSourceDriveCheck.Checked() || Folder.empty()) return;
    StartWatch(Folder, WatchSubtree, {QueueID}, Mode);
}

void TMainSyncForm::MonitorSourceDriveCheckClick(TObject*) {
    FolderQue.Items.Clear();
    const bool on = MonitorSourceDriveCheck.Checked();
    TheApp->MonitoringOn = on;
    StopCurrentWatches();
    FolderWatch.Items.Clear();
    if (!on) return;
    const bool subtree = IncludeSubFolderOption.Checked();
    if (BatchListLoaded()) {
        // Rows that share a source folder share one watch, and a change there queues each of
        // them, in row order; decided here, before any thread runs.
        std::vector<std::pair<std::string, std::vector<int>>> folders;
        for (int row = 1; row < BatchSyncGrid.RowCount(); ++row) {
            const std::string source = BatchSyncGrid.Cells(bcSource, row);
            if (source.empty()) continue;
            // A row whose source is no folder gets no such line: its watch fails and says so.
            if (hostfs::FolderExists(source)) ReportError("Monitoring Source Folder " + source, ecLogOnly);
            bool shared = false;
            for (auto& [folder, rows] : folders)
                if (SameFolder(folder, source)) {
                    rows.push_back(row);
                    shared = true;
                    break;
                }
            if (!shared) folders.push_back({source, {row}});
        }
        for (auto& [folder, rows] : folders) StartWatch(folder, subtree, rows, 1);
        RunBatchList.SetChecked(false);
    } else {
        ArmSinglePair();
        // With no folder shown yet there is nothing to watch (and nothing to report).
        RunSourcemonitor(DirectoryListBox1.Directory(), subtree, 0, 1);
    }
}

void TMainSyncForm::DirectoryListBox1DblClick(TObject*) {
    try {
        if (MonitorSourceDriveCheck.Checked() && !BatchListLoaded()) MonitorSourceDriveCheck.SetChecked(false);
    } catch (...) {
    }
}
