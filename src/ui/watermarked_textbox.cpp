#include "ui/watermarked_textbox.h"

#include <QFileInfo>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstring>
#include <new>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "ui/app_info.h"
#include "ui/theme.h"

namespace qvr {
namespace {

constexpr int kMinWatermarkSide = 50;
constexpr int kWatermarkOpacityPercent = 12;

// A message's own line breaks become line separators: one text block per message instead of
// one per line halves the document's bookkeeping, and looks the same.
QString as_block(QString text) {
    text.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    return text;
}

// Block state of a match message: the length of its file's text, which follows the match
// number; every other block keeps the default -1.
constexpr int kNoFile = -1;

// The length in UTF-16 units of a match message's file, which ends its first line after an
// ASCII prefix ("[12] "): read off the text already converted, not converted a second time.
int file_length(const ConsoleMessage& m, const QString& text) {
    const std::size_t line_end = std::min(m.text.find('\n'), m.text.size());
    const auto prefix = static_cast<qsizetype>(line_end - m.file.size());
    const qsizetype text_end = text.indexOf(QLatin1Char('\n'));
    return int((text_end < 0 ? text.size() : text_end) - prefix);
}

QTextCharFormat tag_format(MessageTag tag) {
    QTextCharFormat format;
    format.setForeground(tag_colour(tag));
    return format;
}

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
        case MessageTag::none:
            break;
    }
    return QColor("#00ff66");
}

WatermarkedTextbox::WatermarkedTextbox(const QString& bg_image_path, QWidget* parent)
    : QPlainTextEdit(parent), bg_image_path_(bg_image_path) {
    // Only the console's own operations change the text; they write through the document,
    // which read-only does not block.
    setReadOnly(true);
    setUndoRedoEnabled(false);  // no undo history for hundreds of thousands of lines
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Words stay whole where they can; a path longer than a line still wraps.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFrameShape(QFrame::NoFrame);
    setFont(console_font(13));

    setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: #080808; color: #00ff66; }"));

    source_ = load_rgba(bg_image_path_);
}

void WatermarkedTextbox::write_console(const QString& text, MessageTag tag) {
    const bool follow = at_end();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(as_block(text) + QLatin1Char('\n'), tag_format(tag));
    if (follow) scroll_to_end();
}

void WatermarkedTextbox::write_console_batch(const std::vector<ConsoleMessage>& messages) {
    if (messages.empty()) return;
    const bool follow = at_end();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const int first_block = cursor.blockNumber();
    cursor.beginEditBlock();
    // Neighbours with the same tag go in as one insertion: far fewer layout updates.
    QString run;
    MessageTag run_tag = MessageTag::none;
    // Per message written, in order: the length of its matched file's text, or kNoFile.
    std::vector<int> file_lengths;
    file_lengths.reserve(messages.size());
    for (const ConsoleMessage& m : messages) {
        if (m.done) continue;
        if (!run.isEmpty() && m.tag != run_tag) {
            cursor.insertText(run, tag_format(run_tag));
            run.clear();
        }
        run_tag = m.tag;
        const QString text = QString::fromStdString(m.text);
        file_lengths.push_back(m.file.empty() ? kNoFile : file_length(m, text));
        run += as_block(text);
        run += QLatin1Char('\n');
    }
    if (!run.isEmpty()) cursor.insertText(run, tag_format(run_tag));
    cursor.endEditBlock();
    QTextBlock block = document()->findBlockByNumber(first_block);
    for (const int length : file_lengths) {
        if (!block.isValid()) break;
        if (length != kNoFile) block.setUserState(length);
        block = block.next();
    }
    if (follow) scroll_to_end();
}

QString WatermarkedTextbox::whole_text() const {
    // Raw text keeps no-break spaces as they are; both kinds of break become line feeds.
    QString text = document()->toRawText();
    for (const QChar separator : {QChar(QChar::ParagraphSeparator), QChar(QChar::LineSeparator)}) {
        text.replace(separator, QLatin1Char('\n'));
    }
    return text;
}

QString WatermarkedTextbox::matched_file_at(const QPoint& viewport_pos) const {
    const QTextBlock block = cursorForPosition(viewport_pos).block();
    const int length = block.userState();
    if (length <= 0) return {};
    // The file follows the match number: "[k] <file>", then the rule on the next line.
    const QString text = block.text();
    const qsizetype start = text.indexOf(QLatin1String("] "));
    if (start < 0) return {};
    return text.mid(start + 2, length);
}

void WatermarkedTextbox::mouseDoubleClickEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QString file = matched_file_at(event->position().toPoint());
    if (!file.isEmpty()) emit match_activated(file);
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
    return QPlainTextEdit::viewportEvent(event);
}

void WatermarkedTextbox::clear_console() {
    clear();
#if defined(__GLIBC__)
    // A cleared flood leaves hundreds of MB in the allocator's free lists; hand them back
    // to the system so the window returns to near its idle size.
    malloc_trim(0);
#endif
}

void WatermarkedTextbox::print_banner() {
    const QString rule(40, QLatin1Char('='));
    write_console(rule + QLatin1Char('\n') + QLatin1String(APP_TITLE) + QLatin1Char('\n') + rule,
                  MessageTag::header);
}

bool WatermarkedTextbox::at_end() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void WatermarkedTextbox::scroll_to_end() {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void WatermarkedTextbox::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    _draw_background();
}

void WatermarkedTextbox::_draw_background() {
    if (source_.empty()) return;
    const int w = viewport()->width();
    const int h = viewport()->height();
    if (w < kMinWatermarkSide || h < kMinWatermarkSide) return;  // keep the earlier one
    try {
        RgbaImage faded = lanczos_resize(source_, w, h);
        scale_alpha(faded, kWatermarkOpacityPercent);
        const QImage wrapped(faded.pixels.data(), w, h, w * 4, QImage::Format_RGBA8888);
        // Premultiplied is what the raster painter blends fastest on every repaint.
        QImage photo = wrapped.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (photo.isNull()) return;
        bg_photo_ = std::move(photo);
        ++watermark_redraws_;
        viewport()->update();
    } catch (const std::bad_alloc&) {
        // An image too large for memory: keep the earlier watermark.
    }
}

void WatermarkedTextbox::paintEvent(QPaintEvent* event) {
    if (!bg_photo_.isNull()) {
        // The viewport has already filled its background; the text is painted over this.
        QPainter painter(viewport());
        const QPoint centre(viewport()->width() / 2, viewport()->height() / 2);
        painter.drawImage(centre - QPoint(bg_photo_.width() / 2, bg_photo_.height() / 2),
                          bg_photo_);
    }
    QPlainTextEdit::paintEvent(event);
}

}  // namespace qvr
