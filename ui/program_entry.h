// Program entry and start-up order, the main window's creation and closing.
#pragma once

#include <string>
#include <vector>

// Runs the program: makes the windows, loads the default settings, processes the command
// line and runs the message loop while the program stays resident. Returns the exit status.
int ProgramMain(const std::vector<std::string>& args);
// Ends the program at once: the logs are flushed and closed, no settings are saved and no
// close handling of the main window runs.
[[noreturn]] void EndProgramAtOnce(int code);
