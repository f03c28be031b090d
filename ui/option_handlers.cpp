// The option controls' handlers that keep the engine's option flags and texts equal to their
// controls, the menu toggles, and page selection. Handlers of pages that are not built yet
// only mark the batch row changed; their own behaviour is added with their pages.
#include "settings/config.h"
#include "ui/app.h"

using namespace vcl;

void MarkBatchRowChanged() {
    // A batch row stores these options: enabling the builder's Update button marks it changed.
    if (MainSyncForm) MainSyncForm->EnableBatchUpdate();
}

// ---- flags kept equal to their boxes

void TMainSyncForm::CheckArchiveClick(TObject*) {
    MarkBatchRowChanged();
    App& a = *TheApp;
    a.CheckNormalFlag = CheckNormal.Checked();
    a.CheckArchiveFlag = CheckArchive.Checked();
    a.CheckReadOnlyFlag = CheckReadOnly.Checked();
    a.CheckSystemFlag = CheckSystem.Checked();
    a.CheckHiddenFlag = CheckHidden.Checked();
}

void TMainSyncForm::AddFilesOptionClick(TObject*) {
    bool anyAction = AddFilesOption.Checked() || UpdateFilesOption.Checked();
    SyncButton.Enabled = anyAction;
    PreReportButton.Enabled = anyAction;
    TotFilesAdded.Enabled = AddFilesOption.Checked();
    TheApp->AddFilesFlag = AddFilesOption.Checked();
    SyncOptAdd.SetChecked(AddFilesOption.Checked());
    MarkBatchRowChanged();
}

void TMainSyncForm::UpdateFilesOptionClick(TObject*) {
    bool anyAction = AddFilesOption.Checked() || UpdateFilesOption.Checked();
    SyncButton.Enabled = anyAction;
    PreReportButton.Enabled = anyAction;
    TotFilesUpdated.Enabled = UpdateFilesOption.Checked();
    TheApp->UpdateFilesFlag = UpdateFilesOption.Checked();
    SyncOptUpdate.SetChecked(UpdateFilesOption.Checked());
    MarkBatchRowChanged();
}

void TMainSyncForm::IncludeSubFolderOptionClick(TObject*) {
    TheApp->IncludeSubFoldersFlag = IncludeSubFolderOption.Checked();
    SyncOptIncludeSub.SetChecked(IncludeSubFolderOption.Checked());
    MarkBatchRowChanged();
}

void TMainSyncForm::CreateSubFolderClick(TObject*) {
    MarkBatchRowChanged();
    TheApp->CreateSubFolderFlag = CreateSubFolder.Checked();
}

void TMainSyncForm::ReplicateFoldersClick(TObject*) {
    TheApp->ReplicateFoldersFlag = ReplicateFolders.Checked();
    if (ReplicateFolders.Checked()) {
        // Checking Delete Unmatched may show the notice; a Cancel there unchecks this box again.
        DeleteUnmatched.SetChecked(true);
    }
    if (ReplicateFolders.Checked()) {
        EnableFileOptions(false);
        UseReportForm.Enabled = false;
        ListUnMatchedFiles.Enabled = false;
        IncludeSubFolderOption.Enabled = true;
        SyncOptIncludeSub.Enabled = true;
        CreateSubFolder.Enabled = true;
        UseCompression.Enabled = true;
        SyncOptUseCompression.Enabled = true;
    } else {
        EnableFileOptions(true);
        UseReportForm.Enabled = true;
        ListUnMatchedFiles.Enabled = UseReportForm.Checked();
    }
    MarkBatchRowChanged();
    SyncOptReplicate.SetChecked(ReplicateFolders.Checked());
    RunBatchListClick(&RunBatchList);
    TheApp->ReplicateFoldersFlag = ReplicateFolders.Checked();
}

void TMainSyncForm::DeleteUnmatchedClick(TObject*) {
    if (DeleteUnmatched.Checked() && DeleteUnmatched.Tag != -2 && !RunBatchList.Checked() && QuietFlag() != 1) {
        // The user asked for deletion: the notice says what it means and takes the warning time.
        if (TheApp->Replicate()->ShowModal() != mrOk) {
            DeleteUnmatched.SetChecked(false);  // runs this handler for the unchecked state
            SyncOptReplicate.SetChecked(false);
            // Nothing was switched on: the Synchronize page's box stays usable, as before.
            SyncOptReplicate.Enabled = true;
            ReplicateFolders.SetChecked(false);
            return;
        }
    }
    if (DeleteUnmatched.Checked()) {
        // The deletion works through the report window's unmatched list, so that list is on.
        UseReportForm.SetChecked(true);
        ListUnMatchedFiles.SetChecked(true);
        UseReportForm.Enabled = false;
        ListUnMatchedFiles.Enabled = false;
    } else {
        DeleteUnMatchPriorToSync.SetChecked(false);
        ReplicateFolders.SetChecked(false);
        UseReportForm.Enabled = true;
        ListUnMatchedFiles.Enabled = UseReportForm.Checked();
    }
    MarkBatchRowChanged();
    SyncOptReplicate.SetChecked(ReplicateFolders.Checked());
    RunBatchListClick(&RunBatchList);
    TheApp->DeleteUnmatchedFlag = DeleteUnmatched.Checked();
}

