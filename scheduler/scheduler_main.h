// The scheduler utility's entry: the window with a display, or without one the same schedule
// run on its settings file until SIGTERM, SIGINT or SIGHUP ends it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vcl {
class EventLoop;
}

namespace scheduler {

class TfrmSchedul;

// Opens the window of the scheduler form on the loop (true when it is up) and takes it down
// again before the form goes. Set by the windowed entry before SchedulerMain; without them,
// or without a display, the utility runs headless.
using WindowOpener = std::function<bool(TfrmSchedul&, vcl::EventLoop&)>;
using WindowCloser = std::function<void(vcl::EventLoop&)>;
void SetSchedulerWindow(WindowOpener opener, WindowCloser closer);

// The clock of the utility (seconds since the epoch); the real one when none is set. A test
// build of the utility sets one that it can move.
void SetSchedulerClock(std::function<std::int64_t()> now);

// args[0] is the program; "MIN" as args[1] starts minimized with the saved timer state, no
// argument switches the timer on. Returns the exit status.
int SchedulerMain(const std::vector<std::string>& args);

// The folder of the settings file and the log: FERNHOLD_HOME when set, else the program's.
std::string SchedulerFolder();

}  // namespace scheduler
