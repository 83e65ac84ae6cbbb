// The elapsed label beside the status: a scan that prints nothing for minutes still shows
// that it is alive, and which of its targets runs.
#include <QLabel>
#include <chrono>

#include "scan/report.h"
#include "ui/qt_text.h"
#include "ui/qvr_gui.h"

namespace qvr {

void QVRGui::_update_elapsed() {
    if (!scan_started_) return;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock_() - *scan_started_);
    // Whole seconds, as the report's duration: the text changes once a second.
    QString text = qstr(format_duration(elapsed));
    const std::size_t target = job_->targets_started;
    if (target > 0) {
        text += QStringLiteral(" \u00B7 target %1 of %2").arg(target).arg(scan_targets_);
    }
    if (lbl_elapsed->text() != text) lbl_elapsed->setText(text);
}

}  // namespace qvr
