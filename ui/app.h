// The application-wide state: option flags, counters, the stop state, the running flags, and
// the one instance of each window. The program makes one App; each test makes a fresh one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/vcl/vcl.h"
#include "ui/forms.h"

class App {
public:
    // virtualClock: tests drive time themselves; the program runs on the real clock.
    explicit App(bool virtualClock = false);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    vcl::EventLoop Loop;

    // --- stop poll and busy state
    int StopState = 0;   // 0 none, 1 Stop pressed, 2 confirmed, 25 abort the archive operation
    int BusyCount = 0;
    bool StopPollNested = false;  // a stop question is up
    // Called with each new text the status line takes (the entry point echoes it to stderr
    // when there is no display); empty when nobody listens.
    std::function<void(const std::string&)> StatusEcho;
    // Called with the full path of each file or folder a run deletes, and where it went when it
    // was moved into the recovery folder instead ("" when erased); empty when nobody listens.
    std::function<void(const std::string& path, const std::string& movedTo)> DeletionEcho;

    // --- running flags
    bool SyncRunning = false;
    bool OperationRunning = false;
    bool RealTimeSyncRunning = false;
    bool SecondPassRunning = false;   // second pass of "Delete Unmatched Files Prior to Sync"
    std::atomic<int> QuietFlag{0};    // mirror of SourceFileList.Tag for the watch threads
    std::atomic<bool> MonitoringOn{false};

    // --- the run
    std::string SavedTargetDir;
    std::int64_t TargetFreeSpace = -1;
    bool UnmatchedCollectOff = false;
    bool SourceListingIncomplete = false;  // the last source listing missed entries
    // The last source listing found its folder to be a link (or no folder) beneath the run's
    // root: nothing of it was read, and its target counts as not listed.
    bool SourceFolderSkipped = false;
    std::vector<std::string> RunSources;  // the source roots of the last run's pairs and rows
    std::int64_t QueuedBytes = 0;
    std::int64_t ZipBytesDone = 0;
    std::int64_t ArchiveListedSize = 0;
    std::string CompressedExtension = ".ZIP";
    std::int64_t SyncStartTime = 0;   // loop milliseconds at the start of a run
    bool LastRunEndedEarly = false;   // the last run was stopped, aborted or could not start
    // The last run ended early because an interrupt signal stopped it (one that came once the
    // run's work was done stopped nothing).
    bool LastRunInterrupted = false;
    bool TargetRefused = false;       // the last run refused a pair's or a row's target
    std::int64_t RunBytesCopied = 0;  // bytes of the files the current run added or updated
    // The run's bytes of rows done ("Bytes:"), a report's included; the current folder pass's
    // bytes done and to do; the folder pairs the queue has taken (-1 outside a queue). The
    // folder and total gauges are drawn from these (ShowFolderProgress).
    std::int64_t RunBytesDone = 0;
    std::int64_t FolderBytesDone = 0, FolderBytesTotal = 0;
    int FoldersTaken = -1;
    std::atomic<bool> Interrupted{false};  // an interrupt signal asked the program to stop
    // The program ends as soon as the current run is done (an unattended run without -S or -R):
    // the file panes are not listed again at its end, since nothing would show them. When the
    // program stays after all, PanesStale says that they still have to be listed.
    bool EndsAfterRun = false;
    // The runs started now have nobody to watch them: the command line's automatic run, or the
    // schedule's, polling's and monitoring's queue (UnattendedRunScope).
    bool UnattendedRun = false;
    bool PanesStale = false;

    // --- settings
    std::string ProgramFolder;        // with trailing separator
    std::string DefaultConfigPath;
    std::string OldDefaultConfigPath;
    std::string TempFolderPath;       // "FHTEMP00"
    std::string SettingsInUsePath;    // the settings file loaded last
    std::string RecoverFolderPath;
    std::string MaxFileSizeText, MinFileSizeText;
    std::string MasterPassword;
    int DeleteWarningDelay = 10;
    vcl::TStringList ExcludeList;
    bool CheckNormalFlag = true, CheckArchiveFlag = true, CheckReadOnlyFlag = true, CheckSystemFlag = false,
         CheckHiddenFlag = false;
    bool AddFilesFlag = true, UpdateFilesFlag = true, CreateSubFolderFlag = false, IncludeSubFoldersFlag = true;
    bool ResetArchiveFlag = false, UseLogFileFlag = true, LogOverwriteFlag = false;
    bool PreDeleteUnmatchedFlag = false, ReplicateFoldersFlag = false, DeleteUnmatchedFlag = false;

