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
// A countdown that nobody answers (the start delay, the deletion warning): its first text is
// written as one line. On a terminal that line is redrawn in place with each later text, as
// the progress line is, and stays as its first text when the countdown ends.
void ShowCountdown(const std::string& text);
void EndCountdown();
// A last status line for an ending outside a run (an interrupt while waiting, for instance),
// unless the last line written already says the same.
void WriteFinalStatus(const std::string& status);
