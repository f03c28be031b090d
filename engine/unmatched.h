// Deleting unmatched targets: what the target listings of one folder pair (or one batch item)
// left in the report window's unmatched list is deleted once that pair or item is finished,
// after the deletion countdown when a warning time is set.
//
// Only what the item itself added is deleted, and only from the records behind its lines.
// Nothing is deleted that the source still has, that lies outside the item's target folder, or
// that lies in the target of a source folder that was missing or could not be listed fully.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/vcl.h"

// Starts a folder pair or batch item whose root pair is (SourceRoot, TargetRoot): the unmatched
// lines present now belong to earlier items and are never deleted by this one.
void BeginUnmatchedItem(const std::string& SourceRoot, const std::string& TargetRoot);
// Keeps everything in Target (and below it) for the current item, with a Messages line: its
// Source was missing (Incomplete false) or could not be listed completely (Incomplete true).
void KeepUnmatchedTargetsOf(const std::string& Source, const std::string& Target, bool Incomplete);
// Keeps every unmatched target in and below `Target` for the current item, without a message of
// its own (the caller says why).
void KeepUnmatchedTargetsIn(const std::string& Target);
// Forgets the current item (start and end of a run).
void ResetUnmatchedItems();

// False only when the countdown was cancelled; true otherwise (also when nothing was deleted).
bool DeleteUnmatchedTargets(vcl::TObject* Sender);

// A target entry of the other kind stands where a source entry is to be written: a file (or
// other non-folder) where the source has a folder (`SourceIsFolder`), or a folder where it has
// a file. Nothing is written through it. With Delete Unmatched on, in a run, the entry is
// unmatched and goes with the item's deletion (after its countdown, into the recovery folder
// when one is set); the pair (`Source`, `Target`: the folder itself, or the file's two folders)
// then runs again, so that the new entry is written in the same run. Otherwise, and while pairs
// already run again, one Messages line names `Path` and both kinds, and nothing is removed.
// The first pass of a run with prior deletion only deletes: it passes the entry over.
void KindConflictMet(vcl::TObject* Requester, const std::string& Source, const std::string& Target,
                     const std::string& Path, bool SourceIsFolder);
// The pairs waiting for the item's deletion, taken (and forgotten); each with whether it is a
// folder whose whole tree waits.
struct PairToRunAgain {
    std::string source, target, path;
    bool folder = false;
};
std::vector<PairToRunAgain> TakePairsToRunAgain();
// While true, the pairs run again: a conflict met now is reported, never waits again.
void SetRunningAgain(bool On);
bool RunningAgain();
// The pairs that waited for a deletion that did not come (a cancelled countdown): each named as
// a conflict, then forgotten.
void ReportPairsLeftWaiting();
