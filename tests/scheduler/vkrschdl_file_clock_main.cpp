// The scheduler utility as the process tests start it when minutes have to pass: the same
// program, except that its clock reads the time (seconds since the epoch) from the file that
// VKRSCHDL_TEST_CLOCK_FILE names, which the test rewrites to move time on. A test tool only:
// the utility itself has no such setting.
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "scheduler/scheduler_main.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (const char* file = std::getenv("VKRSCHDL_TEST_CLOCK_FILE")) {
        scheduler::SetSchedulerClock([path = std::string(file)]() -> std::int64_t {
            long long t = 0;
            std::ifstream in(path);
            return in >> t ? t : static_cast<std::int64_t>(std::time(nullptr));
        });
    }
    return scheduler::SchedulerMain(args);
}
