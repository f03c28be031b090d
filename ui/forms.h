// The program's windows. The engine keeps its working data in the main window's controls
// (file lists, the folder-pair queue, the delta grid, the report window's lists), so these
// classes are the program's state as much as its look. Each subsystem defines the handlers
// it owns in its own source file; the sections below say which.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/vcl.h"

namespace zipc {
class TXceedZip;
struct TXcdFileStats;
enum TXcdPwdAnswer : int;
}
using zipc::TXceedZip;

#define FH_C(name) name{#name}

class TMainSyncForm : public vcl::TForm {
public:
    TMainSyncForm();
    ~TMainSyncForm() override;

    // --- frame, navigation and layout
    vcl::TPanel FH_C(MasterControlPanel), FH_C(MsgPanel), FH_C(SeparatorPanel), FH_C(StatusPanel);
    vcl::TNotebook FH_C(Notebook1), FH_C(Notebook2);
    vcl::TTabSet FH_C(TabSet1), FH_C(TabSet2);
    vcl::TSpeedButton FH_C(ShowOptionsButton), FH_C(SpeedButton2);
    vcl::TButton FH_C(CloseButton);
    vcl::TImage FH_C(Image1);

    // --- status, run controls, Synchronize page and delta page
    vcl::TButton FH_C(StopButton), FH_C(SkipFileButton), FH_C(SyncButton), FH_C(PreReportButton);
    vcl::TButton FH_C(UpdateButton), FH_C(ClearDeltaButton);
    vcl::TLabel FH_C(ElapsedTime);
    vcl::TTimer Timer2{"Timer2", 1000};
    vcl::TLabel FH_C(SyncSource), FH_C(SyncTarget), FH_C(SourcePath), FH_C(TargetPath);
    vcl::TCheckBox FH_C(SyncOptIncludeSub), FH_C(SyncOptAdd), FH_C(SyncOptUpdate), FH_C(SyncOptReplicate),
        FH_C(SyncOptUseCompression);
    vcl::TGauge FH_C(FolderGauge), FH_C(FileGauge), FH_C(DirGauge);
    vcl::TStringGrid TargetDeltaGrid{"TargetDeltaGrid", 10, 2};
    vcl::TLabel FH_C(AddByteValue), FH_C(UpdateByteValue), FH_C(DeltaCount), FH_C(CurrentFileNo),
        FH_C(CurrentFileName), FH_C(DirFileCount), FH_C(ActiveFileSize), FH_C(CompressionMessage);
    vcl::TLabel FH_C(TotFilesAdded), FH_C(TotFilesUpdated), FH_C(TotFileSize), FH_C(TotalFilesCheckedValue),
        FH_C(TotalFileCount), FH_C(PreFolderCount), FH_C(FolderCountLabel), FH_C(UseFileDatesLabel);
    // Hidden working lists: the folder-pair queue (two parallel lists) and the folders created.
    vcl::TListBox FH_C(SourceDirList), FH_C(TargetDirList), FH_C(DirDelList);

    // --- Folder Selection page
    vcl::TDirectoryListBox FH_C(DirectoryListBox1), FH_C(DirectoryListBox2);
    vcl::TDriveComboBox FH_C(SourceDriveBox), FH_C(TargetDriveBox);
    vcl::TListBox FH_C(SourceFileList), FH_C(TargetFileList);
    vcl::TCheckBox FH_C(SourceViewCompressed), FH_C(TargetViewCompressed);
    vcl::TLabel FH_C(SourceFileCount), FH_C(TargetFileCount), FH_C(SourceDirSize), FH_C(TargetDirSize);
    vcl::TLabel FH_C(SDirSize), FH_C(TDirSize);  // hidden raw byte sums
    vcl::TLabel FH_C(SDriveSpaceValue), FH_C(TDriveSpaceValue), FH_C(RemainingTargetSpace);

    // --- File Options page
    vcl::TCheckBox FH_C(CheckNormal), FH_C(CheckArchive), FH_C(CheckReadOnly), FH_C(CheckSystem), FH_C(CheckHidden);
    vcl::TComboBox FH_C(IncludeString), FH_C(ExcludeString);
    vcl::TEdit FH_C(MaxFileSize), FH_C(MinFileSize), FH_C(PastDaysCount);
    vcl::TRadioButton UseDatesFromTo{"UseDatesFromTo", this, 1}, UseDatesNoDays{"UseDatesNoDays", this, 1},
        UseDatesAll{"UseDatesAll", this, 1};
    vcl::TMaskEdit FH_C(UseDateFrom), FH_C(UseDateTo);
    vcl::TButton FH_C(TodayFrom);
    vcl::TLabel FH_C(Label12), FH_C(Label13), FH_C(DateFromLabel), FH_C(DateToLabel), FH_C(DaysLabel);
    vcl::TCheckBox FH_C(CreateSubFolder), FH_C(IncludeSubFolderOption), FH_C(AddFilesOption),
        FH_C(UpdateFilesOption), FH_C(ReplicateFolders), FH_C(DeleteUnmatched);

