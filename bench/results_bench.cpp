// The Results view with a million hits (offscreen): the hits fed as the pump hands them
// over, then scrolled from top to bottom, sorted by rule and filtered. Figures, one run each
// (peak RSS is per process):
//   feed_s             taking the million match messages, 256 at a time as the pump does
//   feed_worst_ms      the longest of those batches
//   rss_fed_mb         resident size with the hits in the view, minus the idle view's
//   scroll_worst_ms    the longest single scroll step, its repaint included (2,000 jumps from
//                      top to bottom, then 500 Page Downs)
//   sort_ms            from the click on "Rule" to the sorted rows shown
//   sort_stall_ms      the worst lateness of a 10 ms timer on the UI thread meanwhile
//   filter_ms, filter_stall_ms   the same for a filter typed into the box
//   peak_rss_mb        the process's high-water mark, minus the idle view's resident size
//   rss_after_clear_mb resident size once the view is cleared (as at the next Start), over
//                      the idle view's
//   cmake --build build-bench --target qvr_bench_results
//   build-bench/bench/qvr_bench_results

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "gui_bench_probes.h"
#include "ui/results/results_model.h"
#include "ui/results/results_view.h"

namespace {

using qvr::bench::run_until;
using qvr::bench::status_mib;

qvr::ConsoleMessage match_message(std::size_t k, const std::string& rule, const std::string& file) {
    std::string text = "[" + std::to_string(k) + "] ";
    const qvr::MatchedFile where{text.size(), file.size()};
    text += file + "\n    Rule : " + rule;
    return {qvr::MessageTag::match, text, false, where};
}

void BM_ResultsMillion(benchmark::State& state) {
    const auto hits = std::size_t(state.range(0));
    const char* rules[] = {"Suspicious_Loader", "Packed_Binary",     "Office_Macro_Dropper",
                           "Webshell_Generic",  "Credential_Dumper", "Ransom_Note"};
    for (auto _ : state) {
        qvr::ResultsView view;
        view.resize(1250, 780);
        view.show();
        QApplication::processEvents();
        const double idle_rss = status_mib("VmRSS");

        QElapsedTimer clock;
        clock.start();
        double feed_worst = 0;
        std::vector<qvr::ConsoleMessage> batch;
        batch.push_back({qvr::MessageTag::header, "Scanning C:\\data\n"});
        for (std::size_t k = 1; k <= hits; ++k) {
            batch.push_back(match_message(k, rules[(k * 7919) % std::size(rules)],
                                          "C:\\data\\samples\\" + std::to_string(k % 977) +
                                              "\\file_" + std::to_string(k) + ".exe"));
            if (batch.size() == 256 || k == hits) {
                QElapsedTimer one;
                one.start();
                view.take_messages(batch);
                QApplication::processEvents();
                feed_worst = std::max(feed_worst, double(one.nsecsElapsed()) / 1e6);
                batch.clear();
            }
        }
        const double feed_s = double(clock.nsecsElapsed()) / 1e9;
        const double rss_fed = status_mib("VmRSS") - idle_rss;

        QScrollBar* bar = view.table()->verticalScrollBar();
        double scroll_worst = 0;
        const auto step = [&](auto move) {
            QElapsedTimer one;
            one.start();
            move();
            view.table()->viewport()->repaint();
            scroll_worst = std::max(scroll_worst, double(one.nsecsElapsed()) / 1e6);
        };
        for (int i = 0; i <= 2000; ++i)
            step([&] { bar->setValue(int(qint64(bar->maximum()) * i / 2000)); });
        bar->setValue(0);
        view.table()->setFocus();
        view.table()->setCurrentIndex(view.model()->index(0, 0));
        for (int i = 0; i < 500; ++i)
            step([&] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
                QApplication::sendEvent(view.table(), &press);
            });

        QHeaderView* header = view.table()->horizontalHeader();
        clock.restart();
        header->setSortIndicator(int(qvr::HitColumn::rule), Qt::AscendingOrder);
        const double sort_stall = run_until([&] { return !view.model()->working(); }, 120000);
        const double sort_ms = double(clock.nsecsElapsed()) / 1e6;

        clock.restart();
        view.filter_box()->setText(QStringLiteral("file_99"));
        const double filter_stall = run_until(
            [&] { return !view.model()->query().filter.empty() && !view.model()->working(); },
            120000);
        const double filter_ms = double(clock.nsecsElapsed()) / 1e6;

        state.counters["feed_s"] = feed_s;
        state.counters["feed_worst_ms"] = feed_worst;
        state.counters["rss_fed_mb"] = rss_fed;
        state.counters["scroll_worst_ms"] = scroll_worst;
        state.counters["sort_ms"] = sort_ms;
        state.counters["sort_stall_ms"] = sort_stall;
        state.counters["filter_ms"] = filter_ms;
        state.counters["filter_stall_ms"] = filter_stall;
        state.counters["shown"] = double(view.model()->shown());
        state.counters["peak_rss_mb"] = status_mib("VmHWM") - idle_rss;
        view.clear();
        QApplication::processEvents();
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        state.counters["rss_after_clear_mb"] = status_mib("VmRSS") - idle_rss;
    }
}
BENCHMARK(BM_ResultsMillion)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
