// Program entry and start-up order, the main window's creation and closing.
#pragma once

#include <string>
#include <vector>

class App;

// The windows, when the program is built with them: main() sets the opener before
// ProgramMain, which calls it once the App is made and a display is there (DISPLAY or
// WAYLAND_DISPLAY set, or QT_QPA_PLATFORM naming a platform); it returns true
// when the windows are up. Without a display Qt is never touched.
using WindowOpener = bool (*)(App& app);
void SetWindowOpener(WindowOpener open);

// Runs the program: makes the windows, loads the default settings, processes the command
// line and runs the message loop while the program stays resident. Returns the exit status.
int ProgramMain(const std::vector<std::string>& args);
// What an interrupt signal (SIGINT, SIGTERM, SIGHUP) does, on the user-interface thread: a
// confirmed stop that the running work unwinds from; with nothing running the program ends.
void InterruptProgram();
// Acts on an interrupt signal that has come and not been acted on yet; the stop poll calls it,
// so that the work under way stops at its next step, whichever thread took the signal.
void TakeInterruptSignal();
// A resident program without windows, once its first run is over (`runStatus` how that went):
// its schedule, polling or monitoring runs until an interrupt ends the program, or until
// nothing of them is left (a watched source went away), when it ends with 2 so that a service
// manager can start it again. Returns the exit status; the last status line says the same.
int RunResident(App& app, int runStatus);
// Ends the program at once, its last status line made to agree with `code`: the logs are
// flushed and closed, no settings are saved and no close handling of the main window runs.
[[noreturn]] void EndProgramAtOnce(int code);