    // --- Compression page
    vcl::TCheckBox FH_C(UseCompression);
    vcl::TRadioGroup FH_C(CompressExpand), FH_C(CompressionSpeed);
    vcl::TGroupBox FH_C(PasswordEncrypt);
    vcl::TEdit FH_C(CompressedFileExt), FH_C(PassWordName);
    vcl::TLabel FH_C(CompressedFileExtLabel);
    vcl::TButton FH_C(ChgPassWordButton), FH_C(SavePassword), FH_C(SetAdminPW);
    vcl::TPanel FH_C(TargetCompPanel), FH_C(SourceCompPanel);

    // --- Reporting page
    vcl::TCheckBox FH_C(UseLogFileCheck), FH_C(ReportLogOverwrite), FH_C(ReportPreLogOverwrite),
        FH_C(ReportIncludeOptions);
    vcl::TCheckBox FH_C(ReportAddedFilesCheck), FH_C(ReportUpdateFilesCheck), FH_C(ReportFileSizeCheck),
        FH_C(ReportFileDateCheck), FH_C(ReportFileTimeCheck), FH_C(ReportFileErrorsCheck),
        FH_C(ReportDirectoryCreationCheck), FH_C(ReportAppErrorsCheck), FH_C(ReportEmptyFoldersCheck);
    vcl::TEdit FH_C(LogFileName), FH_C(PreReportFileName), FH_C(MaxLogFileSize);
    vcl::TButton FH_C(ViewLog), FH_C(ViewPreLog), FH_C(DisplayReportFormButton);
    vcl::TCheckBox FH_C(ListUnMatchedFiles), FH_C(UseReportForm);

    // --- Run Batch Lists and Build Batch Lists pages
    vcl::TCheckBox FH_C(RunBatchList);
    vcl::TStringGrid BatchSyncGrid{"BatchSyncGrid", 34, 2};
    vcl::TStringGrid BuildBatchGrid{"BuildBatchGrid", 34, 2};
    vcl::TButton FH_C(OpenBatchForSync), FH_C(ClearCurrentBatch), FH_C(EditBatch), FH_C(NewBatchFile),
        FH_C(OpenBatchFile), FH_C(SaveBatchFile), FH_C(AddBatchItem), FH_C(UpdateBatchItem), FH_C(DeleteBatchItem);
    vcl::TComboBox FH_C(BatchFileLoadList);
    vcl::TEdit FH_C(DescriptionEdit), FH_C(OpenBatchFileEdit);
    vcl::TLabel FH_C(CurrentBatchFile), FH_C(Label24);
    vcl::TOpenDialog FH_C(BatchFileOpenDialog);
    vcl::TSaveDialog FH_C(BatchFileSaveDialog);
    vcl::TBrowseDirectoryDlg FH_C(BrowseDirectoryDlg1);

    // --- automation page and hidden state holders
    vcl::TCheckBox FH_C(AlwaysOverWrite), FH_C(DeleteUnMatchPriorToSync), FH_C(CheckResetArchive),
        FH_C(MonitorSourceDriveCheck), FH_C(PoleEvery), FH_C(RunSyncSched), FH_C(IgnoreTargetSpace);
    vcl::TEdit FH_C(PoleSecs), FH_C(RunSyncEveryMin);
    vcl::TLabel FH_C(Label22), FH_C(Label23), FH_C(SyncEverCountDown), FH_C(UpdateFolderList);
    vcl::TListBox FH_C(FolderQue), FH_C(FolderWatch);
    vcl::TTimer SchedRunTimer{"SchedRunTimer", 1000}, CheckDiskSpaceTimer{"CheckDiskSpaceTimer", 3000},
        QueCheckTimer{"QueCheckTimer", 600}, Timer1{"Timer1", 1000};
    vcl::TLabel FH_C(AdminPassWord);  // hidden; its caption holds the administrator password
    vcl::TCheckBox FH_C(CheckSum);

