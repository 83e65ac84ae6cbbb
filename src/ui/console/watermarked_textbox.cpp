/*
 * Text goes into `lines_` and is turned into wrapped layouts only when a line has to be measured
 * or drawn. The view's position is `top_`, a line and a wrapped row of it, and the scroll bar is
 * kept in step with it. A change to the text or the size runs one sequence: ask `at_end` first,
 * make the change, drop the layouts it outdates, then call `after_change`, which settles the top,
 * the bar and the screen readers. Painting walks down from `top_` over the background and the
 * watermark, which is resampled from the loaded image on resize.
 */
#include "ui/console/watermarked_textbox.h"

#include <QFileInfo>
#include <QHelpEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cstring>
#include <new>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/product.h"

namespace qvr {
namespace {

constexpr int kMinWatermarkSide = 50;
constexpr int kWatermarkOpacityPercent = 12;
const QColor kBackground("#080808");

// Gives an empty image for an empty path, a missing file or one Qt can't decode;
// `_draw_background` then returns at once. Rows are copied one by one from their scan lines, so
// the copy doesn't depend on how QImage spaces them.
RgbaImage load_rgba(const QString& path) {
    if (path.isEmpty() || !QFileInfo::exists(path)) return {};
    const QImage loaded(path);
    if (loaded.isNull()) return {};
    const QImage rgba = loaded.convertToFormat(QImage::Format_RGBA8888);
    RgbaImage out(rgba.width(), rgba.height());
    const std::size_t row_bytes = std::size_t(rgba.width()) * 4;
    for (int y = 0; y < rgba.height(); ++y) {
        std::memcpy(out.at(0, y), rgba.constScanLine(y), row_bytes);
    }
    return out;
}

}  // namespace

QColor tag_colour(MessageTag tag) {
    switch (tag) {
        case MessageTag::match:
            return QColor("#ff4d4d");
        case MessageTag::notice:
            return QColor("#4dff4d");
        case MessageTag::info:
            return QColor("#61afef");
        case MessageTag::warning:
            return QColor("#e5c07b");
        case MessageTag::header:
            return QColor("#c678dd");
        // Leaves the switch for the default colour below, which also catches a value that is none
        // of the enumerators: the store unpacks tags from bits with a plain cast.
        case MessageTag::none:
            break;
    }
    return QColor("#00ff66");
}

WatermarkedTextbox::WatermarkedTextbox(const QString& bg_image_path, QWidget* parent)
    : QAbstractScrollArea(parent), bg_image_path_(bg_image_path) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setFont(console_font(13));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // lines wrap
    viewport()->setCursor(Qt::IBeamCursor);
    // Every pixel is painted here: the background, the watermark, then the text.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, kBackground);
    colours.setColor(QPalette::Text, tag_colour(MessageTag::none));
    setPalette(colours);
    source_ = load_rgba(bg_image_path_);
    // Qt emits this signal after moving the slider position but before taking it as the value,
    // which leaves `bar_action` room to replace the position.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            &WatermarkedTextbox::bar_action);
    update_scroll_bar();
}

WatermarkedTextbox::~WatermarkedTextbox() = default;

// --- Writing --------------------------------------------------------------------------------

void WatermarkedTextbox::write_console(const QString& text, MessageTag tag) {
    // Both are taken before the append: afterwards `line_count` includes the new lines, and the
    // old end can no longer be told. Cached layouts may stay, since an append leaves the earlier
    // lines as they were.
    const bool follow = at_end();
    const qsizetype first_new = line_count();
    lines_.append(text.toStdString(), tag);
    after_change(follow, first_new);
}

void WatermarkedTextbox::write_console_batch(const std::vector<ConsoleMessage>& messages) {
    const bool follow = at_end();
    const qsizetype first_new = line_count();
    bool wrote = false;
    for (const ConsoleMessage& m : messages) {
        if (m.done) continue;
        lines_.append(m.text, m.tag, m.file, m.exact);
        wrote = true;
    }
    // A batch of done markers alone changes nothing, so it causes no scroll, repaint or word to
    // screen readers.
    if (wrote) after_change(follow, first_new);
}

void WatermarkedTextbox::clear_console() {
    lines_.clear();
    forget_layouts();
    top_ = ViewTop{};
    anchor_ = cursor_ = TextPos{};
    caret_line_ = -1;
    selecting_ = false;
    drag_timer_.stop();
    after_change(false);
#if defined(__GLIBC__)
    // A cleared flood leaves its memory in the allocator's free lists; hand it back to the
    // system so the window returns to near its idle size.
    malloc_trim(0);
#endif
}

