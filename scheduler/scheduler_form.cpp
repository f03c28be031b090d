#include "scheduler/scheduler_form.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/fs/dos_time.h"
#include "platform/fs/program_folder.h"

namespace scheduler {

TfrmSchedul* frmSchedul = nullptr;

namespace {

constexpr const char* kVersion = "1.0";

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whoever can write the settings file decides what the utility starts: a file that another
// user, or a group or everyone, may change is not trusted with that, nor one in a folder where
// others may put a file of their own in its place.
std::string UnsafeSettingsReason(const std::string& file) {
    struct stat st;
    if (file.empty() || ::stat(file.c_str(), &st) != 0) return {};
    if (st.st_uid != ::geteuid()) return "The settings file " + file + " belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "The settings file " + file + " can be changed by other users";
    const std::string folder = FolderOf(file).empty() ? std::string(".") : FolderOf(file);
    if (::stat(folder.c_str(), &st) != 0) return {};
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return "The folder " + folder + " of the settings file belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "The folder " + folder + " of the settings file can be changed by other users";
    return {};
}

}  // namespace

TAboutBox::TAboutBox() : vcl::TForm("AboutBox") {
    Caption = "About";
    ProductName.Caption = kAppTitle32;
    Version.Caption = std::string("Version ") + kVersion;
    Copyright.Caption = std::string("Compiled ") + __DATE__;
    OKButton.Caption = "OK";
    OKButton.Default = true;
    OKButton.ModalResult = vcl::mrOk;
    OKButton.OnClick = [this](vcl::TObject* s) { OKButtonClick(s); };
    Buttons.push_back(&OKButton);
}

void TAboutBox::OKButtonClick(vcl::TObject*) {
    if (Modal())
        SetModalResult(vcl::mrOk);
    else
        Hide();
}

TfrmSchedul::TfrmSchedul() : vcl::TForm("frmSchedul") {
    Caption = kAppTitle32;
    Width = 470;
    Height = 400;
    for (const char* d : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})
        IntervalDay.Items.Add(d);
    IntervalDay.SetItemIndex(1);
    for (int h = 1; h <= 12; ++h) {
        std::string hh = (h < 10 ? "0" : "") + std::to_string(h);
        TODHour.Items.Add(hh + ":00");
        TODHour.Items.Add(hh + ":30");
    }
    TODHour.SetText("9:00");
    TODAMPM.Items.Add("AM");
    TODAMPM.Items.Add("PM");
    TODAMPM.SetItemIndex(0);
    for (const char* u : {"Minutes", "Hours", "Days", ""}) IntervalCountType.Items.Add(u);
    IntervalCountType.SetItemIndex(kHours);
    IntervalCount.SetText("3");
    RunEveryRadio1.Caption = "R&un Every:";
    RunEveryRadio2.Caption = "Run E&very:";
    RunEveryRadio2.SetChecked(true);
    RunTimer.Caption = "&Timer On";
    Button1.Caption = "&Quit";
    Button2.Caption = "&Run Now";
    Button3.Caption = "Save-&Close";
    Button4.Caption = "Save-&Min";
    Button4.Default = true;
    Button5.Caption = "&EXE";
    Button6.Caption = "&SNC";
    for (vcl::TButton* b : {&Button1, &Button2, &Button3, &Button4, &Button5, &Button6}) Buttons.push_back(b);
    mnuOptions = MainMenu1.Items.Add("mnuOptions", "Options");
    mnuOAddStartUp = mnuOptions->Add("mnuOAddStartUp", "&Add Too Windows Start-Up Group");
    mnuOptions->Add("N1", "-");
    mnuOExit = mnuOptions->Add("mnuOExit", "E&xit");
    Timer1.SetInterval(0);

