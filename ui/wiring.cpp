// Binds the windows' events to their handlers, once per App. Each subsystem keeps its own
// function here; they run in a fixed order, because a later one may wrap or replace a
// handler that an earlier one bound.
#include "ui/app.h"

#include "engine/archives.h"     // the zip component's events
#include "platform/fs/confined.h"  // the trees open their folders beneath the run's roots
#include "platform/fs/folder_search.h"  // the trees' sub-folders
#include "platform/fs/volumes.h"  // the drive boxes' volumes
#include "reports/log_writer.h"  // CloseAllLogs
#include "ui/menus.h"            // RunMenuShortCut

using vcl::TObject;

namespace {

// status line, busy state and run controls
void WireRunControls(TMainSyncForm* f) {
    // The handlers capture the raw form pointer `f` and call through it, so each bound lambda may
    // only fire while that form is alive. Every binding in this function simply forwards the
    // sender to the form's method of the matching name.
    f->Timer2.OnTimer = [f](TObject* s) { f->Timer2Timer(s); };
    f->StopButton.OnClick = [f](TObject* s) { f->StopButtonClick(s); };
    f->SkipFileButton.OnClick = [f](TObject* s) { f->SkipFileButtonClick(s); };
    f->ClearDeltaButton.OnClick = [f](TObject* s) { f->ClearDeltaButtonClick(s); };
}

// run driver
void WireRunDriver(TMainSyncForm* f, TReportForm1* r) {
    // The run commands forward their sender unchanged. The form's methods decide what a click
    // does, for example while a run is already going.
    f->SyncButton.OnClick = [f](TObject* s) { f->SyncButtonClick(s); };
    f->PreReportButton.OnClick = [f](TObject* s) { f->PreReportButtonClick(s); };
    f->RunBatchList.OnClick = [f](TObject* s) { f->RunBatchListClick(s); };
    // deleting listed files and folders
    r->Delete1->OnClick = [r](TObject* s) { r->Delete1Click(s); };
    // Both deletion items of the report window run the one `Delete1Click` handler. Any difference
    // between them can only come from the sender it receives.
    r->Delete2->OnClick = [r](TObject* s) { r->Delete1Click(s); };
}

// listing and folder trees
void WireListing(TMainSyncForm* f) {
    f->DirectoryListBox1.OnChange = [f](TObject* s) { f->DirectoryListBox1Change(s); };
    // The second folder tree shares the first tree's change handler. That handler gets the tree
    // itself as the sender and must tell the two apart by it.
    f->DirectoryListBox2.OnChange = [f](TObject* s) { f->DirectoryListBox1Change(s); };
    f->mnuORefreshFileListing->OnClick = [f](TObject* s) { f->mnuORefreshFileListingClick(s); };
}

// per-folder archives (engine/archives.cpp)
void WireArchives(TMainSyncForm* f) {
    f->CompressFolder1->OnClick = [f](TObject* s) { f->CompressFolder1Click(s); };
    // Consolidate and Compress run the same `CompressFolder1Click`. Likewise, both View Compressed
    // buttons below share `ViewCompressedClick`.
    f->ConsolidateFolder1->OnClick = [f](TObject* s) { f->CompressFolder1Click(s); };
    f->ExpandFolder1->OnClick = [f](TObject* s) { f->ExpandFolder1Click(s); };
    f->SourceViewCompressed.OnClick = [f](TObject* s) { f->ViewCompressedClick(s); };
    f->TargetViewCompressed.OnClick = [f](TObject* s) { f->ViewCompressedClick(s); };
    f->UseCompression.OnClick = [f](TObject* s) { f->UseCompressionClick(s); };
    f->SyncOptUseCompression.OnClick = [f](TObject* s) { f->SyncOptUseCompressionClick(s); };
    f->CompressExpand.OnClick = [f](TObject* s) { f->CompressExpandClick(s); };
    f->CompressionSpeed.OnClick = [f](TObject* s) { f->CompressionSpeedClick(s); };
    f->CompressedFileExt.OnChange = [f](TObject* s) { f->CompressedFileExtChange(s); };
    {
        using zipc::TXcdFileStats;
        // `ZipControl` is a pointer and is dereferenced here, so the zip component must already
        // exist when the handlers are wired.
        zipc::TXceedZip& z = *f->ZipControl;
        // Each zip event hands its file statistics by const reference to the form's handler of the
        // same kind. The handler reads them but cannot change them.
        z.OnListing = [f](TObject* s, const TXcdFileStats& st) { f->ZipControlListing(s, st); };
        z.OnAdding = [f](TObject* s, const TXcdFileStats& st) { f->ZipControlAdding(s, st); };
        z.OnUpdating = [f](TObject* s, const TXcdFileStats& st) { f->ZipControlUpdating(s, st); };
        z.OnExtracting = [f](TObject* s, const TXcdFileStats& st) { f->ZipControlExtracting(s, st); };
        z.OnStatus = [f](TObject* s, const TXcdFileStats& st) { f->ZipControlStatus(s, st); };
        z.OnRefused = [f](TObject* s, const TXcdFileStats& st) { f->ZipControlRefused(s, st); };
        z.OnDuplicate = [f](TObject* s, const TXcdFileStats& st) { f->ZipControlDuplicate(s, st); };
        z.OnNoSpace = [f](TObject* s, const TXcdFileStats& st) { f->ZipControlNoSpace(s, st); };
        // Deleting is the only zip event here that reports a bare name rather than file
        // statistics.
        z.OnDeleting = [f](TObject* s, const std::string& name) { f->ZipControlDeleting(s, name); };
        // The password query passes `pw` and the answer by reference. Whatever the form's handler
        // writes into them goes back to the zip component as its reply.
        z.OnPwdQuery = [f](TObject* s, const std::string& name, std::string& pw, zipc::TXcdPwdAnswer& a) {
            f->ZipControlPwdQuery(s, name, pw, a);
        };
    }
}

// report window
void WireReportWindow(TMainSyncForm* f, TReportForm1* r) {
    // the window's frame and commands (reports/report_window.cpp)
    r->Button1.OnClick = [r](TObject* s) { r->Button1Click(s); };
    // The report window's commands capture `r`, the raw report form pointer, so they share the
    // form's lifetime just as the main window's handlers share `f`'s.
    r->Close1->OnClick = [r](TObject* s) { r->Close1Click(s); };
    r->Hide1->OnClick = [r](TObject* s) { r->Hide1Click(s); };
    r->SelectAll1->OnClick = [r](TObject* s) { r->SelectAll1Click(s); };
    r->UnSelectAll1->OnClick = [r](TObject* s) { r->UnSelectAll1Click(s); };
    r->ClearList1->OnClick = [r](TObject* s) { r->ClearList1Click(s); };
    r->Font1->OnClick = [r](TObject* s) { r->Font1Click(s); };
    r->OnShow = [r](TObject* s) { r->FormShow(s); };
    r->OnClose = [r](TObject* s, vcl::TCloseAction& a) { r->FormClose(s, a); };
    // `OnCreate` is bound here, and the unnumbered line below also calls `FormCreate` directly.
    // The creation code therefore runs once now, whether or not anything fires `OnCreate` later.
    r->OnCreate = [r](TObject* s) { r->FormCreate(s); };
    // `PageIndex` is read when the page change fires, not when the handler is bound, so the
    // handler always gets the page now shown.
    r->TabbedNotebook1.OnPageChanged = [r](TObject* s) { r->TabbedNotebook1Change(s, r->TabbedNotebook1.PageIndex()); };
    r->FormCreate(r);  // the window is made with the App
    // Ending at once still leaves every buffered log line on disk.
    if (!vcl::Application->OnHalt) vcl::Application->OnHalt = [] { CloseAllLogs(); };
    // report files, printing and copying, and the main window's report commands
    // (reports/report_files.cpp, reports/print_copy.cpp, reports/report_commands.cpp)
    r->SaveAs1->OnClick = [r](TObject* s) { r->SaveAs1Click(s); };
    r->LoadReport1->OnClick = [r](TObject* s) { r->LoadReport1Click(s); };
    r->Copy1->OnClick = [r](TObject* s) { r->Copy1Click(s); };
    r->Print1->OnClick = [r](TObject* s) { r->Print1Click(s); };
    // `WireSettings` runs after this function and wraps this very `OnClick`, keeping it as its
    // `prev`. If the two are reordered, the wrapper would capture an empty handler and
    // `UseLogFileCheckClick` would never run.
    f->UseLogFileCheck.OnClick = [f](TObject* s) { f->UseLogFileCheckClick(s); };
    f->ViewLog.OnClick = [f](TObject* s) { f->ViewLogClick(s); };
    f->ViewPreLog.OnClick = [f](TObject* s) { f->ViewPreLogClick(s); };
    f->UseReportForm.OnClick = [f](TObject* s) { f->UseReportFormClick(s); };
    f->DisplayReportFormButton.OnClick = [f](TObject* s) { f->DisplayReportFormButtonClick(s); };
    f->DisplayReportingForm1->OnClick = [f](TObject* s) { f->DisplayReportingForm1Click(s); };
    f->ReportUpdateFilesCheck.OnClick = [f](TObject* s) { f->ReportUpdateFilesCheckClick(s); };
    // Added-files and updated-files reporting share one handler. It receives the clicked box as
    // the sender.
    f->ReportAddedFilesCheck.OnClick = [f](TObject* s) { f->ReportUpdateFilesCheckClick(s); };
}

// settings
void WireSettings(TMainSyncForm* f) {
    // `click` turns a pointer to a `TMainSyncForm` member into a one-argument handler. The handler
    // holds both `f` and the member pointer by value and calls `(f->*h)(s)`. It serves `OnClick`,
    // `OnChange` and `OnTimer` alike, because all of them pass just the sender.
    auto click = [f](void (TMainSyncForm::*h)(TObject*)) { return [f, h](TObject* s) { (f->*h)(s); }; };
    f->LoadSettings1->OnClick = click(&TMainSyncForm::LoadSettings1Click);
    f->SaveSettings1->OnClick = click(&TMainSyncForm::SaveSettings1Click);
    f->LoadDefaultSettings1->OnClick = click(&TMainSyncForm::LoadDefaultSettings1Click);
    f->SaveDefaultData1->OnClick = click(&TMainSyncForm::SaveDefaultData1Click);
    f->SavePassword.OnClick = click(&TMainSyncForm::SavePasswordClick);
    f->ChgPassWordButton.OnClick = click(&TMainSyncForm::ChgPassWordButtonClick);
    f->SetAdminPW.OnClick = click(&TMainSyncForm::SetAdminPWClick);
    // The name field's change event fits the same one-argument shape, so `click` binds it too.
    f->PassWordName.OnChange = click(&TMainSyncForm::PassWordNameChange);
    // option controls (ui/option_handlers.cpp)
    for (vcl::TCheckBox* b : {&f->CheckNormal, &f->CheckArchive, &f->CheckReadOnly, &f->CheckSystem, &f->CheckHidden})
        b->OnClick = click(&TMainSyncForm::CheckArchiveClick);
    // The loop just above routes all five attribute boxes to `CheckArchiveClick`. From here on,
    // each option control gets its own handler.
    f->AddFilesOption.OnClick = click(&TMainSyncForm::AddFilesOptionClick);
    f->UpdateFilesOption.OnClick = click(&TMainSyncForm::UpdateFilesOptionClick);
    f->IncludeSubFolderOption.OnClick = click(&TMainSyncForm::IncludeSubFolderOptionClick);
    f->CreateSubFolder.OnClick = click(&TMainSyncForm::CreateSubFolderClick);
    f->ReplicateFolders.OnClick = click(&TMainSyncForm::ReplicateFoldersClick);
    f->DeleteUnmatched.OnClick = click(&TMainSyncForm::DeleteUnmatchedClick);
    f->MaxFileSize.OnChange = click(&TMainSyncForm::MaxFileSizeChange);
    // The minimum size shares the maximum size's change handler, so one method reacts to both
    // limits.
    f->MinFileSize.OnChange = click(&TMainSyncForm::MaxFileSizeChange);
    f->ExcludeString.OnChange = click(&TMainSyncForm::ExcludeStringChange);
    f->IncludeString.OnChange = click(&TMainSyncForm::IncludeStringChange);
    f->DeleteUnMatchPriorToSync.OnClick = click(&TMainSyncForm::DeleteUnMatchPriorToSyncClick);
    f->CheckResetArchive.OnClick = click(&TMainSyncForm::CheckResetArchiveClick);
    f->AlwaysOverWrite.OnClick = click(&TMainSyncForm::AlwaysOverWriteClick);
    f->ReportLogOverwrite.OnClick = click(&TMainSyncForm::ReportLogOverwriteClick);
    f->ReportPreLogOverwrite.OnClick = click(&TMainSyncForm::ReportPreLogOverwriteClick);
    f->LogFileName.OnChange = click(&TMainSyncForm::LogFileNameChange);
    f->PreReportFileName.OnChange = click(&TMainSyncForm::PreReportFileNameChange);
    f->ListUnMatchedFiles.OnClick = click(&TMainSyncForm::ListUnMatchedFilesClick);
    f->UseDatesAll.OnClick = click(&TMainSyncForm::UseDatesAllClick);
    f->UseDatesNoDays.OnClick = click(&TMainSyncForm::UseDatesNoDaysClick);
    f->UseDatesFromTo.OnClick = click(&TMainSyncForm::UseDatesFromToClick);
    f->PastDaysCount.OnChange = click(&TMainSyncForm::PastDaysCountChange);
    f->UseDateFrom.OnChange = click(&TMainSyncForm::UseDateFromChange);
    f->UseDateTo.OnChange = click(&TMainSyncForm::UseDateToChange);
    f->TodayFrom.OnClick = click(&TMainSyncForm::TodayFromClick);
    f->ShowHints1->OnClick = click(&TMainSyncForm::ShowHints1Click);
    f->EnablePopUpMenus1->OnClick = click(&TMainSyncForm::EnablePopUpMenus1Click);
    f->SortFileLists1->OnClick = click(&TMainSyncForm::SortFileLists1Click);
    f->SaveSettingsOnExit1->OnClick = click(&TMainSyncForm::SaveSettingsOnExit1Click);
    f->DisplayMessages->OnClick = click(&TMainSyncForm::DisplayMessagesClick);
    // "Use Log File" belongs to the reporting page; the flag the log writer reads follows
    // the box before the page's own handler runs.
    f->UseLogFileCheck.OnClick = [f, prev = f->UseLogFileCheck.OnClick](TObject* s) {
        // The flag is updated before `prev` runs, so the reporting page's handler and the log
        // writer already see the box's new state. `prev` is whatever `UseLogFileCheck.OnClick`
        // held when this wrapper was built. If it was empty, only the flag is set.
        TheApp->UseLogFileFlag = f->UseLogFileCheck.Checked();
        if (prev) prev(s);
    };
}

// batch lists
void WireBatchLists(TMainSyncForm* f) {
    auto click = [f](void (TMainSyncForm::*h)(TObject*)) { return [f, h](TObject* s) { (f->*h)(s); }; };
    f->NewBatchFile.OnClick = click(&TMainSyncForm::NewBatchFileClick);
    f->OpenBatchFile.OnClick = click(&TMainSyncForm::OpenBatchFileClick);
    f->SaveBatchFile.OnClick = click(&TMainSyncForm::SaveBatchFileClick);
    // Three controls open a batch file through the same `OpenBatchFileClick`: Open Batch File,
    // Open Batch For Sync and a click on the load list.
    f->OpenBatchForSync.OnClick = click(&TMainSyncForm::OpenBatchFileClick);
    f->ClearCurrentBatch.OnClick = click(&TMainSyncForm::ClearCurrentBatchClick);
    f->EditBatch.OnClick = click(&TMainSyncForm::EditBatchClick);
    f->BatchSyncGrid.OnClick = click(&TMainSyncForm::BatchSyncGridClick);
    f->BatchFileLoadList.OnClick = click(&TMainSyncForm::OpenBatchFileClick);
    // The load list uses both events. A click opens the batch and a change runs
    // `BatchFileLoadListChange`, so one user action can fire both handlers.
    f->BatchFileLoadList.OnChange = click(&TMainSyncForm::BatchFileLoadListChange);
    f->SourceFileList.OnClick = click(&TMainSyncForm::ResetBatchToggle);
    // A click on either file list resets the batch toggle. The mouse-up and mouse-move handlers
    // bound in `WireFolderPanes` are separate events and do not replace these.
    f->TargetFileList.OnClick = click(&TMainSyncForm::ResetBatchToggle);
}

// program entry, about box, option area (ui/program_entry.cpp, ui/about_box.cpp)
void WireProgramEntry(App& app, TMainSyncForm* f) {
    // Several of the bindings below are assigned again, to the same methods, in
    // `WireMenusAndPages`. Those later assignments are the ones that stay.
    auto click = [f](void (TMainSyncForm::*h)(TObject*)) { return [f, h](TObject* s) { (f->*h)(s); }; };
    f->CloseButton.OnClick = click(&TMainSyncForm::CloseButtonClick);
    f->ShowOptionsButton.OnClick = click(&TMainSyncForm::ShowOptionsButtonClick);
    f->ExpandOptions1->OnClick = click(&TMainSyncForm::ShowOptionsButtonClick);
    f->AboutFernhold1->OnClick = click(&TMainSyncForm::AboutFernhold1Click);
    f->FHHelpMnu2->OnClick = click(&TMainSyncForm::FHHelpMnu2Click);
    // Shown with or without a display: what the showing sets (the custom Help item, Normal
    // files for settings of revision 0) holds for unattended runs too.
    f->OnShow = click(&TMainSyncForm::MainFormShow);
    // `Application` outlives each App, so every wiring points its hint event at the current form's
    // `DisplayHint`. `HintFilter` fires `OnHint` only while `ShowHint` is true.
    vcl::Application->OnHint = click(&TMainSyncForm::DisplayHint);
    // Hints start switched off. While they stay off, `HintFilter` keeps status tips from firing
    // `OnHint` and swallows the tool tips of the forms' controls.
    vcl::Application->ShowHint = false;
    // The tab strips turn their notebooks' pages.
    f->TabSet1.OnClick = [f](TObject*) { f->Notebook1.SetPageIndex(f->TabSet1.TabIndex()); };
    f->TabSet2.OnClick = [f](TObject*) { f->Notebook2.SetPageIndex(f->TabSet2.TabIndex()); };
    // `get()` hands out the About box's raw pointer. The App keeps ownership, and the lambdas
    // below capture that pointer.
    TAboutBox* a = app.AboutForm.get();
    a->Timer1.OnTimer = [a](TObject* s) { a->Timer1Timer(s); };
    a->OnShow = [a](TObject* s) { a->FormShow(s); };
    a->OnHide = [a](TObject* s) { a->FormHide(s); };
    a->CloseAboutDB.OnClick = [a](TObject* s) { a->CloseAboutDBClick(s); };
}

// staying resident: timers, folder watching and the notification-area icon
void WireResident(TMainSyncForm* f) {
    // (settings/schedule_timers.cpp, settings/folder_watch.cpp, ui/tray.cpp)
    {
        auto click = [f](void (TMainSyncForm::*h)(TObject*)) { return [f, h](TObject* s) { (f->*h)(s); }; };
        f->Timer1.OnTimer = click(&TMainSyncForm::Timer1Timer);
        f->SchedRunTimer.OnTimer = click(&TMainSyncForm::SchedRunTimerTimer);
        f->CheckDiskSpaceTimer.OnTimer = click(&TMainSyncForm::CheckDiskSpaceTimerTimer);
        f->QueCheckTimer.OnTimer = click(&TMainSyncForm::QueCheckTimerTimer);
        f->RunSyncSched.OnClick = click(&TMainSyncForm::RunSyncSchedClick);
        f->PoleEvery.OnClick = click(&TMainSyncForm::PoleEveryClick);
        f->RunSyncEveryMin.OnChange = click(&TMainSyncForm::RunSyncEveryMinChange);
        f->MonitorSourceDriveCheck.OnClick = click(&TMainSyncForm::MonitorSourceDriveCheckClick);
        f->DirectoryListBox1.OnDblClick = click(&TMainSyncForm::DirectoryListBox1DblClick);
        // The tray's Show and Exit entries go through `Show1Click` and `Exit2Click`. Both first
        // pass `AdminGateAccepts`, which accepts at once when no administrator password is set.
        f->Show1->OnClick = click(&TMainSyncForm::Show1Click);
        f->RunNow1->OnClick = click(&TMainSyncForm::RunNow1Click);
        f->Exit2->OnClick = click(&TMainSyncForm::Exit2Click);
        // The application outlives each App (tests make many): its hooks find the current window.
        vcl::Application->OnMinimize = [](TObject* s) {
            // The form is looked up through `MainSyncForm` when the event fires, not captured. A
            // later App's window therefore receives the hook, and a minimise with no current form
            // does nothing.
            if (MainSyncForm) MainSyncForm->FormMinimized(s);
        };
        vcl::Application->OnRestore = [](TObject* s) {
            // `FormRestored` may put the window straight back down. That happens when it is parked
            // and the password prompt is cancelled.
            if (MainSyncForm) MainSyncForm->FormRestored(s);
        };
    }
}

// folder trees, drive boxes, file panes and their commands (ui/folder_trees.cpp,
// ui/file_commands.cpp)
void WireFolderPanes(TMainSyncForm* f) {
    // `up` and `move` are `click`'s counterparts for the mouse-up and mouse-move signatures. Each
    // forwards every argument unchanged to the chosen member of `f`.
    auto click = [f](void (TMainSyncForm::*h)(TObject*)) { return [f, h](TObject* s) { (f->*h)(s); }; };
    using Up = void (TMainSyncForm::*)(TObject*, vcl::TMouseButton, vcl::TShiftState, int, int);
    using Move = void (TMainSyncForm::*)(TObject*, vcl::TShiftState, int, int);
    auto up = [f](Up h) { return [f, h](TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) { (f->*h)(s, b, sh, x, y); }; };
    auto move = [f](Move h) { return [f, h](TObject* s, vcl::TShiftState sh, int x, int y) { (f->*h)(s, sh, x, y); }; };
    // The drive boxes' change events run the handlers named for clicks.
    f->SourceDriveBox.OnChange = click(&TMainSyncForm::SourceDriveBoxClick);
    f->TargetDriveBox.OnChange = click(&TMainSyncForm::TargetDriveBoxClick);
    f->DirectoryListBox1.OnClick = click(&TMainSyncForm::DirectoryListBox1Click);
    f->DirectoryListBox2.OnClick = click(&TMainSyncForm::DirectoryListBox2Click);
    f->DirectoryListBox1.OnMouseUp = up(&TMainSyncForm::DirectoryListBox1MouseUp);
    f->DirectoryListBox2.OnMouseUp = up(&TMainSyncForm::DirectoryListBox2MouseUp);
    f->SourceFileList.OnMouseUp = up(&TMainSyncForm::SourceFileListMouseUp);
    // `WireDragDrop` later wraps `SourceFileList.OnMouseUp` and keeps this binding as its `prev`.
    // The handler bound here therefore runs after the drag mode is reset.
    f->TargetFileList.OnMouseUp = up(&TMainSyncForm::TargetFileListMouseUp);
    f->SourceFileList.OnMouseMove = move(&TMainSyncForm::SourceFileListMouseMove);
    f->TargetFileList.OnMouseMove = move(&TMainSyncForm::TargetFileListMouseMove);
    f->DirectoryListBox1.OnMouseMove = move(&TMainSyncForm::DirectoryListBox1MouseMove);
    f->DirectoryListBox2.OnMouseMove = move(&TMainSyncForm::DirectoryListBox2MouseMove);
    f->SourceViewCompressed.OnMouseMove = move(&TMainSyncForm::SourceViewCompressedMouseMove);
    f->TargetViewCompressed.OnMouseMove = move(&TMainSyncForm::TargetViewCompressedMouseMove);
    // The listed panels, pages and fields run `CheckCursor` as the mouse moves over them.
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{
             &f->StatusPanel, &f->MsgPanel, &f->Notebook1, &f->Notebook2, &f->PasswordEncrypt, &f->BatchSyncGrid,
             &f->CurrentFileName, &f->ActiveFileSize})
        c->OnMouseMove = move(&TMainSyncForm::CheckCursor);
    // The listed buttons and tab strips run `UseArrowCursor` instead. In `FollowScreenCursor`, any
    // screen cursor other than the hourglass, no-drop or drag cursor maps to Qt's arrow.
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{
             &f->ShowOptionsButton, &f->CloseButton, &f->StopButton, &f->SkipFileButton, &f->DisplayReportFormButton,
             &f->TabSet1, &f->TabSet2})
        c->OnMouseMove = move(&TMainSyncForm::UseArrowCursor);
    // Both file lists share one key-up handler, which gets the list as the sender.
    auto keys = [f](TObject* s, unsigned short& key, vcl::TShiftState shift) { f->FileListKeyUp(s, key, shift); };
    f->SourceFileList.OnKeyUp = keys;
    f->TargetFileList.OnKeyUp = keys;
    f->OpenFile1->OnClick = click(&TMainSyncForm::OpenFile1Click);
    f->DeleteFile1->OnClick = click(&TMainSyncForm::DeleteFile1Click);
    f->ShowFileDetails1->OnClick = click(&TMainSyncForm::ShowFileDetails1Click);
    f->SelectAlternateDriveFolder1->OnClick = click(&TMainSyncForm::SelectAlternateDriveFolder1Click);
    // Choosing an alternate drive runs the same handler as choosing an alternate drive folder.
    f->SelectAlternateDrive1->OnClick = click(&TMainSyncForm::SelectAlternateDriveFolder1Click);
    f->RefreshFileListing1->OnClick = click(&TMainSyncForm::RefreshFileListing1Click);
    f->CreateDirectory1->OnClick = click(&TMainSyncForm::CreateDirectory1Click);
    // The Delete Folder item runs `DeleteLocalDir`, whose name does not follow the `...Click`
    // pattern of the other items.
    f->DeleteFolder1->OnClick = click(&TMainSyncForm::DeleteLocalDir);
    f->MapNetworkDrive1->OnClick = click(&TMainSyncForm::MapNetworkDrive1Click);
    f->DisconnectNetworkDrive1->OnClick = click(&TMainSyncForm::DisconnectNetworkDrive1Click);
    f->RefreshDriveList1->OnClick = click(&TMainSyncForm::RefreshDriveList1Click);
    f->SwapSourceandTarget1->OnClick = click(&TMainSyncForm::SwapSourceandTarget1Click);
    // The four recent-folder items share `RecentFolder1Click`. Which folder was chosen can only
    // come from the sender.
    for (vcl::TMenuItem* m : {f->RecentFolder1, f->RecentFolder2, f->RecentFolder3, f->RecentFolder4})
        m->OnClick = click(&TMainSyncForm::RecentFolder1Click);
    // The trees take a folder's sub-folders from its reading ahead, when a run has one.
    // They open their folders beneath the roots a run holds, never around them by path.
    for (vcl::TDirectoryListBox* tree : {&f->DirectoryListBox1, &f->DirectoryListBox2}) {
        // A plain function pointer: this reads sub-folders by folder name alone, with no identity
        // check.
        tree->SubFolderSource = &hostfs::ReadAheadSubFolders;
        // A tree that has just opened its folder checks a reading ahead against that opening.
        tree->SubFolderSourceOf = [](const std::string& folder, const vcl::TDirectoryListBox::FolderKey& key,
                                     std::vector<std::string>& subs) {
            // The key's `dev` and `ino` values identify the folder the tree has just opened. The
            // reading ahead is matched against that identity, not only against the path.
            return hostfs::ReadAheadSubFoldersOf(folder, key.dev, key.ino, subs);
        };
        // Folders are opened through `hostfs::OpenFolder` rather than by the tree itself.
        tree->FolderOpener = [](const std::string& folder) { return hostfs::OpenFolder(folder); };
        // Pointed at a pair's folder, a tree takes what the run found there a moment ago.
        tree->FolderLooker = [](const std::string& folder, vcl::TDirectoryListBox::FolderKey& key, bool& readable) {
            hostfs::FolderLook look;
            // When the look fails, the function returns false at once and leaves `key` and
            // `readable` as they were.
            if (!hostfs::LookAtFolder(folder, look)) return false;
            // The identity is widened to `unsigned long long`. The third field is set to true only
            // on this successful path.
            key = {static_cast<unsigned long long>(look.id.dev), static_cast<unsigned long long>(look.id.ino), true};
            // A pair's look tells which folder it is; whether it may be read, its reading ahead.
            readable = look.readableKnown ? look.readable : hostfs::FolderReadableAs(folder, key.dev, key.ino);
            return true;
        };
    }
    // The drives are the host's mounted volumes.
    for (vcl::TDriveComboBox* box : {&f->SourceDriveBox, &f->TargetDriveBox}) {
        // Each call builds a fresh list from `MountedVolumes`, keeping only the mount points, in
        // the order they are returned. An empty volume list gives an empty root list.
        box->VolumeSource = [] {
            std::vector<std::string> roots;
            for (const hostfs::MountEntry& m : hostfs::MountedVolumes()) roots.push_back(m.mount_point);
            return roots;
        };
        // `Update` runs only after `VolumeSource` is set, so the box can take its drives from the
        // host's volumes right away.
        box->Update();
    }
}