void WatermarkedTextbox::print_banner() {
    const QString rule(40, QLatin1Char('='));
    write_console(rule + QLatin1Char('\n') + QLatin1String(APP_TITLE) + QLatin1Char('\n') + rule,
                  MessageTag::header);
}

// --- Reading --------------------------------------------------------------------------------

QString WatermarkedTextbox::whole_text() const {
    return QString::fromStdString(whole_text_utf8());
}

std::string WatermarkedTextbox::whole_text_utf8() const {
    const ByteLog::Snapshot text = lines_.snapshot();
    std::string bytes(static_cast<std::size_t>(text.size()), '\0');
    // A failed read gives an empty string, not a partly filled one.
    if (!text.read(0, bytes.data(), bytes.size())) return {};
    return bytes;
}

QString WatermarkedTextbox::line_text(qsizetype line) const {
    const std::string_view text = lines_.text(std::size_t(line));
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QColor WatermarkedTextbox::line_colour(qsizetype line) const {
    return tag_colour(lines_.tag(std::size_t(line)));
}

QString WatermarkedTextbox::matched_file_at(const QPoint& viewport_pos) const {
    return matched_file_of(line_at(viewport_pos));
}

QString WatermarkedTextbox::matched_file_of(qsizetype line) const {
    // Callers pass -1 for "no line", as the context menu does while the caret is out of view; the
    // store is asked only about lines it has.
    if (line < 0 || line >= line_count()) return {};
    const std::string_view file = lines_.exact_file(std::size_t(line));
    return QString::fromUtf8(file.data(), qsizetype(file.size()));
}

QString WatermarkedTextbox::matched_rule_of(qsizetype line) const {
    if (line < 0 || line >= line_count()) return {};
    const auto [first, last] = lines_.message_lines(std::size_t(line));
    // The file begins on the message's first line; the rule, a YARA identifier, ends its
    // last line, below the file's last line. (Counted before the next read of the store.)
    const std::string_view file = lines_.matched_file(first);
    if (file.empty()) return {};
    const std::size_t file_end = first + std::size_t(std::count(file.begin(), file.end(), '\n'));
    // A message that ends with its file has no rule line; without this check, the tail of the file
    // name would pass for a rule.
    if (last <= file_end) return {};
    const std::string_view text = lines_.text(std::size_t(last));
    std::size_t start = text.size();
    const auto identifier = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    while (start > 0 && identifier(text[start - 1])) --start;
    return QString::fromUtf8(text.data() + start, qsizetype(text.size() - start));
}

// --- Layout ---------------------------------------------------------------------------------

int WatermarkedTextbox::text_width() const {
    // At least one pixel, so a viewport narrower than its margins still gives the layouts a usable
    // width.
    return std::max(1, viewport()->width() - 2 * kMargin);
}

// The cache owns each layout, so callers must not delete it or keep the reference for later. Rows
// are stacked from y = 0, which `row_top` and `line_height` rely on.
const QTextLayout& WatermarkedTextbox::layout_of(qsizetype line) const {
    if (const QTextLayout* found = layouts_.object(line)) return *found;
    auto* layout = new QTextLayout(line_text(line), font(), viewport());
    QTextOption option;
    // Words stay whole where they can; a path longer than a line still wraps.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(text_width());
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout->endLayout();
    ++layouts_made_;
    // The cache evicts its least recently used layout to make room: never this one.
    layouts_.insert(line, layout);
    return *layout;
}

// The end is dropped with the layouts because it was measured from them.
void WatermarkedTextbox::forget_layouts() {
    layouts_.clear();
    end_top_.reset();
}

int WatermarkedTextbox::row_count(qsizetype line) const {
    // At least 1, so that `row_count` - 1 is a valid row for the clamps in `set_top` and
    // `after_change`.
    return std::max(1, layout_of(line).lineCount());
}

qreal WatermarkedTextbox::line_height(qsizetype line) const {
    const QTextLayout& layout = layout_of(line);
    const int rows = layout.lineCount();
    if (rows == 0) return 0;
    const QTextLine last = layout.lineAt(rows - 1);
    return last.y() + last.height();
}

qreal WatermarkedTextbox::row_top(qsizetype line, int row) const {
    const QTextLayout& layout = layout_of(line);
    return row < layout.lineCount() ? layout.lineAt(row).y() : 0;
}

void WatermarkedTextbox::walk_lines(
    const std::function<bool(qsizetype line, qreal y)>& visit) const {
    if (lines_.empty()) return;
    // Starts above the margin by the height of the rows scrolled past. With rows 18 high and top
    // row 2, y is 4 - 36 = -32, which puts the third row exactly at the margin.
    qreal y = kMargin - row_top(top_.line, top_.row);
    for (qsizetype line = top_.line; line < line_count(); ++line) {
        if (!visit(line, y)) return;
        y += line_height(line);
    }
}

// --- Scrolling ------------------------------------------------------------------------------

WatermarkedTextbox::ViewTop WatermarkedTextbox::end_top() const {
    if (end_top_) return *end_top_;
    ViewTop top;
    const qreal room = viewport()->height() - 2 * kMargin;
    qreal used = 0;
    // Rows from the last one up, as many as fit; the last row always counts.
    for (qsizetype line = line_count() - 1; line >= 0; --line) {
        const QTextLayout& layout = layout_of(line);
        const int rows = std::max(1, layout.lineCount());
        bool full = false;
        for (int row = rows - 1; row >= 0; --row) {
            const qreal height = row < layout.lineCount() ? layout.lineAt(row).height() : 0;
            if (used > 0 && used + height > room) {
                full = true;
                // The row that didn't fit is left out. When it was its line's last row, nothing of
                // that line fits and the top is the start of the next line.
                top = row + 1 < rows ? ViewTop{line, row + 1} : ViewTop{line + 1, 0};
                break;
            }
            used += height;
            top = ViewTop{line, row};
        }
        if (full) break;
    }
    end_top_ = top;
    return top;
}

bool WatermarkedTextbox::at_end() const {
    return lines_.empty() || top_ >= end_top();
}

void WatermarkedTextbox::set_top(ViewTop top) {
    // Tops compare by line, then by row, so this bounds the line; the row may still exceed what
    // its line has, which the next step corrects.
    top = std::clamp(top, ViewTop{}, end_top());
    if (!lines_.empty()) top.row = std::clamp(top.row, 0, row_count(top.line) - 1);
    if (top != top_) {
        top_ = top;
        viewport()->update();
        tell_readers(-1);
    }
    update_scroll_bar();
}

void WatermarkedTextbox::scroll_rows(int rows) {
    if (lines_.empty()) return;
    const ViewTop end = end_top();
    ViewTop top = top_;
    for (; rows > 0 && top < end; --rows) {
        if (top.row + 1 < row_count(top.line)) {
            ++top.row;
        } else {
            top = ViewTop{top.line + 1, 0};
        }
    }
    for (; rows < 0 && top > ViewTop{}; ++rows) {
        if (top.row > 0) {
            --top.row;
        } else {
            top = ViewTop{top.line - 1, row_count(top.line - 1) - 1};
        }
    }
    set_top(top);
}

int WatermarkedTextbox::page_rows() const {
    const int row_height = std::max(1, fontMetrics().height());
    return std::max(1, (viewport()->height() - 2 * kMargin) / row_height);
}

void WatermarkedTextbox::update_scroll_bar() {
    // The bar's value is the top line, so dragging its handle through a million lines needs
    // no layout of them; its page and step actions move rows, as PageDown and Down do.
    QScrollBar* bar = verticalScrollBar();
    // Setting the range or value can call `scrollContentsBy` at once. Without the flag, that would
    // take the bar's line as the new top and lose the row within it.
    moving_bar_ = true;
    bar->setRange(0, int(end_top().line));
    bar->setPageStep(page_rows());
    bar->setValue(int(top_.line));
    moving_bar_ = false;
}

void WatermarkedTextbox::bar_action(int action) {
    int rows = 0;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            rows = 1;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            rows = -1;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            rows = page_rows();
            break;
        case QAbstractSlider::SliderPageStepSub:
            rows = -page_rows();
            break;
        default:
            return;  // a drag of the handle, Home, End: the bar's lines are right
    }
    scroll_rows(rows);
    // The bar goes on to take its slider position as its value: our top's line.
    verticalScrollBar()->setSliderPosition(int(top_.line));
}