    RunEveryRadio1.OnClick = [this](vcl::TObject* s) { RunEveryRadio1Click(s); };
    RunEveryRadio2.OnClick = RunEveryRadio1.OnClick;
    IntervalCountType.OnChange = RunEveryRadio1.OnClick;
    IntervalDay.OnChange = RunEveryRadio1.OnClick;
    IntervalCount.OnChange = [this](vcl::TObject* s) { IntervalCountChange(s); };
    RunTimer.OnClick = [this](vcl::TObject* s) { RunTimerClick(s); };
    Timer1.OnTimer = [this](vcl::TObject* s) { Timer1Timer(s); };
    Button1.OnClick = [this](vcl::TObject* s) { Button1Click(s); };
    Button2.OnClick = [this](vcl::TObject* s) { Button2Click(s); };
    Button3.OnClick = [this](vcl::TObject* s) { Button3Click(s); };
    Button4.OnClick = [this](vcl::TObject* s) { Button4Click(s); };
    Button5.OnClick = [this](vcl::TObject* s) { Button5Click(s); };
    Button6.OnClick = [this](vcl::TObject* s) { Button6Click(s); };
    mnuOAddStartUp->OnClick = [this](vcl::TObject* s) { mnuOAddStartUpClick(s); };
    mnuOExit->OnClick = [this](vcl::TObject* s) { mnuOExitClick(s); };
    VersionNumber.OnClick = [this](vcl::TObject* s) { VersionNumberClick(s); };
    Image1.OnClick = [this](vcl::TObject* s) { Image1Click(s); };
    OnClose = [this](vcl::TObject* s, vcl::TCloseAction& a) { FormClose(s, a); };
    OnActivate = [this](vcl::TObject* s) { FormActivate(s); };
    RunEveryRadio1Click(this);

    Now = [] { return static_cast<Seconds>(std::time(nullptr)); };
    Start = [](const std::vector<std::string>& argv) { return hostshell::StartDetached(argv); };
    AboutBox = std::make_unique<TAboutBox>();
    vcl::EndFormCreation();
}

TfrmSchedul::~TfrmSchedul() {
    if (ownsAppEvents_) {
        vcl::Application->OnMinimize = nullptr;
        vcl::Application->OnRestore = nullptr;
    }
    if (frmSchedul == this) frmSchedul = nullptr;
}

Seconds TfrmSchedul::Clock() const { return Now(); }

void TfrmSchedul::Log(const std::string& line) {
    std::string stamped;
    if (std::optional<hostfs::CivilTime> c = hostfs::CivilFromNs(Clock() * 1000000000LL))
        stamped = hostfs::FormatDateTime(*c) + " ";
    stamped += line;
    if (!LogFile.empty()) {
        int fd = ::open(LogFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            std::string out = stamped + "\n";
            ssize_t n = ::write(fd, out.data(), out.size());
            (void)n;
            ::close(fd);
        }
    }
    if (OnLog) OnLog(stamped);
}

void TfrmSchedul::SetStatus(const std::string& text) {
    if (ScheduleStatus.Caption.get() == text) return;
    ScheduleStatus.Caption = text;
    if (!text.empty()) Log(text);
}

Schedule TfrmSchedul::CurrentSchedule() const {
    Schedule s;
    s.intervalMode = RunEveryRadio1.Checked();
    s.weekday = IntervalDay.ItemIndex();
    s.count = IntervalCount.Text();
    s.unit = IntervalCountType.ItemIndex();
    s.timeOfDay = TODHour.Text();
    s.ampm = TODAMPM.ItemIndex();
    return s;
}

LaunchCommand TfrmSchedul::CurrentCommand() const {
    LaunchCommand c;
    c.appPath = AppPath.Text();
    c.appName = AppName.Text();
    c.args = {AppArg1.Text(), AppArg2.Text(), AppArg3.Text(), AppArg4.Text()};
    return c;
}

std::optional<Seconds> TfrmSchedul::LastRun() const {
    if (lastRunExact_ && lastRunExactText_ == LastRunDateTime.Caption.get()) return lastRunExact_;
    return ParseRunDateTime(LastRunDateTime.Caption);
}

void TfrmSchedul::SetLastRun(Seconds t) {
    lastRunExact_ = t;
    lastRunExactText_ = FormatRunDateTime(t);
    LastRunDateTime.Caption = lastRunExactText_;
}

