// The scheduler window: one launch schedule and one command line, a one-second timer that
// counts down and starts the program when it is due, the pickers, the Save buttons, the
// Options menu and the about box. A headless model: a renderer draws it, tests drive it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/process.h"
#include "platform/shell/progman_dde.h"
#include "platform/vcl/vcl.h"
#include "scheduler/countdown.h"
#include "scheduler/launch_command.h"

namespace scheduler {

inline constexpr const char* kAppTitle = "VKR Scheduler Utility";
inline constexpr const char* kAppTitle32 = "VKR Scheduler Utility32";
inline constexpr const char* kSettingsFileName = "VKRSchdl.INI";
inline constexpr const char* kLogFileName = "VKRSchdl.log";

class TAboutBox : public vcl::TForm {
public:
    TAboutBox();
    vcl::TLabel ProductName{"ProductName"};
    vcl::TLabel Version{"Version"};
    vcl::TLabel Copyright{"Copyright"};
    vcl::TButton OKButton{"OKButton"};
    void OKButtonClick(vcl::TObject* Sender);
};

class TfrmSchedul : public vcl::TForm {
public:
    TfrmSchedul();
    ~TfrmSchedul() override;

    // The command line.
    vcl::TEdit AppPath{"AppPath"}, AppName{"AppName"};
    vcl::TEdit AppArg1{"AppArg1"}, AppArg2{"AppArg2"}, AppArg3{"AppArg3"}, AppArg4{"AppArg4"};
    // The schedule.
    vcl::TRadioButton RunEveryRadio1{"RunEveryRadio1", this};
    vcl::TRadioButton RunEveryRadio2{"RunEveryRadio2", this};
    vcl::TComboBox IntervalDay{"IntervalDay"};
    vcl::TComboBox TODHour{"TODHour"};
    vcl::TComboBox TODAMPM{"TODAMPM"};
    vcl::TEdit IntervalCount{"IntervalCount"};
    vcl::TComboBox IntervalCountType{"IntervalCountType"};
    vcl::TCheckBox RunTimer{"RunTimer"};
    vcl::TLabel CurrentDateTime{"CurrentDateTime"};
    vcl::TLabel LastRunDateTime{"LastRunDateTime"};
    vcl::TLabel VersionNumber{"VersionNumber"};
    // Why the schedule does not count down, or why the last start failed ("" when all is well).
    vcl::TLabel ScheduleStatus{"ScheduleStatus"};
    vcl::TImage Image1{"Image1"};
    vcl::TTimer Timer1{"Timer1", 1000};
    vcl::TButton Button1{"Button1"}, Button2{"Button2"}, Button3{"Button3"};
    vcl::TButton Button4{"Button4"}, Button5{"Button5"}, Button6{"Button6"};
    vcl::TMainMenu MainMenu1{"MainMenu1"};
    vcl::TMenuItem* mnuOptions = nullptr;
    vcl::TMenuItem* mnuOAddStartUp = nullptr;
    vcl::TMenuItem* mnuOExit = nullptr;
    vcl::TOpenDialog OpenDialog1{"OpenDialog1"};
    hostshell::ProgManDde DDEClient;
    // Made last, so that the window's own components are all made while it is being built.
    std::unique_ptr<TAboutBox> AboutBox;

    // Application-wide: the utility runs minimized, the countdown in the application's title.
    bool RunMinimized = false;

    // Set up by the entry (tests set their own): the settings file, the log, the utility's
    // own full path, the clock and the way a program is started.
    std::string SettingsFile;
    std::string LogFile;
    std::string OwnExePath;
    // The FERNHOLD_HOME the utility runs with ("" when none): the start-up entry starts it with
    // the same, so that at log-in it reads the same settings file.
    std::string HomeFolder;
    std::function<Seconds()> Now;
    std::function<hostshell::StartResult(const std::vector<std::string>&)> Start;
    // Lines logged, also echoed here (the headless entry prints them).
    std::function<void(const std::string&)> OnLog;

    // Handlers.
    void FormCreate(const std::vector<std::string>& params);
    void Timer1Timer(vcl::TObject* Sender);
    std::string GetTimeToRun();
    std::string GetFullAppArg() const;
    // Starts the program; true when it started. A start that failed is shown and logged and
    // does not count as a run.
    bool LaunchApp(const std::string& cmdline);
    // Whether a program this utility started is still running; the schedule does not start
    // it again meanwhile.
    bool StartedProgramRunning();
    void Button2Click(vcl::TObject* Sender);
    void RunTimerClick(vcl::TObject* Sender);
    void RunEveryRadio1Click(vcl::TObject* Sender);
    void IntervalCountChange(vcl::TObject* Sender);
    void Button5Click(vcl::TObject* Sender);
    void Button6Click(vcl::TObject* Sender);
    void Button4Click(vcl::TObject* Sender);
    void Button3Click(vcl::TObject* Sender);
    void Button1Click(vcl::TObject* Sender);
    void mnuOExitClick(vcl::TObject* Sender);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void FormMinimized(vcl::TObject* Sender);
    void FormRestored(vcl::TObject* Sender);
    void FormActivate(vcl::TObject* Sender);
    void VersionNumberClick(vcl::TObject* Sender);
    void Image1Click(vcl::TObject* Sender);
    void mnuOAddStartUpClick(vcl::TObject* Sender);

    // The settings file.
    void LoadSchedulerSettings();
    bool SaveSchedulerSettings();
    bool SaveMiscSettings();

    // The four commands for the start-up group, each ending in CR LF.
    std::vector<std::string> StartUpCommands() const;
    // The schedule as the controls hold it.
    Schedule CurrentSchedule() const;
    LaunchCommand CurrentCommand() const;
    // The moment of the last run behind LastRunDateTime (nullopt when it cannot be read).
    std::optional<Seconds> LastRun() const;
    // Sets LastRunDateTime to a moment.
    void SetLastRun(Seconds t);
    // The window was closed: the program ends.
    bool Closed = false;

    void Log(const std::string& line);

private:
    Seconds Clock() const;
    void SetStatus(const std::string& text);
    std::vector<vcl::TEdit*> Args() { return {&AppArg1, &AppArg2, &AppArg3, &AppArg4}; }

    Seconds previousTick_ = 0;
    std::optional<std::int64_t> firedDay_;
    // The exact moment of the last run when it is the one the label shows (the label's text
    // cannot tell the two passes of a repeated hour apart).
    std::optional<Seconds> lastRunExact_;
    std::string lastRunExactText_;
    // A start that failed, or that was not made because the program still ran: interval mode
    // waits one interval from it before it tries again.
    std::optional<Seconds> lastAttempt_;
    // Whether each program this utility started has ended (the ones it can tell of).
    std::vector<std::shared_ptr<const std::atomic<bool>>> startedPrograms_;
    std::string launchError_;  // shown until a start succeeds
    bool ownsAppEvents_ = false;
};

// The running utility's window (set by the entry).
extern TfrmSchedul* frmSchedul;

}  // namespace scheduler