    // --- batch items (settings/batch_items.cpp)
    // The window's own compression password while batch rows put theirs into the field: a row
    // without a password of its own runs with this one, never with the row before it's.
    bool BatchPasswordHeld = false;
    std::string BatchOwnPassword;      // the field's text before the first row changed it
    std::string BatchAppliedPassword;  // the text the last applied row left in the field
    // The options in force before the rows of the list opened for running changed the window
    // (a batch row's cells, columns 4 to 33): a row without options of its own runs with them.
    bool BatchWindowOptionsHeld = false;
    std::vector<std::string> BatchWindowOptions;
    std::vector<std::string> BatchAppliedOptions;  // the window's options as the last run-grid row left them
    // Above 0 while the program itself sets the option controls (a batch row applied): such
    // changes are no edit of the builder's current row.
    int ProgramSetsOptions = 0;
    bool ExitPending = false;          // File > Exit stopped a run; the program ends once it unwound
    // The Messages lines of loading the batch list opened for running (lines skipped, a file
    // or folder not accessible): every run of that list starts its report with them again.
    std::vector<std::string> BatchLoadMessages;

    // --- automation
    // Free bytes seen at the last poll: for the single pair, and per batch row (any row number;
    // a row not yet seen counts as 0, so the first poll queues it).
    std::int64_t PollFreeSpace = 0;
    std::map<int, std::int64_t> PollFreeSpaceByRow;
    bool TrayMinimized = false;
    // The single folder pair as it stood when the schedule, polling or monitoring was switched
    // on: the pair those runs synchronize, whatever the folder trees show later.
    std::string ArmedSource, ArmedTarget;
    // The row being synchronized by the queue consumer changed meanwhile: it runs once more.
    bool ChangedDuringOwnRun = false;
    int FormWidth = 0, CollapsedHeight = 0, ExpandedHeight = 0;

    // The system's reasons of Messages lines that report a failure, by line text (report window).
    std::unordered_map<std::string, std::string> MessageReasons;

    // --- logs (owned by the log writer)
    int LogOpen = 0;
    int UnmatchedInsertIndex = 0;

    // --- windows
    std::unique_ptr<TMainSyncForm> MainForm;
    std::unique_ptr<TReportForm1> ReportForm;
    std::unique_ptr<TAboutBox> AboutForm;
    std::unique_ptr<TPasswordDlg> PasswordForm;
    std::unique_ptr<TPassWordCheckForm> PasswordCheckForm;
    std::unique_ptr<TReplicateForm> ReplicateDialog;
    std::unique_ptr<TFileDelTimer> FileDelTimerForm;
    std::unique_ptr<TfrmCustomText> CustomTextForm;
    std::unique_ptr<TDelayTimer> DelayTimerForm;

    // Dialogs that are made on first use.
    TPassWordCheckForm* PassWordCheck();
    TReplicateForm* Replicate();
    TFileDelTimer* FileDelTimer();
    TfrmCustomText* CustomText();
    TDelayTimer* DelayTimer();
    TPasswordDlg* PasswordDialog();

private:
    App* previous_;
};

// Marks the runs started while it lives as unattended.
class UnattendedRunScope {
public:
    UnattendedRunScope();
    ~UnattendedRunScope();
    UnattendedRunScope(const UnattendedRunScope&) = delete;
    UnattendedRunScope& operator=(const UnattendedRunScope&) = delete;

private:
    bool was_;
};

// The current App and its windows.
extern App* TheApp;
extern TMainSyncForm* MainSyncForm;
extern TReportForm1* ReportForm1;
extern TAboutBox* AboutBox;
