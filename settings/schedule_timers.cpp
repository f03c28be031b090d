// The schedule, the free-space poll, the countdown and the queue consumer. Everything runs on
// the user-interface thread, but re-entrantly: the timers also fire while a run pumps messages
// in its stop poll, so every handler looks at the running flags and the stop state first.
#include "settings/schedule_timers.h"

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <string>

#include "engine/folder_pass.h"
#include "engine/target_guard.h"
#include "engine/path_helpers.h"
#include "engine/stop_poll.h"
#include "platform/fs/fs.h"
#include "settings/batch_items.h"
#include "settings/batch_lists.h"
#include "settings/command_line.h"
#include "settings/folder_watch.h"
#include "ui/app.h"

using namespace vcl;

namespace {

const char* const kAutoModeTip = "Fernhold Auto Mode";

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

std::string NoTrailingSeparator(std::string p) {
    while (p.size() > 1 && p.back() == PathDelim) p.pop_back();
    return p;
}

// A whole number as the switches read it: blanks around it, an optional sign, digits.
bool ReadWholeNumber(const std::string& text, long long& n) {
    std::string t = Trim(text);
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    if (i == t.size() || t.size() - i > 10) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
        v = v * 10 + (t[i] - '0');
    }
    n = neg ? -v : v;
    return true;
}

// Free bytes of the volume that holds `folder` (-1 when unreadable).
std::int64_t FreeBytesOf(const std::string& folder) {
    if (folder.empty()) return -1;
    return GetDiskFreeBytes(DriveRootOf(folder));
}

// The source folder of the single pair: the one that was armed, else what the tree shows.
std::string SinglePairSource() {
    const std::string& armed = TheApp->ArmedSource;
    return armed.empty() ? MainSyncForm->DirectoryListBox1.Directory() : armed;
}

int LastGridRow() { return MainSyncForm->BatchSyncGrid.RowCount() - 1; }

const std::string& RowSource(int row) { return MainSyncForm->BatchSyncGrid.Cells(bcSource, row); }

void ReportSkippedRow(const std::string& what) {
    std::string label = "Not Synchronized:";
    if (label.size() < 26) label.resize(26, ' ');
    ReportError(label + what, ecLogOnly);
}

// After a run the consumer started, the poll starts again from what the volumes hold now, so
// the run's own writes (targets, logs, temporary files on a polled volume) never count as a
// change in a source.
void RememberPollBaseline() {
    TMainSyncForm* f = MainSyncForm;
    App& app = *TheApp;
    if (!f->PoleEvery.Checked()) return;
    if (BatchListLoaded()) {
        for (int row = 1; row <= LastGridRow(); ++row)
            if (!RowSource(row).empty()) app.PollFreeSpaceByRow[row] = FreeBytesOf(RowSource(row));
    } else {
        app.PollFreeSpace = FreeBytesOf(SinglePairSource());
    }
}

// A batch row runs only on its own two folders: the row was made current without a problem
// and both trees show exactly its folders. A target that does not exist yet is created, as
// a batch run would. Otherwise the row is skipped with a Messages line, never run on the
// folders another row left in the trees.
bool RowFoldersCurrent(TObject* Sender, int row, int initiateResult) {
    TMainSyncForm* f = MainSyncForm;
    const std::string source = NoTrailingSeparator(RowSource(row));
    const std::string target = NoTrailingSeparator(f->BatchSyncGrid.Cells(bcTarget, row));
    if (initiateResult != 0 || target.empty() || !SameFolder(f->DirectoryListBox1.Directory(), source)) {
        ReportSkippedRow(source);
        return false;
    }
    if (!SameFolder(f->DirectoryListBox2.Directory(), target)) {
        // Made only below an existing parent on a mounted drive, as for any batch row.
        if (!hostfs::FolderExists(target) && MissingTargetRefusalReason(target).empty() &&
            ForceTargetFolder(&f->DirectoryListBox2, target))
            SetFolderListDir(Sender, target, f->DirectoryListBox2);
        if (!SameFolder(f->DirectoryListBox2.Directory(), target)) {
            ReportSkippedRow(source);
            return false;
        }
    }
    return true;
}

