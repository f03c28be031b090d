// The folder-pair queue: the work of a run counted into pairs of folders before the first file
// is touched, then processed front to back. The queue lives in the main window's hidden lists
// SourceDirList and TargetDirList (entry i of both is one pair); the pair "Next"/"Next" is the
// marker that ends one batch item. Every entry also carries the number of the batch row it
// belongs to (0 for a single folder pair), so that a marker always hands over to exactly the
// row whose pairs follow it.
#pragma once

#include <string>

#include "platform/vcl/vcl.h"

inline constexpr const char* kQueueMarker = "Next";

// Fills the queue for the run.
void BuildFolderQueue(vcl::TObject* Sender);
// Appends (Source, Target) and, recursively, a pair for every folder below Source; gives the
// number of folders found below (all levels), or -1 when a stop poll reported a stop.
int QueueSubFolders(const std::string& Source, const std::string& Target);
// Queues the pairs that waited for the item's deletion (see KindConflictMet), as entries of
// batch row `Row` (0 for a single pair), before everything queued already, followed by the row's
// marker when `WithMarker`. False when none waited.
bool QueuePairsToRunAgain(int Row, bool WithMarker);
// Processes the queue: 0 when it ran to its end, 4 when it was aborted, stopped or a batch
// deletion countdown was cancelled, 1 when a batch row could not be made current at a marker.
int ProcessFolderQueue(vcl::TObject* Sender);
// Removes the folders of DirDelList that stayed empty, newest first, and empties the list.
void RemoveCreatedFolders();

// The batch row an entry of the queue belongs to (0 for a single folder pair, -1 when there is
// no such entry).
int QueuedBatchRow(int index);
// Makes a batch row current through the batch-item routine.
int MakeBatchRowCurrent(vcl::TObject* Sender, int Row);
