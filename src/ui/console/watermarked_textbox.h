#pragma once
// The console: the one header of the console's library. A read-only, colour-tagged text view with the faded logo painted behind it.
// It keeps its text in a compact store of its own and lays out only the lines it shows, so
// that a flood of a million matches stays small and every repaint stays quick.

#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <QString>
#include <compare>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "imaging/lanczos.h"
#include "scan/scan_types.h"
#include "ui/console/console_lines.h"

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
    // The matched file of the match message at this point of the viewport, or empty.
    QString matched_file_at(const QPoint& viewport_pos) const;

    // The lines as shown (a message of several lines gives several), first line first.
    qsizetype line_count() const { return qsizetype(lines_.size()); }
    QString line_text(qsizetype line) const;
    QColor line_colour(qsizetype line) const;
    // The centre of `column` (UTF-16 units) of `line` in viewport coordinates, while that
    // line is shown; nothing otherwise.
    std::optional<QPoint> point_of(qsizetype line, int column) const;

    // The lines shown now, joined by line feeds: what a screen reader is given.
    QString shown_text() const;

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

  signals:
    // A match message was double-clicked (on either of its lines).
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
    // Match lines explain their double-click in a tooltip.
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;

  private:
    // A place in the text: a line and a UTF-16 column of it; or, for the view's top, a
    // line and one of its wrapped rows.
    struct Place {
        qsizetype line = 0;
        int at = 0;
        auto operator<=>(const Place&) const = default;
    };

    // Space between the text and the console's edges, as a text document keeps.
    static constexpr int kMargin = 4;

    void _draw_background();

    // Layout of `line` at the current width, made on first use and kept while the width
    // and font stay.
    QTextLayout& layout_of(qsizetype line) const;
    void forget_layouts();
    int row_count(qsizetype line) const;
    // The height of all rows of `line`.
    qreal line_height(qsizetype line) const;
    qreal row_top(qsizetype line, int row) const;
    int text_width() const;

    // Calls visit(line, y) for each line from the view's top on, `y` being where the line's
    // first row is drawn (above the view for the rows scrolled past), until visit returns
    // false or the lines run out.
    void walk_lines(const std::function<bool(qsizetype line, qreal y)>& visit) const;

    // The top that shows the last line at the bottom (the first line when all fits).
    Place end_top() const;
    bool at_end() const;
    void set_top(Place top);
    void scroll_rows(int rows);
    void update_scroll_bar();
    // Where the text and the widget's size changed: keeps the end in view when it was.
    void after_change(bool follow);

    // The place under a viewport point, the nearest one when it falls outside the text.
    Place place_at(const QPoint& viewport_pos) const;
    qsizetype line_at(const QPoint& viewport_pos) const;
    bool has_selection() const { return anchor_ != cursor_; }
    std::size_t selected_bytes() const;
    void select_word_at(Place place);

    QString bg_image_path_;
    RgbaImage source_;  // loaded once; empty when there is none usable
    QImage bg_photo_;
    int watermark_redraws_ = 0;

    ConsoleLines lines_;
    Place top_;  // the first line shown and its first row shown
    mutable std::unordered_map<qsizetype, std::unique_ptr<QTextLayout>> layouts_;
    mutable std::optional<Place> end_top_;  // worked out again after each change
    bool moving_bar_ = false;               // the bar follows `top_`, not the other way
    Place anchor_, cursor_;                 // the selection, between these two places
    bool selecting_ = false;
    int wheel_rest_ = 0;  // wheel turn not yet scrolled, in eighths of a degree
};

}  // namespace qvr
