// The main window's status line, busy state, Stop and Skip requests, elapsed time and the
// routines that lock and unlock the window's controls around long operations.
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <string>

#include "engine/stop_poll.h"
#include "platform/vcl/vcl.h"
#include "settings/batch_lists.h"
#include "ui/app.h"

using namespace vcl;

namespace {

void SetEnabled(std::initializer_list<TControl*> controls, bool on) {
    for (TControl* c : controls) c->Enabled = on;
}

// Elapsed milliseconds as "h:mm:ss"; hours keep counting past a day.
std::string ElapsedText(std::int64_t ms) {
    if (ms < 0) ms = 0;
    std::int64_t s = ms / 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return buf;
}

}  // namespace

void TMainSyncForm::StatusMsg(const std::string& text) {
    try {
        // A settings file loading from the menu shows nothing.
        if (QuietFlag() > 1) return;
        if (StatusPanel.Caption.get() == text) return;
        if (text == "Ready" && TheApp && TheApp->OperationRunning) return;
        StatusPanel.Caption = text;  // the change signal repaints the panel at once
        if (text == "Ready") Screen->Cursor = crDefault;
        if (TheApp && TheApp->StatusEcho) TheApp->StatusEcho(text);
    } catch (const std::exception&) {
        // A status text that cannot be shown is dropped.
    }
}

void TMainSyncForm::DisplayHint(TObject*) { StatusPanel.Caption = Application->Hint; }

void TMainSyncForm::SetCursor(int cursor) {
    StopRequested();
    int& busy = TheApp->BusyCount;
    if (cursor == crHourGlass)
        ++busy;
    else if (cursor == crDefault)
        --busy;
    if (busy < 1) {
        busy = 0;
        StopButton.Enabled = false;
        Screen->Cursor = crDefault;
    } else {
        StopButton.Enabled = true;
        // The arrow is shown over buttons and tab strips during an operation; it stays.
        if (Screen->Cursor.get() != crArrow) Screen->Cursor = crHourGlass;
    }
}

void TMainSyncForm::StartTimingEvent() {
    TheApp->SyncStartTime = TheApp->Loop.NowMs();
    StatusMsg("Working.....");
    ElapsedTime.Caption = "0:00:00";
    Timer2.SetEnabled(true);
}

void TMainSyncForm::Timer2Timer(TObject*) {
    // Measured on the loop's monotonic clock, so a run across midnight or a clock change
    // still shows how long it has taken.
    ElapsedTime.Caption = ElapsedText(TheApp->Loop.NowMs() - TheApp->SyncStartTime);
}

void TMainSyncForm::StopButtonClick(TObject*) {
    TheApp->StopState = 1;
    StopButton.Tag += 1;
}

void TMainSyncForm::SkipFileButtonClick(TObject*) { SkipFileButton.Tag = 1; }

void TMainSyncForm::ClearDeltaButtonClick(TObject*) {
    UpdateButton.Enabled = true;
    for (TLabel* l : {&UpdateByteValue, &AddByteValue, &DeltaCount, &CurrentFileNo, &DirFileCount}) l->Caption = "0";
    FileGauge.Progress = 0;
    DirGauge.Progress = 0;
    TargetDeltaGrid.SetRowCount(2);
    TargetDeltaGrid.FixedRows = 1;
    // An empty delta list shows as one empty row, not as the last row of the previous one.
    TargetDeltaGrid.ClearRow(1);
}

void TMainSyncForm::EnableRunControls(bool enable) {
    const bool e = enable;
    SyncButton.Enabled = e;
    RunBatchList.Enabled = e && FirstPairRow(BatchSyncGrid) != 0;
    MaxLogFileSize.Enabled = e;
    EnableAutomationControls(e);
    SetEnabled({&SyncOptIncludeSub, SwapSourceandTarget1, SortFileLists1, LoadDefaultSettings1, SaveDefaultData1,
                &OpenBatchForSync, &ClearCurrentBatch, &BatchSyncGrid, &BatchFileLoadList, &EditBatch},
               e);
    IncludeSubFolderOption.Enabled = e && !RunBatchList.Checked();
    SetEnabled({&CreateSubFolder, &DeleteUnmatched, &ReplicateFolders, &SyncOptReplicate, &UseCompression},
               IncludeSubFolderOption.Enabled);
    if (!RunBatchList.Checked()) {
        SetEnabled({&DeleteUnmatched, &ReplicateFolders, &SyncOptReplicate}, e);
        if (!TheApp->ReplicateFoldersFlag)
            EnableFileOptions(e);
        else
            SetEnabled({&IncludeSubFolderOption, &SyncOptIncludeSub, &CreateSubFolder}, e);
    }
    SetEnabled({&UpdateButton, &ClearDeltaButton, &TargetDeltaGrid, &SourceDriveBox, &SourceFileList, &TargetDriveBox,
                &TargetFileList, &DirectoryListBox1, &DirectoryListBox2, &PreReportButton, &PreReportFileName,
                &LogFileName, &UseLogFileCheck, &ReportLogOverwrite, &ReportPreLogOverwrite, &ReportIncludeOptions,
                &ViewLog, &ViewPreLog},
               e);
    if (e && TheApp->DeleteUnmatchedFlag) {
        ListUnMatchedFiles.Enabled = false;
        DisplayReportingForm1->Enabled = false;
        DisplayReportFormButton.Enabled = true;
    } else if (e) {
        UseReportForm.Enabled = true;
        SetEnabled({&ListUnMatchedFiles, DisplayReportingForm1, &DisplayReportFormButton}, UseReportForm.Checked());
    } else {
        // The report window's button and menu item stay as they are, so that the report
        // window can be shown during a run.
        ListUnMatchedFiles.Enabled = false;
        UseReportForm.Enabled = false;
    }
}

void TMainSyncForm::EnableFileOptions(bool enable) {
    const bool e = enable;
    SetEnabled({&Label12, &Label13, &UseDatesFromTo}, e);
    SetEnabled({&UseDateFrom, &UseDateTo, &TodayFrom}, e && UseDatesFromTo.Checked());
    UseDatesNoDays.Enabled = e;
    PastDaysCount.Enabled = e && UseDatesNoDays.Checked();
    SetEnabled({&UseDatesAll, &CheckNormal, &CheckArchive, &CheckReadOnly, &CheckSystem, &CheckHidden, &IncludeString,
                &ExcludeString, &CreateSubFolder, &SyncOptUpdate, &SyncOptAdd, &UpdateFilesOption, &AddFilesOption,
                &SyncOptIncludeSub, &IncludeSubFolderOption, &MaxFileSize, &MinFileSize},
               e);
    if (TheApp->OperationRunning) SetEnabled({&TargetCompPanel, &SourceCompPanel}, e);
    SetEnabled({&SyncOptUseCompression, &UseCompression}, e);
    CompressExpand.Enabled = e && UseCompression.Checked();
    SetEnabled({&CompressionSpeed, &PasswordEncrypt, &CompressedFileExt, &CompressedFileExtLabel, &ChgPassWordButton},
               CompressExpand.Enabled);
}
