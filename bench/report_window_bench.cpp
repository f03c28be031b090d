// The report window's hot paths at run scale: unmatched lines entered by the target listing and
// taken away again by the comparison, repeated messages, and lines entered on top of the Added
// list. Each iteration works on a fresh App; times per line should not grow with the count.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "reports/report_window.h"
#include "ui/app.h"

namespace {

struct BenchApp {
    BenchApp() {
        home = std::filesystem::temp_directory_path() / ("fh_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        ::setenv("FERNHOLD_HOME", home.c_str(), 1);
        app = std::make_unique<App>(/*virtualClock=*/true);
        MainSyncForm->UseReportForm.SetChecked(true);
        MainSyncForm->ListUnMatchedFiles.SetChecked(true);
        app->OperationRunning = true;
        app->UnmatchedInsertIndex = 0;
    }
    ~BenchApp() {
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    std::filesystem::path home;
    std::unique_ptr<App> app;
};

std::string Name(int i) { return "file" + std::to_string(i) + ".dat"; }

// One target folder of n unmatched files, then every one matched.
void BM_UnmatchedAddAndRemove(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        BenchApp b;
        state.ResumeTiming();
        for (int i = 0; i < n; ++i)
            AddReportItem(Name(i), "/t/", std::to_string(i), "01/02/2020 03:04:06", "UnMatched Files", rlUnmatched);
        for (int i = 0; i < n; ++i)
            AddReportItem(Name(i), "/t/", std::to_string(i), "01/02/2020 03:04:06", "Delete UnMatched Files",
                          rlUnmatched);
        benchmark::DoNotOptimize(ReportForm1->MemoUnMatched.Items.Count());
    }
    state.SetItemsProcessed(state.iterations() * n * 2);
}
BENCHMARK(BM_UnmatchedAddAndRemove)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same message reported again and again (taken once).
void BM_RepeatedMessages(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        BenchApp b;
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) AddReportItem("", "", "", "", "Date stamp is older than 1980!", rlMessages);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RepeatedMessages)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Added lines go on top of the list: this measures the list's insert at the front.
void BM_AddedOnTop(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        BenchApp b;
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) AddReportItem(Name(i), "/t/", "100", "01/02/2020 03:04:06", "Add", rlAdded);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddedOnTop)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
