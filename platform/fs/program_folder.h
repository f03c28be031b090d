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

}  // namespace hostfs
