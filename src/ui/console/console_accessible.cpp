// What screen readers get: the lines shown as read-only multi-line text, with the selection
// and the caret line in it, and word of each change (text arriving, scrolling, selecting).
#include <QAccessible>
#include <QAccessibleWidget>
#include <algorithm>

#include "ui/console/watermarked_textbox.h"

namespace qvr {
namespace {

// Keeps no text of its own: each call asks the widget afresh. Offsets count UTF-16 units in
// shown_text(), a line break as one, so the same offset means another place once the view scrolls.
class ConsoleAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit ConsoleAccessible(WatermarkedTextbox* console)
        : QAccessibleWidget(console, QAccessible::EditableText) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return console()->shown_text();
        return QAccessibleWidget::text(t);
    }
    // The cast must come before the pointer turns into void*: the text interface is the second
    // base, so its address differs from the object's, and the caller can't adjust it afterwards.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The text interface, over the lines shown.
    void selection(int index, int* start, int* end) const override {
        const auto shown = console()->shown_selection();
        if (index == 0 && shown) {
            *start = shown->first;
            *end = shown->second;
        } else {
            *start = *end = 0;
        }
    }
    int selectionCount() const override { return console()->shown_selection() ? 1 : 0; }
    void addSelection(int start, int end) override { console()->select_shown(start, end); }
    void removeSelection(int index) override {
        if (index == 0) console()->select_shown(0, 0);
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) console()->select_shown(start, end);
    }
    int cursorPosition() const override { return std::max(0, console()->shown_caret()); }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        return console()->shown_text().mid(start, end - start);
    }
    int characterCount() const override { return int(console()->shown_text().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = *end = 0;
        return {};
    }

  private:
    WatermarkedTextbox* console() const { return static_cast<WatermarkedTextbox*>(widget()); }
};

WatermarkedTextbox::ReaderSink& reader_sink() {
    static WatermarkedTextbox::ReaderSink sink;
    return sink;
}

// Whether anyone listens: only then is the shown text worked out after a change.
bool readers_listen() {
    return reader_sink() || QAccessible::isActive();
}

void tell(QAccessibleEvent& event) {
    if (reader_sink()) {
        reader_sink()(&event);
    } else {
        QAccessible::updateAccessibility(&event);
    }
}

// Qt asks this for objects of other classes too; null lets it go on looking. The interface
// returned belongs to Qt's accessibility cache.
QAccessibleInterface* console_accessible(const QString&, QObject* object) {
    if (auto* console = qobject_cast<WatermarkedTextbox*>(object)) {
        return new ConsoleAccessible(console);
    }
    return nullptr;
}

}  // namespace

void install_console_accessible() {
    // The static's initialiser runs once, so later calls don't install the factory again.
    [[maybe_unused]] static const bool installed =
        (QAccessible::installFactory(console_accessible), true);
}

// --- The widget's side ----------------------------------------------------------------------

void WatermarkedTextbox::set_reader_sink(ReaderSink sink) {
    reader_sink() = std::move(sink);
}

QString WatermarkedTextbox::shown_text() const {
    QString text;
    const auto [first, last] = shown_lines();
    for (qsizetype line = first; line >= 0 && line <= last; ++line) {
        if (line > first) text += QLatin1Char('\n');
        text += line_text(line);
    }
    return text;
}

// A line counts as shown when its top is above the viewport's lower edge, so one cut off there
// counts whole. Both ends are -1 when there is none.
std::pair<qsizetype, qsizetype> WatermarkedTextbox::shown_lines() const {
    qsizetype last = -1;
    walk_lines([&](qsizetype line, qreal y) {
        if (y >= viewport()->height()) return false;
        last = line;
        return true;
    });
    return last < 0 ? std::pair<qsizetype, qsizetype>(-1, -1) : std::pair(top_.line, last);
}

// Adds up the lines before `pos`, each with its break. With shown lines of 3, 5 and 2 characters,
// column 2 of the second gives 4 + 2 = 6, and a place below them gives 4 + 6 + 3 - 1 = 12, the
// text's length. A place above gives 0.
int WatermarkedTextbox::shown_offset(TextPos pos) const {
    const auto [first, last] = shown_lines();
    if (first < 0 || pos.line < first) return 0;
    int offset = 0;
    for (qsizetype line = first; line <= last; ++line) {
        const int size = int(line_text(line).size());
        if (line == pos.line) return offset + std::clamp(pos.column, 0, size);
        offset += size + 1;
    }
    return std::max(0, offset - 1);  // past the lines shown: the end of the shown text
}