void TMainSyncForm::MaxFileSizeChange(TObject* Sender) {
    if (auto* edit = dynamic_cast<TEdit*>(Sender); edit && edit->Text().empty()) {
        edit->SetText("0");  // runs this handler again
        return;
    }
    StatusMsg("Update File Listings");
    MarkBatchRowChanged();
    StatusMsg("Ready");
    TheApp->MaxFileSizeText = MaxFileSize.Text();
    TheApp->MinFileSizeText = MinFileSize.Text();
}

void TMainSyncForm::CheckResetArchiveClick(TObject*) {
    TheApp->ResetArchiveFlag = CheckResetArchive.Checked();
    MarkBatchRowChanged();
}

// The box and the flag the log writer reads stay equal, so what the user ticks is what the
// next run does.
void TMainSyncForm::ReportLogOverwriteClick(TObject*) {
    TheApp->LogOverwriteFlag = ReportLogOverwrite.Checked();
    MarkBatchRowChanged();
}

// ---- menu toggles

void TMainSyncForm::ShowHints1Click(TObject*) {
    ShowHints1->Checked = !ShowHints1->Checked.get();
    Application->ShowHint = ShowHints1->Checked;
    // Hints shown go to the status line; without them the line says "Ready" again.
    if (ShowHints1->Checked.get()) {
        Application->OnHint = [](TObject* s) {
            if (MainSyncForm) MainSyncForm->DisplayHint(s);
        };
    } else {
        Application->OnHint = nullptr;
        StatusMsg("Ready");
    }
}

void TMainSyncForm::EnablePopUpMenus1Click(TObject*) {
    EnablePopUpMenus1->Checked = !EnablePopUpMenus1->Checked.get();
    FilePopUpMenu1.AutoPopup = EnablePopUpMenus1->Checked;
    DirPopUpMenu1.AutoPopup = EnablePopUpMenus1->Checked;
}

void TMainSyncForm::SortFileLists1Click(TObject*) {
    SortFileLists1->Checked = !SortFileLists1->Checked.get();
    SourceFileList.SetSorted(SortFileLists1->Checked);
    TargetFileList.SetSorted(SortFileLists1->Checked);
}

void TMainSyncForm::SaveSettingsOnExit1Click(TObject*) { SaveSettingsOnExit1->Checked = !SaveSettingsOnExit1->Checked.get(); }

void TMainSyncForm::DisplayMessagesClick(TObject*) { DisplayMessages->Checked = !DisplayMessages->Checked.get(); }

// ---- page selection (View menu check marks follow the tab strips)

void TMainSyncForm::SetTabs1AndMenus(int Index) {
    TMenuItem* items[] = {DirectorySelections1, Synchronization1, BuildBatchList1};
    for (TMenuItem* m : items) m->Checked = false;
    auto fits = [&](int i) { return TabSet1.Tabs.Count() == 0 || i < TabSet1.Tabs.Count(); };
    if (Index >= 0 && Index <= 2 && fits(Index)) {
        items[Index]->Checked = true;
        TabSet1.SetTabIndex(Index);
    } else {
        TabSet1.SetTabIndex(0);
    }
}

void TMainSyncForm::SetTabs2AndMenus(int Index) {
    TMenuItem* items[] = {FileOptions1, Compression1, ReportingOptions1, RunBatchLists1, AdvOptions1};
    for (TMenuItem* m : items) m->Checked = false;
    auto fits = [&](int i) { return TabSet2.Tabs.Count() == 0 || i < TabSet2.Tabs.Count(); };
    switch (Index) {
        case 0: case 1: case 2: case 3:
            if (fits(Index)) {
                items[Index]->Checked = true;
                TabSet2.SetTabIndex(Index);
            } else {
                TabSet2.SetTabIndex(0);
            }
            break;
        case 4:
            TabSet2.SetTabIndex(4);
            Application->ProcessMessages();
            break;
        case 5:
            TabSet2.SetTabIndex(1);
            AdvOptions1->Checked = true;
            Application->ProcessMessages();
            break;
        default:
            TabSet2.SetTabIndex(0);
    }
}

// ---- stubs: their pages add their own behaviour

void TMainSyncForm::UseDatesAllClick(TObject*) { MarkBatchRowChanged(); }
void TMainSyncForm::UseDatesNoDaysClick(TObject*) { MarkBatchRowChanged(); }
void TMainSyncForm::UseDatesFromToClick(TObject*) { MarkBatchRowChanged(); }
void TMainSyncForm::PastDaysCountChange(TObject*) { MarkBatchRowChanged(); }
void TMainSyncForm::UseDateFromChange(TObject*) { MarkBatchRowChanged(); }
void TMainSyncForm::UseDateToChange(TObject*) { MarkBatchRowChanged(); }
void TMainSyncForm::IncludeStringChange(TObject*) { MarkBatchRowChanged(); }
void TMainSyncForm::ReportPreLogOverwriteClick(TObject*) { MarkBatchRowChanged(); }
void TMainSyncForm::LogFileNameChange(TObject*) { MarkBatchRowChanged(); }
void TMainSyncForm::PreReportFileNameChange(TObject*) { MarkBatchRowChanged(); }
void TMainSyncForm::ListUnMatchedFilesClick(TObject*) { MarkBatchRowChanged(); }
