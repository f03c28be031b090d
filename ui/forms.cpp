#include "ui/forms.h"

#include "platform/zip/xceed_zip.h"
#include "ui/app.h"

using namespace vcl;

namespace {

void AddButtons(TForm& form, std::initializer_list<TButton*> buttons) {
    for (TButton* b : buttons) form.Buttons.push_back(b);
}

}  // namespace

TMainSyncForm::TMainSyncForm() : TForm("MainSyncForm"), ZipControl(std::make_unique<TXceedZip>()) {
    Caption = "Fernhold v4.0.2 for Win95/NT";
    Visible = false;

    // Lists that carry file records own them.
    SourceFileList.MultiSelect = true;
    TargetFileList.MultiSelect = true;
    SourceFileList.Items.OwnsObjects = true;
    TargetFileList.Items.OwnsObjects = true;

    StatusPanel.Caption = "Waiting";
    StopButton.Caption = "&Stop";
    StopButton.Default = true;
    StopButton.Cancel = true;
    StopButton.Enabled = false;
    SkipFileButton.Caption = "Skip File";
    SkipFileButton.Visible = false;
    SyncButton.Caption = "&Synchronize";
    PreReportButton.Caption = "&Create Pre-Sync Report";
    UpdateButton.Caption = "Update List";
    ClearDeltaButton.Caption = "Clear";
    CloseButton.Caption = "E&xit";
    SyncEverCountDown.Caption = "Timer Status";
    // The From date's pattern. The field also shows the four-digit years that settings files
    // and batch rows carry, which the pattern's two digits would cut, so the window keeps it as
    // the field's description and does not force it on what is typed.
    UseDateFrom.EditMask = "99/99/00";
    Timer2.SetEnabled(false);
    TargetDeltaGrid.FixedRows = 1;
    BatchSyncGrid.FixedRows = 1;
    BuildBatchGrid.FixedRows = 1;
    // The batch grids' design: a narrow number and direction, room for the two folders.
    for (TStringGrid* g : {&BuildBatchGrid, &BatchSyncGrid}) {
        g->ColWidths[0] = 28;
        g->ColWidths[1] = 280;
        g->ColWidths[2] = 24;
        g->ColWidths[3] = 280;
    }

    // batch lists (settings/batch_lists.cpp): captions, hints and what the pages show at start
    BuildBatchGrid.Hint = "Enter batch folder paths";
    BatchSyncGrid.Hint = "Active batch listing";
    BatchSyncGrid.Color = clGray;
    BatchSyncGrid.FontColor = clPurple;
    NewBatchFile.Caption = "&New";
    AddBatchItem.Caption = "&Add";
    UpdateBatchItem.Caption = "&Update";
    UpdateBatchItem.Enabled = false;
    DeleteBatchItem.Caption = "&Delete";
    DeleteBatchItem.Enabled = false;
    OpenBatchFile.Caption = "&Open";
    SaveBatchFile.Caption = "&Save";
    // The run page lies under the build page and the Synchronize page: its Open and Clear take
    // the letters after their first, which the build page's Open and Create Pre-Sync Report hold.
    OpenBatchForSync.Caption = "O&pen";
    ClearCurrentBatch.Caption = "C&lear";
    EditBatch.Caption = "&Edit";
    EditBatch.Enabled = false;
    DescriptionEdit.SetText("Batch Directory Synchronization");
    OpenBatchFileEdit.SetText("NewBatch");
    CurrentBatchFile.Caption = "None";

    CompressExpand.Items.Add("Compress Target");
    CompressExpand.Items.Add("Expand Source");
    CompressExpand.SetItemIndex(0);
    CompressionSpeed.Items.Add("Fastest");
    CompressionSpeed.Items.Add("Normal");
    CompressionSpeed.Items.Add("Maximum");
    CompressionSpeed.SetItemIndex(1);
    CompressedFileExt.SetText(".ZIP");
    PassWordName.PasswordChar = '*';
    AdminPassWord.Visible = false;
    DeleteUnmatched.Tag = 10;
    MonitorSourceDriveCheck.Tag = -1;
    LogFileName.SetText("Fernhold.Log");
    PreReportFileName.SetText("PreSync.Log");

    // Polling has no place in the window: only a settings file switches it on ("Pole Source",
    // "Pole Source Every"), so its box, its seconds and their unit stay hidden.
    for (TControl* c : std::initializer_list<TControl*>{&PoleEvery, &PoleSecs, &Label22}) c->Visible = false;

    // The countdown and the queue consumer run from the start; the schedule and polling
    // timers wait until their switches arm them.
    for (TTimer* t : {&SchedRunTimer, &CheckDiskSpaceTimer}) t->SetEnabled(false);

    // Pop-up menus.
    Show1 = TrayPopupMenu1.Items.Add("Show1", "Show");
    RunNow1 = TrayPopupMenu1.Items.Add("RunNow1", "Run Now");
    TrayPopupMenu1.Items.Add("N1", "-");
    Exit2 = TrayPopupMenu1.Items.Add("Exit2", "Exit");
    TrayIcon1.PopupMenu = &TrayPopupMenu1;

    // The pane menus, shared by both sides (the popup side in FilePopUpMenu1's tag says which).
    OpenFile1 = FilePopUpMenu1.Items.Add("OpenFile1", "Open File");
    FilePopUpMenu1.Items.Add("FileSep1", "-");
    DeleteFile1 = FilePopUpMenu1.Items.Add("DeleteFile1", "Delete File");
    FilePopUpMenu1.Items.Add("FileSep2", "-");
    ShowFileDetails1 = FilePopUpMenu1.Items.Add("ShowFileDetails1", "Show File Details");
    FilePopUpMenu1.Items.Add("FileSep3", "-");
    CompressFolder1 = FilePopUpMenu1.Items.Add("CompressFolder1", "Compress File List");
    ConsolidateFolder1 = FilePopUpMenu1.Items.Add("ConsolidateFolder1", "Consolidate File List");
    FilePopUpMenu1.Items.Add("FileSep4", "-");
    ExpandFolder1 = FilePopUpMenu1.Items.Add("ExpandFolder1", "Expand Compressed Folder");

    SelectAlternateDriveFolder1 = DirPopUpMenu1.Items.Add("SelectAlternateDriveFolder1", "Select Alternate Drive/Folder");
    DirPopUpMenu1.Items.Add("DirSep1", "-");
    RefreshFileListing1 = DirPopUpMenu1.Items.Add("RefreshFileListing1", "Refresh File Listing");
    CreateDirectory1 = DirPopUpMenu1.Items.Add("CreateDirectory1", "Create Folder");
    DirPopUpMenu1.Items.Add("DirSep2", "-");
    DeleteFolder1 = DirPopUpMenu1.Items.Add("DeleteFolder1", "Delete Folder");

    SelectAlternateDrive1 = DrivePopupMenu1.Items.Add("SelectAlternateDrive1", "Select Alternate Drive/Folder");
    DrivePopupMenu1.Items.Add("DriveSep1", "-");
    MapNetworkDrive1 = DrivePopupMenu1.Items.Add("MapNetworkDrive1", "Map Network Drive");
    DisconnectNetworkDrive1 = DrivePopupMenu1.Items.Add("DisconnectNetworkDrive1", "Disconnect Network Drive");
    RefreshDriveList1 = DrivePopupMenu1.Items.Add("RefreshDriveList1", "Refresh Drive List");
    SourceDriveBox.PopupMenu = &DrivePopupMenu1;
    TargetDriveBox.PopupMenu = &DrivePopupMenu1;

    // Main menu.
    File1 = MainMenu1.Items.Add("File1", "&File");
    LoadDefaultSettings1 = File1->Add("LoadDefaultSettings1", "Load &Default Settings");
    SaveDefaultData1 = File1->Add("SaveDefaultData1", "Save De&fault Settings");
    LoadSettings1 = File1->Add("LoadSettings1", "&Load Settings");
    SaveSettings1 = File1->Add("SaveSettings1", "&Save Settings As");
    N14 = File1->Add("N14", "-");
    RecentFolder1 = File1->Add("RecentFolder1", "");
    RecentFolder2 = File1->Add("RecentFolder2", "");
    RecentFolder3 = File1->Add("RecentFolder3", "");
    RecentFolder4 = File1->Add("RecentFolder4", "");
    for (TMenuItem* m : {RecentFolder1, RecentFolder2, RecentFolder3, RecentFolder4}) m->Visible = false;
    Exit1 = File1->Add("Exit1", "E&xit");

    View1 = MainMenu1.Items.Add("View1", "&View");
    DirectorySelections1 = View1->Add("DirectorySelections1", "&Directory Selections");
    Synchronization1 = View1->Add("Synchronization1", "&Synchronization");
    BuildBatchList1 = View1->Add("BuildBatchList1", "&Build Batch List");
    FileOptions1 = View1->Add("FileOptions1", "&File Options");
    Compression1 = View1->Add("Compression1", "&Compression");
    ReportingOptions1 = View1->Add("ReportingOptions1", "&Reporting Options");
    RunBatchLists1 = View1->Add("RunBatchLists1", "Run &Batch Lists");
    AdvOptions1 = View1->Add("AdvOptions1", "&Advanced Options");
    DisplayReportingForm1 = View1->Add("DisplayReportingForm1", "&Display Reporting Form");
    DisplayReportingForm1->ShortCut = "Ctrl+R";

    Options1 = MainMenu1.Items.Add("Options1", "&Options");
    ExpandOptions1 = Options1->Add("ExpandOptions1", "&Expand Options");
    ExpandOptions1->ShortCut = "Ctrl+E";
    DialUpService1 = Options1->Add("DialUpService1", "Dial-Up Service");
    DisplayMessages = Options1->Add("DisplayMessages", "Display Errors During Operation");
    DisplayMessages->Checked = true;
    ShowHints1 = Options1->Add("ShowHints1", "Show &Hints");
    EnablePopUpMenus1 = Options1->Add("EnablePopUpMenus1", "Enable &Pop-Up Menus");
    SortFileLists1 = Options1->Add("SortFileLists1", "S&ort File Lists");
    SaveSettingsOnExit1 = Options1->Add("SaveSettingsOnExit1", "Save Settings On E&xit");
    SwapSourceandTarget1 = Options1->Add("SwapSourceandTarget1", "S&wap Source and Target");
    SwapSourceandTarget1->ShortCut = "Ctrl+S";
    mnuORefreshFileListing = Options1->Add("mnuORefreshFileListing", "&Refresh File Listing");
    mnuORefreshFileListing->ShortCut = "F5";

    Help1 = MainMenu1.Items.Add("Help1", "&Help");
    AboutFernhold1 = Help1->Add("AboutFernhold1", "&About Fernhold");
    AboutFernhold1->ShortCut = "Ctrl+A";
    FHHelpMnu2 = Help1->Add("FHHelpMnu2", "Fernhold &Help");
    FHHelpMnu2->ShortCut = "F1";
    mnuCustom0 = Help1->Add("mnuCustom0", "-");
    mnuCustom1 = Help1->Add("mnuCustom1", "");
    mnuCustom0->Visible = false;
    mnuCustom1->Visible = false;

    AddButtons(*this, {&SyncButton, &PreReportButton, &StopButton, &CloseButton});

    // Per-folder archives (engine/archives.cpp): the Compression page, its pop-up commands
    // and the progress labels.
    UseCompression.Caption = "Use Compression";
    SyncOptUseCompression.Caption = "Use Compression";
    CompressExpand.Caption = "Compress/Expand";
    CompressionSpeed.Caption = "Compression Speed";
    CompressionSpeed.Items.Clear();
    CompressionSpeed.Items.Add("Normal");
    CompressionSpeed.Items.Add("Maximum Compression");
    CompressionSpeed.Items.Add("Maximum Speed");
    CompressionSpeed.SetItemIndex(0);
    PasswordEncrypt.Caption = "Password - Encryption";
    CompressedFileExtLabel.Caption = "Compressed Folder File Extension";
    CompressedFileExt.SetText("ZIP");
    SourceViewCompressed.Caption = "View Compressed";
    TargetViewCompressed.Caption = "View Compressed";
    SourceViewCompressed.Enabled = false;
    TargetViewCompressed.Enabled = false;
    CompressFolder1->Caption = "Compress File List";
    ConsolidateFolder1->Caption = "Consolidate File List";
    ExpandFolder1->Caption = "Expand Compressed Folder";
    CompressionMessage.Visible = false;
    CurrentFileNo.Caption = "0";
    CurrentFileName.Caption = "none";

    // Configuration files: the recent folder items start visible; a settings load hides the
    // ones it has no pair for and never shows one again.
    for (TMenuItem* m : {RecentFolder1, RecentFolder2, RecentFolder3, RecentFolder4, N14}) m->Visible = true;
    // report commands of the main window (reports/report_commands.cpp)
    UseLogFileCheck.Caption = "Use &Log File";
    ViewLog.Caption = "Vi&ew";
    ViewPreLog.Caption = "V&iew";
    UseReportForm.Caption = "Use Report &Form";
    DisplayReportFormButton.Caption = "Display &Reports";  // the report window starts hidden

    // menus, pages and the batch builder (ui/menus.cpp, ui/file_options.cpp,
    // settings/batch_builder.cpp)
    SaveSettings1->Caption = "Save Settings";
    LoadSettings1->Caption = "Load Settings";
    DirectorySelections1->Caption = "F&older Selections";
    RunBatchLists1->Caption = "R&un Batch Lists";
    AdvOptions1->Caption = "&Ovra Options";
    DisplayMessages->Caption = "&Display Errors During Operation";
    DisplayMessages->ShortCut = "Ctrl+E";  // "&Expand Options" comes first and takes the key
    EnablePopUpMenus1->Caption = "Enable PopUp &Menus";
    SortFileLists1->Caption = "Sort &File Lists";
    SaveSettingsOnExit1->Caption = "&Save Settings On Exit";
    if (Notebook1.Pages.Count() == 0)
        for (const char* p : {"Folder Selection", "Synchronize", "Build Batch Lists"}) Notebook1.Pages.Add(p);
    if (Notebook2.Pages.Count() == 0)
        for (const char* p : {"File Options", "Compression", "Reporting", "Run Batch Lists", "Ovra Options", "Target Delta"})
            Notebook2.Pages.Add(p);
    AlwaysOverWrite.Caption = "Always Overwrite Target Files (Ignore Date)";
    DeleteUnMatchPriorToSync.Caption = "Delete Unmatched Files Prior to Sync";
    CheckResetArchive.Caption = "Reset File Archive Attribute After Sync";
    ReportLogOverwrite.Caption = "Over&write";  // O is the build page's Open, above this page
    ReportPreLogOverwrite.Caption = "O&verwrite";
    ListUnMatchedFiles.Caption = "Lis&t UnMatched Files";
    CheckNormal.Caption = "Normal";
    CheckArchive.Caption = "Archive";
    CheckReadOnly.Caption = "Read Only";
    CheckSystem.Caption = "System";
    CheckHidden.Caption = "Hidden";
    CreateSubFolder.Caption = "Create Sub-Folder";
    IncludeSubFolderOption.Caption = "Include Sub-Folders";
    AddFilesOption.Caption = "Add Files";
    UpdateFilesOption.Caption = "Update Files";
    ReplicateFolders.Caption = "Replicate Folders";
    DeleteUnmatched.Caption = "Delete Unmatched";
    SyncOptIncludeSub.Caption = "Include Sub-Folders";
    SyncOptAdd.Caption = "Added:";
    SyncOptUpdate.Caption = "Updated:";
    SyncOptReplicate.Caption = "Replicate Folders";
    UseDatesFromTo.Caption = "From:";
    UseDatesNoDays.Caption = "Today and Past";
    UseDatesAll.Caption = "All";
    TodayFrom.Caption = "Today";
    // Saving over an existing batch list asks first; the chosen folder must exist.
    for (TOpenDialog* d : {static_cast<TOpenDialog*>(&BatchFileSaveDialog), &BatchFileOpenDialog})
        d->Options = TOpenDialog::ofOverwritePrompt | TOpenDialog::ofHideReadOnly | TOpenDialog::ofPathMustExist;
    ExitWhenIdleTimer.SetEnabled(false);
    // The panels' design sizes; a drawn window replaces them with what its look measures.
    MasterControlPanel.Width = 780;
    MasterControlPanel.Height = 420;
    MsgPanel.Height = 36;
    Notebook1.Height = 390;
    TabSet1.Height = 26;
    Notebook2.Height = 230;
    TabSet2.Height = 26;
}

