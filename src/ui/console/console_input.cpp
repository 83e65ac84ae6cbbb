// The console under the mouse and the keyboard: selecting, copying, scrolling, the caret
// line, and the gestures that reach a match's file. Nothing here changes the text.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimerEvent>
#include <QWheelEvent>
#include <algorithm>

#include "ui/console/watermarked_textbox.h"

namespace qvr {
namespace {

constexpr int kNotch = 120;        // angle delta of one notch of the wheel
constexpr int kDragScrollMs = 50;  // how often a drag held past an edge scrolls

}  // namespace

WatermarkedTextbox::TextPos WatermarkedTextbox::place_at(const QPoint& viewport_pos) const {
    if (lines_.empty()) return {};
    std::optional<TextPos> found;
    walk_lines([&](qsizetype line, qreal y) {
        const QTextLayout& layout = layout_of(line);
        for (int row = 0; row < layout.lineCount(); ++row) {
            const QTextLine text_row = layout.lineAt(row);
            if (viewport_pos.y() < y + text_row.y() + text_row.height()) {
                // Between characters, never inside one: a surrogate pair stays whole.
                found = TextPos{line, text_row.xToCursor(viewport_pos.x() - kMargin)};
                return false;
            }
        }
        return true;
    });
    // Below the text: its end.
    return found.value_or(TextPos{line_count() - 1, int(line_text(line_count() - 1).size())});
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

std::optional<std::pair<qreal, qreal>> WatermarkedTextbox::line_span(qsizetype line) const {
    std::optional<std::pair<qreal, qreal>> span;
    walk_lines([&](qsizetype at, qreal y) {
        if (y >= viewport()->height() - kMargin) return false;
        if (at < line) return true;
        const qreal bottom = y + line_height(line);
        if (at == line && bottom > kMargin) span = std::pair(y, bottom);
        return false;
    });
    return span;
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
        const int start = line == from.line ? from.column : 0;
        const int end = line == to.line ? to.column : int(whole.size());
        text += whole.mid(start, std::max(0, end - start));
        if (line != to.line) text += QLatin1Char('\n');
    }
    return text;
}

void WatermarkedTextbox::select_all() {
    if (lines_.empty()) return;
    anchor_ = TextPos{};
    cursor_ = TextPos{line_count() - 1, int(line_text(line_count() - 1).size())};
    viewport()->update();
    selection_changed();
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

void WatermarkedTextbox::select_word_at(TextPos place) {
    const QString text = line_text(place.line);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(place.column);
    const qsizetype start = words.isAtBoundary() ? place.column : words.toPreviousBoundary();
    words.setPosition(place.column);
    const qsizetype end = words.toNextBoundary();
    anchor_ = TextPos{place.line, int(std::max<qsizetype>(start, 0))};
    cursor_ = TextPos{place.line, int(end < 0 ? text.size() : end)};
    viewport()->update();
    selection_changed();
}

// --- The caret ------------------------------------------------------------------------------

void WatermarkedTextbox::set_caret(qsizetype line) {
    if (line == caret_line_) return;
    caret_line_ = line;
    viewport()->update();
    tell_readers_caret();
}

void WatermarkedTextbox::move_caret(int step) {
    if (lines_.empty()) return;
    const int bottom = viewport()->height() - kMargin;
    const auto span = caret_line_ >= 0 ? line_span(caret_line_) : std::nullopt;
    if (!span) {
        // No caret in view: it comes onto the first line shown, or the last for Up.
        qsizetype first = -1, last = -1;
        walk_lines([&](qsizetype line, qreal y) {
            if (y >= bottom) return false;
            if (y + line_height(line) > kMargin) {
                if (first < 0) first = line;
                last = line;
            }
            return true;
        });
        if (first >= 0) set_caret(step > 0 ? first : last);
        return;
    }
    // The rows of a line taller than the view are scrolled through before the caret leaves it.
    if (step > 0 && span->second > bottom + 0.5) return scroll_rows(1);
    if (step < 0 && span->first < kMargin - 0.5) return scroll_rows(-1);
    const qsizetype next = std::clamp<qsizetype>(caret_line_ + step, 0, line_count() - 1);
    set_caret(next);
    // Into view as far as its nearest row: the first going down, the last going up.
    const qreal row = std::max(1, fontMetrics().height());
    for (int guard = row_count(next) + page_rows() + 1; guard > 0; --guard) {
        const auto at = line_span(next);
        const bool shown =
            at && (step > 0 ? at->first >= kMargin - 0.5 && at->first + row <= bottom + 0.5
                            : at->second <= bottom + 0.5 && at->second - row >= kMargin - 0.5);
        if (shown) break;
        const ViewTop before = top_;
        scroll_rows(step > 0 ? 1 : -1);
        if (top_ == before) break;
    }
}

// --- Mouse ----------------------------------------------------------------------------------

void WatermarkedTextbox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    cursor_ = place_at(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = cursor_;
    selecting_ = true;
    if (!lines_.empty()) set_caret(cursor_.line);
    viewport()->update();
}

void WatermarkedTextbox::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
    drag_pos_ = event->position().toPoint();
    // Held past an edge, the view goes on scrolling by itself until the mouse comes back.
    if (drag_pos_.y() < 0 || drag_pos_.y() >= viewport()->height()) {
        if (!drag_timer_.isActive()) {
            drag_scroll();
            drag_timer_.start(kDragScrollMs, this);
        }
    } else {
        drag_timer_.stop();
    }
    cursor_ = place_at(drag_pos_);
    viewport()->update();
}

void WatermarkedTextbox::drag_scroll() {
    const int height = viewport()->height();
    const int past = drag_pos_.y() < 0 ? -drag_pos_.y() : drag_pos_.y() - height + 1;
    if (past <= 0) return drag_timer_.stop();
    // Faster the farther the mouse is, at most a page per step.
    const int rows = std::min(page_rows(), 1 + past / std::max(1, fontMetrics().height()));
    scroll_rows(drag_pos_.y() < 0 ? -rows : rows);
    cursor_ = place_at(drag_pos_);
    viewport()->update();
}

void WatermarkedTextbox::timerEvent(QTimerEvent* event) {
    if (event->timerId() != drag_timer_.timerId()) return QAbstractScrollArea::timerEvent(event);
    // The button's release ends the selecting, and the view grabs the mouse while it is
    // held, so the release always comes here.
    if (selecting_) {
        drag_scroll();
    } else {
        drag_timer_.stop();
    }
}

void WatermarkedTextbox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    selecting_ = false;
    drag_timer_.stop();
    selection_changed();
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
    // One gesture per intent: a double-click selects a word, as in any text view; with Ctrl
    // it opens the folder of the match under it and selects nothing.
    if (event->modifiers() & Qt::ControlModifier) {
        const QString file = matched_file_at(at);
        if (!file.isEmpty()) emit match_activated(file);
        return;
    }
    if (lines_.empty()) return;
    const TextPos place = place_at(at);
    select_word_at(place);
    set_caret(place.line);
}

