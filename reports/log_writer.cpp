#include "reports/log_writer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/fs/confined.h"
#include "platform/fs/dos_time.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/program_folder.h"
#include "platform/fs/volumes.h"
#include "reports/report_window.h"
#include "ui/app.h"

namespace {

constexpr const char* kSyncLogDefault = "Fernhold.Log";
constexpr const char* kPreReportDefault = "PreSync.Log";
constexpr const char* kErrorLogName = "FHError.LOG";
constexpr std::size_t kFlushAt = 64 * 1024;

// The one open log (synchronization log or pre-synchronization report). Its lines collect in
// `pending` and reach the file at a summary line, at close, or when the buffer is large.
struct OpenLog {
    App* owner = nullptr;     // the App whose run opened it
    int fd = -1;
    bool lockBlocks = true;   // its file system needs a lock to keep two runs' blocks apart
    std::string pending;
};

OpenLog g_log;
std::function<hostfs::CivilTime()> g_clock;

// Appends a block in one piece: the file is opened for appending, so another program's run
// writing the same log never overwrites these lines, and the two runs' blocks never interleave
// in the middle of a line. On a local file system one write in append mode goes in whole before
// any other; on a network file system it may not, and a lock keeps the blocks apart there.
void AppendBlock(int fd, const std::string& block, bool lock = true) {
    const bool locked = lock && ::flock(fd, LOCK_EX) == 0;
    const char* p = block.data();
    std::size_t left = block.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a log that cannot be written loses its lines
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (locked) ::flock(fd, LOCK_UN);
}

void FlushLog() {
    if (g_log.fd >= 0 && !g_log.pending.empty()) AppendBlock(g_log.fd, g_log.pending, g_log.lockBlocks);
    g_log.pending.clear();
}

void CloseLogFile() {
    FlushLog();
    if (g_log.fd >= 0) ::close(g_log.fd);
    g_log.fd = -1;
}

// A log left open by an App that is gone (a test's) is closed before the current App writes.
void AdoptCurrentApp() {
    if (g_log.owner != TheApp) {
        CloseLogFile();
        g_log.owner = TheApp;
    }
}

// Ends the line that stands last among the pending ones.
void EndLine() {
    g_log.pending += "\r\n";
    if (g_log.pending.size() >= kFlushAt) FlushLog();
}

// A caller's text into the pending lines: a control character (a name may hold a line break
// or a TAB) is written escaped, as standard error shows it, so that one line stays one line.
void AppendText(const std::string& text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            g_log.pending += ReportDisplayText(text);
            return;
        }
    }
    g_log.pending += text;
}

void Line(const std::string& text) {
    if (g_log.fd < 0) return;  // a log that could not be opened loses its lines
    AppendText(text);
    EndLine();
}

std::string NowText() {
    hostfs::CivilTime t;
    if (g_clock) {
        t = g_clock();
    } else {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
        if (auto c = hostfs::CivilFromNs(static_cast<std::int64_t>(ns))) t = *c;
    }
    return hostfs::FormatDateTime(t);
}

bool Counts(const vcl::TCheckBox& box) { return box.Enabled && box.Checked(); }

// Kinds 3 and 4: the text, then the columns the Reporting page chooses, taken from the delta
// row that the folder pass is working on. Built straight into the pending lines (one line per
// copied file).
void FileLine(const std::string& text) {
    if (g_log.fd < 0) return;  // a log that could not be opened loses its lines
    TMainSyncForm& f = *MainSyncForm;
    const vcl::TStringGrid& grid = f.TargetDeltaGrid;
    const int row = grid.Row;
    std::string& line = g_log.pending;
    const std::size_t start = line.size();
    AppendText(text);
    const std::size_t written = line.size() - start;
    if (written < 15) line.append(15 - written, ' ');
    line += '\t';
    auto column = [&line](const std::string& cell, std::size_t width) {
        line += '\t';
        if (cell.size() < width) line.append(width - cell.size(), ' ');
        line += cell;
    };
    if (Counts(f.ReportFileSizeCheck)) column(grid.Cells(1, row), 9);
    if (Counts(f.ReportFileDateCheck)) column(grid.Cells(2, row), 9);
    if (Counts(f.ReportFileTimeCheck)) column(grid.Cells(3, row), 12);
    EndLine();
}

// The standing messages, of the App that set them (a test's App that is gone leaves none).
struct Standing {
    App* owner = nullptr;
    std::vector<std::string> lines;
};
Standing g_standing;

const std::vector<std::string>& StandingLines() {
    static const std::vector<std::string> none;
    return g_standing.owner == TheApp ? g_standing.lines : none;
}

// Kinds 1 and 7: correct the field, close what is open, open (rewrite or append). A log that
// cannot be opened is said in the Messages list, so that the run does not end as if its
// record had been kept.
void OpenLogFile(vcl::TEdit& field, const char* fallback, bool overwrite) {
    const std::string name = CorrectLogFileName(field.Text(), fallback);
    field.SetText(name);  // its change handler marks the batch row changed
    const std::string path = LogFolder() + name;
    CloseLogFile();
    TheApp->LogOpen = 0;
    // Always appending (a new file is simply empty): a second run that has the same log open
    // keeps its lines and these.
    hostfs::NoteChange();  // the log may be made in a folder that a run reads
    g_log.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (overwrite ? O_TRUNC : 0), 0666);
    g_log.lockBlocks = g_log.fd < 0 || hostfs::IsNetworkPath(path);
    if (g_log.fd < 0) {
        const int err = errno;
        std::string label = "Log Not Written:";
        label.resize(26, ' ');  // as the other Messages lines set their label
        AddFailureMessage(label + path, err);
    }
}

