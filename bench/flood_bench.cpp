// A flood of matches through the real window (offscreen): Start runs fake_yr printing N
// match lines as fast as the engine reads them, and the window pumps them into its console
// on its own timers. Figures, one run each (peak RSS is per process, so run one benchmark
// per process with --benchmark_filter when comparing):
//   shown_after_engine_ms  from the job's end (report written) to "Ready"
//   flood_s                from Start to "Ready"
//   longest_stall_ms       the worst lateness of a 10 ms timer on the UI thread
//   peak_rss_mb            the process's high-water mark (VmHWM)
//   shown_rss_mb           resident size with the flood shown and the job gone (trimmed)
//   save_output_click_ms   how long Save Output held the window (the file is written beside it)
//   save_output_ms         Save Output of the whole console to a file, once the flood is shown
//   save_output_stall_ms   the worst lateness of the UI thread's timer while it was written
//   copy_all_click_ms      Select all and Copy of the whole console (refused over the clipboard's
//                          bound, with the size said): how long the click held the window
//   copy_all_stall_ms      the worst lateness of the UI thread's timer just after it
//   rss_after_clear_mb     resident size after the next Start has cleared the console
//   idle_rss_mb            resident size of the idle window before the flood
// BM_StopDuringFlood starts an endless flood, presses Stop after a second and reports
// how long Stop itself took, then the time until the scanner's output ended and "Ready".
//   cmake --build build --target qvr_bench_flood
//   QT_QPA_PLATFORM=offscreen build/bench/qvr_bench_flood --benchmark_filter=BM_Flood/1000000/0
//   (BM_Flood/1000000/1: the same matches as records of the scanner's machine channel)
//   (BM_Flood/10000000/0: ten million matches, about 3 GB of reports and scratch files on disk)

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "gui_bench_probes.h"
#include "ui/qvr_gui.h"

namespace {

using qvr::bench::run_until;
using qvr::bench::status_mib;

// Answers Save Output's dialog with a file of the benchmark's folder; asks nothing else.
class SaveTo final : public qvr::DialogProvider {
  public:
    explicit SaveTo(QString path) : path_(std::move(path)) {}
    QString get_open_file_name(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString get_existing_directory(QWidget*, const QString&, const QString&) override { return {}; }
    QString get_save_file_name(QWidget*, const QString&, const QString&) override { return path_; }
    void warning(QWidget*, const QString&, const QString&) override { failed = true; }
    void information(QWidget*, const QString&, const QString&) override {}
    bool question(QWidget*, const QString&, const QString&, const QString&) override {
        return false;
    }
    bool failed = false;

  private:
    QString path_;
};

struct Flood {
    QTemporaryDir dir;
    std::string script;
    std::string empty_target;
    std::string scanner = FAKE_YR_PATH;

    // `records`: the scanner's machine channel (a record for each match) instead of text
    // lines; fake_yr is copied beside a version line that makes the job ask for it.
    explicit Flood(long long lines, bool records = false) {
        const std::string base = dir.path().toStdString();
        std::ofstream(base + "/rules.yar") << "rule r { condition: true }\n";
        script = base + "/flood.txt";
        std::ofstream(script) << (records ? "hitrepeat " : "repeat ") << lines
                              << " Suspicious_Loader C:\\data\\samples\\file_{i}.exe\n";
        empty_target = base + "/nothing_here";
        if (records) {
            scanner = base + "/yr";
            QFile::copy(QString::fromStdString(FAKE_YR_PATH), QString::fromStdString(scanner));
            std::ofstream(scanner + ".version") << "out yara-x-cli 1.5.0\n";
        }
    }

    void fill(qvr::QVRGui& w, const std::string& target) const {
        const std::string base = dir.path().toStdString();
        w.txt_yr_path->setText(QString::fromStdString(scanner));
        w.txt_yara->setText(QString::fromStdString(base + "/rules.yar"));
        w.targets_listbox->clear();
        w.targets_listbox->addItem(QString::fromStdString(target));
        w.txt_output->setText(QString::fromStdString(base + "/reports"));
    }
};

bool ready(const qvr::QVRGui& w) {
    return w.lbl_status->text() == QStringLiteral("Ready");
}

// Notes, off the UI thread, when the job's worker clears is_running (its report written),
// so that a busy UI thread can't delay the reading.
class JobEndWatch {
  public:
    JobEndWatch(std::shared_ptr<qvr::JobState> job, const QElapsedTimer& clock)
        : thread_([this, job = std::move(job), &clock] {
              while (!stop_ && job->is_running) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
              ended_ns_ = clock.nsecsElapsed();
          }) {}
    ~JobEndWatch() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Nanoseconds on the clock when the job ended; waits for that.
    qint64 ended_ns() {
        if (thread_.joinable()) thread_.join();
        return ended_ns_;
    }

