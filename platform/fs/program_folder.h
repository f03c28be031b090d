// The folder "beside the program" that holds the settings, logs and password list.
#pragma once

#include <string>

namespace hostfs {

// The value of FERNHOLD_HOME when it is set and not empty, else the folder of the running
// executable; always with a trailing '/'. "./" when neither can be found.
std::string ProgramFolder();

// Why FERNHOLD_HOME cannot serve as the program folder: it is set (not empty) and is a relative
// text, or names nothing that is a folder. Empty when it is fine or not set.
std::string ProgramFolderProblem();

// The running executable's file name without its folder ("" when unknown).
std::string ProgramFileName();

// The running executable's full path, links resolved: from /proc/self/exe, else (a root
// without /proc) from the path the program was started by, taken from the folder it was
// started in when relative. "" when neither leads to the program.
std::string ExecutablePath();

// The folder of the running executable, whatever FERNHOLD_HOME says, without a trailing '/'
// ("/" for the root). "" when it cannot be found: nothing may take that for a folder that
// holds no program.
std::string ExecutableFolder();

// How ExecutablePath decides, for tests: `procLink` is what /proc/self/exe reads ("" when it
// cannot be read), `startedBy` the path the program was started by, `startFolder` the working
// folder at start.
std::string ExecutablePathFrom(const std::string& procLink, const std::string& startedBy,
                               const std::string& startFolder);

}  // namespace hostfs