void WatermarkedTextbox::scrollContentsBy(int, int) {
    if (moving_bar_) return;
    const ViewTop end = end_top();
    const qsizetype line = verticalScrollBar()->value();
    const ViewTop top = line >= end.line ? end : ViewTop{line, 0};
    if (top != top_) {
        top_ = top;
        viewport()->update();
        tell_readers(-1);
    }
}

void WatermarkedTextbox::after_change(bool follow, qsizetype first_new) {
    end_top_.reset();
    const ViewTop end = end_top();
    // The second case covers an end that moved up past the top, as when a wider or taller view
    // needs fewer rows.
    if (follow || top_ > end) {
        top_ = end;
        viewport()->update();
    } else if (!lines_.empty()) {
        // The top line may now wrap into fewer rows than before.
        top_.row = std::min(top_.row, row_count(top_.line) - 1);
    }
    // Lines added below a reader's view change only the bar.
    if (lines_.empty()) viewport()->update();
    update_scroll_bar();
    tell_readers(first_new);
}

// --- Painting -------------------------------------------------------------------------------

void WatermarkedTextbox::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), kBackground);
    if (!bg_photo_.isNull()) {
        const QPoint centre(viewport()->width() / 2, viewport()->height() / 2);
        // Centred by its own size, because an earlier watermark kept by `_draw_background` may
        // differ from the viewport's size.
        painter.drawImage(centre - QPoint(bg_photo_.width() / 2, bg_photo_.height() / 2),
                          bg_photo_);
    }
    if (lines_.empty()) return;

    const auto [from, to] = std::minmax(anchor_, cursor_);
    QTextCharFormat selected;
    selected.setBackground(palette().highlight());
    selected.setForeground(palette().highlightedText());

    // Cuts off the rows scrolled past, which would otherwise show in the top margin.
    painter.setClipRect(viewport()->rect().adjusted(0, kMargin, 0, 0));
    walk_lines([&](qsizetype line, qreal y) {
        if (y >= viewport()->height()) return false;
        const QTextLayout& layout = layout_of(line);
        QList<QTextLayout::FormatRange> ranges;
        if (from != to && line >= from.line && line <= to.line) {
            // Only the selection's first line starts at a column, and only its last ends at one. A
            // line "abc" in between gets start 0 and end 4, the fourth place being its line break.
            const int start = line == from.line ? from.column : 0;
            // A selection that goes on past a line's end takes its line break along.
            const int end = line == to.line ? to.column : int(layout.text().size()) + 1;
            if (end > start) ranges.append({start, end - start, selected});
        }
        painter.setPen(line_colour(line));
        layout.draw(&painter, QPointF(kMargin, y), ranges);
        // The keyboard's caret line: a bar in the left margin while the console has the focus.
        if (line == caret_line_ && hasFocus()) {
            painter.fillRect(QRectF(0, y, kMargin / 2, line_height(line)), palette().highlight());
        }
        return true;
    });
}

