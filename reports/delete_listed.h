// Deleting the files and folders that lines of the report window's Added, Updated or UnMatched
// list name. The menu command works on the selected lines of the active page; the deletion of
// unmatched targets hands over the records of exactly the lines it means. Either way the
// deleting works from the record behind each line, never from its display text.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/vcl.h"

struct ReportRecord;

// Deletes (or moves into the recovery folder) what each record names; records must belong to
// lines of list `page` (0, 1 or 3). A line whose deletion failed, or that was not reached
// because of a stop, stays in the list. With InsideFolder set, nothing outside that folder (and
// not the folder itself) is touched. Asks first only when Sender is Delete1 or Delete2.
void DeleteListedRecords(vcl::TObject* Sender, int page, const std::vector<ReportRecord*>& records,
                         const std::string& InsideFolder);