TMainSyncForm::~TMainSyncForm() = default;

int TMainSyncForm::QuietFlag() const { return SourceFileList.Tag; }

void TMainSyncForm::SetQuietFlag(int value) {
    SourceFileList.Tag = value;
    if (TheApp) TheApp->QuietFlag.store(value);
}

TReportForm1::TReportForm1() : TForm("ReportForm1") {
    Caption = "Fernhold - Expanded Reporting Screen";
    for (const char* page : {"Added", "Updated", "Excluded", "UnMatched", "Messages", "Deletions"})
        TabbedNotebook1.Pages.Add(page);
    for (int i = 0; i < 6; ++i) {
        List(i)->MultiSelect = true;
        CountLabel(i)->Caption = "0";
        SizeLabel(i)->Caption = "0 bytes";
    }
    MessagesFileSizeTotal.Visible = false;
    // File: close, focus on the main window (hidden), print, load and save; Edit: selecting,
    // clearing, copying and deleting lines; View: the lists' font.
    File1 = MainMenu1.Items.Add("File1", "&File");
    Edit1 = MainMenu1.Items.Add("Edit1", "&Edit");
    View1 = MainMenu1.Items.Add("View1", "&View");
    Close1 = File1->Add("Close1", "&Close");
    Hide1 = File1->Add("Hide1", "&Hide");
    Print1 = File1->Add("Print1", "&Print");
    LoadReport1 = File1->Add("LoadReport1", "&Load Report");
    SaveAs1 = File1->Add("SaveAs1", "&Save As");
    SelectAll1 = Edit1->Add("SelectAll1", "Select &All");
    UnSelectAll1 = Edit1->Add("UnSelectAll1", "&UnSelect All");
    ClearList1 = Edit1->Add("ClearList1", "C&lear List");
    Copy1 = Edit1->Add("Copy1", "&Copy");
    Delete1 = Edit1->Add("Delete1", "&Delete");
    Font1 = View1->Add("Font1", "&Font");
    Delete2 = PopupMenu1.Items.Add("Delete2", "&Delete");
    Memo1.Visible = false;
    AddButtons(*this, {&Button1});
    // report files, printing and copying (reports/report_files.cpp, reports/print_copy.cpp)
    SaveAs1->Caption = "&Save Report";
    Print1->Caption = "&Print Current List";
    Copy1->ShortCut = "Ctrl+C";
    for (TOpenDialog* d : {static_cast<TOpenDialog*>(&SaveDialog1), &OpenDialog1}) {
        d->Filter = "Fernhold Report Files (*.FHR)|*.FHR";
        d->DefaultExt = "FHR";
    }
    // report window frame (reports/report_window.cpp)
    Visible = false;  // shown by the report toggle, never at creation
    for (int i = 0; i < 6; ++i) {
        List(i)->Items.OwnsObjects = true;  // each line owns the record behind it
        SizeLabel(i)->Caption = "0";
    }
    Button1.Caption = "&Close";
    Hide1->Caption = "Focus on FH";
    Hide1->ShortCut = "Ctrl+S";
    Hide1->Visible = false;
    SelectAll1->Caption = "&Select All";
    ClearList1->Caption = "Clear &List";
    Delete1->ShortCut = "Del";
    Delete2->Caption = "Delete";
    FontDialog1.Title = "Font";
    // Saving over an existing report file asks first; the chosen folder must exist.
    for (TOpenDialog* d : {static_cast<TOpenDialog*>(&SaveDialog1), &OpenDialog1})
        d->Options = TOpenDialog::ofOverwritePrompt | TOpenDialog::ofHideReadOnly | TOpenDialog::ofPathMustExist;
}