void TfrmSchedul::FormCreate(const std::vector<std::string>& params) {
    vcl::Application->Title = kAppTitle;
    VersionNumber.Caption = std::string(kAppTitle32) + "  Version " + kVersion + "  " + __DATE__;
    CurrentDateTime.Caption = FormatRunDateTime(Clock());
    vcl::Application->OnMinimize = [this](vcl::TObject* s) { FormMinimized(s); };
    vcl::Application->OnRestore = [this](vcl::TObject* s) { FormRestored(s); };
    ownsAppEvents_ = true;
    // The own folder as the system gives it: lower-casing it would name another folder here.
    std::string own = OwnExePath.empty() ? hostfs::ProgramFolder() : FolderOf(OwnExePath);
    AppPath.SetText(own);
    SetLastRun(Clock());
    try {
        LoadSchedulerSettings();
    } catch (...) {
        // The controls keep what they had.
    }
    try {
        if (params.size() < 2)
            RunTimer.SetChecked(true);
        else if (params[1] == "MIN")
            RunMinimized = true;
        RunTimerClick(this);
    } catch (...) {
    }
    RunEveryRadio1Click(this);
}

void TfrmSchedul::RunTimerClick(vcl::TObject*) {
    if (RunTimer.Checked()) {
        Timer1.SetInterval(1000);
        Timer1.SetEnabled(true);
        CurrentDateTime.Caption = FormatRunDateTime(Clock());
        // Counting starts now: a time of day that passed while the timer was off is not due.
        previousTick_ = Clock();
    } else {
        Timer1.SetInterval(0);
        CurrentDateTime.Caption = "Paused";
        if (RunMinimized)
            vcl::Application->Title = kAppTitle32;
        else
            Caption = kAppTitle32;
    }
}

void TfrmSchedul::Timer1Timer(vcl::TObject*) {
    if (TODHour.Enabled && ParseTimeOfDay(TODHour.Text(), 0).read == TimeOfDayRead::Unreadable) {
        RunTimer.SetChecked(false);
        return;
    }
    if (RunEveryRadio1.Checked()) {
        std::optional<long long> count = ParseCount(IntervalCount.Text());
        if ((count ? *count : 10) < 1) {
            RunTimer.SetChecked(false);
            return;
        }
    }
    if (RunMinimized) {
        std::string left = GetTimeToRun();
        const bool counting = !left.empty() || ScheduleStatus.Caption.get().empty();
        vcl::Application->Title = counting ? "Run In: " + left : std::string(kAppTitle32);
        if (WindowState.get() != vcl::wsMinimized && !vcl::Application->Minimized) vcl::Application->Minimize();
    } else {
        // An emptied count stops an interval in minutes or hours only; a time-of-day run
        // keeps its schedule whatever the count field holds.
        const bool countsFromLastRun = RunEveryRadio1.Checked() && IntervalCountType.ItemIndex() != kDays;
        if (countsFromLastRun && IntervalCount.Text().empty()) {
            Caption = kAppTitle32;
        } else {
            std::string left = GetTimeToRun();
            const bool counting = !left.empty() || ScheduleStatus.Caption.get().empty();
            Caption = counting ? std::string(kAppTitle32) + ", Run In: " + left : std::string(kAppTitle32);
        }
    }
    CurrentDateTime.Caption = FormatRunDateTime(Clock());
}

