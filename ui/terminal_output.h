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
// the progress line is, and stays as its last text when the countdown ends.
void ShowCountdown(const std::string& text);
void EndCountdown();
// A line about what the program does unattended (a watch that began or ended), on standard
// error, also while no run's output is written (a program with windows).
void WriteNotice(const std::string& text);
// A last status line for an ending outside a run (an interrupt while waiting, for instance),
// unless the last line written already says the same. Whatever is written later, the last
// status line is written again at the end, so that it is the last word.
void WriteFinalStatus(const std::string& status);

// Makes the last status line one that goes with the exit status `code` the program ends
// with: the line already written when it does, otherwise the one that says why (for 2: stopped
// by an interrupt, not completed after a run, or not run at all).
void EndWithStatus(int code);

// The last status lines of the ways the program ends without a display, beside the exit
// status each goes with (listed in docs/command-line.md).
inline constexpr const char* kStatusDone = "Done!";                                     // 0
inline constexpr const char* kStatusEndedBetweenRuns = "Ended between runs";            // 0
inline constexpr const char* kStatusDoneWithMessages = "Done: There are messages!";     // 1
inline constexpr const char* kStatusNotCompleted = "Not completed (see the messages above)";  // 2
inline constexpr const char* kStatusStopped = "Stopped";                                // 2
inline constexpr const char* kStatusNotRun = "Not run";                                 // 2
inline constexpr const char* kStatusNothingLeft = "Ended: nothing left to do";          // 2
