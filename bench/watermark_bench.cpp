// The console watermark redraw: resample the logo to the console's size and fade it.
//   cmake --build build --target qvr_bench_watermark && build/bench/qvr_bench_watermark

#include <benchmark/benchmark.h>

#include <cmath>

#include "imaging/lanczos.h"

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

}  // namespace

BENCHMARK_MAIN();