std::string TfrmSchedul::GetTimeToRun() {
    const Seconds now = Clock();
    const Schedule schedule = CurrentSchedule();
    TickInput in;
    in.now = now;
    in.previousTick = previousTick_;
    in.lastRun = LastRun();
    in.firedDay = firedDay_;
    // A start that failed or was not made counts as the base of the next try, so a broken
    // command line is tried once an interval, not once a second.
    if (!IsTimeOfDayMode(schedule) && lastAttempt_ && in.lastRun && *lastAttempt_ > *in.lastRun &&
        *lastAttempt_ <= now)
        in.lastRun = lastAttempt_;
    TickResult r = ComputeTick(schedule, in);
    previousTick_ = now;

    switch (r.status) {
        case TickStatus::Launch:
            if (r.day) firedDay_ = r.day;
            if (StartedProgramRunning()) {
                // The program of an earlier start is still at work (a run longer than the
                // interval, a main program that stays resident): another start would pile
                // copies up. Said at each due time; the next interval counts from now.
                lastAttempt_ = now;
                const std::string text = "Still running, not started: " + GetFullAppArg();
                ScheduleStatus.Caption = text;
                Log(text);
                return r.text;
            }
            LaunchApp(GetFullAppArg());
            return r.text;
        case TickStatus::Counting:
            SetStatus(launchError_);
            return r.text;
        case TickStatus::NoSchedule:
            SetStatus("No schedule: choose Minutes, Hours or Days");
            return {};
        case TickStatus::CountNotValid:
            SetStatus("The interval count is not a whole number of 1 or more");
            return {};
        case TickStatus::TimeNotValid:
            SetStatus("The time of day is not a time of the 12-hour clock");
            return {};
        case TickStatus::LastRunUnknown:
        case TickStatus::LastRunAhead:
            // Counting from now is the safe reading of both: nothing starts at once, and the
            // schedule goes on. The label changes, the file only at the next run or save.
            Log(std::string(r.status == TickStatus::LastRunAhead ? "The last run lies in the future"
                                                                 : "The last run time cannot be read") +
                " (" + LastRunDateTime.Caption.get() + "); counting from now");
            SetLastRun(now);
            return {};
    }
    return {};
}

std::string TfrmSchedul::GetFullAppArg() const { return FullAppArg(CurrentCommand()); }

bool TfrmSchedul::LaunchApp(const std::string& cmdline) {
    const Seconds now = Clock();
    std::vector<std::string> argv = LaunchArgv(CurrentCommand());
    hostshell::StartResult started;
    std::string failure = UnsafeSettingsReason(SettingsFile);
    if (!failure.empty()) {
        failure += "; not starting " + cmdline;
    } else if (argv.empty()) {
        failure = "No program to start: the program name is empty";
    } else {
        started = Start(argv);
        if (!started.ok) failure = "Could not start " + argv[0] + ": " + std::strerror(started.error);
    }
    if (!failure.empty()) {
        // Logged at each try, not once: every start the schedule missed is in the log.
        lastAttempt_ = now;
        launchError_ = failure;
        ScheduleStatus.Caption = failure;
        Log(failure);
        return false;
    }
    lastAttempt_.reset();
    launchError_.clear();
    SetStatus({});
    if (started.ended) startedPrograms_.push_back(started.ended);
    Log("Started " + cmdline);
    SetLastRun(now);
    SaveSchedulerSettings();
    return true;
}

bool TfrmSchedul::StartedProgramRunning() {
    auto& v = startedPrograms_;
    v.erase(std::remove_if(v.begin(), v.end(), [](const auto& ended) { return ended->load(); }), v.end());
    return !v.empty();
}

// A person asks for this run: it starts whether or not an earlier one still runs.
void TfrmSchedul::Button2Click(vcl::TObject*) { LaunchApp(GetFullAppArg()); }

void TfrmSchedul::RunEveryRadio1Click(vcl::TObject*) {
    const bool interval = RunEveryRadio1.Checked();
    IntervalCount.Enabled = interval;
    IntervalCountType.Enabled = interval;
    IntervalDay.Enabled = !interval;
    const bool timeOfDay = !interval || IntervalCountType.ItemIndex() == kDays;
    TODHour.Enabled = timeOfDay;
    TODAMPM.Enabled = timeOfDay;
}

void TfrmSchedul::IntervalCountChange(vcl::TObject* Sender) {
    if (RunEveryRadio1.Checked() && IntervalCount.Text() == "0") IntervalCount.SetText("");
    RunEveryRadio1Click(Sender);
}

void TfrmSchedul::Button5Click(vcl::TObject*) {
    OpenDialog1.Title.clear();
    OpenDialog1.InitialDir = AppPath.Text();
    OpenDialog1.FileName.clear();
    // Programs here have no name extension: every file is offered, the old filter second.
    OpenDialog1.Filter = "All files (*)|*|EXE and BAT files|*.EXE;*.BAT";
    if (!OpenDialog1.Execute()) return;
    AppPath.SetText(FolderOf(OpenDialog1.FileName));
    AppName.SetText(FileNameOf(OpenDialog1.FileName));
}

