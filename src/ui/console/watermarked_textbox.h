#pragma once
// The console: the one header of the console's library. A read-only, colour-tagged text view with
// the faded logo painted behind it. It keeps its text in a compact store of its own and lays out
// only the lines it shows, so that a flood of a million matches stays small and every repaint stays
// quick.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QCache>
#include <QFont>
#include <QImage>
#include <QString>
#include <compare>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/lanczos.h"
#include "scan/scan_types.h"
#include "ui/console/console_lines.h"

class QAccessibleEvent;
class QTextLayout;

namespace qvr {

// Foreground colour of a tag; `none` gives the console's default "#00ff66".
QColor tag_colour(MessageTag tag);

// "Consolas" at the given point size, else the first of a few other fixed-pitch families the
// machine has, else its fixed-pitch default.
QFont console_font(int point_size);

// Lets screen readers ask every console of the program for its text; once is enough, more
// calls do nothing.
void install_console_accessible();

class WatermarkedTextbox : public QAbstractScrollArea {
    Q_OBJECT

  public:
    // `bg_image_path` empty: no watermark. An image that can't be loaded gives none either.
    explicit WatermarkedTextbox(const QString& bg_image_path = {}, QWidget* parent = nullptr);
    ~WatermarkedTextbox() override;

    // Appends `text` and one line break in the tag's colour. The view follows to the new
    // end only when it showed the end before: a reader who scrolled up keeps their place.
    void write_console(const QString& text, MessageTag tag = MessageTag::none);
    // The same for many messages at once, with at most one scroll. Done markers carry no
    // text and are skipped.
    void write_console_batch(const std::vector<ConsoleMessage>& messages);
    void clear_console();
    void print_banner();

    // The whole text as plain text, each message's lines ended by line feeds.
    QString whole_text() const;
    // The same as UTF-8 bytes.
    std::string whole_text_utf8() const;
    // The same for reading on another thread: it stays readable while the console grows on
    // or is cleared (Save Output of a flood writes from it).
    ByteLog::Snapshot text_snapshot() const { return lines_.snapshot(); }
    // The matched file of the match message at this point of the viewport, or empty: its
    // exact name, as the scanner gave it, whatever the line shows.
    QString matched_file_at(const QPoint& viewport_pos) const;
    // The matched file (its exact name) and the rule of the match message that `line`
    // belongs to, or empty.
    QString matched_file_of(qsizetype line) const;
    QString matched_rule_of(qsizetype line) const;

    // The lines as shown (a message of several lines gives several), first line first.
    qsizetype line_count() const { return qsizetype(lines_.size()); }
    QString line_text(qsizetype line) const;
    QColor line_colour(qsizetype line) const;
    // The centre of `column` (UTF-16 units) of `line` in viewport coordinates, while that
    // line is shown; nothing otherwise.
    std::optional<QPoint> point_of(qsizetype line, int column) const;

    // The lines shown now, joined by line feeds: what a screen reader is given.
    QString shown_text() const;
    // The selection within shown_text(), as [start, end) offsets, while any of it is shown.
    std::optional<std::pair<int, int>> shown_selection() const;
    // Selects [start, end) of shown_text(), as a screen reader may ask.
    void select_shown(int start, int end);
    // Where the caret line begins in shown_text(), or -1 while it is not shown.
    int shown_caret() const;

    // Screen readers are told of changes through the platform's accessibility while it is
    // active; with a sink set, every console tells the sink instead, always (tests, on a
    // platform without accessibility, as offscreen). An empty sink goes back to the platform.
    using ReaderSink = std::function<void(QAccessibleEvent* event)>;
    static void set_reader_sink(ReaderSink sink);

    // The line the keyboard's caret is on (moved by Up and Down, set by a click), or -1.
    qsizetype caret_line() const { return caret_line_; }

    // The selection as plain text (lines joined by line feeds), and its commands.
    QString selected_text() const;
    void select_all();
    // A selection larger than CLIPBOARD_LIMIT_BYTES is not copied: copy_refused says so.
    void copy();

    // The most text the console puts on a clipboard: more would hold the window for seconds
    // and pin several times its size in memory while the clipboard is ours.
    static constexpr std::size_t CLIPBOARD_LIMIT_BYTES = 64u * 1024 * 1024;

    // The faded image currently painted (null while there is none).
    const QImage& bg_photo() const { return bg_photo_; }
    // How many times the watermark has been resampled since construction.
    int watermark_redraws() const { return watermark_redraws_; }
    // How many line layouts have been made since construction (each is kept for reuse).
    quint64 layouts_made() const { return layouts_made_; }
    // Line layouts kept for reuse, the least recently used given up first.
    static constexpr qsizetype kMaxLayouts = 512;

