#include "ui/program_entry.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "engine/path_helpers.h"
#include "platform/fs/fs.h"
#include "platform/zip/xceed_zip.h"
#include "reports/log_writer.h"
#include "settings/command_line.h"
#include "settings/config.h"
#include "settings/folder_watch.h"
#include "settings/schedule_timers.h"
#include "ui/app.h"
#include "ui/folder_trees.h"
#include "ui/terminal_output.h"

using namespace vcl;

namespace {

// Set by the signal handler itself, in whichever thread took the signal; the stop poll looks
// at it, so that a run stops at its very next step also when the thread that posts the stop
// has not run yet (on a loaded machine that can take longer than the rest of the run).
std::atomic<int> g_interruptSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler sets it");
std::string g_ownTempFolder;
int g_ownTempLock = -1;

bool IsRealFolder(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each running copy of the program keeps its temporary files in a folder of its own inside
// "FHTEMP00", held by a lock, so a second copy never wipes the first one's files. A folder
// whose lock nobody holds was left by a copy that ended and is emptied.
bool FolderIsStale(const std::string& folder) {
    int fd = ::open((folder + "/.lock").c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return true;  // no lock file: nobody can be holding it
    bool stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return stale;
}

void RemoveTree(const std::string& folder) {
    // Emptying never follows a link out of the folder, and the program's own files (the run
    // folder's lock and temporary files) are erased, never moved into the recovery folder.
    EraseOwnFolderTree(folder);
}

void EmptySharedTempFolder(const std::string& shared) {
    DIR* d = ::opendir(shared.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    for (const auto& n : names) {
        std::string path = shared + "/" + n;
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (n.rfind("run-", 0) == 0 && !FolderIsStale(path)) continue;  // another copy's
            RemoveTree(path);
        } else {
            ::unlink(path.c_str());  // a link is removed as a link
        }
    }
}

void MakeOwnTempFolder(const std::string& shared) {
    std::string base = shared;
    if (!IsRealFolder(base)) {
        // "FHTEMP00" that is a link (or cannot be made) is left alone.
        const char* tmp = std::getenv("TMPDIR");
        base = tmp && *tmp ? tmp : "/tmp";
    }
    std::string templ = base + "/run-" + std::to_string(::getpid()) + "-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return;
    g_ownTempFolder = buf.data();
    g_ownTempLock = ::open((g_ownTempFolder + "/.lock").c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (g_ownTempLock >= 0) ::flock(g_ownTempLock, LOCK_EX);
}

void RemoveOwnTempFolder() {
    if (g_ownTempFolder.empty()) return;
    std::string folder = g_ownTempFolder;
    g_ownTempFolder.clear();
    if (g_ownTempLock >= 0) {
        ::close(g_ownTempLock);
        g_ownTempLock = -1;
    }
    bool wasRunning = TheApp && TheApp->OperationRunning;
    if (TheApp) TheApp->OperationRunning = true;
    // A stop that ended the program (an interrupt) must not stop this last clean-up.
    const int stopState = TheApp ? TheApp->StopState : 0;
    if (TheApp) TheApp->StopState = 0;
    RemoveTree(folder);
    if (TheApp) TheApp->StopState = stopState;
    if (TheApp) TheApp->OperationRunning = wasRunning;
}

// With a display the windows show what happens; without one standard error does.
bool HaveDisplay() {
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* e = std::getenv(v);
        if (e && *e) return true;
    }
    return false;
}

// The interrupt signals wake a thread through a pipe, and the thread posts the stop to the
// loop, so the run sees it at its very next stop poll (a signal handler may do no more).
int g_interruptPipe[2] = {-1, -1};

void OnInterruptSignal(int) {
    g_interruptSignal.store(1);
    if (g_interruptPipe[1] >= 0) {
        char c = 1;
        ssize_t n = ::write(g_interruptPipe[1], &c, 1);
        (void)n;
    }
}

}  // namespace

void TakeInterruptSignal() {
    if (g_interruptSignal.load(std::memory_order_relaxed) && TheApp && !TheApp->Interrupted) InterruptProgram();
}

int RunResident(App& app, int runStatus) {
    if (!ResidentWorkLeft()) {
        // Kept resident by the loose switch rule (D5), with nothing to do: without a
        // notification area to stay in, the program ends as its run did.
        WriteNotice("nothing to stay resident for (no schedule, polling or monitoring is on); ending");
        return runStatus;
    }
    auto over = [] { return TheApp->Interrupted.load() || !ResidentWorkLeft(); };
    while (!over()) app.Loop.RunUntil(over, 3600000);
    if (TheApp->Interrupted) {
        // An interrupt that stopped a run ends the program as that run ended. One that came
        // once the last run's work was done (while the program still tidied up after it, or
        // switched monitoring on) found nothing to stop, as between two runs.
        if (app.LastRunInterrupted) {
            WriteFinalStatus(kStatusStopped);
            return 2;
        }
        WriteFinalStatus(kStatusEndedBetweenRuns);
        return 0;
    }
    const std::string why = "nothing left to do (no schedule, polling or monitoring is on any more); ending";
    WriteLog("Resident program ended: " + why, lkAppError);
    WriteNotice(why);
    WriteFinalStatus(kStatusNothingLeft);
    return 2;
}

void InterruptProgram() {
    if (!TheApp || TheApp->Interrupted) return;
    TheApp->Interrupted = true;
    TheApp->StopState = 2;
    if (MainSyncForm && MainSyncForm->ZipControl) MainSyncForm->ZipControl->Abort = true;
    // A deletion countdown is answered as Cancel, at once: nothing is deleted, and the run
    // (a batch list at that item) ends as stopped.
    if (TFileDelTimer* d = TheApp->FileDelTimerForm.get(); d && d->Modal()) d->Button2Click(d);
    if (!TheApp->OperationRunning && !TheApp->SyncRunning && !TheApp->RealTimeSyncRunning) {
        // A resident program waiting between runs has nothing to stop: it ends as done. One
        // in the middle of a run stops it and ends with 2 once the run has unwound.
        const bool resident = StayResident();
        WriteFinalStatus(resident ? kStatusEndedBetweenRuns : kStatusStopped);
        EndProgramAtOnce(resident ? 0 : 2);
    }
}

namespace {
WindowOpener g_windowOpener = nullptr;
}

void SetWindowOpener(WindowOpener open) { g_windowOpener = open; }

void EndProgramAtOnce(int code) {
    EndWithStatus(code);
    Application->Halt(code);
}

void TMainSyncForm::FormCreate(TObject* Sender) {
    try {
        TheApp->UnmatchedCollectOff = false;
        const std::string& home = TheApp->ProgramFolder;
        std::string current = home + "FHDef.CFG";
        std::string older = home + "FH35Def.CFG";
        if (!hostfs::FileExists(current) && hostfs::FileExists(older)) {
            // Copy refused when the new file appeared meanwhile.
            std::string bytes;
            const int out = hostfs::ReadRegularFile(older, bytes) == 0
                                ? ::open(current.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)
                                : -1;
            if (out >= 0) {
                bool ok = true;
                for (std::size_t done = 0; ok && done < bytes.size();) {
                    const ssize_t n = ::write(out, bytes.data() + done, bytes.size() - done);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) ok = false;
                    else done += static_cast<std::size_t>(n);
                }
                if (::close(out) != 0) ok = false;
                if (!ok) ::unlink(current.c_str());
            }
        }
        TheApp->DefaultConfigPath = current;
        TheApp->OldDefaultConfigPath = older;
        AdminPassWord.Caption = "";
        TheApp->RecoverFolderPath.clear();
        FolderQue.Tag = 0;
        FolderWatch.Tag = 0;
        MonitorSourceDriveCheck.Tag = -1;
        ComputeLayoutValues();
        LayOutBatchGrids();
        // Both batch grids start with their titles and numbered rows: the builder's now, the
        // run grid once the settings are loaded.
        NewBatchFileClick(Sender);
        TheApp->TargetFreeSpace = 0;
        TheApp->ExcludeList.Clear();
        Application->HelpFile = home + "FHHelp32.HLP";
        Caption = "Fernhold v4.0.2 for Win95/NT";
        Application->Title = Caption;
        FileGauge.Progress = 0;
        DirGauge.Progress = 0;
        if (TabSet1.Tabs.Count() == 0)
            for (const char* t : {"Folder Selection", "Synchronize", "Build Batch Lists"}) TabSet1.Tabs.Add(t);
        if (TabSet2.Tabs.Count() == 0)
            for (const char* t : {"File Options", "Compression", "Reporting", "Run Batch Lists", "Ovra Options"})
                TabSet2.Tabs.Add(t);
        SetQuietFlag(1);
        BuildBatchList1->Visible = true;
        RunBatchLists1->Visible = true;
        try {
            LoadSettingsFromFile(Sender, TheApp->DefaultConfigPath);
        } catch (...) {
        }
        NewBatchFileClick(&ClearCurrentBatch);
        FolderGauge.Progress = 0;
        UpdateBatchItem.Enabled = false;

        // The temporary folder: emptied of what earlier runs left, without dialogs.
        std::string shared = home + "FHTEMP00";
        TheApp->TempFolderPath = shared;
        struct stat st{};
        if (::lstat(shared.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                TheApp->OperationRunning = true;
                bool display = DisplayMessages->Checked;
                DisplayMessages->Checked = false;
                try {
                    EmptySharedTempFolder(shared);
                } catch (...) {
                }
                DisplayMessages->Checked = display;
                TheApp->OperationRunning = false;
            }
        } else {
            hostfs::CreateFolder(shared);
        }
        MakeOwnTempFolder(shared);
        ZipControl->TempPath = g_ownTempFolder;
        ZipControl->UseTempFile = true;
    } catch (...) {
    }
    SetQuietFlag(0);
    HelpContext = 0;
    StatusMsg("Ready");
}

void TMainSyncForm::MainFormShow(TObject*) {
    std::string custom = TheApp->ProgramFolder + "Custom1.TXT";
    if (hostfs::FileExists(custom)) {
        TfrmCustomText* t = TheApp->CustomText();
        std::string text;
        if (hostfs::ReadRegularFile(custom, text) == 0) t->ListBox1.Items.SetText(text);
        mnuCustom0->Visible = true;
        mnuCustom1->Visible = true;
        if (t->ListBox1.Items.Count() > 0) mnuCustom1->Caption = t->ListBox1.Items[0];
    }
    if (DescriptionEdit.Tag == 0) CheckNormal.SetChecked(true);
    StatusMsg("Ready");
}

void TMainSyncForm::FormClose(TObject*) {
    // The program ends also when the settings cannot be saved; the failure is shown first.
    if (SaveSettingsOnExit1->Checked && !RunBatchList.Checked()) {
        try {
            SaveSettingsToFile(TheApp->DefaultConfigPath);
        } catch (const ProgramExit&) {
            throw;
        } catch (const std::exception& e) {
            Application->HandleException(e.what());
        } catch (...) {
            Application->HandleException("The settings could not be saved");
        }
    }
    EndProgramAtOnce(0);
}

void TMainSyncForm::CloseButtonClick(TObject* Sender) { Exit1Click(Sender); }

void TMainSyncForm::ShowOptionsButtonClick(TObject* Sender) {
    if (Sender == &ShowOptionsButton || Sender == ExpandOptions1) ExpandOptions1->Checked = !ExpandOptions1->Checked.get();
    bool expanded = ExpandOptions1->Checked;
    for (TMenuItem* m : {FileOptions1, Compression1, ReportingOptions1, RunBatchLists1, DialUpService1, AdvOptions1})
        m->Enabled = expanded;
    Notebook2.Visible = expanded;
    TabSet2.Visible = expanded;
    SeparatorPanel.Visible = expanded;
    if (TabSet1.TabIndex() < 0) TabSet1.SetTabIndex(0);
    BuildBatchList1->Enabled = expanded;
    ShowOptionsButton.Down = expanded;
    SpeedButton2.Down = !expanded;
    Height = expanded ? TheApp->ExpandedHeight : TheApp->CollapsedHeight;
    if (expanded && Top + Height > vcl::Screen->Height) {
        Top = vcl::Screen->Height - Height - 25;
        if (Top < 0) Top = 0;
    }
}

int ProgramMain(const std::vector<std::string>& args) {
    // Asked for the usage text: nothing else happens.
    if (AsksForHelp(args)) {
        std::fputs(CommandLineUsage().c_str(), stdout);
        return 0;
    }
    // Settings and logs live in the program folder: one that cannot be used runs nothing.
    if (const std::string problem = hostfs::ProgramFolderProblem(); !problem.empty()) {
        std::fprintf(stderr, "fernhold32: %s. Nothing was run.\nStatus: %s\n", problem.c_str(), kStatusNotRun);
        return 2;
    }
    App app(/*virtualClock=*/false);
    app.ProgramFolder = hostfs::ProgramFolder();
    SetCommandLine(args);
    Application->OnHalt = [] {
        StopTerminalOutput();
        CloseAllLogs();
        RemoveOwnTempFolder();
        std::fflush(stderr);
    };
    const bool display = HaveDisplay();
    // With windows a person reads the status line and the progress there.
    bool windowed = g_windowOpener && display;
    if (!windowed) StartTerminalOutput(::isatty(2) != 0);

    // An interrupt from the terminal is a confirmed stop: the run unwinds through its
    // stop polls, so no half-written file is left behind.
    std::thread interruptWatch;
    if (::pipe2(g_interruptPipe, O_CLOEXEC) == 0) {
        ::fcntl(g_interruptPipe[1], F_SETFL, O_NONBLOCK);
        interruptWatch = std::thread([&app] {
            char c;
            while (true) {
                ssize_t n = ::read(g_interruptPipe[0], &c, 1);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0 || c == 0) return;  // the program is ending
                app.Loop.Post(InterruptProgram);
            }
        });
    }
    struct sigaction sa{};
    sa.sa_handler = OnInterruptSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    // A file-size limit (ulimit -f) must fail the write that passes it, which the copy then
    // reports and cleans up, instead of killing the program with a temporary file left behind.
    ::signal(SIGXFSZ, SIG_IGN);
    // Without the pipe, a timer looks at the signal flag instead.
    TTimer interruptCheck("InterruptCheck", 100);
    interruptCheck.SetEnabled(!interruptWatch.joinable());
    interruptCheck.OnTimer = [](TObject*) {
        TakeInterruptSignal();
    };

