// The comparison of the two file lists into the delta list: the work list of source files that
// the folder pass adds to the target or uses to update it. The delta list is the main window's
// grid TargetDeltaGrid (a title row, then rows numbered from 1), with the counters DeltaCount,
// AddByteValue and UpdateByteValue and the application-wide QueuedBytes.
#pragma once

#include <string>

#include "platform/vcl/vcl.h"

// The columns of a delta row.
enum DeltaColumn : int {
    dcName = 0,           // file name
    dcSize = 1,           // size in bytes, plain decimal
    dcDate = 2,           // the source's date, MM/DD/YYYY
    dcTime = 3,           // the source's time, HH:MM:SS
    dcAttr = 4,           // attribute letters (AttrLettersToInt reads them back)
    dcStatus = 5,         // kStatusNoMatch or kStatusOlderFile
    dcSourceFolder = 6,   // with trailing separator
    dcTargetFolder = 7,   // with trailing separator
    dcDosTime = 8,        // the source's DOS date-time, signed decimal
    dcCompressedSize = 9, // -1 for a file on disk
};

inline constexpr const char* kStatusNoMatch = "No Match";
inline constexpr const char* kStatusOlderFile = "Older File";

// Actions of GetDeltaAction.
enum DeltaAction : int { daNone = 0, daUpdate = 1, daAdd = 2 };

// Builds the delta list from SourceFileList and TargetFileList for the folders shown by the two
// folder trees. When Requester is the main window's TargetFileList only the selected source
// entries are compared. Consumes the source list; the target list keeps the unmatched targets.
void BuildDeltaList(vcl::TObject* Requester);

// 2 (add) for a "No Match" row when adding is on, 1 (update) for any other row when updating is
// on, else 0. The text argument has no effect.
int GetDeltaAction(const std::string& text, int Row);