// dialogs
void WireDialogs(TMainSyncForm* f) {
    // (the dialog forms bind their own handlers when they are made on first use)
    f->mnuCustom1->OnClick = [f](TObject* s) { f->mnuCustom1Click(s); };
}

// menus, pages, File Options and the batch builder (ui/menus.cpp, ui/file_options.cpp,
// settings/batch_builder.cpp)
void WireMenusAndPages(TMainSyncForm* f) {
    auto click = [f](void (TMainSyncForm::*h)(TObject*)) { return [f, h](TObject* s) { (f->*h)(s); }; };
    // `allow` is passed by reference, so `TabSet1Change` can refuse the tab change.
    f->TabSet1.OnChange = [f](TObject* s, int tab, bool& allow) { f->TabSet1Change(s, tab, allow); };
    // This replaces the page-turning lambda bound in `WireProgramEntry`. From here on, a click
    // runs `TabSet1Click`.
    f->TabSet1.OnClick = click(&TMainSyncForm::TabSet1Click);
    f->TabSet2.OnChange = [f](TObject* s, int tab, bool& allow) { f->TabSet2Change(s, tab, allow); };
    f->TabSet2.OnClick = click(&TMainSyncForm::TabSet2Click);
    f->DirectorySelections1->OnClick = click(&TMainSyncForm::DirectorySelections1Click);
    f->Synchronization1->OnClick = click(&TMainSyncForm::Synchronization1Click);
    f->BuildBatchList1->OnClick = click(&TMainSyncForm::BuildBatchList1Click);
    f->FileOptions1->OnClick = click(&TMainSyncForm::FileOptions1Click);
    f->Compression1->OnClick = click(&TMainSyncForm::Compression1Click);
    f->ReportingOptions1->OnClick = click(&TMainSyncForm::ReportingOptions1Click);
    f->RunBatchLists1->OnClick = click(&TMainSyncForm::RunBatchLists1Click);
    f->AdvOptions1->OnClick = click(&TMainSyncForm::AdvOptions1Click);
    f->Image1.OnClick = click(&TMainSyncForm::Image1Click);
    f->Exit1->OnClick = click(&TMainSyncForm::Exit1Click);
    // The idle-exit timer's tick runs `ExitWhenIdleTimerTimer`.
    f->ExitWhenIdleTimer.OnTimer = click(&TMainSyncForm::ExitWhenIdleTimerTimer);
    // Closing the window while a run is on asks as File > Exit does, and waits for the run.
    f->OnCloseQuery = [f](TObject*, bool& CanClose) {
        // An enabled Stop button is taken as the sign that a run is on. When it is disabled,
        // `CanClose` is left exactly as the caller passed it.
        if (!f->StopButton.Enabled.get()) return;
        CanClose = false;
        // The close is refused and handed to `Exit1Click`. According to `Exit2Click`'s comment, it
        // asks to stop and ends the program only once the work has wound down.
        f->Exit1Click(f);
    };
    // These five assignments repeat, with the same methods, those made in `WireProgramEntry`, so
    // handlers bound there and here end up identical.
    f->ExpandOptions1->OnClick = click(&TMainSyncForm::ShowOptionsButtonClick);
    f->ShowOptionsButton.OnClick = click(&TMainSyncForm::ShowOptionsButtonClick);
    f->CloseButton.OnClick = click(&TMainSyncForm::CloseButtonClick);
    f->AboutFernhold1->OnClick = click(&TMainSyncForm::AboutFernhold1Click);
    f->FHHelpMnu2->OnClick = click(&TMainSyncForm::FHHelpMnu2Click);
    f->IncludeString.OnClick = click(&TMainSyncForm::IncludeStringClick);
    f->ExcludeString.OnDropDown = click(&TMainSyncForm::ExcludeStringDropDown);
    f->SyncOptIncludeSub.OnClick = click(&TMainSyncForm::SyncOptIncludeSubClick);
    f->SyncOptAdd.OnClick = click(&TMainSyncForm::SyncOptAddClick);
    f->SyncOptUpdate.OnClick = click(&TMainSyncForm::SyncOptUpdateClick);
    f->SyncOptReplicate.OnClick = click(&TMainSyncForm::SyncOptReplicateClick);
    f->AddBatchItem.OnClick = click(&TMainSyncForm::AddBatchItemClick);
    f->UpdateBatchItem.OnClick = click(&TMainSyncForm::UpdateBatchItemClick);
    f->DeleteBatchItem.OnClick = click(&TMainSyncForm::DeleteBatchItemClick);
    f->BuildBatchGrid.OnClick = click(&TMainSyncForm::BuildBatchGridClick);
    // `can` is passed by reference, so the handler can refuse the selection of a cell.
    f->BuildBatchGrid.OnSelectCell = [f](TObject* s, int c, int r, bool& can) {
        f->BuildBatchGridSelectCell(s, c, r, can);
    };
    f->BuildBatchGrid.OnDblClick = click(&TMainSyncForm::BuildBatchGridDblClick);
    // The row move passes the old and new row indexes through unchanged.
    f->BuildBatchGrid.OnRowMoved = [f](TObject* s, int from, int to) { f->BuildBatchGridRowMoved(s, from, to); };
    f->BuildBatchGrid.OnKeyUp = [f](TObject* s, unsigned short& key, vcl::TShiftState shift) {
        f->BuildBatchGridKeyUp(s, key, shift);
    };
    f->BuildBatchGrid.OnMouseUp = [f](TObject* s, vcl::TMouseButton b, vcl::TShiftState shift, int x, int y) {
        f->BuildBatchGridMouseUp(s, b, shift, x, y);
    };
    f->BuildBatchGrid.OnExit = click(&TMainSyncForm::BuildBatchGridExit);
}

