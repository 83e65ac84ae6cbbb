#pragma once
// What the benchmarks that drive the real window measure with: the process's memory and
// how late the UI thread gets.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <string>

namespace qvr::bench {

// A field of /proc/self/status in MiB ("VmHWM", "VmRSS"); 0 where there is none.
inline double status_mib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == field + ":") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        std::string rest;
        std::getline(status, rest);
    }
    return 0;
}

// Runs the event loop until `done` holds or `limit_ms` passes, with a 10 ms probe timer;
// returns the probe's worst lateness in ms.
template <typename Done>
double run_until(Done done, int limit_ms) {
    QEventLoop loop;
    QElapsedTimer since_last;
    since_last.start();
    double worst = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        worst = std::max(worst, double(since_last.nsecsElapsed()) / 1e6 - 10.0);
        since_last.restart();
        if (done()) loop.quit();
    });
    QTimer::singleShot(limit_ms, &loop, &QEventLoop::quit);
    probe.start();
    loop.exec();
    return worst;
}

}  // namespace qvr::bench