    // --- non-visual components and pop-up menus
    std::unique_ptr<TXceedZip> ZipControl;
    vcl::TTrayIcon FH_C(TrayIcon1);
    vcl::TPopupMenu FH_C(TrayPopupMenu1), FH_C(FilePopUpMenu1), FH_C(DirPopUpMenu1), FH_C(DrivePopupMenu1);
    vcl::TMenuItem *Show1, *RunNow1, *Exit2;
    vcl::TMenuItem *OpenFile1, *DeleteFile1, *ShowFileDetails1, *CompressFolder1, *ConsolidateFolder1, *ExpandFolder1;
    vcl::TMenuItem *SelectAlternateDriveFolder1, *RefreshFileListing1, *CreateDirectory1, *DeleteFolder1;
    vcl::TMenuItem *SelectAlternateDrive1, *MapNetworkDrive1, *DisconnectNetworkDrive1, *RefreshDriveList1;
    vcl::TOpenDialog FH_C(OpenDialog1);
    vcl::TSaveDialog FH_C(SaveDialog1);

    // --- main menu
    vcl::TMainMenu FH_C(MainMenu1);
    vcl::TMenuItem *File1, *LoadDefaultSettings1, *SaveDefaultData1, *LoadSettings1, *SaveSettings1, *Exit1, *N14;
    vcl::TMenuItem *RecentFolder1, *RecentFolder2, *RecentFolder3, *RecentFolder4;
    vcl::TMenuItem *View1, *DirectorySelections1, *Synchronization1, *BuildBatchList1, *FileOptions1, *Compression1,
        *ReportingOptions1, *RunBatchLists1, *AdvOptions1, *DisplayReportingForm1;
    vcl::TMenuItem *Options1, *ExpandOptions1, *DialUpService1, *DisplayMessages, *ShowHints1, *EnablePopUpMenus1,
        *SortFileLists1, *SaveSettingsOnExit1, *SwapSourceandTarget1;
    vcl::TMenuItem* mnuORefreshFileListing;  // both listings again (F5)
    vcl::TMenuItem *Help1, *AboutFernhold1, *FHHelpMnu2, *mnuCustom0, *mnuCustom1;

    // The quiet flag lives in SourceFileList's tag; the watch threads read the atomic copy.
    int QuietFlag() const;
    void SetQuietFlag(int value);

    // ---- handlers and routines, defined by the subsystem that owns them ----
    // ui/status_line.cpp: status line, busy state, run controls
    void StatusMsg(const std::string& text);
    void SetCursor(int cursor);
    void EnableRunControls(bool enable);
    void EnableFileOptions(bool enable);
    void StartTimingEvent();
    void Timer2Timer(vcl::TObject* Sender);
    void StopButtonClick(vcl::TObject* Sender);
    void SkipFileButtonClick(vcl::TObject* Sender);
    void ClearDeltaButtonClick(vcl::TObject* Sender);
    void DisplayHint(vcl::TObject* Sender);

