// The window's message pump under a flood: a full queue of match messages (its whole
// capacity) taken off and appended to the console by check_queue, tick by tick, on the
// offscreen platform. Each iteration's time is the sum of the ticks (with the repaint each
// causes) until the queue is empty; longest_tick_ms is the slowest single tick seen.
//   cmake --build build --target qvr_bench_pump && build/bench/qvr_bench_pump

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "ui/qvr_gui.h"

namespace {

void BM_PumpFullQueue(benchmark::State& state) {
    const std::size_t count = qvr::MessageQueue::DEFAULT_CAPACITY;
    qvr::QVRGui window(QCoreApplication::applicationDirPath().toStdString(),
                       "/nonexistent/qvr_bench_settings.json");
    window.show();
    QApplication::processEvents();

    double longest_tick = 0;
    double ticks = 0;
    for (auto _ : state) {
        window.clear_console();
        for (std::size_t i = 1; i <= count; ++i) {
            // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "[" + string.
            std::string text(1, '[');
            text.append(std::to_string(i)).append("] C:\\data\\samples\\file_");
            text.append(std::to_string(i)).append(".exe\n    Rule : Suspicious_Loader");
            window.job()->queue.push({qvr::MessageTag::match, std::move(text)});
        }
        double total = 0;
        while (window.job()->queue.size() > 0) {
            const auto start = std::chrono::steady_clock::now();
            window.check_queue();
            QApplication::processEvents();  // the repaint the tick causes
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            total += took.count();
            longest_tick = std::max(longest_tick, took.count());
            ++ticks;
        }
        state.SetIterationTime(total);
        benchmark::DoNotOptimize(window.console->line_count());
    }
    state.counters["longest_tick_ms"] = longest_tick * 1000;
    state.counters["ticks"] =
        ticks / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["messages_per_s"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PumpFullQueue)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
