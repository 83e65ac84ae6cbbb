// The scan job alone (no window) with a flood of matches from fake_yr: a consumer thread
// takes the console messages as fast as they come, so what is measured is the job itself.
// Peak RSS is per process: run one benchmark per process (--benchmark_filter) to compare.
//   peak_rss_mb  the process's high-water mark (getrusage)
//   reports_ms   from the last target's "Matches" line to the job's end: the text report,
//                the closing summary and the JSON report, written
//   text_mb, json_mb  the sizes of the two reports written
//   cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DQVR_BUILD_BENCH=ON
//   cmake --build build-rel -j2 --target qvr_bench_job_flood
//   build-rel/bench/qvr_bench_job_flood --benchmark_filter=BM_JobFlood/1000000/0   (or /1)
// QVR_BENCH_REPORTS=<folder> writes the reports there and keeps them (to compare designs).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scan/job_session.h"

namespace {

namespace fs = std::filesystem;

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

struct Folder {
    fs::path path =
        fs::temp_directory_path() / ("qvr_job_flood_" + std::to_string(std::random_device{}()));
    Folder() { fs::create_directories(path / "reports"); }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Second argument 0: match lines (the text channel); 1: one record a hit with its evidence
// (the machine channel, fake_yr answering its version as a yr that has it).
void BM_JobFlood(benchmark::State& state) {
    const Folder folder;
    const std::string script = (folder.path / "flood.txt").string();
    std::ofstream(folder.path / "rules.yar") << "rule r { condition: true }\n";
    std::string scanner = FAKE_YR_PATH;
    if (state.range(1) == 0) {
        std::ofstream(script) << "repeat " << state.range(0)
                              << " Suspicious_Loader C:\\data\\samples\\file_{i}.exe\n";
    } else {
        scanner = (folder.path / "yr").string();
        fs::copy_file(FAKE_YR_PATH, scanner);
        std::ofstream(folder.path / "yr.version") << "out yara-x-cli 1.5.0\n";
        std::ofstream(script) << "hitrepeat " << state.range(0)
                              << " Suspicious_Loader /data/samples/file_{i}.exe\n";
    }
    const char* keep = std::getenv("QVR_BENCH_REPORTS");
    const fs::path reports = keep ? fs::path(keep) : folder.path / "reports";
    const qvr::ScanConfig cfg{
        scanner, (folder.path / "rules.yar").string(), {script}, reports.string()};

    double reports_ms = 0;
    std::size_t messages = 0;
    for (auto _ : state) {
        qvr::JobSession session;
        session.start(std::make_shared<qvr::JobState>(), cfg);
        std::chrono::steady_clock::time_point last_target_end;
        std::vector<qvr::ConsoleMessage> got;
        while (!session.done()) {
            got.clear();
            session.take(got, 4096, std::chrono::seconds(1));
            for (const qvr::ConsoleMessage& m : got) {
                ++messages;
                if (m.text.starts_with("Matches.................. "))
                    last_target_end = std::chrono::steady_clock::now();
            }
        }
        reports_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               last_target_end)
                         .count();
        session.join();
    }
    double text_mb = 0;
    double json_mb = 0;
    for (const auto& entry : fs::directory_iterator(reports)) {
        const double mb = static_cast<double>(entry.file_size()) / 1e6;
        (entry.path().extension() == ".json" ? json_mb : text_mb) += mb;
    }
    state.counters["peak_rss_mb"] = peak_rss_mb();
    state.counters["reports_ms"] = reports_ms;
    state.counters["text_mb"] = text_mb;
    state.counters["json_mb"] = json_mb;
    state.counters["messages"] = static_cast<double>(messages);
}
BENCHMARK(BM_JobFlood)
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
