/*
 * Builds the main window and the program's dialogs in their starting state: captions, access keys,
 * menu trees, grid and panel sizes, first option values, and which controls start hidden or
 * disabled. The main window's constructor runs a fixed series of setup helpers. Later helpers
 * overwrite some values that earlier ones set, such as the compression speed list, the compressed
 * file extension and the Save and Load Settings captions. Helpers that touch menu items need the
 * item pointers that AddPopupMenus and AddMainMenu store on the form. The report window maps its
 * six lists, count labels and size labels to the indices 0 to 5, and the smaller dialogs route
 * their buttons, timers and show events to their own handlers through lambdas that capture the
 * dialog.
 */
#include "ui/forms.h"

#include "platform/zip/xceed_zip.h"
#include "ui/app.h"

using namespace vcl;

namespace {

// Appends in the order given and does not look for buttons already on the list, so naming a button
// twice adds it twice.
void AddButtons(TForm& form, std::initializer_list<TButton*> buttons) {
    for (TButton* b : buttons) form.Buttons.push_back(b);
}

// The window, its run controls and the grids' design.
void SetRunControls(TMainSyncForm& f) {
    f.Caption = "Fernhold v4.0.2 for Win95/NT";
    f.Visible = false;

    // Lists that carry file records own them.
    f.SourceFileList.MultiSelect = true;
    // Multi-select lets FileListMouseUp read SelCount: more than one selected gives the "Delete N
    // Files" caption and disables Open and Show Details.
    f.TargetFileList.MultiSelect = true;
    f.SourceFileList.Items.OwnsObjects = true;
    f.TargetFileList.Items.OwnsObjects = true;

    f.StatusPanel.Caption = "Waiting";
    f.StopButton.Caption = "&Stop";
    // Default and Cancel together let both Enter and Escape press Stop; it starts disabled, so
    // neither key does anything before a run enables it.
    f.StopButton.Default = true;
    f.StopButton.Cancel = true;
    f.StopButton.Enabled = false;
    f.SkipFileButton.Caption = "Skip File";
    f.SkipFileButton.Visible = false;
    f.SyncButton.Caption = "&Synchronize";
    f.PreReportButton.Caption = "&Create Pre-Sync Report";
    f.UpdateButton.Caption = "Update List";
    f.ClearDeltaButton.Caption = "Clear";
    f.CloseButton.Caption = "E&xit";
    f.SyncEverCountDown.Caption = "Timer Status";
    // The From date's pattern. The field also shows the four-digit years that settings files
    // and batch rows carry, which the pattern's two digits would cut, so the window keeps it as
    // the field's description and does not force it on what is typed.
    f.UseDateFrom.EditMask = "99/99/00";
    f.Timer2.SetEnabled(false);
    // One fixed row in each grid is its header, so data rows start at row 1.
    f.TargetDeltaGrid.FixedRows = 1;
    f.BatchSyncGrid.FixedRows = 1;
    f.BuildBatchGrid.FixedRows = 1;
    // The batch grids' design: a narrow number and direction, room for the two folders.
    for (TStringGrid* g : {&f.BuildBatchGrid, &f.BatchSyncGrid}) {
        // Columns 1 and 3 hold the source and target folders (Swap Source and Target exchanges
        // Cells(1, r) and Cells(3, r)); columns 0 and 2 stay narrow. The four widths add up to
        // 612.
        g->ColWidths[0] = 28;
        g->ColWidths[1] = 280;
        g->ColWidths[2] = 24;
        g->ColWidths[3] = 280;
    }
}

// batch lists (settings/batch_lists.cpp): captions, hints and what the pages show at start
void SetBatchListControls(TMainSyncForm& f) {
    f.BuildBatchGrid.Hint = "Enter batch folder paths";
    f.BatchSyncGrid.Hint = "Active batch listing";
    f.BatchSyncGrid.Color = clGray;
    f.BatchSyncGrid.FontColor = clPurple;
    f.NewBatchFile.Caption = "&New";
    f.AddBatchItem.Caption = "&Add";
    f.UpdateBatchItem.Caption = "&Update";
    // Update, Delete and Edit start disabled, because no batch row is chosen yet.
    f.UpdateBatchItem.Enabled = false;
    f.DeleteBatchItem.Caption = "&Delete";
    f.DeleteBatchItem.Enabled = false;
    f.OpenBatchFile.Caption = "&Open";
    f.SaveBatchFile.Caption = "&Save";
    // The run page lies under the build page and the Synchronize page: its Open and Clear take
    // the letters after their first, which the build page's Open and Create Pre-Sync Report hold.
    f.OpenBatchForSync.Caption = "O&pen";
    f.ClearCurrentBatch.Caption = "C&lear";
    f.EditBatch.Caption = "&Edit";
    f.EditBatch.Enabled = false;
    f.DescriptionEdit.SetText("Batch Directory Synchronization");
    f.OpenBatchFileEdit.SetText("NewBatch");
    f.CurrentBatchFile.Caption = "None";
}

// The option pages' first values.
void SetOptionDefaults(TMainSyncForm& f) {
    // Index 0, "Compress Target", is the first choice.
    f.CompressExpand.Items.Add("Compress Target");
    f.CompressExpand.Items.Add("Expand Source");
    f.CompressExpand.SetItemIndex(0);
    // This list is not final: SetArchiveControls, which runs later in the constructor, clears it
    // and adds three other entries, leaving "Normal" selected at index 0 instead of index 1.
    f.CompressionSpeed.Items.Add("Fastest");
    f.CompressionSpeed.Items.Add("Normal");
    f.CompressionSpeed.Items.Add("Maximum");
    f.CompressionSpeed.SetItemIndex(1);
    // SetArchiveControls later sets "ZIP" without the dot, and its value is the one the window
    // starts with.
    f.CompressedFileExt.SetText(".ZIP");
    // Every typed character shows as "*".
    f.PassWordName.PasswordChar = '*';
    f.AdminPassWord.Visible = false;
    f.DeleteUnmatched.Tag = 10;
    f.MonitorSourceDriveCheck.Tag = -1;
    // Plain file names with no folder.
    f.LogFileName.SetText("Fernhold.Log");
    f.PreReportFileName.SetText("PreSync.Log");

    // Polling has no place in the window: only a settings file switches it on ("Pole Source",
    // "Pole Source Every"), so its box, its seconds and their unit stay hidden.
    for (TControl* c : std::initializer_list<TControl*>{&f.PoleEvery, &f.PoleSecs, &f.Label22}) c->Visible = false;

    // The countdown and the queue consumer run from the start; the schedule and polling
    // timers wait until their switches arm them.
    for (TTimer* t : {&f.SchedRunTimer, &f.CheckDiskSpaceTimer}) t->SetEnabled(false);
}

// Pop-up menus.
void AddPopupMenus(TMainSyncForm& f) {
    // A "-" caption makes a separator. The returned item pointers are kept on the form so that
    // handlers and later setup steps can reach the items.
    f.Show1 = f.TrayPopupMenu1.Items.Add("Show1", "Show");
    f.RunNow1 = f.TrayPopupMenu1.Items.Add("RunNow1", "Run Now");
    f.TrayPopupMenu1.Items.Add("N1", "-");
    f.Exit2 = f.TrayPopupMenu1.Items.Add("Exit2", "Exit");
    f.TrayIcon1.PopupMenu = &f.TrayPopupMenu1;

    // The pane menus, shared by both sides (the popup side in FilePopUpMenu1's tag says which).
    f.OpenFile1 = f.FilePopUpMenu1.Items.Add("OpenFile1", "Open File");
    f.FilePopUpMenu1.Items.Add("FileSep1", "-");
    f.DeleteFile1 = f.FilePopUpMenu1.Items.Add("DeleteFile1", "Delete File");
    f.FilePopUpMenu1.Items.Add("FileSep2", "-");
    f.ShowFileDetails1 = f.FilePopUpMenu1.Items.Add("ShowFileDetails1", "Show File Details");
    f.FilePopUpMenu1.Items.Add("FileSep3", "-");
    f.CompressFolder1 = f.FilePopUpMenu1.Items.Add("CompressFolder1", "Compress File List");
    f.ConsolidateFolder1 = f.FilePopUpMenu1.Items.Add("ConsolidateFolder1", "Consolidate File List");
    f.FilePopUpMenu1.Items.Add("FileSep4", "-");
    f.ExpandFolder1 = f.FilePopUpMenu1.Items.Add("ExpandFolder1", "Expand Compressed Folder");

    // The folder trees' menu: TreeMouseUp sets DeleteFolder1's caption to "Delete: " plus the
    // clicked folder's name before the menu opens.
    f.SelectAlternateDriveFolder1 = f.DirPopUpMenu1.Items.Add("SelectAlternateDriveFolder1", "Select Alternate Drive/Folder");
    f.DirPopUpMenu1.Items.Add("DirSep1", "-");
    f.RefreshFileListing1 = f.DirPopUpMenu1.Items.Add("RefreshFileListing1", "Refresh File Listing");
    f.CreateDirectory1 = f.DirPopUpMenu1.Items.Add("CreateDirectory1", "Create Folder");
    f.DirPopUpMenu1.Items.Add("DirSep2", "-");
    f.DeleteFolder1 = f.DirPopUpMenu1.Items.Add("DeleteFolder1", "Delete Folder");

    // Both drive boxes share this menu. RefreshDriveList1Click tells the boxes apart by
    // PopupComponent and rebuilds both when neither box opened the menu.
    f.SelectAlternateDrive1 = f.DrivePopupMenu1.Items.Add("SelectAlternateDrive1", "Select Alternate Drive/Folder");
    f.DrivePopupMenu1.Items.Add("DriveSep1", "-");
    f.MapNetworkDrive1 = f.DrivePopupMenu1.Items.Add("MapNetworkDrive1", "Map Network Drive");
    f.DisconnectNetworkDrive1 = f.DrivePopupMenu1.Items.Add("DisconnectNetworkDrive1", "Disconnect Network Drive");
    f.RefreshDriveList1 = f.DrivePopupMenu1.Items.Add("RefreshDriveList1", "Refresh Drive List");
    f.SourceDriveBox.PopupMenu = &f.DrivePopupMenu1;
    f.TargetDriveBox.PopupMenu = &f.DrivePopupMenu1;
}

// Main menu.
void AddMainMenu(TMainSyncForm& f) {
    // Items appear under each heading in the order they are added. Each heading's letter after "&"
    // is its access key.
    f.File1 = f.MainMenu1.Items.Add("File1", "&File");
    f.LoadDefaultSettings1 = f.File1->Add("LoadDefaultSettings1", "Load &Default Settings");
    f.SaveDefaultData1 = f.File1->Add("SaveDefaultData1", "Save De&fault Settings");
    f.LoadSettings1 = f.File1->Add("LoadSettings1", "&Load Settings");
    f.SaveSettings1 = f.File1->Add("SaveSettings1", "&Save Settings As");
    f.N14 = f.File1->Add("N14", "-");
    // These captions are empty here. RecentFolder1Click takes the source as the text before ">>"
    // less one character and the target as the text from three characters after it. An item whose
    // caption has no ">>", or has one at the start, changes nothing.
    f.RecentFolder1 = f.File1->Add("RecentFolder1", "");
    f.RecentFolder2 = f.File1->Add("RecentFolder2", "");
    f.RecentFolder3 = f.File1->Add("RecentFolder3", "");
    f.RecentFolder4 = f.File1->Add("RecentFolder4", "");
    for (TMenuItem* m : {f.RecentFolder1, f.RecentFolder2, f.RecentFolder3, f.RecentFolder4}) m->Visible = false;
    f.Exit1 = f.File1->Add("Exit1", "E&xit");

    f.View1 = f.MainMenu1.Items.Add("View1", "&View");
    f.DirectorySelections1 = f.View1->Add("DirectorySelections1", "&Directory Selections");
    f.Synchronization1 = f.View1->Add("Synchronization1", "&Synchronization");
    f.BuildBatchList1 = f.View1->Add("BuildBatchList1", "&Build Batch List");
    f.FileOptions1 = f.View1->Add("FileOptions1", "&File Options");
    f.Compression1 = f.View1->Add("Compression1", "&Compression");
    f.ReportingOptions1 = f.View1->Add("ReportingOptions1", "&Reporting Options");
    f.RunBatchLists1 = f.View1->Add("RunBatchLists1", "Run &Batch Lists");
    f.AdvOptions1 = f.View1->Add("AdvOptions1", "&Advanced Options");
    f.DisplayReportingForm1 = f.View1->Add("DisplayReportingForm1", "&Display Reporting Form");
    f.DisplayReportingForm1->ShortCut = "Ctrl+R";

    f.Options1 = f.MainMenu1.Items.Add("Options1", "&Options");
    f.ExpandOptions1 = f.Options1->Add("ExpandOptions1", "&Expand Options");
    f.ExpandOptions1->ShortCut = "Ctrl+E";
    f.DialUpService1 = f.Options1->Add("DialUpService1", "Dial-Up Service");
    f.DisplayMessages = f.Options1->Add("DisplayMessages", "Display Errors During Operation");
    // Errors are shown during a run unless the user clears this item.
    f.DisplayMessages->Checked = true;
    f.ShowHints1 = f.Options1->Add("ShowHints1", "Show &Hints");
    f.EnablePopUpMenus1 = f.Options1->Add("EnablePopUpMenus1", "Enable &Pop-Up Menus");
    f.SortFileLists1 = f.Options1->Add("SortFileLists1", "S&ort File Lists");
    f.SaveSettingsOnExit1 = f.Options1->Add("SaveSettingsOnExit1", "Save Settings On E&xit");
    f.SwapSourceandTarget1 = f.Options1->Add("SwapSourceandTarget1", "S&wap Source and Target");
    f.SwapSourceandTarget1->ShortCut = "Ctrl+S";
    f.mnuORefreshFileListing = f.Options1->Add("mnuORefreshFileListing", "&Refresh File Listing");
    f.mnuORefreshFileListing->ShortCut = "F5";

    f.Help1 = f.MainMenu1.Items.Add("Help1", "&Help");
    f.AboutFernhold1 = f.Help1->Add("AboutFernhold1", "&About Fernhold");
    f.AboutFernhold1->ShortCut = "Ctrl+A";
    f.FHHelpMnu2 = f.Help1->Add("FHHelpMnu2", "Fernhold &Help");
    f.FHHelpMnu2->ShortCut = "F1";
    // Both custom Help items stay hidden: a separator and an item with no caption.
    f.mnuCustom0 = f.Help1->Add("mnuCustom0", "-");
    f.mnuCustom1 = f.Help1->Add("mnuCustom1", "");
    f.mnuCustom0->Visible = false;
    f.mnuCustom1->Visible = false;
}

// Per-folder archives (engine/archives.cpp): the Compression page, its pop-up commands
// and the progress labels.
void SetArchiveControls(TMainSyncForm& f) {
    f.UseCompression.Caption = "Use Compression";
    f.SyncOptUseCompression.Caption = "Use Compression";
    f.CompressExpand.Caption = "Compress/Expand";
    f.CompressionSpeed.Caption = "Compression Speed";
    // This replaces the list that SetOptionDefaults built, so only these three entries remain.
    f.CompressionSpeed.Items.Clear();
    f.CompressionSpeed.Items.Add("Normal");
    f.CompressionSpeed.Items.Add("Maximum Compression");
    f.CompressionSpeed.Items.Add("Maximum Speed");
    f.CompressionSpeed.SetItemIndex(0);
    f.PasswordEncrypt.Caption = "Password - Encryption";
    f.CompressedFileExtLabel.Caption = "Compressed Folder File Extension";
    f.CompressedFileExt.SetText("ZIP");
    f.SourceViewCompressed.Caption = "View Compressed";
    f.TargetViewCompressed.Caption = "View Compressed";
    // FileListMouseUp copies a side's View Compressed Enabled state into ExpandFolder1. While both
    // boxes are disabled, Expand Compressed Folder stays disabled too.
    f.SourceViewCompressed.Enabled = false;
    f.TargetViewCompressed.Enabled = false;
    f.CompressFolder1->Caption = "Compress File List";
    f.ConsolidateFolder1->Caption = "Consolidate File List";
    f.ExpandFolder1->Caption = "Expand Compressed Folder";
    // The progress labels show no file until an archive step fills them.
    f.CompressionMessage.Visible = false;
    f.CurrentFileNo.Caption = "0";
    f.CurrentFileName.Caption = "none";
}

// report commands of the main window (reports/report_commands.cpp)
void SetReportCommands(TMainSyncForm& f) {
    f.UseLogFileCheck.Caption = "Use &Log File";
    f.ViewLog.Caption = "Vi&ew";
    f.ViewPreLog.Caption = "V&iew";
    f.UseReportForm.Caption = "Use Report &Form";
    f.DisplayReportFormButton.Caption = "Display &Reports";  // the report window starts hidden
}

// menus, pages and the batch builder (ui/menus.cpp, ui/file_options.cpp,
// settings/batch_builder.cpp)
void SetMenuAndPageCaptions(TMainSyncForm& f) {
    // These captions overwrite the ones AddMainMenu gave, so this must run after it. For example,
    // "&Save Settings As" becomes "Save Settings", and Load Settings loses its access key.
    f.SaveSettings1->Caption = "Save Settings";
    f.LoadSettings1->Caption = "Load Settings";
    f.DirectorySelections1->Caption = "F&older Selections";
    f.RunBatchLists1->Caption = "R&un Batch Lists";
    f.AdvOptions1->Caption = "&Ovra Options";
    f.DisplayMessages->Caption = "&Display Errors During Operation";
    f.DisplayMessages->ShortCut = "Ctrl+E";  // "&Expand Options" comes first and takes the key
    f.EnablePopUpMenus1->Caption = "Enable PopUp &Menus";
    f.SortFileLists1->Caption = "Sort &File Lists";
    f.SaveSettingsOnExit1->Caption = "&Save Settings On Exit";
    // Pages are added only to an empty notebook, so a notebook that already has pages keeps them
    // and gets no duplicates.
    if (f.Notebook1.Pages.Count() == 0)
        for (const char* p : {"Folder Selection", "Synchronize", "Build Batch Lists"}) f.Notebook1.Pages.Add(p);
    if (f.Notebook2.Pages.Count() == 0)
        for (const char* p : {"File Options", "Compression", "Reporting", "Run Batch Lists", "Ovra Options", "Target Delta"})
            f.Notebook2.Pages.Add(p);
    f.AlwaysOverWrite.Caption = "Always Overwrite Target Files (Ignore Date)";
    f.DeleteUnMatchPriorToSync.Caption = "Delete Unmatched Files Prior to Sync";
    f.CheckResetArchive.Caption = "Reset File Archive Attribute After Sync";
    f.ReportLogOverwrite.Caption = "Over&write";  // O is the build page's Open, above this page
    // Over&write and O&verwrite use different letters, so the two Overwrite boxes keep separate
    // access keys.
    f.ReportPreLogOverwrite.Caption = "O&verwrite";
    f.ListUnMatchedFiles.Caption = "Lis&t UnMatched Files";
    f.CheckNormal.Caption = "Normal";
    f.CheckArchive.Caption = "Archive";
    f.CheckReadOnly.Caption = "Read Only";
    f.CheckSystem.Caption = "System";
    f.CheckHidden.Caption = "Hidden";
    f.CreateSubFolder.Caption = "Create Sub-Folder";
    f.IncludeSubFolderOption.Caption = "Include Sub-Folders";
    f.AddFilesOption.Caption = "Add Files";
    f.UpdateFilesOption.Caption = "Update Files";
    f.ReplicateFolders.Caption = "Replicate Folders";
    f.DeleteUnmatched.Caption = "Delete Unmatched";
    // These are the Synchronize page twins of the File Options boxes above. Their click handlers
    // copy their state across.
    f.SyncOptIncludeSub.Caption = "Include Sub-Folders";
    f.SyncOptAdd.Caption = "Added:";
    f.SyncOptUpdate.Caption = "Updated:";
    f.SyncOptReplicate.Caption = "Replicate Folders";
    // The three date choices are a range from a date, today and the past, or all dates.
    f.UseDatesFromTo.Caption = "From:";
    f.UseDatesNoDays.Caption = "Today and Past";
    f.UseDatesAll.Caption = "All";
    f.TodayFrom.Caption = "Today";
}

}  // namespace

