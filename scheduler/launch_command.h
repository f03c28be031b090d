// The scheduled program's command line: the text shown and compared as the utility always
// built it, and the argument vector that is actually started. Nothing is ever handed to a
// shell, so no argument can be expanded, globbed or turned into a second command.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace scheduler {

struct LaunchCommand {
    std::string appPath;                // folder of the program
    std::string appName;                // its file name
    std::array<std::string, 4> args;    // an empty one is left out
};

// The folder with the path separator at its end ("/" for an empty folder), then the name,
// then each non-empty argument after a blank: as typed when it holds no blank or holds a
// double quote, else in double quotes.
std::string FullAppArg(const LaunchCommand& command);

// The program to start: the folder joined with the name; "" when there is no name.
std::string ProgramPath(const LaunchCommand& command);

// The argument vector, element 0 being ProgramPath. Each non-empty argument is one element,
// blanks and all, exactly as typed, except one that holds a double quote: that one was meant
// to be read by the started program's own rule (blanks separate, double quotes group and are
// removed), so it is split by that rule, and gives what the program would have seen. Empty
// when there is no program name.
std::vector<std::string> LaunchArgv(const LaunchCommand& command);

}  // namespace scheduler
