// The console under the mouse and the keyboard: selecting, copying, scrolling, and the
// double-click that reveals a matched file. Nothing here changes the text.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>

#include "ui/console/watermarked_textbox.h"

namespace qvr {
namespace {

constexpr int kWheelRows = 3;  // rows per notch of the wheel
constexpr int kNotch = 120;    // angle delta of one notch

}  // namespace

WatermarkedTextbox::Place WatermarkedTextbox::place_at(const QPoint& viewport_pos) const {
    if (lines_.empty()) return {};
    std::optional<Place> found;
    walk_lines([&](qsizetype line, qreal y) {
        const QTextLayout& layout = layout_of(line);
        for (int row = 0; row < layout.lineCount(); ++row) {
            const QTextLine text_row = layout.lineAt(row);
            if (viewport_pos.y() < y + text_row.y() + text_row.height()) {
                found = Place{line, text_row.xToCursor(viewport_pos.x() - kMargin)};
                return false;
            }
        }
        return true;
    });
    // Below the text: its end.
    return found.value_or(Place{line_count() - 1, int(line_text(line_count() - 1).size())});
}

qsizetype WatermarkedTextbox::line_at(const QPoint& viewport_pos) const {
    if (viewport_pos.y() < 0 || viewport_pos.y() >= viewport()->height()) return -1;
    qsizetype found = -1;
    walk_lines([&](qsizetype line, qreal y) {
        if (y >= viewport()->height()) return false;
        if (viewport_pos.y() < y + line_height(line)) found = line;
        return found < 0;
    });
    return found;
}

std::optional<QPoint> WatermarkedTextbox::point_of(qsizetype line, int column) const {
    if (line < top_.line || line >= line_count()) return std::nullopt;
    std::optional<QPoint> found;
    walk_lines([&](qsizetype at, qreal y) {
        if (y >= viewport()->height()) return false;
        if (at < line) return true;
        const QTextLayout& layout = layout_of(line);
        const QTextLine row = layout.lineForTextPosition(column);
        if (!row.isValid()) return false;
        // The middle of the character, not the caret's edge, so that a click there hits it.
        const int next = std::min(column + 1, int(layout.text().size()));
        const qreal x = (row.cursorToX(column) + row.cursorToX(next)) / 2;
        const QPointF centre(kMargin + x, y + row.y() + row.height() / 2);
        if (centre.y() >= kMargin && centre.y() < viewport()->height()) found = centre.toPoint();
        return false;
    });
    return found;
}

QString WatermarkedTextbox::selected_text() const {
    if (!has_selection()) return {};
    const auto [from, to] = std::minmax(anchor_, cursor_);
    QString text;
    for (qsizetype line = from.line; line <= to.line; ++line) {
        const QString whole = line_text(line);
        const int start = line == from.line ? from.at : 0;
        const int end = line == to.line ? to.at : int(whole.size());
        text += whole.mid(start, std::max(0, end - start));
        if (line != to.line) text += QLatin1Char('\n');
    }
    return text;
}

void WatermarkedTextbox::select_all() {
    if (lines_.empty()) return;
    anchor_ = Place{};
    cursor_ = Place{line_count() - 1, int(line_text(line_count() - 1).size())};
    viewport()->update();
}

// The selection's size in UTF-8 bytes, its first and last lines counted whole: from where
// the store says its lines begin, so a selection of millions of lines is judged at once.
std::size_t WatermarkedTextbox::selected_bytes() const {
    if (!has_selection()) return 0;
    const auto [from, to] = std::minmax(anchor_, cursor_);
    const std::size_t last = std::size_t(to.line);
    return std::size_t(lines_.start(last) + lines_.line_size(last) + 1 -
                       lines_.start(std::size_t(from.line)));
}

void WatermarkedTextbox::copy() {
    if (!has_selection()) return;
    if (const std::size_t bytes = selected_bytes(); bytes > CLIPBOARD_LIMIT_BYTES) {
        emit copy_refused(bytes);
        return;
    }
    QApplication::clipboard()->setText(selected_text());
}

void WatermarkedTextbox::select_word_at(Place place) {
    const QString text = line_text(place.line);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(place.at);
    const qsizetype start = words.isAtBoundary() ? place.at : words.toPreviousBoundary();
    words.setPosition(place.at);
    const qsizetype end = words.toNextBoundary();
    anchor_ = Place{place.line, int(std::max<qsizetype>(start, 0))};
    cursor_ = Place{place.line, int(end < 0 ? text.size() : end)};
    viewport()->update();
}

void WatermarkedTextbox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    cursor_ = place_at(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = cursor_;
    selecting_ = true;
    viewport()->update();
}

void WatermarkedTextbox::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint at = event->position().toPoint();
    // Dragging past an edge carries the view along.
    if (at.y() < 0) scroll_rows(-1);
    if (at.y() >= viewport()->height()) scroll_rows(1);
    cursor_ = place_at(at);
    viewport()->update();
}

void WatermarkedTextbox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    selecting_ = false;
    QClipboard* clipboard = QApplication::clipboard();
    // The X11 selection of a huge selection is left alone, as Copy would refuse it.
    if (has_selection() && clipboard->supportsSelection() &&
        selected_bytes() <= CLIPBOARD_LIMIT_BYTES) {
        clipboard->setText(selected_text(), QClipboard::Selection);
    }
}

void WatermarkedTextbox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    if (!lines_.empty()) select_word_at(place_at(at));
    const QString file = matched_file_at(at);
    if (!file.isEmpty()) emit match_activated(file);
}

void WatermarkedTextbox::wheelEvent(QWheelEvent* event) {
    // Touchpads send small steps: they add up to rows.
    wheel_rest_ += event->angleDelta().y();
    const int rows = wheel_rest_ * kWheelRows / kNotch;
    wheel_rest_ -= rows * kNotch / kWheelRows;
    if (rows != 0) scroll_rows(-rows);
    event->accept();
}

void WatermarkedTextbox::keyPressEvent(QKeyEvent* event) {
    const int page = std::max(1, verticalScrollBar()->pageStep());
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        select_all();
    } else if (event->key() == Qt::Key_Up) {
        scroll_rows(-1);
    } else if (event->key() == Qt::Key_Down) {
        scroll_rows(1);
    } else if (event->key() == Qt::Key_PageUp) {
        scroll_rows(-page);
    } else if (event->key() == Qt::Key_PageDown) {
        scroll_rows(page);
    } else if (event == QKeySequence::MoveToStartOfDocument) {
        set_top(Place{});
    } else if (event == QKeySequence::MoveToEndOfDocument) {
        set_top(end_top());
    } else {
        return QAbstractScrollArea::keyPressEvent(event);  // left to the window's shortcuts
    }
    event->accept();
}

bool WatermarkedTextbox::event(QEvent* event) {
    // Copy and Select All belong to the console while it has the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void WatermarkedTextbox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy_action = menu.addAction(QStringLiteral("Copy"), this, [this] { copy(); });
    copy_action->setShortcut(QKeySequence::Copy);
    copy_action->setEnabled(has_selection());
    menu.addAction(QStringLiteral("Select All"), this, [this] { select_all(); })
        ->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}

bool WatermarkedTextbox::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Set just before the viewport shows its tooltip, for the line under the pointer.
        const auto* help = static_cast<QHelpEvent*>(event);
        viewport()->setToolTip(
            matched_file_at(help->pos()).isEmpty()
                ? QString()
                : QStringLiteral("Double-click to open the folder that holds this file"));
    }
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace qvr
