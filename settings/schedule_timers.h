// Staying resident: the schedule, the free-space poll and the queue of rows to synchronize.
// The handlers are members of the main window (ui/forms.h); these are their shared helpers.
#pragma once

#include <string>

// The countdown text for the milliseconds left to the next scheduled run.
std::string CountdownText(long long msLeft, bool operationRunning);

// Puts a batch-row number ("0": the single folder pair) at the end of the queue unless it is
// there already. Rows of 1000 and above are never queued (the queue holds at most three
// characters per entry). True when it was added.
bool QueueRow(int row);

// Two folder texts that name one folder (the same text, or the same folder on disk).
bool SameFolder(const std::string& a, const std::string& b);

// Whether the run grid holds a batch list (a source folder in row 1).
bool BatchListLoaded();

// Takes the folder pair the trees show now as the single pair that the schedule, polling and
// monitoring synchronize from now on.
void ArmSinglePair();
// Whether a resident program has anything to do: a run or a queued row, a schedule or polling
// whose timer counts, or monitoring that is on or about to be switched on.
bool ResidentWorkLeft();
// Re-takes the pair when an automation switch is on; command-line processing calls it once it
// has pointed the trees at the folders it was given.
void RearmSinglePairIfAutomated();