  private:
    std::atomic<bool> stop_{false};
    qint64 ended_ns_ = -1;
    std::thread thread_;
};

void BM_Flood(benchmark::State& state) {
    const long long lines = state.range(0);
    const Flood flood(lines, state.range(1) == 1);
    qvr::QVRGui window(flood.dir.path().toStdString(),
                       flood.dir.filePath("settings.json").toStdString());
    window.show();
    QApplication::processEvents();
    const double idle_rss = status_mib("VmRSS");

    for (auto _ : state) {
        flood.fill(window, flood.script);
        QElapsedTimer clock;
        clock.start();
        window.start_scan();
        JobEndWatch watch(window.job(), clock);
        const double stall = run_until([&] { return ready(window); }, 600000);
        const qint64 shown_ns = clock.nsecsElapsed();
        const double flood_s = double(shown_ns) / 1e9;
        state.SetIterationTime(flood_s);
        state.counters["flood_s"] = flood_s;
        state.counters["shown_after_engine_ms"] = double(shown_ns - watch.ended_ns()) / 1e6;
        state.counters["longest_stall_ms"] = stall;
        state.counters["peak_rss_mb"] = status_mib("VmHWM");
#if defined(__GLIBC__)
        // The job's matches are freed by now: what stays is mostly the console's text.
        malloc_trim(0);
        state.counters["shown_rss_mb"] = status_mib("VmRSS");
#endif
        if (!ready(window)) state.SkipWithError("the flood did not end");

        const QString saved = flood.dir.filePath("console.txt");
        auto dialogs = std::make_unique<SaveTo>(saved);
        const SaveTo& answers = *dialogs;
        window.set_dialogs(std::move(dialogs));
        QElapsedTimer save_clock;
        save_clock.start();
        window.save_output();
        state.counters["save_output_click_ms"] = double(save_clock.nsecsElapsed()) / 1e6;
        const double save_stall = run_until([&] { return !window.saving_output(); }, 120000);
        state.counters["save_output_ms"] = double(save_clock.nsecsElapsed()) / 1e6;
        state.counters["save_output_stall_ms"] = save_stall;
        if (answers.failed || QFile(saved).size() == 0)
            state.SkipWithError("Save Output wrote nothing");

        // Select all and Copy: over the clipboard's bound, so the console says how large it is
        // and offers Save Output (answered "no" here); the click must not hold the window.
        window.console->select_all();
        QElapsedTimer copy_clock;
        copy_clock.start();
        window.console->copy();
        state.counters["copy_all_click_ms"] = double(copy_clock.nsecsElapsed()) / 1e6;
        state.counters["copy_all_stall_ms"] = run_until([] { return true; }, 1000);
    }

    // The next Start clears the console; its job prints nothing.
    flood.fill(window, flood.empty_target);
    window.start_scan();
    run_until([&] { return ready(window); }, 60000);
    state.counters["rss_after_clear_mb"] = status_mib("VmRSS");
    state.counters["idle_rss_mb"] = idle_rss;
}
BENCHMARK(BM_Flood)
    ->Args({1'000'000, 0})
    ->Args({10'000'000, 0})
    ->Args({1'000'000, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_StopDuringFlood(benchmark::State& state) {
    const Flood flood(2'000'000'000);
    qvr::QVRGui window(flood.dir.path().toStdString(),
                       flood.dir.filePath("settings.json").toStdString());
    window.show();
    QApplication::processEvents();

    for (auto _ : state) {
        flood.fill(window, flood.script);
        window.start_scan();
        // Stop is clicked a second into the flood; the click waits for the UI thread.
        QElapsedTimer clock;
        clock.start();
        qint64 stopped_ns = -1;
        QTimer::singleShot(1000, &window, [&] {
            window.stop_job();
            stopped_ns = clock.nsecsElapsed();
        });
        JobEndWatch watch(window.job(), clock);
        const double stall = run_until([&] { return stopped_ns >= 0 && ready(window); }, 600000);
        const qint64 ready_ns = clock.nsecsElapsed();
        state.SetIterationTime(double(ready_ns) / 1e9);
        // From the moment of the click to the end of stop_job: the status shows "Aborted".
        state.counters["stop_after_click_ms"] = double(stopped_ns) / 1e6 - 1000.0;
        state.counters["job_ended_after_click_ms"] = double(watch.ended_ns()) / 1e6 - 1000.0;
        state.counters["ready_after_click_ms"] = double(ready_ns) / 1e6 - 1000.0;
        state.counters["longest_stall_ms"] = stall;
        state.counters["peak_rss_mb"] = status_mib("VmHWM");
        if (!ready(window)) state.SkipWithError("the stopped job did not end");
    }
}
BENCHMARK(BM_StopDuringFlood)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
