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

void AddReportItem(const std::string& name, const std::string& folder, const std::string& size,
                   const std::string& date, const std::string& action, int list);
void ClearReportLists();
vcl::TListBox* GetActiveReportList(int page);
std::string GetTabField(const std::string& line, int n);
