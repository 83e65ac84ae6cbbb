// The console watermark redraw: resample the logo to the console's size and fade it.
// Also, when built with the window, appending a large batch of messages to the console.
//   cmake --build build --target qvr_bench_watermark && build/bench/qvr_bench_watermark

#include <benchmark/benchmark.h>

#include <cmath>

#include "ui/lanczos.h"

#ifdef QVR_BENCH_WITH_QT
#include <QApplication>

#include "ui/watermarked_textbox.h"
#endif

namespace {

// A 512 x 512 logo-like image: a soft-edged disc of colour on a transparent ground.
qvr::RgbaImage sample_logo() {
    qvr::RgbaImage img(512, 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const double d = std::hypot(x - 255.5, y - 255.5);
            auto* p = img.at(x, y);
            p[0] = std::uint8_t(200 + (x % 50));
            p[1] = std::uint8_t(y / 3);
            p[2] = std::uint8_t(40);
            p[3] = std::uint8_t(d < 200 ? 255 : d < 240 ? (240 - d) * 6.375 : 0);
        }
    return img;
}

void BM_WatermarkRedraw(benchmark::State& state) {
    const qvr::RgbaImage logo = sample_logo();
    const int w = int(state.range(0)), h = int(state.range(1));
    for (auto _ : state) {
        qvr::RgbaImage faded = qvr::lanczos_resize(logo, w, h);
        qvr::scale_alpha(faded, 12);
        benchmark::DoNotOptimize(faded.pixels.data());
    }
}
BENCHMARK(BM_WatermarkRedraw)->Args({1600, 1000})->Args({830, 600})->Unit(benchmark::kMillisecond);

#ifdef QVR_BENCH_WITH_QT
void BM_ConsoleBatchAppend(benchmark::State& state) {
    std::vector<qvr::ConsoleMessage> batch;
    const qvr::MessageTag tags[] = {qvr::MessageTag::match, qvr::MessageTag::info,
                                    qvr::MessageTag::none};
    for (int i = 0; i < state.range(0); ++i) {
        batch.push_back({tags[i % 3], "[" + std::to_string(i) + "] C:\\data\\file.exe"});
    }
    qvr::WatermarkedTextbox console;
    console.resize(830, 600);
    for (auto _ : state) {
        state.PauseTiming();  // only the append is measured, not emptying the console
        console.clear_console();
        state.ResumeTiming();
        console.write_console_batch(batch);
        benchmark::DoNotOptimize(console.document()->blockCount());
    }
}
BENCHMARK(BM_ConsoleBatchAppend)->Arg(100000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef QVR_BENCH_WITH_QT
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