    // engine/run_driver.cpp: Synchronize and Pre-Sync Report commands, run driver
    void SyncButtonClick(vcl::TObject* Sender);
    void PreReportButtonClick(vcl::TObject* Sender);
    void RunBatchListClick(vcl::TObject* Sender);
    int SyncDirectories(vcl::TObject* Sender);
    // engine/folder_queue.cpp: folder-pair queue
    // engine/unmatched.cpp: deleting unmatched targets
    // engine/listing.cpp: file listing and filter
    void BuildFileListing(vcl::TObject* Sender);
    void RefreshFileListings();
    void mnuORefreshFileListingClick(vcl::TObject* Sender);
    // engine/delta.cpp: comparison into the delta list
    // engine/folder_pass.cpp: folder pass
    // engine/copy.cpp: block copy and access probe
    // engine/archives.cpp: per-folder archives
    void CompressFolder1Click(vcl::TObject* Sender);  // also ConsolidateFolder1 (the sender tells)
    void ExpandFolder1Click(vcl::TObject* Sender);
    void ViewCompressedClick(vcl::TObject* Sender);   // both View Compressed boxes
    void UseCompressionClick(vcl::TObject* Sender);
    void SyncOptUseCompressionClick(vcl::TObject* Sender);
    void SyncOptUseCompressionMouseUp(vcl::TObject* Sender, int Button);  // Button 1: the right one
    void CompressExpandClick(vcl::TObject* Sender);
    void CompressionSpeedClick(vcl::TObject* Sender);
    void CompressedFileExtChange(vcl::TObject* Sender);
    void CompressedFileExtKeyUp(vcl::TObject* Sender, int Key);
    void ZipControlListing(vcl::TObject* Sender, const zipc::TXcdFileStats& Stats);
    void ZipControlAdding(vcl::TObject* Sender, const zipc::TXcdFileStats& Stats);
    void ZipControlUpdating(vcl::TObject* Sender, const zipc::TXcdFileStats& Stats);
    void ZipControlExtracting(vcl::TObject* Sender, const zipc::TXcdFileStats& Stats);
    void ZipControlStatus(vcl::TObject* Sender, const zipc::TXcdFileStats& Stats);
    void ZipControlPwdQuery(vcl::TObject* Sender, const std::string& FileName, std::string& NewPassword,
                            zipc::TXcdPwdAnswer& Answer);
    void ZipControlDeleting(vcl::TObject* Sender, const std::string& FileName);
    void ZipControlRefused(vcl::TObject* Sender, const zipc::TXcdFileStats& Stats);
    void ZipControlDuplicate(vcl::TObject* Sender, const zipc::TXcdFileStats& Stats);
    void ZipControlNoSpace(vcl::TObject* Sender, const zipc::TXcdFileStats& Stats);
    // reports/report_commands.cpp: report commands of the main window
    void UseLogFileCheckClick(vcl::TObject* Sender);
    // Key: the key's character code; Shift: kShiftDown | kAltDown | kCtrlDown (report_commands.h).
    void UseLogFileCheckKeyUp(vcl::TObject* Sender, int Key, unsigned Shift);
    void ViewLogClick(vcl::TObject* Sender);
    void ViewPreLogClick(vcl::TObject* Sender);
    void UseReportFormClick(vcl::TObject* Sender);
    void DisplayReportFormButtonClick(vcl::TObject* Sender);
    void DisplayReportingForm1Click(vcl::TObject* Sender);
    // The report toggle (the report window's Close commands run it after hiding the window).
    void ToggleReportForm();
    // Makes `Page` the report window's active page and brings the window up.
    void OpenReportOnPage(int Page);
    // Button: kLeftButton, kRightButton or kMiddleButton (report_commands.h).
    void StatusPanelMouseUp(vcl::TObject* Sender, int Button);
    void TotFilesAddedMouseUp(vcl::TObject* Sender, int Button);
    void TotFilesUpdatedMouseUp(vcl::TObject* Sender, int Button);
    void ReportUpdateFilesCheckClick(vcl::TObject* Sender);
    // settings/config.cpp: configuration files
    void LoadSettingsFromFile(vcl::TObject* Sender, const std::string& FileName);
    void LoadAutomationSettings(const std::string& FileName);
    void SaveSettingsToFile(const std::string& FileName);
    int FindRecentFolderIndex(const std::string& Text);
    void EnterRecentFolderPair();
    void ShowValueRangeMessage();
    void EnableAutomationControls(bool Enable);
    // settings/settings_commands.cpp: settings commands
    void LoadSettings1Click(vcl::TObject* Sender);
    void SaveSettings1Click(vcl::TObject* Sender);
    void LoadDefaultSettings1Click(vcl::TObject* Sender);
    void SaveDefaultData1Click(vcl::TObject* Sender);
    // settings/passwords.cpp: password list and scrambler
    void SavePasswordClick(vcl::TObject* Sender);
    void ChgPassWordButtonClick(vcl::TObject* Sender);
    void SetAdminPWClick(vcl::TObject* Sender);
    void PassWordNameChange(vcl::TObject* Sender);
    // settings/batch_lists.cpp: batch list files and grids
    void OpenBatchFileClick(vcl::TObject* Sender);
    void RunBatchFile(vcl::TObject* Sender, const std::string& FileName);
    void RunBatchFile1(vcl::TObject* Sender, const std::string& FileName);
    void SaveBatchFileClick(vcl::TObject* Sender);
    void NewBatchFileClick(vcl::TObject* Sender);
    // The batch grids' column widths and row height, from the build grid's width.
    void LayOutBatchGrids();
    void ClearCurrentBatchClick(vcl::TObject* Sender);
    void EditBatchClick(vcl::TObject* Sender);
    void BatchSyncGridClick(vcl::TObject* Sender);
    void BatchFileLoadListChange(vcl::TObject* Sender);
    void BatchFileLoadListKeyDown(vcl::TObject* Sender, unsigned short& Key, int Shift);
    void ResetBatchToggle(vcl::TObject* Sender);
    // settings/batch_items.cpp: batch items
    // Makes run-grid row N the current folder pair: -1 no item, 0 done, 1 a folder not accessible.
    int InitiateBatchItem(vcl::TObject* Sender, int N);
    // settings/command_line.cpp: command line and start delay
    // settings/schedule_timers.cpp: schedule, polling and queue timers
    void Timer1Timer(vcl::TObject* Sender);
    void ShowTimerStatus();
    void SchedRunTimerTimer(vcl::TObject* Sender);
    void RunNow1Click(vcl::TObject* Sender);
    void CheckDiskSpaceTimerTimer(vcl::TObject* Sender);
    void QueCheckTimerTimer(vcl::TObject* Sender);
    void RunRealTimeSync(vcl::TObject* Sender);
    void RunSyncSchedClick(vcl::TObject* Sender);
    void PoleEveryClick(vcl::TObject* Sender);
    void RunSyncEveryMinChange(vcl::TObject* Sender);
    // settings/folder_watch.cpp: folder-watch threads
    void RunSourcemonitor(const std::string& Folder, bool WatchSubtree, int QueueID, int Mode);
    void MonitorSourceDriveCheckClick(vcl::TObject* Sender);
    void DirectoryListBox1DblClick(vcl::TObject* Sender);
    // ui/tray.cpp: notification-area icon and the administrator password gate
    void FormMinimized(vcl::TObject* Sender);
    void FormRestored(vcl::TObject* Sender);
    void Show1Click(vcl::TObject* Sender);
    void Exit2Click(vcl::TObject* Sender);
    // ui/program_entry.cpp: program entry, start-up
    void FormCreate(vcl::TObject* Sender);
    void MainFormShow(vcl::TObject* Sender);
    void FormClose(vcl::TObject* Sender);
    void CloseButtonClick(vcl::TObject* Sender);
    void ShowOptionsButtonClick(vcl::TObject* Sender);
    // ui/about_box.cpp: the window width and its collapsed and expanded heights, from the panels' sizes.
    void ComputeLayoutValues();
    // ui/dialogs.cpp: notice and countdown dialogs
    void mnuCustom1Click(vcl::TObject* Sender);
    // ui/drag_drop.cpp: drag and drop on the Folder Selection page
    void FileListDragOver(vcl::TObject* Sender, vcl::TObject* Source, int X, int Y, vcl::TDragState State,
                          bool& Accept);
    void SourceFileListMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void TargetFileListDragDrop(vcl::TObject* Sender, vcl::TObject* Source, int X, int Y);
    // Files and folders dragged in from a file manager onto the trees and the source list.
    void FolderTreeDragOver(vcl::TObject* Sender, vcl::TObject* Source, int X, int Y, vcl::TDragState State,
                            bool& Accept);
    void OutsideDragDrop(vcl::TObject* Sender, vcl::TObject* Source, int X, int Y);
    // ui/folder_trees.cpp: folder trees, drive boxes and file panes
    void DirectoryListBox1Change(vcl::TObject* Sender);
    void SourceDriveBoxClick(vcl::TObject* Sender);
    void TargetDriveBoxClick(vcl::TObject* Sender);
    void DirectoryListBox1Click(vcl::TObject* Sender);
    void DirectoryListBox2Click(vcl::TObject* Sender);
    void DirectoryListBox1MouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void DirectoryListBox2MouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void SourceFileListMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void TargetFileListMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void SourceFileListMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
    void TargetFileListMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
    void DirectoryListBox1MouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
    void DirectoryListBox2MouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
    void SourceViewCompressedMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
    void TargetViewCompressedMouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
    void CheckCursor(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
    void UseArrowCursor(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);
    void ShowFileDetails1Click(vcl::TObject* Sender);
    void SelectAlternateDriveFolder1Click(vcl::TObject* Sender);
    void RefreshDriveList1Click(vcl::TObject* Sender);
    void SwapSourceandTarget1Click(vcl::TObject* Sender);
    void RecentFolder1Click(vcl::TObject* Sender);
    void FileListKeyUp(vcl::TObject* Sender, unsigned short& Key, vcl::TShiftState Shift);
    // ui/file_commands.cpp: file and folder commands of the pane menus
    void OpenFile1Click(vcl::TObject* Sender);
    void DeleteFile1Click(vcl::TObject* Sender);
    void DeleteMultipleFiles(vcl::TObject* Sender, vcl::TListBox* List, const std::string& Folder);
    void DeleteLocalDir(vcl::TObject* Sender);
    void CreateDirectory1Click(vcl::TObject* Sender);
    void RefreshFileListing1Click(vcl::TObject* Sender);
    void MapNetworkDrive1Click(vcl::TObject* Sender);
    void DisconnectNetworkDrive1Click(vcl::TObject* Sender);
    // ui/option_handlers.cpp: option controls' click handlers
    // Keep the engine's option flags and texts equal to their controls:
    void CheckArchiveClick(vcl::TObject* Sender);
    void AddFilesOptionClick(vcl::TObject* Sender);
    void UpdateFilesOptionClick(vcl::TObject* Sender);
    void IncludeSubFolderOptionClick(vcl::TObject* Sender);
    void CreateSubFolderClick(vcl::TObject* Sender);
    void ReplicateFoldersClick(vcl::TObject* Sender);
    void DeleteUnmatchedClick(vcl::TObject* Sender);
    void MaxFileSizeChange(vcl::TObject* Sender);
    void ExcludeStringChange(vcl::TObject* Sender);
    void UpdateExcludeList(vcl::TObject* Sender);
    void DeleteUnMatchPriorToSyncClick(vcl::TObject* Sender);
    void CheckResetArchiveClick(vcl::TObject* Sender);
    void ReportLogOverwriteClick(vcl::TObject* Sender);
    // Menu toggles and page selection:
    void ShowHints1Click(vcl::TObject* Sender);
    void EnablePopUpMenus1Click(vcl::TObject* Sender);
    void SortFileLists1Click(vcl::TObject* Sender);
    void SaveSettingsOnExit1Click(vcl::TObject* Sender);
    void DisplayMessagesClick(vcl::TObject* Sender);
    void SetTabs1AndMenus(int Index);
    void SetTabs2AndMenus(int Index);
    // The date handlers, then stubs that only mark the batch row changed until their pages are built:
    void UseDatesAllClick(vcl::TObject* Sender);
    void UseDatesNoDaysClick(vcl::TObject* Sender);
    void UseDatesFromToClick(vcl::TObject* Sender);
    void PastDaysCountChange(vcl::TObject* Sender);
    void UseDateFromChange(vcl::TObject* Sender);
    void UseDateToChange(vcl::TObject* Sender);
    void TodayFromClick(vcl::TObject* Sender);
    void SetSyncDateLabel(vcl::TObject* Sender);
    void IncludeStringChange(vcl::TObject* Sender);
    void AlwaysOverWriteClick(vcl::TObject* Sender);
    void ReportPreLogOverwriteClick(vcl::TObject* Sender);
    void LogFileNameChange(vcl::TObject* Sender);
    void PreReportFileNameChange(vcl::TObject* Sender);
    void ListUnMatchedFilesClick(vcl::TObject* Sender);

    // ui/menus.cpp: main menu, tab strips and pages, the Ovra Options page
    void TabSet1Change(vcl::TObject* Sender, int NewTab, bool& AllowChange);
    void TabSet1Click(vcl::TObject* Sender);
    void TabSet2Change(vcl::TObject* Sender, int NewTab, bool& AllowChange);
    void TabSet2Click(vcl::TObject* Sender);
    void DirectorySelections1Click(vcl::TObject* Sender);
    void Synchronization1Click(vcl::TObject* Sender);
    void BuildBatchList1Click(vcl::TObject* Sender);
    void FileOptions1Click(vcl::TObject* Sender);
    void Compression1Click(vcl::TObject* Sender);
    void ReportingOptions1Click(vcl::TObject* Sender);
    void RunBatchLists1Click(vcl::TObject* Sender);
    void AdvOptions1Click(vcl::TObject* Sender);
    void Image1Click(vcl::TObject* Sender);
    void Exit1Click(vcl::TObject* Sender);
    void AboutFernhold1Click(vcl::TObject* Sender);
    void FHHelpMnu2Click(vcl::TObject* Sender);
    // A key released in the main window: the first enabled menu item whose shortcut it is
    // runs, hidden ones too (Ctrl+E is "&Expand Options", listed before the error-display
    // toggle); with Alt alone, the letter opens the main-menu entry it underlines. True when
    // taken.
    // Key: the key's character code, or kKeyF1..kKeyF12 (ui/menus.h); Shift as in
    // reports/report_commands.h.
    bool MainMenuKey(int Key, unsigned Shift);
    // The View and Options menus opened by Alt+letter, then an item by its underlined letter.
    vcl::TMenuItem* MenuOpenedByKey = nullptr;
    // In that menu, the item a letter that several items underline has moved to (Enter runs it).
    vcl::TMenuItem* MenuKeyItem = nullptr;
    // Ends the program once a run stopped by File > Exit has unwound.
    vcl::TTimer ExitWhenIdleTimer{"ExitWhenIdleTimer", 100};
    void ExitWhenIdleTimerTimer(vcl::TObject* Sender);

    // ui/file_options.cpp: the rest of the File Options page and its mirror boxes
    void IncludeStringKeyDown(vcl::TObject* Sender, unsigned short& Key, unsigned Shift);
    void ExcludeStringKeyDown(vcl::TObject* Sender, unsigned short& Key, unsigned Shift);
    void ExcludeStringDropDown(vcl::TObject* Sender);
    void IncludeStringClick(vcl::TObject* Sender);
    // Key-up of every filter control: Enter or Delete rebuilds both listings.
    void IncludeString1KeyUp(vcl::TObject* Sender, unsigned short& Key, unsigned Shift);
    void SyncOptIncludeSubClick(vcl::TObject* Sender);
    void SyncOptAddClick(vcl::TObject* Sender);
    void SyncOptUpdateClick(vcl::TObject* Sender);
    void SyncOptReplicateClick(vcl::TObject* Sender);
    bool ExcludeDropDownOpened = false;  // the exclusions' list was opened since the last change

    // settings/batch_builder.cpp: editing the build grid
    void EnableBatchUpdate();
    void UpdateBatchItemClick(vcl::TObject* Sender);
    void AddBatchItemClick(vcl::TObject* Sender);
    void DeleteBatchItemClick(vcl::TObject* Sender);
    void DeleteGridRow(vcl::TStringGrid& Grid);
    void BuildBatchGridClick(vcl::TObject* Sender);
    void SelectBuildBatchRow(int Row);
    void BuildBatchGridSelectCell(vcl::TObject* Sender, int ACol, int ARow, bool& CanSelect);
    void BuildBatchGridKeyUp(vcl::TObject* Sender, unsigned short& Key, unsigned Shift);
    void BuildBatchGridMouseUp(vcl::TObject* Sender, int Button, unsigned Shift, int X, int Y);
    void BuildBatchGridDblClick(vcl::TObject* Sender);
    void BuildBatchGridExit(vcl::TObject* Sender);
    void BuildBatchGridRowMoved(vcl::TObject* Sender, int FromIndex, int ToIndex);
};

class TReportForm1 : public vcl::TForm {
public:
    TReportForm1();
    ~TReportForm1() override;