    if (windowed) windowed = g_windowOpener(app);
    // Without a window, standard error says once which folders are not watched.
    if (!windowed) ShowWatchProblemsInMessages(false);
    MainSyncForm->FormCreate(MainSyncForm);
    if (FindSwitch("AUTORUN") > 0 && FindSwitch("MIN") > 0) {
        MainSyncForm->Tag = MainSyncForm->Left;
        MainSyncForm->Left = vcl::Screen->Width + 500;
    }
    if (windowed) {
        // The splash (not for a parked start) counts down and then starts the command-line
        // processing; the program lives until its main window is closed or a run ends it.
        // Asked for no folders: a person starts in the home folder, not in two empty panes.
        if (CommandLine().size() <= 1) panes::ShowHomeFolderOnEmptySides(*MainSyncForm);
        AboutBox->FormCreate(AboutBox);
        MainSyncForm->ShowOptionsButtonClick(MainSyncForm);
        MainSyncForm->Show();
        for (;;) app.Loop.RunUntil([] { return false; }, 3600000);
    }
    MainSyncForm->ShowOptionsButtonClick(MainSyncForm);
    MainSyncForm->Show();
    // With no display there is no splash to wait for: the command line is processed at once.
    ProcessCommandLine(&AboutBox->Timer1);
    int status = CommandLine().size() > 1 ? UnattendedExitStatus() : 0;
    if (!display && !NothingToRun().empty()) {
        // Nobody can use the window: say why nothing ran, rather than end as if it had.
        std::fprintf(stderr, "fernhold32: nothing to run: %s. Add AUTORUN to run unattended; --help lists the forms.\n",
                     NothingToRun().c_str());
        status = 2;
    } else if (StayResident()) {
        status = RunResident(app, status);
    }
    // The last line says how the program ended, as the exit status does: a start that ran
    // nothing says so too.
    EndWithStatus(status);
    StopTerminalOutput();
    CloseAllLogs();
    RemoveOwnTempFolder();
    if (interruptWatch.joinable()) {
        char end = 0;
        ssize_t n = ::write(g_interruptPipe[1], &end, 1);
        (void)n;
        interruptWatch.join();
    }
    for (int& fd : g_interruptPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    return status;
}