// Keys pressed and released, mouse buttons released. A combo's Enter and Delete do their
// list work as the key goes down (before the edit deletes anything), the release lists
// the folders again.
void WireKeysAndMouse(TMainSyncForm* f, TReportForm1* r) {
    // `relist` is the one key-up handler shared below by the option boxes, the size and date
    // fields, and both filter combos. Each release lists the folders again through
    // `IncludeString1KeyUp`.
    auto relist = [f](TObject* s, unsigned short& key, vcl::TShiftState shift) { f->IncludeString1KeyUp(s, key, shift); };
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{
             &f->CheckNormal, &f->CheckArchive, &f->CheckReadOnly, &f->CheckSystem, &f->CheckHidden, &f->MaxFileSize,
             &f->MinFileSize, &f->UseDatesFromTo, &f->UseDatesNoDays, &f->UseDatesAll, &f->PastDaysCount,
             &f->UseDateFrom, &f->UseDateTo})
        c->OnKeyUp = relist;
    // The combos' own list work is done on key-down, before the edit changes its text. The release
    // that follows then runs `relist`.
    f->IncludeString.OnKeyDown = [f](TObject* s, unsigned short& key, vcl::TShiftState shift) {
        f->IncludeStringKeyDown(s, key, shift);
    };
    f->ExcludeString.OnKeyDown = [f](TObject* s, unsigned short& key, vcl::TShiftState shift) {
        f->ExcludeStringKeyDown(s, key, shift);
    };
    f->IncludeString.OnKeyUp = relist;
    f->ExcludeString.OnKeyUp = relist;
    f->BatchFileLoadList.OnKeyUp = [f](TObject* s, unsigned short& key, vcl::TShiftState shift) {
        // Releasing a key on the load list runs the handler named `BatchFileLoadListKeyDown`, with
        // the shift state passed as an `int`.
        f->BatchFileLoadListKeyDown(s, key, static_cast<int>(shift));
    };
    f->UseLogFileCheck.OnKeyUp = [f](TObject* s, unsigned short& key, vcl::TShiftState shift) {
        f->UseLogFileCheckKeyUp(s, key, shift);
    };
    f->CompressedFileExt.OnKeyUp = [f](TObject* s, unsigned short& key, vcl::TShiftState) {
        // Only the key reaches this handler; the shift state is dropped.
        f->CompressedFileExtKeyUp(s, key);
    };
    // These mouse-up handlers receive only the sender and the button. Shift state and coordinates
    // are dropped.
    f->StatusPanel.OnMouseUp = [f](TObject* s, vcl::TMouseButton b, vcl::TShiftState, int, int) {
        f->StatusPanelMouseUp(s, b);
    };
    f->TotFilesAdded.OnMouseUp = [f](TObject* s, vcl::TMouseButton b, vcl::TShiftState, int, int) {
        f->TotFilesAddedMouseUp(s, b);
    };
    f->TotFilesUpdated.OnMouseUp = [f](TObject* s, vcl::TMouseButton b, vcl::TShiftState, int, int) {
        f->TotFilesUpdatedMouseUp(s, b);
    };
    f->SyncOptUseCompression.OnMouseUp = [f](TObject* s, vcl::TMouseButton b, vcl::TShiftState, int, int) {
        f->SyncOptUseCompressionMouseUp(s, b);
    };
    // The menus' shortcuts, for keys the window itself receives.
    f->OnKeyUp = [f](TObject*, unsigned short& key, vcl::TShiftState shift) { f->MainMenuKey(key, shift); };
    // The report window's released keys are matched against its own main menu's items by
    // `RunMenuShortCut`.
    r->OnKeyUp = [r](TObject*, unsigned short& key, vcl::TShiftState shift) {
        RunMenuShortCut(r->MainMenu1.Items, key, shift);
    };
}

