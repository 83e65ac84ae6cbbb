// A clean scan of 100,000 files by the scan job alone (no window): what reading the scanner's
// machine channel costs on files with no match, against the text channel, which prints
// nothing for them. The same scanner runs both ways; a wrapper answers its version, by which
// the job picks the channel ("yara-x-cli 1.5.0": records; "yara-x-cli 0.10.0": text).
//   BM_CleanScan/<channel>/<scanner>   channel 0 text, 1 records; scanner 0 fake_yr printing
//       100,000 records of clean files (no scanning at all: the channel's cost bare),
//       1 the real-engine stand-in over 100,000 files of 256 bytes (skipped without it)
//   job_cpu_s       CPU time of this process (the job reading and counting)
//   scanner_cpu_s   CPU time of the scanner children
//   files           the Files value of the run's closing summary
//   cmake --preset bench && cmake --build build-bench --target qvr_bench_clean_scan
//   yr_yarax_modules build-bench/bench/qvr_bench_clean_scan

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "scan/scan_job.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 100'000;

double cpu_s(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Folder {
    fs::path path =
        fs::temp_directory_path() / ("qvr_clean_scan_" + std::to_string(std::random_device{}()));
    Folder() {
        fs::create_directories(path / "reports");
        std::ofstream(path / "rules.yar")
            << "rule planted { strings: $a = \"QVR-PLANTED-MARKER\" condition: $a }\n";
        std::ofstream(path / "records.txt") << "cleanrepeat " << kFiles << " /data/f{i}.bin\n";
        std::mt19937 random(7);
        std::string bytes(256, '\0');
        for (int i = 0; i < kFiles; ++i) {
            fs::path dir = path / "files" / "d";
            dir += std::to_string(i % 1000);
            if (i < 1000) fs::create_directories(dir);
            for (char& c : bytes) c = static_cast<char>(random());
            fs::path file = dir / "f";
            file += std::to_string(i);
            file += ".bin";
            std::ofstream(file, std::ios::binary) << bytes;
        }
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const Folder& folder() {
    static const Folder f;
    return f;
}

// A scanner whose version line picks `ndjson` or text.
std::string scanner(bool ndjson, bool real) {
    const std::string version = ndjson ? "yara-x-cli 1.5.0" : "yara-x-cli 0.10.0";
    const fs::path dir =
        folder().path / (std::string(ndjson ? "ndjson" : "text") + (real ? "-real" : "-fake"));
    fs::create_directories(dir);
    if (!real) {
        const fs::path copy = dir / "yr";
        fs::copy_file(FAKE_YR_PATH, copy, fs::copy_options::overwrite_existing);
        std::ofstream(dir / "yr.version") << "out " << version << "\n";
        return copy.string();
    }
    const fs::path wrapper = dir / "yr";
    std::ofstream(wrapper) << "#!/bin/sh\nif [ \"$1\" = --version ]; then echo '" << version
                           << "'; exit 0; fi\nexec '" << YR_YARAX_PATH << "' \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    return wrapper.string();
}

void BM_CleanScan(benchmark::State& state) {
    const bool ndjson = state.range(0) == 1;
    const bool real = state.range(1) == 1;
    if (real && std::string(YR_YARAX_PATH).empty()) {
        state.SkipWithError("no real-engine stand-in (node) in this build");
        return;
    }
    const Folder& f = folder();
    const qvr::ScanConfig cfg{scanner(ndjson, real),
                              (f.path / "rules.yar").string(),
                              {(f.path / (real ? "files" : "records.txt")).string()},
                              (f.path / "reports").string()};
    std::string files;
    double job_cpu = 0;
    double scanner_cpu = 0;
    for (auto _ : state) {
        const double self0 = cpu_s(RUSAGE_SELF);
        const double children0 = cpu_s(RUSAGE_CHILDREN);
        auto job = std::make_shared<qvr::JobState>();
        job->is_running = true;
        std::thread worker(qvr::run_scan_job, job, cfg, qvr::native_path_style());
        std::vector<qvr::ConsoleMessage> got;
        for (bool done = false; !done;) {
            got.clear();
            if (!job->queue.take(got, 4096) && got.empty())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            for (const qvr::ConsoleMessage& m : got) {
                constexpr std::string_view kLabel = "Files Scanned : ";
                const std::string_view text = m.text;
                if (const auto at = text.find(kLabel); at != std::string_view::npos) {
                    const std::string_view rest = text.substr(at + kLabel.size());
                    files = std::string(rest.substr(0, rest.find('\n')));
                }
                done = done || m.done;
            }
        }
        worker.join();
        job_cpu += cpu_s(RUSAGE_SELF) - self0;
        scanner_cpu += cpu_s(RUSAGE_CHILDREN) - children0;
        for (const auto& entry : fs::directory_iterator(f.path / "reports"))
            fs::remove_all(entry.path());
    }
    state.counters["job_cpu_s"] = job_cpu / static_cast<double>(state.iterations());
    state.counters["scanner_cpu_s"] = scanner_cpu / static_cast<double>(state.iterations());
    state.SetLabel("files " + files);
}
BENCHMARK(BM_CleanScan)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