TReportForm1::~TReportForm1() = default;

TListBox* TReportForm1::List(int number) {
    TListBox* lists[] = {&MemoAdded, &MemoUpdated, &MemoExcluded, &MemoUnMatched, &MemoMessages, &MemoDeletion};
    return number >= 0 && number < 6 ? lists[number] : nullptr;
}

TLabel* TReportForm1::CountLabel(int number) {
    TLabel* labels[] = {&AddedItemCount, &UpdatedItemCount, &ExcludedItemCount,
                        &UnMatchedItemCount, &MessagesItemCount, &DeletionItemCount};
    return number >= 0 && number < 6 ? labels[number] : nullptr;
}

TLabel* TReportForm1::SizeLabel(int number) {
    TLabel* labels[] = {&AddedFileSizeTotal, &UpdatedFileSizeTotal, &ExcludedFileSizeTotal,
                        &UnMatchedFileSizeTotal, &MessagesFileSizeTotal, &DeletionFileSizeTotal};
    return number >= 0 && number < 6 ? labels[number] : nullptr;
}

TAboutBox::TAboutBox() : TForm("AboutBox") {
    Caption = "About Fernhold";
    StayOnTop = true;
    Timer1.SetEnabled(false);
    CloseAboutDB.Caption = "OK";
    CloseAboutDB.Default = true;
    CloseAboutDB.ModalResult = mrOk;
    AddButtons(*this, {&CloseAboutDB});
}

