// The walk a target's count makes, plain and with options: exclusions judged and the list
// for the scanner written, the size limit asked of each file. A tree of 100,000 files in
// 1,000 folders is made once under the system's temporary folder.
//   cmake --preset bench && cmake --build --preset bench --target qvr_bench_selection &&
//   build-bench/bench/qvr_bench_selection

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_count.h"
#include "scan/scan_selection.h"

namespace {

namespace fs = std::filesystem;

// Built on the first call and kept in a function-local static, so later calls in the process only
// hand back the path. Creating the tree costs far more than walking it, so a finished one is left
// on disk and reused by later runs.
const std::string& tree() {
    static const std::string root = [] {
        const fs::path path = fs::temp_directory_path() / "qvr_bench_selection_tree";
        // The marker is written last, so a tree whose making was cut short has none and is removed
        // and made afresh.
        if (!fs::exists(path / "done")) {
            fs::remove_all(path);
            for (int d = 0; d < 1000; ++d) {
                // Every tenth folder goes below dist-packages: 100 folders with 10,000 files.
                // Files 0 and 50 of each folder end in .iso, which adds 1,800 outside
                // dist-packages. Changing these ratios changes what the excluding walk has to do.
                const fs::path folder =
                    path / (d % 10 == 0 ? "lib/dist-packages" : "data") / std::to_string(d);
                fs::create_directories(folder);
                for (int f = 0; f < 100; ++f)
                    std::ofstream(folder / (std::to_string(f) + (f % 50 == 0 ? ".iso" : ".bin")));
            }
            std::ofstream(path / "done");
        }
        return path.string();
    }();
    return root;
}

// Shared by the three walks, so that they differ only in the judging.
const auto kNever = [] { return false; };

// The baseline: no judge is passed, so what the other two take beyond this is the cost of their
// selection.
void PlainWalk(benchmark::State& state) {
    for (auto _ : state) {
        const qvr::FileCount count =
            qvr::count_scannable_files(tree(), qvr::SCANNER_MAX_DEPTH, kNever);
        benchmark::DoNotOptimize(count.files);
    }
}
BENCHMARK(PlainWalk)->Unit(benchmark::kMillisecond);

void ExcludingWalkWritingTheList(benchmark::State& state) {
    qvr::ScanOptions options;
    options.exclusions = {"**/dist-packages/**", "*.iso"};
    const std::string list = (fs::temp_directory_path() / "qvr_bench_selection.list").string();
    for (auto _ : state) {
        // Made anew in each iteration, so setting up the selection and writing the list are part
        // of the time measured. The list is begun before the walk and ended after it, because
        // judge is called from within the walk.
        qvr::ScanSelection selection(options, qvr::native_path_style());
        selection.begin_list(list);
        const qvr::FileCount count =
            qvr::count_scannable_files(tree(), qvr::SCANNER_MAX_DEPTH, kNever,
                                       [&](const std::string& path, const std::string& relative) {
                                           return selection.judge(path, relative);
                                       });
        selection.end_list();
        benchmark::DoNotOptimize(count.files);
        state.counters["listed"] = static_cast<double>(count.files);
        state.counters["excluded"] = static_cast<double>(count.excluded);
    }
}
BENCHMARK(ExcludingWalkWritingTheList)->Unit(benchmark::kMillisecond);

void SizeLimitedWalk(benchmark::State& state) {
    qvr::ScanOptions options;
    // The files are created empty, so none exceeds one byte: the limit makes each size matter
    // without leaving a file out.
    options.skip_larger = 1;
    for (auto _ : state) {
        qvr::ScanSelection selection(options, qvr::native_path_style());
        const qvr::FileCount count =
            qvr::count_scannable_files(tree(), qvr::SCANNER_MAX_DEPTH, kNever,
                                       [&](const std::string& path, const std::string& relative) {
                                           return selection.judge(path, relative);
                                       });
        benchmark::DoNotOptimize(count.files);
    }
}
BENCHMARK(SizeLimitedWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
