// Synchronize commands and the run driver.
#include "engine/run_driver.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "engine/archives.h"
#include "engine/copy.h"
#include "engine/folder_pass.h"
#include "engine/folder_queue.h"
#include "engine/listing.h"
#include "engine/name_case.h"
#include "engine/path_helpers.h"
#include "engine/stop_poll.h"
#include "engine/target_guard.h"
#include "engine/unmatched.h"
#include "platform/fs/fs.h"
#include "reports/log_writer.h"
#include "reports/report_window.h"
#include "ui/app.h"

using namespace vcl;

namespace {

std::string Trimmed(std::string p) {
    while (p.size() > 1 && p.back() == PathDelim) p.pop_back();
    return p;
}

std::string RightAligned6(const std::string& s) { return s.size() < 6 ? std::string(6 - s.size(), ' ') + s : s; }

void SummaryLines() {
    TMainSyncForm* f = MainSyncForm;
    App& app = *TheApp;
    WriteLog(std::string(55, '-'), lkSummary);
    WriteLog("     " + f->UseFileDatesLabel.Caption.get(), lkSummary);
    WriteLog("   File Filters: " + f->IncludeString.Text(), lkSummary);
    WriteLog(f->ExcludeString.Text().empty() ? "File Exclusions: None" : "File Exclusions: " + f->ExcludeString.Text(),
             lkSummary);
    if (app.MaxFileSizeText != "0") WriteLog("Exclude Files >  " + app.MaxFileSizeText, lkSummary);
    if (app.MinFileSizeText != "0") WriteLog("Exclude Files <  " + app.MinFileSizeText, lkSummary);
    WriteLog(RightAligned6(f->TotFilesUpdated.Caption.get()) + " Files updated.", lkSummary);
    WriteLog(RightAligned6(f->TotFilesAdded.Caption.get()) + " Files added.", lkSummary);
    WriteLog(RightAligned6(f->TotalFilesCheckedValue.Caption.get()) + " Files checked.", lkSummary);
}

// Sets a folder tree, false when the folder cannot be entered.
bool TrySet(TDirectoryListBox& tree, const std::string& folder) {
    if (folder.empty()) return false;
    try {
        tree.SetDirectory(folder);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A target already is the sub-folder of the source's last part when its own last part is that
// name by the target's rule: exactly where its file system tells case apart ("photos" is then
// another folder than "Photos", and Delete Unmatched must not empty it as if it were), without
// regard to case where it folds case (there "photos" is "Photos").
bool IsTheSubFolder(const std::string& sourceLast, const std::string& target) {
    const std::string targetLast = LastPathPart(Trimmed(target));
    if (sourceLast == targetLast) return true;
    return SameText(sourceLast, targetLast) && FolderFoldsCase(Trimmed(target));
}

bool RootExists(const std::string& folder) {
    const std::string root = DriveRootOf(folder);
    return !root.empty() && hostfs::FolderExists(root);
}

}  // namespace

std::string TargetSubFolderFor(const std::string& Source, const std::string& Target) {
    if (!TheApp->CreateSubFolderFlag) return Target;
    const std::string sourceLast = LastPathPart(Trimmed(Source));
    // A drive root as source, or a target that already is the sub-folder: nothing to append.
    if (sourceLast.empty() || IsTheSubFolder(sourceLast, Target)) return Target;
    return AddTrailingBackslash(Trimmed(Target)) + sourceLast;
}

namespace {

bool g_pairPassedOver = false;

// A folder that exists under its path (a link counts: holding it says so).
bool PresentAt(const std::string& folder) {
    struct stat st {};
    const std::string f = Trimmed(folder);
    return !f.empty() && ::lstat(f.c_str(), &st) == 0;
}

// The root of one side of the pair, held before the pair's checks: what the folder list was
// pointed at (a folder it could not enter is never replaced by the one it still shows).
bool HoldShownRoot(const TDirectoryListBox& tree, const std::string& folder, bool source) {
    const std::string refused = tree.RefusedDirectory();
    if (TheApp->UnattendedRun && !refused.empty()) {
        // The folder named for this run could not be entered: the one the list still shows is
        // another one.
        if (source)
            AddFailureMessage(PadMessage26("Source Not Accessible:") + refused + " - nothing copied or deleted",
                              hostfs::FolderOpenError(refused));
        else
            AddReportItem("", "", "", "",
                          PadMessage26("Could not create/goto folder:") + refused + " - nothing copied or deleted",
                          rlMessages);
        return false;
    }
    if (Trimmed(folder).empty() || folder[0] != PathDelim) {
        AddReportItem("", "", "", "",
                      PadMessage26(source ? "Source Not Accessible:" : "Could not create/goto folder:") +
                          (Trimmed(folder).empty() ? std::string("(none)") : folder) + " - nothing copied or deleted",
                      rlMessages);
        return false;
    }
    return HoldPairRoot(folder, NamedIdentity(tree, folder), source);
}

}  // namespace

bool PairPassedOver() { return g_pairPassedOver; }

int GotoTargetSubFolder(TObject* Sender, std::string& Target) {
    TMainSyncForm* f = MainSyncForm;
    g_pairPassedOver = false;
    const std::string source = f->DirectoryListBox1.Directory();
    // Both roots are opened now and checked through what was opened; the run uses nothing else.
    if (!HoldShownRoot(f->DirectoryListBox1, source, true) || !HoldShownRoot(f->DirectoryListBox2, Target, false)) {
        g_pairPassedOver = true;
        return 0;
    }
    // The folder the run would write into is checked before anything is made there.
    const std::string folder = TargetSubFolderFor(source, Target);
    if (folder == Target) return RefuseTarget(Target, source) ? -1 : 0;
    if (RefuseTarget(folder, source)) return -1;
    bool ok = ForceTargetFolder(Sender, folder, hostfs::FolderPermissions(f->DirectoryListBox1.Directory())) &&
              TrySet(f->DirectoryListBox2, folder);
    if (!ok) {
        ReportError("Cannot Create/Change Folder: " + folder, ecUnexpected);
        return -1;
    }
    // Made beneath the held target: held in turn, reached through it.
    if (!HoldPairRoot(folder, NamedIdentity(f->DirectoryListBox2, folder), false)) {
        g_pairPassedOver = true;
        return 0;
    }
    Target = folder;
    return 0;
}

void GotoBatchTargetSubFolder(const std::string& RowTarget, std::string& Folder) {
    TMainSyncForm* f = MainSyncForm;
    const std::string source = f->DirectoryListBox1.Directory();
    // The effective target is checked; a refused one leaves the out string empty: the row is
    // skipped. The row's own target is made only below an existing parent on a mounted drive.
    Folder = RowTarget;
    if (RefuseMissingTarget(RowTarget)) {
        Folder.clear();
        return;
    }
    // An existing target is held before it is checked (one still to be made, once made).
    if (PresentAt(RowTarget) && !HoldPairRoot(RowTarget, NamedIdentity(f->DirectoryListBox2, RowTarget), false)) {
        Folder.clear();
        return;
    }
    const std::string sourceLast = LastPathPart(Trimmed(source));
    if (!TheApp->CreateSubFolderFlag || sourceLast.empty() || IsTheSubFolder(sourceLast, RowTarget)) {
        if (RefuseTarget(RowTarget, source)) Folder.clear();
        return;
    }
    const std::string folder = AddTrailingBackslash(Trimmed(RowTarget)) + sourceLast;
    if (RefuseTarget(folder, source)) {
        Folder.clear();
        return;
    }
    // The tree as requester: the log line reads "Creating Folder: " also in a report.
    bool ok = ForceTargetFolder(&f->DirectoryListBox2, folder,
                                hostfs::FolderPermissions(f->DirectoryListBox1.Directory())) &&
              TrySet(f->DirectoryListBox2, folder);
    if (!ok) {
        ReportError("Cannot Create/Change Folder: " + folder, ecUnexpected);
        Folder.clear();
        return;
    }
    if (!HoldPairRoot(folder, NamedIdentity(f->DirectoryListBox2, folder), false)) {
        Folder.clear();
        return;
    }
    Folder = folder;
}

namespace {

int RunQueue(TObject* Sender) {
    App& app = *TheApp;
    if (MainSyncForm->DeleteUnmatched.Checked()) app.UnmatchedCollectOff = false;
    int result = srDone;
    try {
        result = ProcessFolderQueue(Sender);
    } catch (const std::exception& e) {
        ReportError(e.what(), ecUnexpected);
        result = srAbort;
    } catch (...) {
        ReportError("Unexpected failure", ecUnexpected);
        result = srAbort;
    }
    app.UnmatchedCollectOff = true;
    app.OperationRunning = false;
    return result;
}

}  // namespace

int TMainSyncForm::SyncDirectories(TObject* Sender) {
    int result = RunQueue(Sender);
    if (!RunBatchList.Checked()) {
        if (result == srDone) {
            const bool deleted = DeleteUnmatchedTargets(Sender);
            // What an entry of the other kind stood in the way of is written now that the
            // deletion took it.
            if (deleted && QueuePairsToRunAgain(0, false)) {
                SetRunningAgain(true);
                result = RunQueue(Sender);
                SetRunningAgain(false);
                if (result == srDone) DeleteUnmatchedTargets(Sender);
            }
            ReportPairsLeftWaiting();
        } else if (ListUnMatchedFiles.Checked()) {
            ReportForm1->MemoUnMatched.Items.Clear();
            ReportForm1->UnMatchedItemCount.Caption = "0";
            ReportForm1->UnMatchedFileSizeTotal.Caption = "0";
        }
    }
    return result;
}

std::string RunEndStatus(bool stopped, bool messages) {
    return std::string(stopped ? "Stopped" : "Done") + (messages ? ": There are messages!" : "!");
}

bool IsRunEndStatus(const std::string& text) {
    for (bool stopped : {false, true})
        for (bool messages : {false, true})
            if (text == RunEndStatus(stopped, messages)) return true;
    return false;
}

bool RunEndStatusHasMessages(const std::string& text) {
    return text == RunEndStatus(false, true) || text == RunEndStatus(true, true);
}

namespace {

// One run from its button to its closing line: the folders and settings it gives back at the
// end, and what its steps hand on to each other.
struct SyncRun {
    explicit SyncRun(TObject* sender)
        : Sender(sender), f(MainSyncForm), app(*TheApp), preReport(sender == &f->PreReportButton) {}

    TObject* const Sender;
    TMainSyncForm* const f;
    App& app;
    const bool preReport;
    std::string source1, target1;
    bool sorted = false;
    int result = srDone;
    bool queueSkipped = false;
    std::vector<std::string> tabs;
    int tabIndex = -1;
    std::string source2, target2;
    bool early = false;
    bool stopped = false;

    // 1.-2. Busy, locked, timed.
    void ShowBusy() {
        f->SetCursor(crHourGlass);
        source1 = f->DirectoryListBox1.Directory();
        target1 = f->DirectoryListBox2.Directory();
        sorted = f->SourceFileList.Sorted();
        f->SourceFileList.SetSorted(false);
        f->TargetFileList.SetSorted(false);
        f->EnableRunControls(false);
        f->StartTimingEvent();
        f->ClearDeltaButtonClick(nullptr);
    }

    // 3.-5.
    void ResetRunFigures() {
        app.SavedTargetDir = target1 != source1 ? target1 : "";
        for (TLabel* l : {&f->TotFilesAdded, &f->TotFilesUpdated, &f->TotalFilesCheckedValue, &f->TotalFileCount})
            l->Caption = "0";
        app.RunBytesCopied = 0;
        app.RunBytesDone = 0;
        f->TotFileSize.Caption.SetMade(0, kByteCountText);
        f->FolderGauge.Progress = 0;
        ClearReportLists();
        // What loading the batch list reported (lines skipped, places not accessible) stays in
        // the report of every run of it, and so in the run's outcome.
        if (f->RunBatchList.Checked())
            for (const std::string& line : app.BatchLoadMessages) AddReportItem("", "", "", "", line, rlMessages);
        f->DirDelList.Items.Clear();
        ForgetPlannedTargetFolders();
        ResetUnmatchedItems();
        app.TargetRefused = false;
        // Writes are confined to the folders of this run's pairs, registered as the queue runs.
        hostfs::EndConfinement();
        app.RunSources.clear();
        // What the file systems do is learnt afresh each run: a drive may have been changed.
        hostfs::ForgetFolderRules();
        if (preReport) {
            f->SyncOptAdd.Caption = "Add:";
            f->SyncOptUpdate.Caption = "Update:";
            WriteLog("", lkOpenPreReport);
        } else {
            f->SyncOptAdd.Caption = "Added:";
            f->SyncOptUpdate.Caption = "Updated:";
            WriteLog("", lkOpenLog);
        }
    }

    // The tabs as they stand, given back at the end.
    void KeepTabs() {
        tabs = f->TabSet1.Tabs.ToVector();
        tabIndex = f->TabSet1.TabIndex();
        source2 = source1;
        target2 = target1;
    }

    void PrepareAndRun() {
        // 6. The create-sub-folder step belongs to a single folder pair; batch rows have their own.
        std::string target = target1;
        if (!f->RunBatchList.Checked() && GotoTargetSubFolder(Sender, target) == -1) {
            result = -1;
            return;
        }
        ShowRunTabsOnly();
        FollowCompressionOption();
        CountTheWork();
        if (!MakeFirstBatchRowCurrent()) return;
        RunTheQueue();
    }

    // 7. Only the first two tabs during a run.
    void ShowRunTabsOnly() {
        while (f->TabSet1.Tabs.Count() > 2) f->TabSet1.Tabs.Delete(f->TabSet1.Tabs.Count() - 1);
        if (tabIndex >= 2) f->TabSet1.SetTabIndex(1);
    }

    // 8. The archive views follow the compression option.
    void FollowCompressionOption() {
        if (f->UseCompression.Checked() && f->ZipControl) {
            f->ZipControl->FilesToProcess.clear();
            const bool compress = f->CompressExpand.ItemIndex() != 1;
            f->TargetViewCompressed.SetChecked(compress);
            f->SourceViewCompressed.SetChecked(!compress);
            RefreshCompressedListing(compress ? kTargetSide : kSourceSide);
        } else {
            f->SourceViewCompressed.SetChecked(false);
            f->TargetViewCompressed.SetChecked(false);
        }
    }

    // 9. Count the work; errors get their default answers meanwhile.
    void CountTheWork() {
        f->StatusMsg("Counting source folders....");
        const bool display = f->DisplayMessages->Checked;
        if (display) f->DisplayMessages->Checked = false;
        BuildFolderQueue(Sender);
        if (display) f->DisplayMessages->Checked = true;
    }

    // 10. The first queued batch row becomes current (blank rows were never queued); false when
    // the run cannot go on.
    bool MakeFirstBatchRowCurrent() {
        if (!f->RunBatchList.Checked()) return true;
        int first = QueuedBatchRow(0);
        if (first <= 0) first = 1;
        TStringGrid& grid = f->BatchSyncGrid;
        const bool already = grid.Row == first && Trimmed(grid.Cells(1, first)) == f->DirectoryListBox1.Directory() &&
                             Trimmed(grid.Cells(3, first)) == f->DirectoryListBox2.Directory();
        if (already) return true;
        result = MakeBatchRowCurrent(Sender, first);
        return result != 1;
    }

    // 11.-12.
    void RunTheQueue() {
        source2 = f->DirectoryListBox1.Directory();
        target2 = f->DirectoryListBox2.Directory();
        if (app.StopState == 0) {
            try {
                result = f->SyncDirectories(Sender);
            } catch (const std::exception& e) {
                ReportError(e.what(), ecUnexpected);
                result = srAbort;
            }
        } else {
            queueSkipped = true;
        }
    }

    // 13.-14. Every path ends here.
    void EndTheQueue() {
        try {
            RemoveCreatedFolders();
        } catch (...) {
        }
        // The run's roots are let go: what comes later (file commands, a deletion from the report
        // window) names its own folders.
        hostfs::EndConfinement();
        app.FoldersTaken = -1;
        f->FolderGauge.Progress = 0;
        f->ActiveFileSize.Caption.SetMade(0, kByteCountText);
        f->DirFileCount.Caption = "0";
        f->PreFolderCount.Caption = "0";
        f->TabSet1.Tabs.Clear();
        for (const std::string& t : tabs) f->TabSet1.Tabs.Add(t);
        if (tabIndex >= 0 && tabIndex < f->TabSet1.Tabs.Count()) f->TabSet1.SetTabIndex(tabIndex);
    }

    // 15. A stop the user has pressed but not yet confirmed is asked now, so that the closing
    // line tells what happened. A run that ended early never closes as completed.
    void CloseTheLog() {
        if (app.StopState == 1) StopRequested();
        // A person who stopped the run reads so on the status line, not "Done!".
        stopped = app.StopState == 2;
        early = queueSkipped || result != srDone || app.StopState > 0 || app.TargetRefused;
        // An unattended run reports this in its exit status.
        app.LastRunEndedEarly = early;
        app.LastRunInterrupted = early && app.Interrupted;
        try {
            SummaryLines();
            const int savedStop = app.StopState;
            if (early && app.StopState <= 0) app.StopState = 2;
            WriteLog("", preReport ? lkClosePreReport : lkCloseLog);
            app.StopState = savedStop;
        } catch (...) {
        }
    }

    // 16.-18. The folders back, without listings meanwhile.
    void FoldersBack() {
        f->SetQuietFlag(1);
        if (f->DirectoryListBox1.Directory() != source1 && hostfs::FolderExists(source1)) {
            if (!TrySet(f->DirectoryListBox1, source1) && !TrySet(f->DirectoryListBox1, source1) && RootExists(source2))
                TrySet(f->DirectoryListBox1, source2);
        }
        if (app.SavedTargetDir.empty()) {
            if (!TrySet(f->DirectoryListBox2, source2) && RootExists(target2)) TrySet(f->DirectoryListBox2, target2);
        } else if (f->DirectoryListBox2.Directory() != target1) {
            // Back to the folder shown before the run (not the last sub-folder processed).
            if (!TrySet(f->DirectoryListBox2, target1) && RootExists(app.SavedTargetDir))
                TrySet(f->DirectoryListBox2, app.SavedTargetDir);
        }
        f->SyncTarget.Caption = f->DirectoryListBox2.Directory();
        f->SetQuietFlag(0);
        f->EnableRunControls(true);
        f->SourceDirList.Items.Clear();
        f->TargetDirList.Items.Clear();
        if (!hostfs::FolderExists(f->DirectoryListBox1.Directory())) TrySet(f->DirectoryListBox1, source1);
        if (!hostfs::FolderExists(f->DirectoryListBox2.Directory())) TrySet(f->DirectoryListBox2, target1);
        f->SourceFileList.SetSorted(sorted);
        f->TargetFileList.SetSorted(sorted);
        ResetUnmatchedItems();
    }

    // 19.-22.
    int Finish() {
        if (app.TrayMinimized) Application->Title = "Done: Fernhold";
        f->StopButton.Enabled = false;
        app.StopState = 0;
        StopRequested();
        f->SetCursor(crDefault);
        app.UnmatchedCollectOff = true;
        if (!app.TrayMinimized) {
            if (f->RunBatchList.Checked()) {
                if (f->BatchSyncGrid.Row != 1) {
                    f->BatchSyncGrid.Row = 1;
                    f->BatchSyncGridClick(&f->BatchSyncGrid);
                }
            } else if (app.EndsAfterRun) {
                app.PanesStale = true;
            } else {
                f->RefreshFileListings();
            }
        }
        app.UnmatchedCollectOff = false;
        f->Timer2.SetEnabled(false);
        f->StatusMsg(RunEndStatus(stopped, ReportForm1->MemoMessages.Items.Count() > 0));
        if (early && result == srDone) result = srAbort;
        return result;
    }
};

}  // namespace

int RunSyncOperation(TObject* Sender) {
    SyncRun run(Sender);
    run.ShowBusy();
    run.ResetRunFigures();
    run.KeepTabs();
    run.PrepareAndRun();
    run.EndTheQueue();
    run.CloseTheLog();
    run.FoldersBack();
    return run.Finish();
}

void TMainSyncForm::SyncButtonClick(TObject* Sender) {
    App& app = *TheApp;
    // A second run is refused by the running flags and the busy count: the cursor's shape says
    // nothing reliable (it is the arrow over buttons during an operation).
    if (app.SyncRunning || app.OperationRunning || app.BusyCount > 0) return;
    app.SyncRunning = true;
    struct Clear {
        ~Clear() { TheApp->SyncRunning = false; }
    } clear;
    if (DeleteUnMatchPriorToSync.Checked()) {
        app.PreDeleteUnmatchedFlag = true;
        const int first = RunSyncOperation(Sender);
        DeleteUnMatchPriorToSync.SetChecked(false);
        app.PreDeleteUnmatchedFlag = false;
        if (first == srDone && StopRequested() == 0) {
            app.SecondPassRunning = true;
            try {
                RunSyncOperation(Sender);
            } catch (...) {
                app.SecondPassRunning = false;
                throw;
            }
            app.SecondPassRunning = false;
        }
        SetQuietFlag(1);
        DeleteUnMatchPriorToSync.SetChecked(true);
        app.PreDeleteUnmatchedFlag = true;
        SetQuietFlag(0);
    } else {
        RunSyncOperation(Sender);
    }
}

void TMainSyncForm::PreReportButtonClick(TObject*) {
    const bool useLog = UseLogFileCheck.Checked();
    DirDelList.Items.Clear();
    ForgetPlannedTargetFolders();
    if (!useLog) UseLogFileCheck.SetChecked(true);
    const bool flag = TheApp->UseLogFileFlag;
    TheApp->UseLogFileFlag = true;
    SyncButtonClick(&PreReportButton);
    TheApp->UseLogFileFlag = flag;
    UseLogFileCheck.SetChecked(useLog);
}

void TMainSyncForm::RunBatchListClick(TObject* Sender) {
    App& app = *TheApp;
    const bool batch = RunBatchList.Checked();
    // Only the box itself starts batch mode: the option handlers that refresh the caption
    // also run while a row's options are being applied, and must not jump back to row 1.
    if (QuietFlag() == 0 && Sender == &RunBatchList && batch && RunBatchList.Enabled) {
        MakeBatchRowCurrent(Sender, 1);
        EnableFileOptions(false);
        SyncOptReplicate.Enabled = false;
        ReplicateFolders.Enabled = false;
        DeleteUnmatched.Enabled = false;
    }
    for (TMenuItem* m : {SaveDefaultData1, LoadDefaultSettings1, LoadSettings1, SaveSettings1}) m->Enabled = !batch;
    CheckResetArchive.Enabled = !batch;
    DeleteUnMatchPriorToSync.Enabled = !batch;

    if (batch) {
        if (RunBatchList.Enabled) SyncButton.Caption = "&Synchronize Batch List";
        return;
    }
    const bool compression = UseCompression.Checked();
    const bool compress = CompressExpand.ItemIndex() == 0;
    const bool replicate = app.ReplicateFoldersFlag;
    std::string caption;
    if (compression)
        caption = std::string(compress ? "Compress" : "Expand") + (replicate ? "/Replicate" : "") + " &Source to Target";
    else
        caption = replicate ? "Replicate &Source to Target" : "Synchronize &Source to Target";
    SyncButton.Caption = caption;
    SyncSource.FontColor = compression && !compress ? clRed : clNavy;
    SyncTarget.FontColor = compression && compress ? clRed : clNavy;
    if (compression) {
        SyncOptUseCompression.FontColor = clRed;
        const int i = CompressExpand.ItemIndex();
        SyncOptUseCompression.Caption = i >= 0 && i < CompressExpand.Items.Count() ? CompressExpand.Items[i] : "";
    } else {
        SyncOptUseCompression.FontColor = clBlack;
        SyncOptUseCompression.Caption = UseCompression.Caption.get();
    }

    if (!replicate) {
        EnableFileOptions(true);
        SyncOptReplicate.Enabled = true;
        ReplicateFolders.Enabled = true;
        DeleteUnmatched.Enabled = true;
    } else {
        EnableFileOptions(false);
        UseReportForm.Enabled = false;
        ListUnMatchedFiles.Enabled = false;
        for (TControl* c : std::initializer_list<TControl*>{&IncludeSubFolderOption, &SyncOptIncludeSub, &CreateSubFolder,
                                                           &UseCompression, &SyncOptUseCompression, &DeleteUnmatched,
                                                           &ReplicateFolders, &SyncOptReplicate})
            c->Enabled = true;
    }
}
