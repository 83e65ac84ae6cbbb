// The window's message pump under a flood: 100,000 match messages waiting at once, taken
// off the job's queue and appended to the console by check_queue, on the offscreen
// platform. Each iteration's time is the sum of three pump ticks (with the repaint they
// cause); longest_tick_ms is the slowest single tick seen.
//   cmake --build build --target qvr_bench_pump && build/bench/qvr_bench_pump

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <string>

#include "ui/qvr_gui.h"
#include "ui/theme.h"

namespace {

void BM_PumpFlood(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    qvr::QVRGui window(QCoreApplication::applicationDirPath().toStdString(),
                       "/nonexistent/qvr_bench_settings.json");
    window.show();
    QApplication::processEvents();

    double longest_tick = 0;
    double append_s = 0;
    for (auto _ : state) {
        window.clear_console();
        for (int i = 1; i <= count; ++i) {
            window.job()->queue.push(
                {qvr::MessageTag::match, "[" + std::to_string(i) + "] C:\\data\\samples\\file_" +
                                             std::to_string(i) +
                                             ".exe\n    Rule : Suspicious_Loader"});
        }
        // One tick takes everything waiting; the next ones find the queue empty.
        double total = 0;
        for (int tick = 0; tick < 3; ++tick) {
            const auto start = std::chrono::steady_clock::now();
            window.check_queue();
            const auto appended = std::chrono::steady_clock::now();
            QApplication::processEvents();  // the repaint the tick causes
            if (tick == 0) {
                append_s += std::chrono::duration<double>(appended - start).count();
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            total += took.count();
            longest_tick = std::max(longest_tick, took.count());
        }
        state.SetIterationTime(total);
        benchmark::DoNotOptimize(window.console->document()->blockCount());
    }
    state.counters["longest_tick_ms"] = longest_tick * 1000;
    // Of the first tick, the part spent in check_queue itself (before the repaint).
    state.counters["append_ms"] =
        append_s * 1000 /
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_PumpFlood)
    ->Arg(100'000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qvr::apply_theme(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