TPasswordDlg::TPasswordDlg() : TForm("PasswordDlg") {
    Caption = "Password Dialog";
    Label1.Caption = "Enter password:";
    Password.PasswordChar = '*';
    OKBtn.Caption = "OK";
    OKBtn.Default = true;
    OKBtn.ModalResult = mrOk;
    CancelBtn.Caption = "Cancel";
    CancelBtn.Cancel = true;
    CancelBtn.ModalResult = mrCancel;
    AddButtons(*this, {&OKBtn, &CancelBtn});
}

TPassWordCheckForm::TPassWordCheckForm() : TForm("PassWordCheckForm") {
    Caption = "Password Change";
    Label1.Caption = "Old Password:";
    Label2.Caption = "New Password:";
    OldPassword.PasswordChar = '*';
    NewPassword.PasswordChar = '*';
    Button1.Caption = "&Ok";
    Button1.Default = true;
    Button2.Caption = "&Cancel";
    Button2.Cancel = true;
    AddButtons(*this, {&Button1, &Button2});
    // OK and Cancel close the dialog; checking the passwords is the administrator password's.
    auto closeWith = [this](int result) {
        return [this, result](TObject*) {
            if (Modal())
                SetModalResult(result);
            else
                Hide();
        };
    };
    Button1.OnClick = closeWith(mrOk);
    Button2.OnClick = closeWith(mrCancel);
}

