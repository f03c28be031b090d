// The folder pass: synchronizes the one folder pair that the two folder trees show (with both
// file lists freshly built) by working through the delta list; and the creation of target
// folders together with their missing parents.
#pragma once

#include <string>

#include "platform/vcl/vcl.h"

// 0 when the pass ended normally (or ended this folder early after a no-space answer), 4 when it
// was stopped or aborted. A Requester equal to the Create Pre-Sync Report button copies nothing;
// the main window's TargetFileList works on the selected source files only.
int SynchronizeFolder(vcl::TObject* Requester);

// Makes sure Folder exists, creating it and its missing parents. Every folder made is appended
// to DirDelList (parents first) and logged; a failure is logged and reported. True when the
// folder exists afterwards. Mode: the permission bits Folder itself gets when it is made (those
// of the source folder it mirrors; 0 for the default); parents made on the way get the default.
bool ForceTargetFolder(vcl::TObject* Requester, const std::string& Folder, unsigned Mode = 0);

// As ForceTargetFolder, for the target folder of a pair the run is about to list: the folders
// that would be made are logged and appended to DirDelList as ForceTargetFolder does, but made
// only when the first entry goes in (MakeTargetFolderNow), so that a run over many empty folders
// does not make and remove them all again. Where the folder plainly cannot be made now (its
// nearest existing parent takes no new entries, or something else is in its place) it is
// attempted at once, and fails with ForceTargetFolder's messages.
bool PlanTargetFolder(vcl::TObject* Requester, const std::string& Folder, unsigned Mode = 0);
// Folder was planned and is not made yet: it holds nothing, and lists as empty.
bool TargetFolderPlanned(const std::string& Folder);
// Makes a planned folder with its planned parents, parents first, each with the permission bits
// it was planned with. True when it exists afterwards (also when it was not planned at all);
// a failure is reported as ForceTargetFolder reports one, and then the folder and the planned
// folders below it are planned no more.
bool MakeTargetFolderNow(const std::string& Folder);
// Whether an entry of DirDelList names a folder that was planned and never made.
bool TargetFolderNeverMade(const std::string& Folder);
// Drops what was planned (with DirDelList, when a run or an item starts afresh).
void ForgetPlannedTargetFolders();

// Re-reads the target drive's free space into TargetFreeSpace and its two labels.
void RefreshTargetFreeSpace();

// Rounds half to the even neighbour, as the folder gauge steps do.
long long RoundHalfEven(double value);

// The total gauge counts this many units per folder pair of the queue.
constexpr int kTotalGaugeUnitsPerFolder = 100;

// Shows the folder gauge as the part of the folder's bytes that is done (the rows done and
// `inFile` bytes of the file being copied), and the total gauge as the folder pairs done with
// this one's part: a folder of one large file is not done while its copy runs.
void ShowFolderProgress(std::int64_t inFile);