// The main window owns its archive control through ZipControl, which is created here with the
// window.
TMainSyncForm::TMainSyncForm() : TForm("MainSyncForm"), ZipControl(std::make_unique<TXceedZip>()) {
    // Order matters: the menu helpers create the item pointers that SetArchiveControls and
    // SetMenuAndPageCaptions dereference, and the later caption helpers overwrite earlier values.
    SetRunControls(*this);
    SetBatchListControls(*this);
    SetOptionDefaults(*this);
    AddPopupMenus(*this);
    AddMainMenu(*this);
    AddButtons(*this, {&SyncButton, &PreReportButton, &StopButton, &CloseButton});
    SetArchiveControls(*this);
    // Configuration files: the recent folder items start visible; a settings load hides the
    // ones it has no pair for and never shows one again.
    for (TMenuItem* m : {RecentFolder1, RecentFolder2, RecentFolder3, RecentFolder4, N14}) m->Visible = true;
    SetReportCommands(*this);
    SetMenuAndPageCaptions(*this);
    // Saving over an existing batch list asks first; the chosen folder must exist.
    for (TOpenDialog* d : {static_cast<TOpenDialog*>(&BatchFileSaveDialog), &BatchFileOpenDialog})
        d->Options = TOpenDialog::ofOverwritePrompt | TOpenDialog::ofHideReadOnly | TOpenDialog::ofPathMustExist;
    // The idle-exit timer starts off.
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

// The flag lives in the source list's Tag. DirectoryListBox1Change skips building the file listing
// while it is 1.
int TMainSyncForm::QuietFlag() const { return SourceFileList.Tag; }

void TMainSyncForm::SetQuietFlag(int value) {
    SourceFileList.Tag = value;
    // The application's copy is set only when the application object exists. Before that, only the
    // tag changes, and the application's copy keeps its old value until the next call.
    if (TheApp) TheApp->QuietFlag.store(value);
}

TReportForm1::TReportForm1() : TForm("ReportForm1") {
    Caption = "Fernhold - Expanded Reporting Screen";
    // The page order matches the index order of List, CountLabel and SizeLabel: 0 Added through 5
    // Deletions.
    for (const char* page : {"Added", "Updated", "Excluded", "UnMatched", "Messages", "Deletions"})
        TabbedNotebook1.Pages.Add(page);
    for (int i = 0; i < 6; ++i) {
        List(i)->MultiSelect = true;
        CountLabel(i)->Caption = "0";
        // Each total starts at zero. The "0 bytes" set here is replaced by "0" in the loop further
        // down.
        SizeLabel(i)->Caption = "0 bytes";
    }
    // Only index 4's size total is hidden; the other five stay visible.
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
    // The Hide item gets a new caption and a shortcut, but stays hidden.
    Hide1->Caption = "Focus on FH";
    Hide1->ShortCut = "Ctrl+S";
    Hide1->Visible = false;
    SelectAll1->Caption = "&Select All";
    ClearList1->Caption = "Clear &List";
    // Del on the Edit menu, and the pop-up's Delete2, both delete lines.
    Delete1->ShortCut = "Del";
    Delete2->Caption = "Delete";
    FontDialog1.Title = "Font";
    // Saving over an existing report file asks first; the chosen folder must exist.
    for (TOpenDialog* d : {static_cast<TOpenDialog*>(&SaveDialog1), &OpenDialog1})
        d->Options = TOpenDialog::ofOverwritePrompt | TOpenDialog::ofHideReadOnly | TOpenDialog::ofPathMustExist;
}

TReportForm1::~TReportForm1() = default;

// Maps 0 to 5 onto Added, Updated, Excluded, UnMatched, Messages and Deletion, so List(4) is
// MemoMessages. Any other number, such as 6 or -1, gives nullptr, which callers must check.
TListBox* TReportForm1::List(int number) {
    TListBox* lists[] = {&MemoAdded, &MemoUpdated, &MemoExcluded, &MemoUnMatched, &MemoMessages, &MemoDeletion};
    return number >= 0 && number < 6 ? lists[number] : nullptr;
}

// Same index order as List, so CountLabel(i) counts the lines of List(i).
TLabel* TReportForm1::CountLabel(int number) {
    TLabel* labels[] = {&AddedItemCount, &UpdatedItemCount, &ExcludedItemCount,
                        &UnMatchedItemCount, &MessagesItemCount, &DeletionItemCount};
    return number >= 0 && number < 6 ? labels[number] : nullptr;
}

// Same index order as List, so SizeLabel(i) totals List(i).
TLabel* TReportForm1::SizeLabel(int number) {
    TLabel* labels[] = {&AddedFileSizeTotal, &UpdatedFileSizeTotal, &ExcludedFileSizeTotal,
                        &UnMatchedFileSizeTotal, &MessagesFileSizeTotal, &DeletionFileSizeTotal};
    return number >= 0 && number < 6 ? labels[number] : nullptr;
}

// The about box stays above other windows, and its OK button both is the default and closes with
// mrOk.
TAboutBox::TAboutBox() : TForm("AboutBox") {
    Caption = "About Fernhold";
    StayOnTop = true;
    Timer1.SetEnabled(false);
    CloseAboutDB.Caption = "OK";
    CloseAboutDB.Default = true;
    CloseAboutDB.ModalResult = mrOk;
    AddButtons(*this, {&CloseAboutDB});
}

// OK and Cancel close the dialog through ModalResult, and Enter and Escape press them as Default
// and Cancel.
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

// Unlike the password dialog, neither button has a ModalResult; their click handlers set the
// result.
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

// Label3, and further down Label1 and Label2, wrap their text inside the label width.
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
    // The handlers run through lambdas that capture this, so the dialog must outlive the controls
    // that call them.
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnShow = [this](TObject* s) { FormShow(s); };
    Button1.OnClick = [this](TObject* s) { Button1Click(s); };
    Button2.OnClick = [this](TObject* s) { Button2Click(s); };
    // The create step runs now, at the end of construction, after every caption and hook above is
    // set.
    FormCreate(this);
}

TFileDelTimer::TFileDelTimer() : TForm("FileDelTimer") {
    RunsItsOwnCountdown = true;
    // The countdown timer is off at construction; once enabled, its ticks reach Timer1Timer.
    Timer1.SetEnabled(false);
    ManualDeleteUnMatched.Default = true;
    Button1.Caption = "&Continue";
    Button2.Caption = "C&ancel";
    // Manual Delete is both listed first and the default button, so Enter chooses it.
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
    // Like the deletion warning, this dialog counts down itself: Timer1 starts off and routes its
    // ticks to Timer1Timer.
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
    // Buttons are listed in the order Continue, Stop, Exit.
    AddButtons(*this, {&Button1, &Button2, &Button3});
    OnShow = [this](TObject* s) { FormShow(s); };
    Timer1.OnTimer = [this](TObject* s) { Timer1Timer(s); };
    Button1.OnClick = [this](TObject* s) { Button1Click(s); };
    Button2.OnClick = [this](TObject* s) { Button2Click(s); };
    Button3.OnClick = [this](TObject* s) { Button3Click(s); };
}
