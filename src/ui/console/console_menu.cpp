// The console's context menu: Copy and Select All, and on a match its path, its rule and its
// folder. Opened by the mouse for the line under it, or by the Menu key or Shift+F10 for the
// caret line, so a keyboard reaches every match too.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTextLayout>
#include <utility>

#include "ui/console/watermarked_textbox.h"

namespace qvr {

void WatermarkedTextbox::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() != QContextMenuEvent::Keyboard) {
        return show_menu(line_at(event->pos()), event->globalPos());
    }
    // A platform that turns Shift+F10 into a menu event of its own sends it after ours.
    if (std::exchange(key_menu_shown_, false)) return;
    // Beside the caret line's start, or the view's corner while the caret is out of view,
    // which then names no match.
    QPoint at(kMargin, kMargin);
    qsizetype line = -1;
    if (const auto span = caret_line_ >= 0 ? line_span(caret_line_) : std::nullopt) {
        at.setY(int(std::max<qreal>(span->first, kMargin) + fontMetrics().height()));
        line = caret_line_;
    }
    show_menu(line, viewport()->mapToGlobal(at));
}

void WatermarkedTextbox::show_menu(qsizetype line, const QPoint& global_pos) {
    QMenu menu(this);
    QAction* copy_action = menu.addAction(QStringLiteral("Copy"), this, [this] { copy(); });
    copy_action->setShortcut(QKeySequence::Copy);
    copy_action->setEnabled(has_selection());
    menu.addAction(QStringLiteral("Select All"), this, [this] { select_all(); })
        ->setShortcut(QKeySequence::SelectAll);
    const QString file = matched_file_of(line);
    if (!file.isEmpty()) {
        const QString rule = matched_rule_of(line);
        menu.addSeparator();
        menu.addAction(QStringLiteral("Copy Path"), this,
                       [file] { QApplication::clipboard()->setText(file); });
        menu.addAction(QStringLiteral("Copy Rule"), this,
                       [rule] { QApplication::clipboard()->setText(rule); })
            ->setEnabled(!rule.isEmpty());
        menu.addAction(QStringLiteral("Open Folder"), this,
                       [this, file] { emit match_activated(file); });
    }
    menu.exec(global_pos);
}

}  // namespace qvr