// The lines said before the run that belong to its outcome.
void PutStandingMessages() {
    for (const std::string& line : StandingLines()) {
        AddReportItem("", "", "", "", line, rlMessages);
        Line(line);
    }
}

void WriteErrorLog(const std::string& text) {
    const std::string path = LogFolder() + kErrorLogName;
    hostfs::NoteChange();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    AppendBlock(fd, "Error Reported: " + NowText() + "\r\n" + ReportDisplayText(text) + "\r\n" + "\r\n");
    ::close(fd);
}

void WriteLogUnguarded(const std::string& text, int kind) {
    if (!TheApp || !MainSyncForm) return;
    AdoptCurrentApp();
    App& app = *TheApp;
    TMainSyncForm& f = *MainSyncForm;
    const bool open = app.LogOpen == 1;
    if (kind < 0 || kind > 10) kind = lkPlain;

    switch (kind) {
        case lkOpenLog:
            OpenLogFile(f.LogFileName, kSyncLogDefault, app.LogOverwriteFlag);
            app.LogOpen = 1;
            Line(" ");
            Line(std::string(49, '='));
            Line("Synchronization Started: " + NowText());
            PutStandingMessages();
            break;
        case lkOpenPreReport:
            OpenLogFile(f.PreReportFileName, kPreReportDefault, f.ReportPreLogOverwrite.Checked());
            Line(" ");
            Line(std::string(55, '='));
            Line("Pre-Synchronization Report Started: " + NowText());
            PutStandingMessages();
            app.LogOpen = 1;
            break;
        case lkCloseLog:
        case lkClosePreReport: {
            if (!open) break;
            const bool stopped = app.StopState > 0;
            const char* what = kind == lkCloseLog ? "Synchronization " : "Pre-Synchronization Report ";
            Line(std::string(what) + (stopped ? "Stopped: " : "Completed: ") + NowText());
            Line(std::string(kind == lkCloseLog ? 49 : 55, '='));
            Line(" ");
            CloseLogFile();
            app.LogOpen = 0;
            break;
        }
        case lkAdded:
            if (open && f.ReportAddedFilesCheck.Checked()) FileLine(text);
            break;
        case lkUpdated:
            if (open && f.ReportUpdateFilesCheck.Checked()) FileLine(text);
            break;
        case lkError:
            if (open && f.ReportFileErrorsCheck.Checked()) Line(text);
            break;
        case lkFolderCreation:
            if (open && f.ReportDirectoryCreationCheck.Checked()) Line(text);
            break;
        case lkSummary:
            if (open) {
                Line(text);
                FlushLog();
            }
            break;
        case lkAppError:
            if (open && f.ReportAppErrorsCheck.Checked()) Line(text);
            WriteErrorLog(text);
            break;
        default:  // plain line
            if (open) Line(text);
            break;
    }
}

}  // namespace

void WriteLog(const std::string& text, int kind) {
    try {
        WriteLogUnguarded(text, kind);
    } catch (...) {
        // A log line that cannot be written is lost; the run goes on.
    }
}

void WriteLogSummary(std::initializer_list<std::string> lines) {
    try {
        if (!TheApp || !MainSyncForm) return;
        AdoptCurrentApp();
        if (TheApp->LogOpen != 1) return;
        for (const std::string& text : lines) Line(text);
        FlushLog();
    } catch (...) {
        // As WriteLog: lines that cannot be written are lost; the run goes on.
    }
}

void CloseAllLogs() {
    try {
        CloseLogFile();
    } catch (...) {
    }
}

std::string CorrectLogFileName(const std::string& name, const std::string& fallback) {
    std::string bare = name.substr(0, name.find('\0'));
    // Only the last part counts: a folder part (with either separator or a drive colon) never
    // moves the log out of the program folder.
    const std::size_t cut = bare.find_last_of("/\\:");
    if (cut != std::string::npos) bare = bare.substr(cut + 1);
    // Blanks around the name would make a file nobody can find.
    while (!bare.empty() && static_cast<unsigned char>(bare.back()) <= ' ') bare.pop_back();
    std::size_t lead = 0;
    while (lead < bare.size() && static_cast<unsigned char>(bare[lead]) <= ' ') ++lead;
    bare = bare.substr(lead);
    if (bare.empty() || bare == "." || bare == "..") return fallback;
    const std::size_t dot = bare.rfind('.');
    if (dot != std::string::npos) bare.erase(dot);
    return bare + ".Log";
}

std::string LogFolder() {
    std::string folder = TheApp && !TheApp->ProgramFolder.empty() ? TheApp->ProgramFolder : hostfs::ProgramFolder();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string LogFilePath(const std::string& name, const std::string& fallback) {
    return LogFolder() + CorrectLogFileName(name, fallback);
}

bool DeleteLogIfLarger(const std::string& name, const std::string& fallback, std::int64_t limit) {
    try {
        if (limit <= 0) return false;
        const std::string path = LogFilePath(name, fallback);
        if (!hostfs::FileExists(path)) return false;
        auto size = hostfs::FileSize(path);
        if (!size.ok() || size.value <= limit) return false;
        return hostfs::EraseFile(path).ok();
    } catch (...) {
        return false;
    }
}

void SetStandingMessages(std::vector<std::string> lines) {
    g_standing.owner = TheApp;
    g_standing.lines = std::move(lines);
}

const std::vector<std::string>& StandingMessages() { return StandingLines(); }

void SetLogClock(std::function<hostfs::CivilTime()> clock) { g_clock = std::move(clock); }
