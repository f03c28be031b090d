// Times the program with its windows open against the same work without them, in one process
// per measurement, so that bench/windowed_bench.sh can alternate the two:
//
//   fernhold32_window_bench tree DIR FILES FOLDERS
//       writes FILES files of 1-16 KiB spread over FOLDERS folders (two levels) into DIR
//   fernhold32_window_bench copy SOURCE TARGET [--windowed]
//       the automatic run of the pair, as "fernhold32 SOURCE TARGET AUTORUN" does it after its
//       start (no splash), with the main window and the report window open and updating
//   fernhold32_window_bench report LINES [--windowed]
//       LINES lines entered on top of the report window's Added list one at a time and taken
//       away again, then the same number of unmatched lines entered and matched again, with
//       the loop run after every line as a run does from its stop polls
//
// Each prints one line of "key=value" figures. --windowed needs a display (xvfb-run); without
// it the same work runs on the models alone. The program's home (settings, logs, temporary
// folder) is FERNHOLD_HOME, as for the program.
#include <QApplication>
#include <algorithm>
#include <memory>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/qt/binder.h"
#include "platform/qt/qt_loop.h"
#include "reports/report_window.h"
#include "settings/command_line.h"
#include "ui/app.h"
#include "ui/terminal_output.h"
#include "ui/windowed/windowed_program.h"

using namespace vcl;

