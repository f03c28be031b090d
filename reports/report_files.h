// Report files (*.FHR): one page of the report window saved as text and loaded back.
//
// Layout, every line ended by CR LF:
//   line 1   [">"] caption TAB date-time TAB count TAB size TAB
//   line 2.. the page's lines exactly as the list shows them
// The ">" mark says the page was in archive mode (its count label drawn red).
#pragma once

#include <string>
#include <vector>

inline constexpr char kReportArchiveMark = '>';
inline constexpr const char* kReportFileFilter = "Fernhold Report Files (*.FHR)|*.FHR";
inline constexpr const char* kReportFileExt = "FHR";

// The current date and time as report files and printouts show it (short date, blank, long time).
std::string ReportDateTimeNow();

// The header line of a report file, without its CR LF.
std::string BuildReportHeader(bool archiveMark, const std::string& caption, const std::string& dateTime,
                              const std::string& countText, const std::string& sizeText);

// The whole file for one page of the report window: header and lines, each ended by CR LF.
std::string ComposeReportFile(int page, const std::string& dateTime);

// What a report file holds, read as far as it follows the layout.
struct ReportFileContent {
    bool hasHeader = false;       // the first line is not empty
    bool headerValid = false;     // ... and names one of the six pages
    bool archiveMark = false;
    int page = -1;                // the page the header names (-1: none)
    bool countValid = false, sizeValid = false;  // fields 3 and 4 are whole numbers
    std::string countText, sizeText;
    std::vector<std::string> lines;  // the list lines that follow the layout, in file order
    int firstRejectedLine = 0;    // 1-based file line where loading stopped (0: nothing rejected)
    int rejectedLines = 0;        // lines from there to the end of the file
};

// True for a line that can stand in a list of `page`: no control characters other than TAB,
// and at least the TABs that the page's line layout has (none for Messages).
bool IsValidReportLine(const std::string& line, int page);

// Takes the file apart. The header is judged first; the lines are then taken up to the first
// one that does not fit the page (`fallbackPage` when the header names none). A header that is
// there but names no page leaves `lines` empty: such a file is no report file.
ReportFileContent ParseReportFile(const std::string& bytes, int fallbackPage);

// Writes `bytes` to `path` through a temporary file in the same folder that is renamed over
// the old file only when complete, so a failure never leaves a truncated report. On failure
// returns false and sets *error to the errno of the failing step.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, int* error);

// Reads a regular file whole (never blocks on a FIFO or device). False when it cannot.
bool ReadWholeFile(const std::string& path, std::string& bytes);
