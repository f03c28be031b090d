// The main program: keeps pairs of folders in step.
#include <string>
#include <vector>

#include "ui/program_entry.h"
#include "ui/windowed/windowed_program.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    SetWindowOpener(&windowed::OpenWindows);
    return ProgramMain(args);
}