TReplicateForm::TReplicateForm() : TForm("ReplicateForm") {
    Label3.WordWrap = true;
    Button1.Caption = "&Ok";
    Button2.Caption = "C&ancel";
    AddButtons(*this, {&Button1, &Button2});
    // notice and countdown dialogs (ui/dialogs.cpp)
    Caption = "Replicate Notice";
    StayOnTop = true;
    Label1.WordWrap = true;
    Label2.WordWrap = true;
    Label21.Caption = "Display Deletetion Warning For ";
    Label32.Caption = "Seconds.";
    Button1.Default = true;
    Button2.Cancel = true;
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnShow = [this](TObject* s) { FormShow(s); };
    Button1.OnClick = [this](TObject* s) { Button1Click(s); };
    Button2.OnClick = [this](TObject* s) { Button2Click(s); };
    FormCreate(this);
}

TFileDelTimer::TFileDelTimer() : TForm("FileDelTimer") {
    RunsItsOwnCountdown = true;
    Timer1.SetEnabled(false);
    ManualDeleteUnMatched.Default = true;
    Button1.Caption = "&Continue";
    Button2.Caption = "C&ancel";
    AddButtons(*this, {&ManualDeleteUnMatched, &Button1, &Button2});
    // notice and countdown dialogs (ui/dialogs.cpp)
    Caption = "File/Folder Deletion Warning";
    StayOnTop = true;
    Label1.Caption = "UnMatched file(s) and/or folder(s) in";
    Label2.Caption = "target will be deleted in";
    Label3.Caption = "seconds!";
    ManualDeleteUnMatched.Caption = "Manually Delete From List";
    Button2.Cancel = true;
    OnShow = [this](TObject* s) { FormShow(s); };
    Timer1.OnTimer = [this](TObject* s) { Timer1Timer(s); };
    Button1.OnClick = [this](TObject* s) { Button1Click(s); };
    Button2.OnClick = [this](TObject* s) { Button2Click(s); };
    ManualDeleteUnMatched.OnClick = [this](TObject* s) { ManualDeleteUnMatchedClick(s); };
}