// Ends outside the view are pulled to its edge by shown_offset(): a selection wholly above gives 0
// twice, one wholly below the text's length twice.
std::optional<std::pair<int, int>> WatermarkedTextbox::shown_selection() const {
    if (!has_selection()) return std::nullopt;
    const auto [from, to] = std::minmax(anchor_, cursor_);
    const int start = shown_offset(from);
    const int end = shown_offset(to);
    if (start >= end) return std::nullopt;  // none of it is shown
    return std::pair(start, end);
}

// The way back from shown_offset(): with lines of 3, 5 and 2 characters, offset 6 passes the first
// line (6 - 4 = 2) and lands on column 2 of the second. A negative offset goes to the start, one
// too large to the end of the last line. The two ends may come in either order.
void WatermarkedTextbox::select_shown(int start, int end) {
    const auto [first, last] = shown_lines();
    if (first < 0) return;
    const auto pos_of = [&, first = first, last = last](int offset) {
        offset = std::max(0, offset);
        for (qsizetype line = first; line <= last; ++line) {
            const int size = int(line_text(line).size());
            // An offset inside a surrogate pair goes to the pair's start.
            if (offset <= size) {
                const QString text = line_text(line);
                if (offset > 0 && offset < size && text.at(offset).isLowSurrogate()) --offset;
                return TextPos{line, offset};
            }
            offset -= size + 1;
        }
        return TextPos{last, int(line_text(last).size())};
    };
    anchor_ = pos_of(std::min(start, end));
    cursor_ = pos_of(std::max(start, end));
    viewport()->update();
    selection_changed();
}

int WatermarkedTextbox::shown_caret() const {
    const auto [first, last] = shown_lines();
    // The test of `first` is needed: with no line shown and a caret_line_ of -1, the range -1 to
    // -1 would hold the caret.
    if (caret_line_ < first || caret_line_ > last || first < 0) return -1;
    return shown_offset(TextPos{caret_line_, 0});
}

void WatermarkedTextbox::tell_readers(qsizetype first_new) {
    if (!readers_listen()) return;  // nobody listens: nothing to work out
    const QString shown = shown_text();
    if (shown == told_) {
        // The same text can stand at another line, as when equal lines scroll by. The next call
        // counts from told_top_, so it has to follow.
        told_top_ = top_.line;
        return;
    }
    // Lines written and shown while the lines above them stayed (some may have gone off the
    // top): the lines gone are removed, the new ones inserted, as a terminal tells of output.
    qsizetype kept_from = -1;
    if (first_new >= 0 && top_.line >= told_top_) {
        qsizetype offset = 0;
        // Stops once offset is beyond told_, so a long jump isn't walked to its end: nothing told
        // before is left in view by then.
        for (qsizetype line = told_top_; line < top_.line && offset <= told_.size(); ++line)
            offset += line_text(line).size() + 1;
        if (offset <= told_.size() && shown.startsWith(QStringView(told_).mid(offset)))
            kept_from = offset;
    }
    if (kept_from >= 0) {
        if (kept_from > 0) {
            QAccessibleTextRemoveEvent removed(this, 0, told_.left(kept_from));
            tell(removed);
        }
        const qsizetype kept = told_.size() - kept_from;
        // The position counts in the text as it is after the removal, so the removal has to be
        // told first.
        QAccessibleTextInsertEvent inserted(this, int(kept), shown.mid(kept));
        tell(inserted);
    } else {
        QAccessibleTextUpdateEvent updated(this, 0, told_, shown);
        tell(updated);
    }
    told_ = shown;
    told_top_ = top_.line;
}

void WatermarkedTextbox::tell_readers_caret() {
    if (!readers_listen()) return;
    const int at = shown_caret();
    if (at < 0) return;
    QAccessibleTextCursorEvent moved(this, at);
    tell(moved);
}

void WatermarkedTextbox::selection_changed() {
    if (!readers_listen()) return;
    // With nothing selected in view, 0 and 0 are told, so readers also hear of a selection that
    // went away.
    const auto shown = shown_selection().value_or(std::pair(0, 0));
    QAccessibleTextSelectionEvent changed(this, shown.first, shown.second);
    tell(changed);
}

}  // namespace qvr