  signals:
    // The folder of a match's file was asked for: Ctrl+double-click on either line of the
    // match, or Open Folder in its context menu.
    void match_activated(const QString& file);
    // Copy was asked for a selection of about `bytes` (UTF-8), over CLIPBOARD_LIMIT_BYTES.
    void copy_refused(quint64 bytes);

  protected:
    // Called for the viewport's size changes, the first layout included.
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Match lines explain how to reach their file in a tooltip.
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    // A place in the text: a line and a UTF-16 column of it.
    struct TextPos {
        qsizetype line = 0;
        int column = 0;
        auto operator<=>(const TextPos&) const = default;
    };
    // The view's top: the first line shown and the first of its wrapped rows shown.
    struct ViewTop {
        qsizetype line = 0;
        int row = 0;
        auto operator<=>(const ViewTop&) const = default;
    };

    // Space between the text and the console's edges, as a text document keeps.
    static constexpr int kMargin = 4;

    void _draw_background();

    // Layout of `line` at the current width, made on first use and kept while the width
    // and font stay. A reference stays valid across the next kMaxLayouts - 1 lookups of
    // other lines: the cache gives up its least recently used layout first.
    const QTextLayout& layout_of(qsizetype line) const;
    void forget_layouts();
    int row_count(qsizetype line) const;
    // The height of all rows of `line`.
    qreal line_height(qsizetype line) const;
    qreal row_top(qsizetype line, int row) const;
    int text_width() const;
    // Rows of the console's font that fit the view: one page, for PageDown and the bar alike.
    int page_rows() const;

    // Calls visit(line, y) for each line from the view's top on, `y` being where the line's
    // first row is drawn (above the view for the rows scrolled past), until visit returns
    // false or the lines run out.
    void walk_lines(const std::function<bool(qsizetype line, qreal y)>& visit) const;

    // The top that shows the last line at the bottom (the first line when all fits).
    ViewTop end_top() const;
    bool at_end() const;
    void set_top(ViewTop top);
    void scroll_rows(int rows);
    void update_scroll_bar();
    // The bar's page and step actions, turned into rows as the keys move.
    void bar_action(int action);
    // Where the text and the widget's size changed: keeps the end in view when it was.
    // `first_new` is the first line written, when lines were written.
    void after_change(bool follow, qsizetype first_new = -1);

    // The place under a viewport point, the nearest one when it falls outside the text.
    TextPos place_at(const QPoint& viewport_pos) const;
    qsizetype line_at(const QPoint& viewport_pos) const;
    bool has_selection() const { return anchor_ != cursor_; }
    std::size_t selected_bytes() const;
    void select_word_at(TextPos place);
    void selection_changed();

    // The caret: Up and Down move it a line, or a row through a line taller than the view.
    void move_caret(int lines);
    void set_caret(qsizetype line);
    // Where the caret's line lies in the viewport: its top and bottom, when it is shown.
    std::optional<std::pair<qreal, qreal>> line_span(qsizetype line) const;
    // The context menu for the match of `line` (none: -1), at `global_pos`.
    void show_menu(qsizetype line, const QPoint& global_pos);

    // Screen readers: what is shown now, told after each change when one listens.
    void tell_readers(qsizetype first_new);
    void tell_readers_caret();
    int shown_offset(TextPos pos) const;
    // The lines shown now: the first and the last (none: -1, -1).
    std::pair<qsizetype, qsizetype> shown_lines() const;

    // Dragging past an edge keeps scrolling while the button is held.
    void drag_scroll();

    QString bg_image_path_;
    RgbaImage source_;  // loaded once; empty when there is none usable
    QImage bg_photo_;
    int watermark_redraws_ = 0;

    ConsoleLines lines_;
    ViewTop top_;
    mutable QCache<qsizetype, QTextLayout> layouts_{kMaxLayouts};
    mutable quint64 layouts_made_ = 0;
    mutable std::optional<ViewTop> end_top_;  // worked out again after each change
    bool moving_bar_ = false;                 // the bar follows `top_`, not the other way
    TextPos anchor_, cursor_;                 // the selection, between these two places
    bool selecting_ = false;
    qsizetype caret_line_ = -1;
    bool key_menu_shown_ = false;  // Shift+F10 showed the menu; the platform's own is not shown
    QBasicTimer drag_timer_;
    QPoint drag_pos_;           // the mouse's last place while dragging
    int wheel_rest_ = 0;        // wheel turn not yet scrolled, in notch / (120 * lines per notch)
    int wheel_pixel_rest_ = 0;  // pixels of a touchpad not yet scrolled
    QString told_;              // the shown text screen readers were last told of
    qsizetype told_top_ = 0;    // and the line it began with
};

}  // namespace qvr
