// Deleting unmatched targets: what the target listings of one folder pair (or one batch item)
// left in the report window's unmatched list is deleted once that pair or item is finished,
// after the deletion countdown when a warning time is set.
//
// Only what the item itself added is deleted, and only from the records behind its lines.
// Nothing is deleted that the source still has, that lies outside the item's target folder, or
// that lies in the target of a source folder that was missing or could not be listed fully.
#pragma once

#include <string>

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
