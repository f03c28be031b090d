// The scheduler utility: starts a program on a schedule, in a window when there is a display.
#include <string>
#include <vector>

#include "scheduler/scheduler_main.h"
#include "scheduler/window/scheduler_window.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    scheduler::SetSchedulerWindow(&schedwin::OpenSchedulerWindows, &schedwin::CloseSchedulerWindows);
    return scheduler::SchedulerMain(args);
}