TfrmCustomText::TfrmCustomText() : TForm("frmCustomText") {
    Caption = "User Form";
    Button1.Caption = "&Ok";
    Button1.Default = true;
    Button1.ModalResult = mrOk;
    AddButtons(*this, {&Button1});
    // notice and countdown dialogs (ui/dialogs.cpp)
    StayOnTop = true;
    Button1.Cancel = true;
    Button1.OnClick = [this](TObject* s) { Button1Click(s); };
}

TDelayTimer::TDelayTimer() : TForm("DelayTimer") {
    Caption = "Fernhold Notice";
    StayOnTop = true;
    RunsItsOwnCountdown = true;
    // "Automatic batch operation will" / "begin in" <seconds> "seconds."
    Label1.Caption = "Automatic batch operation will";
    Label2.Caption = "begin in";
    Label3.Caption = "seconds.";
    Timer1.SetEnabled(false);
    Button1.Caption = "&C&ontinue";
    Button1.Default = true;
    Button2.Caption = "&Stop";
    Button2.Cancel = true;
    Button3.Caption = "E&xit";
    Button3.Cancel = true;
    AddButtons(*this, {&Button1, &Button2, &Button3});
    OnShow = [this](TObject* s) { FormShow(s); };
    Timer1.OnTimer = [this](TObject* s) { Timer1Timer(s); };
    Button1.OnClick = [this](TObject* s) { Button1Click(s); };
    Button2.OnClick = [this](TObject* s) { Button2Click(s); };
    Button3.OnClick = [this](TObject* s) { Button3Click(s); };
}