void TfrmSchedul::Button6Click(vcl::TObject*) {
    OpenDialog1.Title = "Set Fernhold Arguments";
    OpenDialog1.InitialDir = AppPath.Text();
    OpenDialog1.FileName.clear();
    // Names keep their letter case here: both spellings of the extension are offered.
    OpenDialog1.Filter = "Fernhold Batch Files (*.SNC)|*.SNC;*.snc|All files (*.*)|*.*";
    if (!OpenDialog1.Execute()) return;
    AppArg1.SetText(OpenDialog1.FileName);
    const bool batchList = Upper(OpenDialog1.FileName).find(".SNC") != std::string::npos;
    AppArg2.SetText(batchList ? "AUTORUN" : "");
    AppArg3.SetText(batchList ? "MIN" : "");
    AppArg4.SetText(batchList ? "D5" : "");
}

void TfrmSchedul::Button4Click(vcl::TObject*) {
    vcl::Application->Minimize();
    SaveSchedulerSettings();
}

void TfrmSchedul::Button3Click(vcl::TObject*) {
    SaveSchedulerSettings();
    Close();
}

void TfrmSchedul::Button1Click(vcl::TObject*) { Close(); }

void TfrmSchedul::mnuOExitClick(vcl::TObject*) { Close(); }

void TfrmSchedul::FormClose(vcl::TObject*, vcl::TCloseAction&) {
    SaveMiscSettings();
    Timer1.SetInterval(0);
    Closed = true;
    vcl::Application->Terminate();
}

void TfrmSchedul::FormMinimized(vcl::TObject*) { RunMinimized = true; }

void TfrmSchedul::FormRestored(vcl::TObject*) {
    RunMinimized = false;
    vcl::Application->Title = kAppTitle32;
}

void TfrmSchedul::FormActivate(vcl::TObject*) {
    if (RunMinimized && !vcl::Application->Minimized) vcl::Application->Minimize();
}

void TfrmSchedul::VersionNumberClick(vcl::TObject*) { AboutBox->ShowModal(); }

void TfrmSchedul::Image1Click(vcl::TObject*) { AboutBox->Show(); }

std::vector<std::string> TfrmSchedul::StartUpCommands() const {
    const std::string item = "VKR Execute - " + Upper(FileNameOf(AppArg1.Text()));
    const std::string own = OwnExePath.empty() ? hostfs::ProgramFolder() + hostfs::ProgramFileName() : OwnExePath;
    // With a folder of its own, the entry starts the utility through env with that folder set;
    // the words are quoted, so blanks and commas in them stay inside their word and field.
    const std::string command =
        HomeFolder.empty() ? own + " MIN" : "env \"FERNHOLD_HOME=" + HomeFolder + "\" \"" + own + "\" MIN";
    return {
        "[CreateGroup(StartUp)]\r\n",
        "[ReplaceItem(" + item + ")]\r\n",
        "[AddItem(" + command + "," + item + "," + ",," + ")]\r\n",
        "[ShowGroup(StartUp)]\r\n",
    };
}

void TfrmSchedul::mnuOAddStartUpClick(vcl::TObject*) {
    // A double quote would end its quoted word early: such a folder is not written into an
    // entry that would start the utility with another one.
    if (HomeFolder.find('"') != std::string::npos ||
        (!HomeFolder.empty() && OwnExePath.find('"') != std::string::npos)) {
        Log("The start-up entry was not written: FERNHOLD_HOME or the utility's path holds a double quote");
        return;
    }
    // The group's answers are not shown, as before; a refusal is kept in the log so that a
    // missing start-up entry can be traced.
    for (const std::string& command : StartUpCommands()) {
        if (!DDEClient.ExecuteMacro(command)) {
            std::string c = command.substr(0, command.find('\r'));
            Log("The start-up group did not take " + c + ": " + std::strerror(DDEClient.LastError()));
        }
    }
}

}  // namespace scheduler