// drag and drop (ui/drag_drop.cpp)
void WireDragDrop(TMainSyncForm* f) {
    using vcl::TDragState;
    // Automatic drag mode is set only on the first tree and the source list, so only these two
    // start drags on their own.
    f->DirectoryListBox1.DragMode = vcl::dmAutomatic;
    f->SourceFileList.DragMode = vcl::dmAutomatic;
    auto listOver = [f](TObject* s, TObject* src, int x, int y, TDragState st, bool& accept) {
        f->FileListDragOver(s, src, x, y, st, accept);
    };
    auto treeOver = [f](TObject* s, TObject* src, int x, int y, TDragState st, bool& accept) {
        f->FolderTreeDragOver(s, src, x, y, st, accept);
    };
    // `outside` is the drop handler shared by the source list and both trees.
    auto outside = [f](TObject* s, TObject* src, int x, int y) { f->OutsideDragDrop(s, src, x, y); };
    f->SourceFileList.OnDragOver = listOver;
    f->TargetFileList.OnDragOver = listOver;
    // Of the four drop targets, only the target list has a handler of its own.
    f->TargetFileList.OnDragDrop = [f](TObject* s, TObject* src, int x, int y) {
        f->TargetFileListDragDrop(s, src, x, y);
    };
    f->SourceFileList.OnDragDrop = outside;  // only what comes from outside the program
    f->DirectoryListBox1.OnDragOver = treeOver;
    f->DirectoryListBox2.OnDragOver = treeOver;
    // Both trees accept drops only through `outside`, like the source list.
    f->DirectoryListBox1.OnDragDrop = outside;
    f->DirectoryListBox2.OnDragDrop = outside;
    // The press on the source list has a handler of its own. The matching release is wrapped just
    // below.
    f->SourceFileList.OnMouseDown = [f](TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
        f->SourceFileListMouseDown(s, b, sh, x, y);
    };
    // Every release on the source list makes it draggable again (whatever else the
    // release does runs after).
    f->SourceFileList.OnMouseUp = [f, prev = f->SourceFileList.OnMouseUp](TObject* s, vcl::TMouseButton b,
                                                                         vcl::TShiftState sh, int x, int y) {
        // Drag mode is restored before `prev` runs, so a handler in `prev` that changes `DragMode`
        // has the last word for that release.
        f->SourceFileList.DragMode = vcl::dmAutomatic;
        // `prev` holds the `OnMouseUp` bound in `WireFolderPanes`, because `WireFolderPanes` runs
        // before this function. If nothing was bound, only the drag mode is reset.
        if (prev) prev(s, b, sh, x, y);
    };
}

}  // namespace

void WireHandlers(App& app) {
    // Raw pointers into the App's forms. The App keeps them, and every handler bound below
    // captures them.
    TMainSyncForm* f = app.MainForm.get();
    TReportForm1* r = app.ReportForm.get();
    // The order matters where a later function replaces or wraps an earlier binding.
    // `WireReportWindow` must come before `WireSettings`, `WireProgramEntry` before
    // `WireMenusAndPages`, and `WireFolderPanes` before `WireDragDrop`.
    WireRunControls(f);
    WireRunDriver(f, r);
    WireListing(f);
    WireArchives(f);
    // This comes before `WireSettings`, which wraps the `UseLogFileCheck.OnClick` bound here.
    WireReportWindow(f, r);
    WireSettings(f);
    WireBatchLists(f);
    WireProgramEntry(app, f);
    WireResident(f);
    // This comes before `WireDragDrop`, which keeps this `SourceFileList.OnMouseUp` as its `prev`.
    WireFolderPanes(f);
    WireDialogs(f);
    WireMenusAndPages(f);
    WireKeysAndMouse(f, r);
    // Last, so its wrapper around the source list's release is the outermost handler for that
    // event.
    WireDragDrop(f);
}
