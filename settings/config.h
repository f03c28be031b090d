// Configuration files: the sections and keys, and the helpers the loaders share with their
// callers. The loaders and the writer themselves are main-window members (ui/forms.h).
#pragma once

#include <string>

// The program folder with its trailing separator (the App's value when set, else the host's).
std::string ProgramFolderPath();
// The default configuration file "FHDef.CFG" beside the program (DefaultConfigPath, filled in
// when still empty).
std::string DefaultConfigFile();

// A file counts as a settings file when "Compile Date" of "Misc Options" is present and not
// empty; a missing file or one that is no INI file is none.
bool IsSettingsFile(const std::string& fileName);

// Keys and texts of the file format.
inline constexpr const char* kSecMisc = "Misc Options";
inline constexpr const char* kSecCompression = "Compression Options";
inline constexpr const char* kSecApplication = "Application Options";
inline constexpr const char* kSecReport = "Report Options";
inline constexpr const char* kSecFile = "File Options";
inline constexpr const char* kSecExclude = "Exclude File List";
inline constexpr const char* kSecInclude = "Include Filter List";
inline constexpr const char* kSecBatch = "Batch File List";
inline constexpr const char* kSecRecent = "Recent Folder List";
inline constexpr const char* kSecOvra = "Ovra Options";
inline constexpr const char* kCompileDateValue = "July 23, 1997";
inline constexpr const char* kRecentSeparator = " >> ";
inline constexpr const char* kUnrecognizedFile = "Unrecognizable Configurtation File!";

// The archive extension kept for the archive names: a point followed by letters and digits,
// at most 10 characters; anything else gives ".ZIP" (an extension is part of every archive
// path, so nothing that could name another folder gets through).
std::string SanitizeArchiveExtension(const std::string& fieldText);
bool ValidArchiveExtension(const std::string& fieldText);

// Today at midnight as a DOS date-time.
int TodayDosDate();

// Marks the current batch-builder row as changed (enables its Update button).
void MarkBatchRowChanged();
