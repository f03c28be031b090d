// Opening a big folder in the panes: the folder tree reads only the folder's own entries (its
// sub-folders are not opened), and the file pane lists every file through the change handler.
// Times per entry should not grow with the folder's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "ui/app.h"

namespace {

// A folder of n entries (one in a hundred a sub-folder), made once per size.
const std::string& BigFolder(int n) {
    static std::map<int, std::string> made;
    auto it = made.find(n);
    if (it != made.end()) return it->second;
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("fh_bench_panes_" + std::to_string(::getpid()) + "_" + std::to_string(n)))
            .string();
    std::filesystem::create_directories(dir);
    for (int i = 0; i < n; ++i) {
        const std::string p = dir + "/entry" + std::to_string(i);
        if (i % 100 == 0) {
            std::filesystem::create_directory(p);
        } else {
            int fd = ::open((p + ".dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) ::close(fd);
        }
    }
    return made.emplace(n, dir).first->second;
}

struct PaneApp {
    PaneApp() {
        home = std::filesystem::temp_directory_path() / ("fh_bench_home_" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        ::setenv("FERNHOLD_HOME", home.c_str(), 1);
        app = std::make_unique<App>(/*virtualClock=*/true);
        MainSyncForm->UseDatesAll.SetChecked(true);
        MainSyncForm->IncludeString.SetText("*.*");
    }
    ~PaneApp() {
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    std::filesystem::path home;
    std::unique_ptr<App> app;
};

// The tree alone: the entries of the folder, no listing of its files.
void BM_FolderTreeOpensBigFolder(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string& dir = BigFolder(n);
    PaneApp a;
    vcl::TDirectoryListBox tree("tree");
    for (auto _ : state) {
        tree.SetDirectory("/");
        tree.SetDirectory(dir);
        benchmark::DoNotOptimize(tree.Items.Count());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FolderTreeOpensBigFolder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The source tree set to the folder: its change handler lists every file into the pane.
void BM_PaneListsBigFolder(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string& dir = BigFolder(n);
    PaneApp a;
    for (auto _ : state) {
        MainSyncForm->DirectoryListBox1.SetDirectory(a.home.string());
        MainSyncForm->DirectoryListBox1.SetDirectory(dir);
        benchmark::DoNotOptimize(MainSyncForm->SourceFileList.Items.Count());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PaneListsBigFolder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
