#include "ui/terminal_output.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/run_driver.h"
#include "reports/report_window.h"
#include "ui/app.h"

using namespace vcl;

namespace {

bool g_on = false;
bool g_terminal = false;
int g_messagesWritten = 0;
std::unordered_set<std::string> g_messagesOfRun;  // written since the last summary
std::int64_t g_deleted = 0;         // deletions of the current run
bool g_progressShown = false;       // the progress line stands on the terminal, unended
bool g_lastWasStatus = false;       // the last line written was a closing status line
std::string g_lastStatus;           // the last closing status line written
std::string g_activity;             // the last status text, for the progress line
std::string g_countdown;            // the first text of the countdown that runs now, if any
std::chrono::steady_clock::time_point g_lastDraw;

void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// The progress line is ended (wiped) before any other line is written under it. A countdown
// drawn there stays as the line it began with.
void WipeProgress() {
    if (!g_progressShown) return;
    Write(g_countdown.empty() ? "\r\033[K" : "\r\033[K" + g_countdown + "\n");
    g_progressShown = false;
}

void Line(const std::string& text) {
    WipeProgress();
    Write(text + "\n");
    g_lastWasStatus = false;
}

std::int64_t Number(const TLabel& label) { return std::strtoll(label.Caption.get().c_str(), nullptr, 10); }

// 1234567 -> "1,234,567"
std::string Grouped(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

std::string ShortBytes(std::int64_t n) {
    const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    double v = static_cast<double>(n);
    int u = 0;
    while (v >= 1024.0 && u < 4) {
        v /= 1024.0;
        ++u;
    }
    char buf[32];
    if (u == 0) std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(n));
    else std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

std::string TimeText(std::int64_t ms) {
    if (ms < 0) ms = 0;
    char buf[48];
    if (ms < 60000) {
        std::snprintf(buf, sizeof buf, "%.2f s", static_cast<double>(ms) / 1000.0);
    } else {
        long long s = ms / 1000;
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    }
    return buf;
}

// The Messages lines that were added since the last call. A run empties the list when it
// starts and puts back what loading its list reported: those lines are written once.
void WriteMessages() {
    if (!TheApp || !ReportForm1) return;
    const TStringList& items = ReportForm1->MemoMessages.Items;
    if (items.Count() < g_messagesWritten) g_messagesWritten = 0;  // the list was cleared
    while (g_messagesWritten < items.Count()) {
        const std::string& text = items[g_messagesWritten++];
        if (!g_messagesOfRun.insert(text).second) continue;
        // A failure ends with what the system said (the report window keeps the line alone).
        const std::string reason = MessageReason(text);
        Line("Message: " + text + (reason.empty() ? std::string() : ": " + reason));
    }
}

int TerminalWidth() {
    winsize ws{};
    if (::ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10) return ws.ws_col;
    return 80;
}

// One line, redrawn in place: the run's counts and bytes, then what it is doing.
void DrawProgress(bool force) {
    // A countdown holds the line until it ends.
    if (!g_terminal || !TheApp || !MainSyncForm || !TheApp->SyncRunning || !g_countdown.empty()) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && g_progressShown && now - g_lastDraw < std::chrono::milliseconds(100)) return;
    g_lastDraw = now;
    TMainSyncForm& f = *MainSyncForm;
    std::string text = "checked " + Grouped(Number(f.TotalFilesCheckedValue)) + ", added " +
                       Grouped(Number(f.TotFilesAdded)) + ", updated " + Grouped(Number(f.TotFilesUpdated)) +
                       ", deleted " + Grouped(g_deleted) + ", " + ShortBytes(TheApp->RunBytesCopied) + " copied";
    const std::string file = f.CurrentFileName.Caption.get();
    if (!file.empty() && file != "none")
        text += "  " + ReportDisplayText(file) + " " + std::to_string(f.FileGauge.Progress.get()) + "%";
    else if (!g_activity.empty())
        text += "  " + ReportDisplayText(g_activity);
    // Cut to the width, so the line never wraps, and never inside a character.
    size_t width = static_cast<size_t>(TerminalWidth() - 1);
    if (text.size() > width) {
        while (width > 0 && (static_cast<unsigned char>(text[width]) & 0xC0) == 0x80) --width;
        text.resize(width);
    }
    Write("\r\033[K" + text);
    g_progressShown = true;
    g_lastWasStatus = false;
}

// As the run's log closes it: an interrupt that came once the work was done stopped nothing.
std::string RunStatus() {
    App& app = *TheApp;
    if (app.LastRunInterrupted) return kStatusStopped;
    if (app.LastRunEndedEarly) return kStatusNotCompleted;
    if (ReportForm1 && ReportForm1->MemoMessages.Items.Count() > 0) return kStatusDoneWithMessages;
    return kStatusDone;
}

void Summary() {
    App& app = *TheApp;
    TMainSyncForm& f = *MainSyncForm;
    WriteMessages();
    Line("Files checked: " + Grouped(Number(f.TotalFilesCheckedValue)) + ", added: " + Grouped(Number(f.TotFilesAdded)) +
         ", updated: " + Grouped(Number(f.TotFilesUpdated)) + ", deleted: " + Grouped(g_deleted));
    Line("Bytes copied: " + Grouped(app.RunBytesCopied) + " (" + ShortBytes(app.RunBytesCopied) + ")");
    Line("Time: " + TimeText(app.Loop.NowMs() - app.SyncStartTime));
    g_lastStatus = "Status: " + RunStatus();
    Line(g_lastStatus);
    g_lastWasStatus = true;
    g_deleted = 0;
    g_messagesOfRun.clear();
}

void OnStatus(const std::string& text) {
    if (!g_on) return;
    WriteMessages();
    // The run driver's last word: the run is over.
    if (IsRunEndStatus(text) && MainSyncForm) {
        Summary();
        g_activity.clear();
        return;
    }
    g_activity = text;
    DrawProgress(false);
}

void OnDeletion(const std::string& path, const std::string& movedTo) {
    if (!g_on) return;
    WriteMessages();
    ++g_deleted;
    // A name's line breaks and control bytes are shown escaped: one deletion, one line.
    if (movedTo.empty())
        Line("Deleted: " + ReportDisplayText(path));
    else
        Line("Moved: " + ReportDisplayText(path) + " -> " + ReportDisplayText(movedTo));
    DrawProgress(true);
}

// Runs at every change of every model (twenty and more per copied file): what it asks first is
// cheap, and the Messages list is walked only when it has lines not yet written.
void OnChange(TComponent* changed) {
    if (!g_on || !TheApp || !MainSyncForm) return;
    if (ReportForm1 && ReportForm1->MemoMessages.Items.Count() != g_messagesWritten) WriteMessages();
    if (!g_terminal) return;  // no progress line to draw
    TMainSyncForm& f = *MainSyncForm;
    if (changed == &f.FileGauge || changed == &f.CurrentFileName || changed == &f.TotFilesAdded ||
        changed == &f.TotFilesUpdated || changed == &f.TotalFilesCheckedValue)
        DrawProgress(false);
}

}  // namespace

