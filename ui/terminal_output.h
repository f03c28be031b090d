// What a run shows on standard error when there is no display: the Messages lines and the
// deletions as they happen, one progress line redrawn in place when standard error is a
// terminal, and a closing summary after every run.
#pragma once

#include <string>

// Starts listening to the current App. `terminal`: standard error is a terminal, so the
// progress line is drawn.
void StartTerminalOutput(bool terminal);
// Writes the Messages lines not yet written and ends the progress line; stops listening.
void StopTerminalOutput();
// A last status line for an ending outside a run (an interrupt while waiting, for instance),
// unless the last line written already says the same.
void WriteFinalStatus(const std::string& status);