    vcl::TNotebook FH_C(TabbedNotebook1);
    vcl::TListBox FH_C(MemoAdded), FH_C(MemoUpdated), FH_C(MemoExcluded), FH_C(MemoUnMatched), FH_C(MemoMessages),
        FH_C(MemoDeletion);
    vcl::TLabel FH_C(AddedItemCount), FH_C(UpdatedItemCount), FH_C(ExcludedItemCount), FH_C(UnMatchedItemCount),
        FH_C(MessagesItemCount), FH_C(DeletionItemCount);
    vcl::TLabel FH_C(AddedFileSizeTotal), FH_C(UpdatedFileSizeTotal), FH_C(ExcludedFileSizeTotal),
        FH_C(UnMatchedFileSizeTotal), FH_C(MessagesFileSizeTotal), FH_C(DeletionFileSizeTotal);
    vcl::TButton FH_C(Button1);
    vcl::TMemo FH_C(Memo1);
    vcl::TPopupMenu FH_C(PopupMenu1);
    vcl::TMainMenu FH_C(MainMenu1);
    vcl::TMenuItem *File1, *Edit1, *View1;
    vcl::TMenuItem *Close1, *Hide1, *SelectAll1, *UnSelectAll1, *ClearList1, *Font1, *Copy1, *Print1, *LoadReport1,
        *SaveAs1, *Delete1, *Delete2;
    vcl::TFontDialog FH_C(FontDialog1);
    vcl::TPrintDialog FH_C(PrintDialog1);
    vcl::TSaveDialog FH_C(SaveDialog1);
    vcl::TOpenDialog FH_C(OpenDialog1);