void StartTerminalOutput(bool terminal) {
    g_on = true;
    g_terminal = terminal;
    g_messagesWritten = 0;
    g_messagesOfRun.clear();
    g_deleted = 0;
    g_progressShown = false;
    g_lastWasStatus = false;
    g_countdown.clear();
    g_lastStatus.clear();
    if (TheApp) {
        TheApp->StatusEcho = OnStatus;
        TheApp->DeletionEcho = OnDeletion;
    }
    vcl::SetChangeObserver(OnChange);
}

void StopTerminalOutput() {
    if (!g_on) return;
    WriteMessages();
    WipeProgress();
    g_countdown.clear();
    // Lines that came after the closing status line (messages, a notice): the status stays
    // the last word, as the exit status says it.
    if (!g_lastStatus.empty() && !g_lastWasStatus) Line(g_lastStatus);
    std::fflush(stderr);
    g_on = false;
    vcl::SetChangeObserver(nullptr);
    if (TheApp) {
        TheApp->StatusEcho = nullptr;
        TheApp->DeletionEcho = nullptr;
    }
}

void ShowCountdown(const std::string& text) {
    if (!g_on) return;
    WriteMessages();
    const bool first = g_countdown.empty();
    // The line that stays when the countdown ends is the one shown last: the seconds that
    // were left, not the number it started from.
    g_countdown = text;
    if (!g_terminal) {
        if (first) Line(text);
        return;
    }
    Write("\r\033[K" + text);
    g_progressShown = true;
    g_lastWasStatus = false;
}

void EndCountdown() {
    if (g_countdown.empty()) return;
    WipeProgress();
    g_countdown.clear();
}

void WriteNotice(const std::string& text) {
    const std::string line = "fernhold32: " + text;
    if (!g_on) {
        std::fprintf(stderr, "%s\n", line.c_str());
        return;
    }
    WriteMessages();
    Line(line);
}

void WriteFinalStatus(const std::string& status) {
    if (!g_on) return;
    WriteMessages();
    if (g_lastWasStatus && g_lastStatus == "Status: " + status) return;
    g_lastStatus = "Status: " + status;
    Line(g_lastStatus);
    g_lastWasStatus = true;
}

void EndWithStatus(int code) {
    if (!g_on) return;
    static const std::vector<std::pair<int, const char*>> kGoesWith = {
        {0, kStatusDone},          {0, kStatusEndedBetweenRuns}, {1, kStatusDoneWithMessages},
        {2, kStatusNotCompleted},  {2, kStatusStopped},          {2, kStatusNotRun},
        {2, kStatusNothingLeft},
    };
    for (const auto& [c, text] : kGoesWith)
        if (c == code && g_lastStatus == std::string("Status: ") + text) return;
    const char* status = kStatusNotRun;
    if (code == 0) status = kStatusDone;
    else if (code == 1) status = kStatusDoneWithMessages;
    else if (TheApp && TheApp->Interrupted) status = kStatusStopped;
    else if (!g_lastStatus.empty()) status = kStatusNotCompleted;  // a run was made; what came after failed
    WriteFinalStatus(status);
}
