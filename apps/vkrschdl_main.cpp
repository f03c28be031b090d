// The scheduler utility: starts a program on a schedule.
#include <string>
#include <vector>

#include "scheduler/scheduler_main.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    return scheduler::SchedulerMain(args);
}
