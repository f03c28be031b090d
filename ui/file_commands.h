// The file and folder commands of the pane menus: open or run a file, delete files (also the
// entries of a folder's archive), delete, create and re-read folders, the network drive
// stand-ins. The handlers are declared on the main window (ui/forms.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/shell/process.h"
#include "platform/vcl/vcl.h"
#include "ui/forms.h"

// Opens a file: a program file (a name holding ".exe" or ".bat", in any case, that is an
// executable regular file) is started from an argument vector in its own folder; anything else
// goes to the host's viewer. A path is never spliced into a command line. Returns True.
bool LaunchFile(const std::string& Path);

// Who starts a program (tests record the argument vector; the program starts it detached).
using ProgramStarter =
    std::function<hostshell::StartResult(const std::vector<std::string>& argv, const hostshell::StartOptions& options)>;
void SetProgramStarter(ProgramStarter starter);

// Open File and Delete File on a given side (1 source, 2 target): the keys of a file list act
// on that list, the menus on the popup side.
void OpenFileOnSide(TMainSyncForm& f, vcl::TObject* Sender, int Side);
void DeleteFileOnSide(TMainSyncForm& f, vcl::TObject* Sender, int Side);

// Message labels of the commands' failures, left-justified in 26 characters.
std::string FailureLabel(const std::string& label);
