// The run driver: one synchronization (or pre-synchronization report) from the Synchronize
// command to "Done!". The command handlers themselves are members of the main window
// (SyncButtonClick, PreReportButtonClick, RunBatchListClick, SyncDirectories).
#pragma once

#include <string>

#include "platform/vcl/vcl.h"

// The status line's last word on a run: "Done!", or "Stopped!" after a confirmed Stop, each
// with ": There are messages!" in place of its "!" when the Messages list holds lines.
std::string RunEndStatus(bool stopped, bool messages);
// Whether a status text is such a last word.
bool IsRunEndStatus(const std::string& text);
// The last word that says the Messages list holds lines (a right click on it opens the list).
bool RunEndStatusHasMessages(const std::string& text);

// Runs one pass. -1 when the create-sub-folder step failed, 1 when a batch row's folder could
// not be made current, 4 when the queue was aborted or stopped (also when a stop was confirmed
// before or after the queue), otherwise the queue's result (0 when it ran to its end).
int RunSyncOperation(vcl::TObject* Sender);

// The create-sub-folder step of a single folder pair: Target enters as the current target and
// leaves as the folder the run will use. 0, or -1 when the run must not go on.
// The pair's roots are opened and held here, before they are checked; a root that cannot be
// held (a link in its place, another folder than the one the folder list was pointed at, one
// that cannot be entered) passes the pair over: 0, and PairPassedOver() is true.
int GotoTargetSubFolder(vcl::TObject* Sender, std::string& Target);
// True when the last GotoTargetSubFolder passed its pair over: nothing of it is to be queued.
bool PairPassedOver();
// The folder a run of the pair Source and Target writes into: Target, or its sub-folder of
// Source's last part when Create Sub-Folder is on and Target is not that sub-folder already.
std::string TargetSubFolderFor(const std::string& Source, const std::string& Target);

// The same for one batch row while the queue is built: Folder receives the folder to queue, or
// "" when the row must be skipped. The row's source root is held already; its target root (or
// the sub-folder made in it) is held here before it is checked.
void GotoBatchTargetSubFolder(const std::string& RowTarget, std::string& Folder);
