// The report window's six lists: the only way a run records added, updated, excluded and
// unmatched entries, messages and deletions.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vcl/vcl.h"

enum ReportList : int { rlAdded = 0, rlUpdated = 1, rlExcluded = 2, rlUnmatched = 3, rlMessages = 4, rlDeletions = 5 };

// The record behind a report line: what deletion and the unmatched bookkeeping work from,
// never the display text parsed back.
struct ReportRecord : vcl::TObject {
    std::string name;    // file or folder name
    std::string folder;  // its folder, with trailing separator
    bool isFolder = false;
    std::int64_t size = 0;
    std::string dateText;
    std::string action;
};

// Enters one report item (name, folder, size as a decimal text, date text, action text, list
// number). Messages are always taken, once each; other items only while an operation runs and
// the report window is in use. Each line of lists 0-3 and 5 carries its ReportRecord as the
// item's object (the list owns it). Names are shown with control characters escaped.
void AddReportItem(const std::string& name, const std::string& folder, const std::string& size,
                   const std::string& date, const std::string& action, int list);
// Empties all six lists and sets the twelve labels to "0"; UnmatchedInsertIndex stays.
void ClearReportLists();
// The list of a page; any other index gives MemoAdded.
vcl::TListBox* GetActiveReportList(int page);
// The n-th TAB-separated field of a report line, trimmed of blanks and control characters.
std::string GetTabField(const std::string& line, int n);

// The record behind line `index` of a report list; nullptr when the line has none (a line
// loaded from a report file, a message) or the index is out of range.
ReportRecord* ReportRecordOf(const vcl::TListBox& list, int index);
// A name as a report line shows it: control characters as \t, \n, \r or \xNN, so that a name
// can never add fields or lines to the display text.
std::string ReportDisplayText(const std::string& text);
// Hides the report window as its own hide does (the window's hide handler runs).
void HideReportWindow();