namespace {

double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int MakeTree(const std::string& dir, int files, int folders) {
    std::mt19937 rng(7);
    std::string block(1024, 'A');
    for (int i = 0; i < 1024; ++i) block[i] = static_cast<char>('A' + (i * 7) % 26);
    std::vector<std::string> paths(folders);
    for (int d = 0; d < folders; ++d) {
        paths[d] = dir + "/d" + std::to_string(d / 10) + "/s" + std::to_string(d);
        std::filesystem::create_directories(paths[d]);
    }
    for (int f = 0; f < files; ++f) {
        std::ofstream out(paths[f % folders] + "/f" + std::to_string(f) + ".dat", std::ios::binary);
        const int kib = 1 + static_cast<int>(rng() % 16);
        for (int k = 0; k < kib; ++k) out << block;
        if (!out) {
            std::fprintf(stderr, "could not write into %s\n", dir.c_str());
            return 1;
        }
    }
    return 0;
}

// Nobody answers under the virtual display: every question takes its default answer and is
// printed, so that a run that asks shows up in the figures' output.
class PrintingAnswerer : public DefaultAnswerer {
public:
    DialogAnswer Answer(const DialogRequest& r) override {
        ++questions;
        std::fprintf(stderr, "question: %s | %s\n", r.caption.c_str(), r.text.c_str());
        return DefaultAnswerer::Answer(r);
    }
    int questions = 0;
};

// One program, with or without its windows, started as the program starts.
class Program {
public:
    explicit Program(bool windowed) : windowed_(windowed), app_(/*virtualClock=*/false) {
        app_.ProgramFolder = hostfs::ProgramFolder();
        Application->RecordExit = true;  // the automatic run's end comes back here
        if (windowed_) {
            windowed::OpenWindows(app_);
            plug_ = qtb::InstallQtLoop(app_.Loop);
        } else {
            StartTerminalOutput(false);  // the program without a display reports on stderr
        }
        Application->SetAnswerer(&answerer_);
        TMainSyncForm& f = *MainSyncForm;
        f.FormCreate(&f);
        f.ShowOptionsButtonClick(&f);
        f.Show();
        ReportForm1->Show();
        WaitUntilShown(qtb::WindowOf(MainSyncForm));
        WaitUntilShown(qtb::WindowOf(ReportForm1));
    }
    ~Program() {
        if (windowed_) windowed::CloseWindows(app_);
        else StopTerminalOutput();
    }
    void StartMeasuring() {
        refreshes0_ = qtb::RefreshCount();
        if (plug_) plug_->ResetGap();
        start_ = Seconds();
    }
    double Elapsed() const { return Seconds() - start_; }
    // The figures since StartMeasuring, as "key=value" pairs.
    std::string Figures() const {
        char buf[512];
        auto n = [](std::int64_t v) { return static_cast<long long>(v); };
        std::snprintf(buf, sizeof buf,
                      "seconds=%.6f longest_gap_ms=%lld refreshes=%lld questions=%d shown_passes=%lld shown_ms=%.1f "
                      "input_passes=%lld input_ms=%.1f longest_pass_ms=%.1f",
                      Elapsed(), plug_ ? n(plug_->LongestGapMs()) : -1LL, qtb::RefreshCount() - refreshes0_,
                      answerer_.questions, plug_ ? n(plug_->ShownPasses()) : 0LL,
                      plug_ ? plug_->ShownMicros() / 1000.0 : 0.0, plug_ ? n(plug_->InputPasses()) : 0LL,
                      plug_ ? plug_->InputMicros() / 1000.0 : 0.0, plug_ ? plug_->LongestPassMicros() / 1000.0 : 0.0);
        return buf;
    }
    App& app() { return app_; }

private:
    void WaitUntilShown(QWidget* w) {
        if (!windowed_ || !w) return;
        const double until = Seconds() + 5;
        while (Seconds() < until && !(w->windowHandle() && w->windowHandle()->isExposed())) {
            Application->ProcessMessages();
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        QApplication::processEvents();
    }
    bool windowed_;
    App app_;
    qtb::QtLoopPlug* plug_ = nullptr;
    PrintingAnswerer answerer_;
    long long refreshes0_ = 0;
    double start_ = 0;
};

int Copy(const std::string& source, const std::string& target, bool windowed) {
    Program p(windowed);
    ReportForm1->TabbedNotebook1.SetPageIndex(rlAdded);  // the list that grows is in view
    SetCommandLine({"fernhold32", source, target, "AUTORUN"});
    int status = -1;
    p.StartMeasuring();
    try {
        ProcessCommandLine(&AboutBox->Timer1);
    } catch (const ProgramExit& e) {
        status = e.code;  // an automatic run ends the program with its status
    }
    std::printf("case=copy windowed=%d status=%d added=%d %s\n", windowed ? 1 : 0, status,
                ReportForm1->MemoAdded.Items.Count(), p.Figures().c_str());
    return status == 0 ? 0 : 1;
}

int Report(int lines, bool windowed) {
    Program p(windowed);
    App& app = p.app();
    app.OperationRunning = true;  // report lines are taken while an operation runs
    MainSyncForm->UseReportForm.SetChecked(true);
    MainSyncForm->ListUnMatchedFiles.SetChecked(true);
    TReportForm1& r = *ReportForm1;
    auto name = [](int i) { return "file" + std::to_string(i) + ".dat"; };

    // On top of the Added list, then away again from the top.
    r.TabbedNotebook1.SetPageIndex(rlAdded);
    p.StartMeasuring();
    double slowest = 0;  // the slowest single line, loop pass included
    auto timed = [&slowest](auto&& step) {
        const double t0 = Seconds();
        step();
        Application->ProcessMessages();
        slowest = std::max(slowest, Seconds() - t0);
    };
    for (int i = 0; i < lines; ++i)
        timed([&] { AddReportItem(name(i), "/home/user/Documents/", "12288", "12/15/2026 10:11:12", "Add", rlAdded); });
    const int shown = r.MemoAdded.Items.Count();
    for (int i = 0; i < lines; ++i) timed([&] { r.MemoAdded.Items.Delete(0); });
    std::printf("case=report-added windowed=%d lines=%d shown=%d us_per_line=%.3f slowest_line_ms=%.1f %s\n",
                windowed ? 1 : 0, lines, shown, p.Elapsed() * 1e6 / lines, slowest * 1e3, p.Figures().c_str());

    // The unmatched bookkeeping of a target folder: every line entered, then matched away.
    r.TabbedNotebook1.SetPageIndex(rlUnmatched);
    app.UnmatchedInsertIndex = 0;
    slowest = 0;
    p.StartMeasuring();
    for (int i = 0; i < lines; ++i)
        timed([&] {
            AddReportItem(name(i), "/t/", std::to_string(i), "12/15/2026 10:11:12", "UnMatched Files", rlUnmatched);
        });
    const int unmatched = r.MemoUnMatched.Items.Count();
    for (int i = 0; i < lines; ++i)
        timed([&] {
            AddReportItem(name(i), "/t/", std::to_string(i), "12/15/2026 10:11:12", "Delete UnMatched Files",
                          rlUnmatched);
        });
    std::printf("case=report-unmatched windowed=%d lines=%d shown=%d left=%d us_per_line=%.3f slowest_line_ms=%.1f %s\n",
                windowed ? 1 : 0, lines, unmatched, r.MemoUnMatched.Items.Count(), p.Elapsed() * 1e6 / lines,
                slowest * 1e3, p.Figures().c_str());
    app.OperationRunning = false;
    return shown == lines && unmatched == lines && r.MemoUnMatched.Items.Count() == 0 ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: fernhold32_window_bench tree DIR FILES FOLDERS\n"
                 "       fernhold32_window_bench copy SOURCE TARGET [--windowed]\n"
                 "       fernhold32_window_bench report LINES [--windowed]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    bool windowed = false;
    if (!a.empty() && a.back() == "--windowed") {
        windowed = true;
        a.pop_back();
    }
    if (a.size() == 4 && a[0] == "tree") return MakeTree(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()));
    if (a.size() == 3 && a[0] == "copy") return Copy(a[1], a[2], windowed);
    if (a.size() == 2 && a[0] == "report") return Report(std::atoi(a[1].c_str()), windowed);
    return Usage();
}