    // The six lists by number: 0 added, 1 updated, 2 excluded, 3 unmatched, 4 messages, 5 deletions.
    vcl::TListBox* List(int number);
    vcl::TLabel* CountLabel(int number);
    vcl::TLabel* SizeLabel(int number);

    // reports/report_window.cpp: window commands
    // The lists' font (all six take the font chosen in the font dialog).
    struct ListFont {
        std::string Name = "Courier New";
        int Size = 8;
        bool operator==(const ListFont&) const = default;
    };
    ListFont ListFonts[6];
    void FormCreate(vcl::TObject* Sender);
    void FormShow(vcl::TObject* Sender);
    void FormHide(vcl::TObject* Sender);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void Button1Click(vcl::TObject* Sender);
    void Close1Click(vcl::TObject* Sender);
    void Hide1Click(vcl::TObject* Sender);
    void SelectAll1Click(vcl::TObject* Sender);
    void UnSelectAll1Click(vcl::TObject* Sender);
    void ClearList1Click(vcl::TObject* Sender);
    void Font1Click(vcl::TObject* Sender);
    // Runs with the index of the page being opened.
    void TabbedNotebook1Change(vcl::TObject* Sender, int NewTab);
    // reports/report_files.cpp: load and save report files
    void SaveAs1Click(vcl::TObject* Sender);
    void LoadReport1Click(vcl::TObject* Sender);
    // reports/print_copy.cpp: printing and copying
    void Copy1Click(vcl::TObject* Sender);
    void Print1Click(vcl::TObject* Sender);
    // reports/delete_listed.cpp: deleting listed files and folders
    void Delete1Click(vcl::TObject* Sender);
};

class TAboutBox : public vcl::TForm {
public:
    TAboutBox();
    vcl::TLabel FH_C(SecCount), FH_C(ProductName), FH_C(Version), FH_C(Comments), FH_C(Disclaimer);
    vcl::TTimer Timer1{"Timer1", 1000};
    vcl::TButton FH_C(CloseAboutDB);
    // ui/about_box.cpp: the splash at start and the box of the Help menu
    void FormCreate(vcl::TObject* Sender);
    void FormShow(vcl::TObject* Sender);
    void SetupAboutForm();
    void Timer1Timer(vcl::TObject* Sender);
    void FormHide(vcl::TObject* Sender);
    void CloseAboutDBClick(vcl::TObject* Sender);
    // The splash set the quiet flag when it came up; its hiding gives it back.
    bool HoldsQuietFlag = false;
};

class TPasswordDlg : public vcl::TForm {
public:
    TPasswordDlg();
    vcl::TLabel FH_C(Label1);
    vcl::TEdit FH_C(Password);
    vcl::TButton FH_C(OKBtn), FH_C(CancelBtn);
    // ui/tray.cpp
    void OKBtnClick(vcl::TObject* Sender);
    void CancelBtnClick(vcl::TObject* Sender);
};

class TPassWordCheckForm : public vcl::TForm {
public:
    TPassWordCheckForm();
    vcl::TLabel FH_C(Label1), FH_C(Label2);
    vcl::TEdit FH_C(OldPassword), FH_C(NewPassword);
    vcl::TButton FH_C(Button1), FH_C(Button2);
};

class TReplicateForm : public vcl::TForm {
public:
    TReplicateForm();
    vcl::TLabel FH_C(Label1), FH_C(Label2), FH_C(Label3), FH_C(Label21), FH_C(Label32);
    vcl::TEdit FH_C(Edit1);
    vcl::TButton FH_C(Button1), FH_C(Button2);
    // ui/dialogs.cpp
    void FormCreate(vcl::TObject* Sender);
    void FormShow(vcl::TObject* Sender);
    void Button1Click(vcl::TObject* Sender);
    void Button2Click(vcl::TObject* Sender);
};

class TFileDelTimer : public vcl::TForm {
public:
    TFileDelTimer();
    vcl::TLabel FH_C(Label1), FH_C(Label2), FH_C(Label3), FH_C(Label4), FH_C(Label5);
    vcl::TButton FH_C(ManualDeleteUnMatched), FH_C(Button1), FH_C(Button2);
    vcl::TTimer Timer1{"Timer1", 1000};
    // ui/dialogs.cpp
    // The number of lines the caller is about to delete; -1 shows the whole unmatched list's count.
    int LinesToDelete = -1;
    // The target folder they lie in, for the countdown's line on standard error.
    std::string TargetFolder;
    void FormShow(vcl::TObject* Sender);
    void Timer1Timer(vcl::TObject* Sender);
    void Button1Click(vcl::TObject* Sender);
    void Button2Click(vcl::TObject* Sender);
    void ManualDeleteUnMatchedClick(vcl::TObject* Sender);
};

class TfrmCustomText : public vcl::TForm {
public:
    TfrmCustomText();
    vcl::TListBox FH_C(ListBox1);
    vcl::TButton FH_C(Button1);
    // ui/dialogs.cpp
    void Button1Click(vcl::TObject* Sender);
};

class TDelayTimer : public vcl::TForm {
public:
    TDelayTimer();
    vcl::TLabel FH_C(SecCount);
    vcl::TLabel FH_C(Label1), FH_C(Label2), FH_C(Label3);
    vcl::TButton FH_C(Button1), FH_C(Button2), FH_C(Button3);
    vcl::TTimer Timer1{"Timer1", 1000};
    // settings/delay_notice.cpp
    void FormShow(vcl::TObject* Sender);
    void Timer1Timer(vcl::TObject* Sender);
    void Button1Click(vcl::TObject* Sender);
    void Button2Click(vcl::TObject* Sender);
    void Button3Click(vcl::TObject* Sender);
};

#undef FH_C
