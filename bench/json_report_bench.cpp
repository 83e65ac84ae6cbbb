// Composing the JSON report of a job with a flood of matches, and the digest of a large rule
// file. Not part of the tests. Run from the repository root:
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQVR_BUILD_GUI=OFF
//   cmake --build build-bench -j2 --target qvr_bench_json_report
//   build-bench/bench/qvr_bench_json_report

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "platform/sha256.h"
#include "scan/json_report.h"

namespace {

qvr::RunRecord flood_of_matches(std::size_t count) {
    qvr::RunRecord run;
    run.targets.resize(2);
    run.targets[0].path = "C:\\Users\\analyst\\Downloads";
    run.targets[1].path = "D:\\";
    run.targets[0].matches = count / 2;
    run.targets[1].matches = count - count / 2;
    run.targets[0].end_match = count / 2;
    run.targets[1].first_match = count / 2;
    run.targets[1].end_match = count;
    for (std::size_t i = 0; i < count; ++i) {
        run.matches.push_back(
            {"Suspicious_Loader_" + std::to_string(i % 50),
             "C:\\Users\\analyst\\Downloads\\unpacked\\sample_" + std::to_string(i) + ".exe"});
    }
    return run;
}

void BM_ComposeJsonReport(benchmark::State& state) {
    const qvr::RunRecord run = flood_of_matches(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = qvr::compose_json_report(run);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["matches/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * run.matches.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComposeJsonReport)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_Sha256(benchmark::State& state) {
    const std::string bytes(64 * 1024 * 1024, 'r');
    for (auto _ : state) benchmark::DoNotOptimize(qvr::sha256_hex(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
