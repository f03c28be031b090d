// The engine's dialogue with the user during a run: the stop poll and the central error dialog.
#pragma once

#include <string>

// Error codes handed to ReportError with a text.
enum ErrorCode : int {
    ecNotice = 0,
    ecFileNotFound = 2,      // also file access and archive password failures
    ecAccessDenied = 5,
    ecInvalidDrive = 15,
    ecNetworkPath = 53,
    ecUnexpected = 100,
    ecDiskFull = 101,
    ecDiskFullIo = 112,
    ecLogOnly = 2500,
};

// Result codes of the engine's routines.
enum SyncResult : int { srDone = 0, srSkip = 1, srIgnored = 2, srEndFolder = 3, srAbort = 4 };

// Lets pending messages run, then says whether to stop: 0 go on, above 0 stop.
int StopRequested();
// Turns a text and an error code into a question (or a fixed answer when error display is
// off), records the text in the Messages list, and returns the dialog answer.
int ReportError(const std::string& text, int code);

// For the archive events: asks the next poll to end the running archive operation without a
// question (state 25). A confirmed stop (state 2) is left as it is, so that it keeps stopping
// every loop until the run ends instead of being used up by one archive answer.
void RequestArchiveStop();
