// Keyboard use of the window: Enter on a focused button, shortcuts named in tooltips, and
// names for screen readers where a control's text alone would not say what it is.
#include <QKeySequence>
#include <QProgressBar>
#include <QPushButton>
#include <utility>

#include "ui/qvr_gui.h"

namespace qvr {

void QVRGui::_setup_keyboard() {
    // Space presses a focused button already; Enter does so only for buttons marked so.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(true);

    struct Shortcut {
        QPushButton* button;
        QKeySequence keys;
        const char* name;
    };
    // Esc belongs to Stop, which is enabled only while a scan runs: a disabled button
    // takes no shortcut.
    const Shortcut shortcuts[] = {
        {btn_start, QKeySequence(Qt::Key_F5), "Start Scan"},
        {btn_stop, QKeySequence(Qt::Key_Escape), "Stop"},
        {btn_save, QKeySequence(Qt::CTRL | Qt::Key_S), "Save Output"},
        {btn_report, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), "Open Reports"},
    };
    for (const Shortcut& s : shortcuts) {
        s.button->setShortcut(s.keys);
        const QString name = QString::fromLatin1(s.name);
        // The buttons' symbols mean nothing read aloud.
        s.button->setAccessibleName(name);
        s.button->setToolTip(name + QStringLiteral(" (") +
                             s.keys.toString(QKeySequence::NativeText) + QLatin1Char(')'));
    }

    // The left panel's buttons, named with the field or list they serve.
    const std::pair<const char*, const char*> names[] = {
        {"btn_browse_yr_path", "Browse for the YARA-X executable"},
        {"btn_browse_yara_folder", "Browse for a rules folder"},
        {"btn_browse_yara_file", "Browse for a rule file"},
        {"btn_add_target", "Add a scan target"},
        {"btn_remove_target", "Remove the selected scan targets"},
        {"btn_clear_targets", "Clear the scan targets"},
        {"btn_browse_output", "Browse for the report folder"},
    };
    for (const auto& [object, name] : names) {
        if (auto* b = findChild<QPushButton*>(QString::fromLatin1(object))) {
            b->setAccessibleName(QString::fromLatin1(name));
        }
    }
    console->setAccessibleName(QStringLiteral("Scan console"));
    progress->setAccessibleName(QStringLiteral("Scan progress"));
}

}  // namespace qvr
