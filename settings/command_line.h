// The command line of the main program: the batch list or folder pair, the switches, the
// automatic run and the start-delay notice.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/vcl.h"

// The parameters of this start; index 0 is the program.
void SetCommandLine(std::vector<std::string> params);
const std::vector<std::string>& CommandLine();

// The 1-based index of the first parameter after the batch list or folder pair that
// matches the switch by the loose rule; -1 when none does.
int FindSwitch(const std::string& sw);
// The first parameter at which switches may stand (after the batch list or folder pair).
int FirstSwitchIndex();

// The first parameter after the batch list or folder pair that matches no switch (also one
// that begins with "--"); -1 when every one is a switch.
int UnknownParameter();
// Whether the parameters ask for the usage text (-h, -?, /?, --help).
bool AsksForHelp(const std::vector<std::string>& params);
// The command forms, the switches and the exit statuses.
std::string CommandLineUsage();
// Why command-line processing ran nothing by itself and left it to the window ("AUTORUN was
// not given"); empty when it ran, refused or stayed resident.
std::string NothingToRun();

// Applies a "-C", "-P", "-S" or "-W" switch; throws std::invalid_argument on a bad number.
bool ApplySwitch(const std::string& param);
// Shows the start-delay notice for a "-D" parameter (at most its first five characters);
// false when the user pressed Stop.
bool RunStartDelay(const std::string& delay);
// Runs once after start-up: loads what the command line names and runs it when asked.
void ProcessCommandLine(vcl::TObject* Sender);

// How an unattended run went, for the exit status: 0 done, 1 done with messages,
// 2 stopped or could not run.
int UnattendedExitStatus();
// Whether command-line processing left the program resident (schedule or monitoring).
bool StayResident();
