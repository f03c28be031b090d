/*
 * Runs the scheduler utility: it checks the program folder, installs an event loop and handlers
 * for the end signals, fills in the scheduler form's files, clock and log output, and can bind a
 * window to the form through the opener hook. Then it runs the loop until a signal arrives or the
 * form closes. SetSchedulerWindow and SetSchedulerClock must be called before SchedulerMain,
 * because the hooks are read only while the form is set up. The signal handler only records the
 * signal, and the loop's end test reads it.
 */
#include "scheduler/scheduler_main.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits.h>

#include "platform/fs/program_folder.h"
#include "platform/vcl/vcl.h"
#include "scheduler/scheduler_form.h"

namespace scheduler {

namespace {

// Zero until an end signal arrives, then the number of the signal caught last; volatile
// sig_atomic_t because the handler writes it.
volatile sig_atomic_t g_endSignal = 0;

// Only stores the number; the run loop's end test picks it up between its runs.
void OnEndSignal(int sig) { g_endSignal = sig; }

// Empty until SetSchedulerWindow; an empty opener keeps the utility headless.
WindowOpener g_windowOpener;
WindowCloser g_windowCloser;
// Empty unless SetSchedulerClock was called; then form.Now keeps its own clock.
std::function<std::int64_t()> g_clock;

// A variable that is set but empty counts as no display.
bool HaveDisplay() {
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(v);
        if (value && *value) return true;
    }
    return false;
}

std::string OwnExecutable() {
    char buf[PATH_MAX];
    // readlink writes no terminator, so the length n bounds the string; on failure the program
    // folder and file name stand in.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return hostfs::ProgramFolder() + hostfs::ProgramFileName();
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

void SetSchedulerWindow(WindowOpener opener, WindowCloser closer) {
    g_windowOpener = std::move(opener);
    g_windowCloser = std::move(closer);
}

void SetSchedulerClock(std::function<std::int64_t()> now) { g_clock = std::move(now); }

std::string SchedulerFolder() { return hostfs::ProgramFolder(); }

int SchedulerMain(const std::vector<std::string>& args) {
    // Its settings file and log live in that folder: without it the scheduler runs nothing.
    if (const std::string problem = hostfs::ProgramFolderProblem(); !problem.empty()) {
        std::fprintf(stderr, "VKRSchdl: %s. Nothing was started.\n", problem.c_str());
        // Returns before any loop or form exists.
        return 2;
    }
    // Made current before the form is built, so the form's timers run on this loop; it is unset
    // only after the form's block ends.
    vcl::EventLoop loop(/*virtualClock=*/false);
    vcl::SetLoop(&loop);

    struct sigaction sa{};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    // A started program that ends is collected by the process layer; nothing else to reap.

    int status = 0;
    {
        // The inner block destroys the form before the loop is unset.
        TfrmSchedul form;
        frmSchedul = &form;
        const std::string folder = SchedulerFolder();
        form.SettingsFile = folder + kSettingsFileName;
        form.LogFile = folder + kLogFileName;
        form.OwnExePath = OwnExecutable();
        if (const char* home = std::getenv("FERNHOLD_HOME"); home && *home) form.HomeFolder = home;
        if (g_clock) form.Now = g_clock;
        form.OnLog = [](const std::string& line) { std::fprintf(stderr, "VKRSchdl: %s\n", line.c_str()); };

        // The window is bound before the form is set up, so it shows the form's first state.
        const bool windowed = g_windowOpener && HaveDisplay() && g_windowOpener(form, loop);
        // The window, if any, is already bound here.
        form.FormCreate(args);
        form.Show();
        if (!windowed)
            std::fprintf(stderr, "VKRSchdl: running without a window; schedule from %s, %s; ends on SIGTERM\n",
                         form.SettingsFile.c_str(),
                         form.RunTimer.Checked() ? "timer on" : "timer off (nothing will start)");

        // Captures the form by reference; it is tested between loop runs.
        auto ended = [&form] { return g_endSignal != 0 || form.Closed; };
        while (!ended()) loop.RunUntil(ended, 3600000);
        if (!form.Closed) form.Close();  // saves the timer and window state, as closing does
        // The window goes after Close and before the form's destructor runs.
        if (windowed && g_windowCloser) g_windowCloser(loop);
        frmSchedul = nullptr;
    }
    vcl::SetLoop(nullptr);
    return status;
}

}  // namespace scheduler