// --- Watermark ------------------------------------------------------------------------------

void WatermarkedTextbox::resizeEvent(QResizeEvent* event) {
    // Asked before the layouts go: the cached end still describes the old size, so this tells
    // whether the end was in view before the resize.
    const bool follow = at_end();
    QAbstractScrollArea::resizeEvent(event);
    forget_layouts();
    after_change(follow);
    _draw_background();
}

void WatermarkedTextbox::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        const bool follow = at_end();
        forget_layouts();
        after_change(follow);
        viewport()->update();  // every line shown takes the new font
    }
}

void WatermarkedTextbox::_draw_background() {
    if (source_.empty()) return;
    const int w = viewport()->width();
    const int h = viewport()->height();
    if (w < kMinWatermarkSide || h < kMinWatermarkSide) return;  // keep the earlier one
    try {
        // Resampled from `source_` each time, not from the last result, so repeated resizing
        // doesn't wear the image down.
        RgbaImage faded = lanczos_resize(source_, w, h);
        scale_alpha(faded, kWatermarkOpacityPercent);
        // This QImage only borrows the pixels of `faded`; the conversion below makes a copy of its
        // own, which can outlive this block.
        const QImage wrapped(faded.pixels.data(), w, h, w * 4, QImage::Format_RGBA8888);
        // Premultiplied is what the raster painter blends fastest on every repaint.
        QImage photo = wrapped.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // QImage reports a failed allocation as a null image, not an exception; the earlier
        // watermark stays then too.
        if (photo.isNull()) return;
        bg_photo_ = std::move(photo);
        ++watermark_redraws_;
        viewport()->update();
    } catch (const std::bad_alloc&) {
        // An image too large for memory: keep the earlier watermark.
    }
}

}  // namespace qvr
