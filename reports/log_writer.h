// The synchronization log, the pre-synchronization report and the error log.
#pragma once

#include <string>

// Log kinds.
enum LogKind : int {
    lkOpenLog = 1,        // opens the synchronization log
    lkCloseLog = 2,       // closes it
    lkAdded = 3,          // an added file line
    lkUpdated = 4,        // an updated file line
    lkError = 5,          // an error line (also to the error log)
    lkSummary = 6,        // a summary line
    lkOpenPreReport = 7,  // opens the pre-synchronization report
    lkClosePreReport = 8, // closes it
    lkPreLine = 9,        // a line of the pre-synchronization report
    lkAppError = 10,      // an application error, also always appended to the error log
};

// Writes one line (or an opening or closing block) to the log the kind names. Never raises.
void WriteLog(const std::string& text, int kind);
// Flushes and closes whatever log is open (the program calls it before ending at once).
void CloseAllLogs();
// A log file name as the program uses it: a bare name in the program folder, ".Log" extension.
std::string CorrectLogFileName(const std::string& name, const std::string& fallback);
