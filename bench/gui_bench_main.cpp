// Entry of the benchmarks that drive the real window: a themed QApplication, offscreen unless
// the caller picked a platform.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "ui/theme.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qvr::apply_theme(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