void WatermarkedTextbox::wheelEvent(QWheelEvent* event) {
    int rows = 0;
    if (const QPoint pixels = event->pixelDelta(); !pixels.isNull()) {
        // A touchpad or a smooth wheel says how far it moved: rows of the console's font.
        const int row = std::max(1, fontMetrics().height());
        wheel_pixel_rest_ += pixels.y();
        rows = wheel_pixel_rest_ / row;
        wheel_pixel_rest_ -= rows * row;
    } else {
        // Notches, at the system's lines per notch; small steps add up.
        wheel_rest_ += event->angleDelta().y() * QApplication::wheelScrollLines();
        rows = wheel_rest_ / kNotch;
        wheel_rest_ -= rows * kNotch;
    }
    if (rows != 0) scroll_rows(-rows);
    event->accept();
}

// --- Keyboard -------------------------------------------------------------------------------

void WatermarkedTextbox::keyPressEvent(QKeyEvent* event) {
    key_menu_shown_ = false;
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        select_all();
    } else if (event->key() == Qt::Key_Up) {
        move_caret(-1);
    } else if (event->key() == Qt::Key_Down) {
        move_caret(1);
    } else if (event->key() == Qt::Key_PageUp) {
        scroll_rows(-page_rows());
    } else if (event->key() == Qt::Key_PageDown) {
        scroll_rows(page_rows());
    } else if (event == QKeySequence::MoveToStartOfDocument) {
        set_top(ViewTop{});
        if (!lines_.empty()) set_caret(0);
    } else if (event == QKeySequence::MoveToEndOfDocument) {
        set_top(end_top());
        if (!lines_.empty()) set_caret(line_count() - 1);
    } else if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        // The Menu key comes as a menu event from the platform; Shift+F10 only on some.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint(), event->modifiers());
        contextMenuEvent(&menu);
        key_menu_shown_ = true;
        return event->accept();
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

void WatermarkedTextbox::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();  // the caret line's mark
}

void WatermarkedTextbox::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

bool WatermarkedTextbox::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Set just before the viewport shows its tooltip, for the line under the pointer.
        const auto* help = static_cast<QHelpEvent*>(event);
        viewport()->setToolTip(
            matched_file_at(help->pos()).isEmpty()
                ? QString()
                : QStringLiteral("Ctrl+double-click to open the folder that holds this "
                                 "file.\nRight-click, or Shift+F10 on the caret line, "
                                 "to copy its path or rule."));
    }
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace qvr