// Points the trees at the armed single pair. False (with a Messages line) when that pair can
// no longer be shown; the run is then skipped rather than made on other folders.
bool ArmedPairCurrent(TObject* Sender) {
    TMainSyncForm* f = MainSyncForm;
    App& app = *TheApp;
    if (app.ArmedSource.empty()) ArmSinglePair();
    const bool sourceOk = SameFolder(f->DirectoryListBox1.Directory(), app.ArmedSource) ||
                          SetFolderListDir(Sender, app.ArmedSource, f->DirectoryListBox1);
    const bool targetOk = sourceOk && (SameFolder(f->DirectoryListBox2.Directory(), app.ArmedTarget) ||
                                       SetFolderListDir(Sender, app.ArmedTarget, f->DirectoryListBox2));
    if (!sourceOk || !targetOk) {
        ReportSkippedRow(app.ArmedSource);
        return false;
    }
    return true;
}

}  // namespace

bool SameFolder(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (NoTrailingSeparator(a) == NoTrailingSeparator(b)) return true;
    struct stat sa{}, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string CountdownText(long long msLeft, bool operationRunning) {
    if (operationRunning) return " Running";
    const double m = static_cast<double>(msLeft) / 60000.0;
    // Hours round half to even, as the class library's rounding did (2.5 hours show as 2).
    if (m > 60.01) return " Run in " + std::to_string(static_cast<long long>(std::nearbyint(m / 60.0))) + " Hrs";
    if (m > 1.01) return " Run in " + std::to_string(static_cast<long long>(m + 1)) + " Mins";
    if (m > 0) return " Run in approx. " + std::to_string(static_cast<long long>(m * 60)) + " Secs";
    return "";
}

bool QueueRow(int row) {
    if (row < 0 || row >= 1000) return false;
    TStringList& q = MainSyncForm->FolderQue.Items;
    const std::string text = std::to_string(row);
    if (q.IndexOf(text) >= 0) return false;
    q.Add(text);
    return true;
}

// Any row with a source counts: a first row without one is skipped like any other such row,
// and the rows after it still run.
bool BatchListLoaded() {
    const vcl::TStringGrid& grid = MainSyncForm->BatchSyncGrid;
    for (int r = 1; r < grid.RowCount(); ++r)
        if (!grid.Cells(bcSource, r).empty()) return true;
    return false;
}

void ArmSinglePair() {
    TheApp->ArmedSource = MainSyncForm->DirectoryListBox1.Directory();
    TheApp->ArmedTarget = MainSyncForm->DirectoryListBox2.Directory();
}

void RearmSinglePairIfAutomated() {
    TMainSyncForm* f = MainSyncForm;
    if (f->RunSyncSched.Checked() || f->PoleEvery.Checked() || f->MonitorSourceDriveCheck.Checked() ||
        f->MonitorSourceDriveCheck.Tag == -33)
        ArmSinglePair();
}

bool ResidentWorkLeft() {
    TMainSyncForm* f = MainSyncForm;
    const App& app = *TheApp;
    if (app.SyncRunning || app.OperationRunning || app.RealTimeSyncRunning || f->FolderQue.Items.Count() > 0)
        return true;
    auto counts = [](const TCheckBox& on, const TTimer& timer) {
        return on.Checked() && timer.Enabled() && timer.Interval() > 0;
    };
    return counts(f->RunSyncSched, f->SchedRunTimer) || counts(f->PoleEvery, f->CheckDiskSpaceTimer) ||
           f->MonitorSourceDriveCheck.Checked() || f->MonitorSourceDriveCheck.Tag == -33;
}

void TMainSyncForm::Timer1Timer(TObject*) {
    try {
        if (TheApp->StopState > 0 || QuietFlag() != 0) return;
        // A run started by hand empties the Messages list too: once it is over, what is not
        // watched is said there again.
        if (!TheApp->SyncRunning && !TheApp->OperationRunning) RestateWatchProblems();
        ShowTimerStatus();
    } catch (...) {
    }
}

void TMainSyncForm::ShowTimerStatus() {
    if (SchedRunTimer.Enabled() && SchedRunTimer.Interval() > 0) {
        SchedRunTimer.Tag -= Timer1.Interval();
        const std::string text = CountdownText(SchedRunTimer.Tag, TheApp->OperationRunning);
        SyncEverCountDown.Caption = text;
        if (TrayIcon1.Active.get() && TrayIcon1.Hint.get() != kAutoModeTip) TrayIcon1.SetHint("Fernhold" + text);
    } else {
        const std::string text = "Timer not active.";
        SyncEverCountDown.Caption = text;
        if (TrayIcon1.Active.get()) TrayIcon1.SetHint("Fernhold " + text);
    }
}

void TMainSyncForm::SchedRunTimerTimer(TObject*) {
    if (StopRequested() > 0 || !RunSyncSched.Checked() || TheApp->OperationRunning) return;
    const bool batch = BatchListLoaded();
    if (batch) {
        for (int row = 1; row <= LastGridRow(); ++row)
            if (!RowSource(row).empty()) QueueRow(row);
    } else {
        QueueRow(0);
    }
    if (RunSyncSched.Checked()) {
        if (batch) RunBatchList.SetChecked(true);
        // Re-arming resets the countdown to the full interval.
        ApplySwitch("-S" + Trim(RunSyncEveryMin.Text()));
    }
}

void TMainSyncForm::RunNow1Click(TObject* Sender) {
    if (TheApp->SyncRunning) return;
    if (BatchListLoaded()) RunBatchList.SetChecked(true);
    SchedRunTimerTimer(Sender);
}

void TMainSyncForm::CheckDiskSpaceTimerTimer(TObject*) {
    App& app = *TheApp;
    if (StopRequested() > 0 || !PoleEvery.Checked() || app.OperationRunning) return;
    // Each row is polled on the volume of its own source folder (the single pair on the
    // volume of its armed source), not on whatever the source tree shows.
    if (BatchListLoaded()) {
        for (int row = 1; row <= LastGridRow(); ++row) {
            const std::string source = RowSource(row);
            if (source.empty()) continue;
            const std::int64_t free = FreeBytesOf(source);
            auto seen = app.PollFreeSpaceByRow.find(row);
            if (free == (seen == app.PollFreeSpaceByRow.end() ? 0 : seen->second)) continue;
            RunBatchList.SetChecked(true);
            QueueRow(row);
            app.PollFreeSpaceByRow[row] = FreeBytesOf(source);
        }
    } else {
        const std::int64_t free = FreeBytesOf(SinglePairSource());
        if (free != app.PollFreeSpace) {
            QueueRow(0);
            app.PollFreeSpace = FreeBytesOf(SinglePairSource());
        }
    }
    RunBatchList.SetChecked(false);
    TrayIcon1.SetHint(kAutoModeTip);
}

void TMainSyncForm::QueCheckTimerTimer(TObject* Sender) {
    if (UpdateFolderList.Tag > 0) UpdateFolderList.Tag = 0;
    RunRealTimeSync(Sender);
}

void TMainSyncForm::RunRealTimeSync(TObject* Sender) {
    App& app = *TheApp;
    // An interrupt ends the program once the current run has unwound: nothing new starts.
    if (app.StopState > 1 || app.Interrupted) return;
    // Monitoring asked for by the settings, the command line or a stop is switched on before
    // anything else, so that monitoring alone (no schedule, nothing queued) resumes too. Not
    // while a pass runs: a stop during that pass leaves monitoring off.
    // Not before there is a folder to watch (while the window opens, before the command line
    // has pointed the trees anywhere): an empty name is never watched.
    const bool somethingToWatch = BatchListLoaded() || !SinglePairSource().empty();
    if (MonitorSourceDriveCheck.Tag == -33 && !app.RealTimeSyncRunning && somethingToWatch) {
        MonitorSourceDriveCheck.SetChecked(true);
        MonitorSourceDriveCheck.Tag = -1;
    }
    if (!RunSyncSched.Checked() && FolderQue.Items.Count() == 0 && FolderQue.Tag <= FolderWatch.Tag) return;
    FolderQue.Tag = 0;
    if (!MonitorSourceDriveCheck.Checked() && !PoleEvery.Checked() && !RunSyncSched.Checked()) {
        FolderQue.Items.Clear();
        return;
    }
    // A long operation of another kind (a deletion, a compress command) keeps the queue as it
    // is: Synchronize would refuse to start, and the entry taken would be lost.
    if (FolderQue.Items.Count() == 0 || app.SyncRunning || app.RealTimeSyncRunning || app.OperationRunning ||
        app.BusyCount > 0)
        return;

    app.RealTimeSyncRunning = true;
    struct FinalStep {
        TMainSyncForm* f;
        ~FinalStep() {
            TheApp->RealTimeSyncRunning = false;
            f->StatusMsg("Ready");
            f->MonitorSourceDriveCheck.Tag = -1;
        }
    } finalStep{this};

    const bool batch = BatchListLoaded();
    // Monitoring alone on a pair whose source and target are one folder only refreshes the view.
    const std::string shownSource = batch ? DirectoryListBox1.Directory() : SinglePairSource();
    const std::string shownTarget =
        batch || app.ArmedSource.empty() ? DirectoryListBox2.Directory() : app.ArmedTarget;
    if (!RunSyncSched.Checked() && !PoleEvery.Checked() && SameFolder(shownSource, shownTarget) &&
        !UseCompression.Checked()) {
        if (batch) BatchSyncGrid.Row = 1;
        FolderQue.Items.Delete(0);
        RefreshFileListings();
        return;
    }

    // What the schedule, polling and monitoring run, nobody watches.
    const UnattendedRunScope unattended;
    for (;;) {
        if (FolderQue.Items.Count() == 0 || app.Interrupted) break;
        const std::string entry = FolderQue.Items[0];
        long long row = 0;
        if (entry.size() >= 4 || !ReadWholeNumber(entry, row) || row < 0) {
            // Never queued by this program; taken out so that it cannot block the queue.
            FolderQue.Items.Delete(0);
            break;
        }
        FolderQue.Items.Delete(0);
        RunBatchList.SetChecked(false);
        MonitorSourceDriveCheck.Tag = static_cast<int>(row);
        app.ChangedDuringOwnRun = false;
        if (!batch) {
            const std::string userSource = DirectoryListBox1.Directory();
            const std::string userTarget = DirectoryListBox2.Directory();
            if (ArmedPairCurrent(Sender)) {
                SyncButtonClick(Sender);
                RememberPollBaseline();
                // The trees go back to what the user was looking at.
                if (!SameFolder(userSource, DirectoryListBox1.Directory()))
                    SetFolderListDir(Sender, userSource, DirectoryListBox1);
                if (!SameFolder(userTarget, DirectoryListBox2.Directory()))
                    SetFolderListDir(Sender, userTarget, DirectoryListBox2);
            }
            if (app.ChangedDuringOwnRun) QueueRow(0);
            break;
        }
        const int r = InitiateBatchItem(Sender, static_cast<int>(row));
        if (!RowSource(static_cast<int>(row)).empty() && RowFoldersCurrent(Sender, static_cast<int>(row), r)) {
            SyncButtonClick(Sender);
            RememberPollBaseline();
        }
        const int again = FolderQue.Items.IndexOf(entry);
        if (again >= 0) {
            // Queued again while it ran: it runs again at once, before the other rows.
            FolderQue.Items.Delete(again);
            FolderQue.Items.Insert(0, entry);
            continue;
        }
        // A change its own watch saw during the run waits its turn behind the other rows.
        if (app.ChangedDuringOwnRun) QueueRow(static_cast<int>(row));
        break;
    }
    // The run emptied the Messages list: what is not watched is said there again.
    RestateWatchProblems();
}

namespace {

// The edit of a switch holds a number from 1 to 32767; the range message otherwise.
bool SwitchValueValid(TEdit& edit, long long& n) {
    return ReadWholeNumber(edit.Text(), n) && n >= 1 && n <= 32767;
}

}  // namespace

void TMainSyncForm::RunSyncSchedClick(TObject*) {
    if (RunSyncSched.Checked()) {
        RunSyncEveryMin.Enabled = false;
        long long n = 0;
        if (SwitchValueValid(RunSyncEveryMin, n)) {
            ArmSinglePair();
            ApplySwitch("-S" + std::to_string(n));
            PoleEvery.SetChecked(false);
        } else {
            ShowValueRangeMessage();
            RunSyncEveryMin.SetText("0");
            RunSyncSched.SetChecked(false);
            RunSyncEveryMin.Enabled = true;
        }
    } else {
        SchedRunTimer.SetInterval(0);
        SchedRunTimer.SetEnabled(false);
        RunSyncEveryMin.Enabled = true;
    }
}

void TMainSyncForm::PoleEveryClick(TObject*) {
    if (PoleEvery.Checked()) {
        PoleSecs.Enabled = false;
        long long n = 0;
        if (SwitchValueValid(PoleSecs, n)) {
            ArmSinglePair();
            ApplySwitch("-P" + std::to_string(n));
            RunSyncSched.SetChecked(false);
        } else {
            ShowValueRangeMessage();
            PoleSecs.SetText("0");
            PoleEvery.SetChecked(false);
            PoleSecs.Enabled = true;
        }
    } else {
        CheckDiskSpaceTimer.SetInterval(0);
        CheckDiskSpaceTimer.SetEnabled(false);
        PoleSecs.Enabled = true;
    }
}

void TMainSyncForm::RunSyncEveryMinChange(TObject*) {}
