// The elapsed label beside the status: a scan that prints nothing for minutes still shows
// that it is alive, which of its targets runs, and how many of its files are scanned; the
// progress bar fills with them once the target's walk has counted its files.
#include <QAbstractAnimation>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <limits>

#include "scan/job_progress.h"
#include "scan/report.h"
#include "ui/qt_text.h"
#include "ui/qvr_gui.h"

namespace qvr {
namespace {

// The bar counts files when both counts are known; else it moves. A QProgressBar holds an
// int: a count past it is scaled down.
void show_file_progress(QProgressBar& bar, const ProgressSnapshot& progress) {
    const bool counted =
        progress.phase == ProgressPhase::scanning && progress.files_told && progress.files_found;
    if (!counted) {
        if (bar.maximum() != 0) bar.setRange(0, 0);
        return;
    }
    std::uint64_t found = std::max(*progress.files_found, progress.files_scanned);
    std::uint64_t scanned = progress.files_scanned;
    constexpr std::uint64_t kMax = std::numeric_limits<int>::max();
    if (found > kMax) {
        scanned = scanned / (found / kMax + 1);
        found = found / (found / kMax + 1);
    }
    if (bar.maximum() == 0) {
        // The busy animation would go on repainting the bar that now stands still.
        for (QAbstractAnimation* a : bar.findChildren<QAbstractAnimation*>()) {
            a->stop();
            a->deleteLater();
        }
    }
    bar.setRange(0, std::max(1, static_cast<int>(found)));
    bar.setValue(static_cast<int>(scanned));
}

}  // namespace

void QVRGui::_update_elapsed() {
    if (!scan_started_) return;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock_() - *scan_started_);
    // Whole seconds, as the report's duration: the text changes once a second.
    QString text = qstr(format_duration(elapsed));
    const ProgressSnapshot now = session_.state().progress.snapshot();
    const std::size_t target = session_.state().targets_started;
    if (now.phase == ProgressPhase::compiling) {
        text += QStringLiteral(" \u00B7 compiling rules");
    } else if (target > 0) {
        text += QStringLiteral(" \u00B7 target %1 of %2").arg(target).arg(scan_targets_);
        const std::string files = files_progress_text(now);
        if (!files.empty()) text += QStringLiteral(" \u00B7 ") + qstr(files);
    }
    if (lbl_elapsed->text() != text) lbl_elapsed->setText(text);
    // Only while Scanning: Stopping and Idle keep the still bar.
    if (btn_stop->isEnabled()) show_file_progress(*progress, now);
}

}  // namespace qvr
