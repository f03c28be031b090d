// The scheduler utility's entry: the window with a display, or without one the same schedule
// run on its settings file until SIGTERM, SIGINT or SIGHUP ends it.
#pragma once

#include <string>
#include <vector>

namespace scheduler {

// args[0] is the program; "MIN" as args[1] starts minimized with the saved timer state, no
// argument switches the timer on. Returns the exit status.
int SchedulerMain(const std::vector<std::string>& args);

// The folder of the settings file and the log: FERNHOLD_HOME when set, else the program's.
std::string SchedulerFolder();

}  // namespace scheduler
