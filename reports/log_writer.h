// The synchronization log, the pre-synchronization report and the error log.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/fs/dos_time.h"

// Log kinds.
enum LogKind : int {
    lkPlain = 0,          // a plain line into the open log
    lkOpenLog = 1,        // opens the synchronization log
    lkCloseLog = 2,       // closes it
    lkAdded = 3,          // an added file line
    lkUpdated = 4,        // an updated file line (also the copy's failure lines)
    lkError = 5,          // a file error line, written when "File I/O Errors" is checked
    lkSummary = 6,        // information: folder pairs, summary, separators (flushes the log)
    lkOpenPreReport = 7,  // opens the pre-synchronization report
    lkClosePreReport = 8, // closes it
    lkPreLine = 9,        // a folder-creation line, written when "Folder Creation" is checked
    lkFolderCreation = 9, // the same kind under its plain name
    lkAppError = 10,      // an application error, also always appended to the error log
};

// Writes one line (or an opening or closing block) to the log the kind names. Never raises.
// Lines are buffered; the log is flushed at every kind 6 line and when it is closed.
void WriteLog(const std::string& text, int kind);
// Summary lines (kind 6) that belong together, written as one block: the log is flushed once,
// after the last of them. Never raises.
void WriteLogSummary(std::initializer_list<std::string> lines);
// Flushes and closes whatever log is open (the program calls it before ending at once).
void CloseAllLogs();
// A log file name as the program uses it: the last part of `name` only (any folder part is
// dropped), with its extension replaced by ".Log" (added when it has none); `fallback` when
// nothing usable is left (empty, "." or "..").
std::string CorrectLogFileName(const std::string& name, const std::string& fallback);
// The folder that holds the logs: TheApp->ProgramFolder when set, else the host program folder;
// with its trailing separator.
std::string LogFolder();
// The full path of a log named by a field text: LogFolder() + CorrectLogFileName(name, fallback).
// Opening, the size limit and viewing all go through this one rule.
std::string LogFilePath(const std::string& name, const std::string& fallback);
// The size limit of the settings loader: deletes the log that `name` names (corrected as above)
// when it exists and is larger than `limit` bytes (a file of exactly the limit stays; a limit of
// 0 or below deletes nothing). True when a file was deleted. Never raises.
bool DeleteLogIfLarger(const std::string& name, const std::string& fallback, std::int64_t limit);

// Lines said before a run that belong to the outcome of every run until they are replaced
// (values of the settings in use that could not be read): the opening of each run's log or
// pre-synchronization report puts them into the Messages list and the log.
void SetStandingMessages(std::vector<std::string> lines);
const std::vector<std::string>& StandingMessages();

// The clock of the date-time texts ("MM/DD/YYYY HH:MM:SS", local time). Tests fix it; an empty
// function restores the real clock.
void SetLogClock(std::function<hostfs::CivilTime()> clock);
