#pragma once
// The console: a read-only, colour-tagged text view with the faded logo painted behind it.

#include <QImage>
#include <QPlainTextEdit>
#include <QString>
#include <QTextCharFormat>
#include <vector>

#include "imaging/lanczos.h"
#include "scan/scan_types.h"

namespace qvr {

// Foreground colour of a tag; `none` gives the console's default "#00ff66".
QColor tag_colour(MessageTag tag);

class WatermarkedTextbox : public QPlainTextEdit {
    Q_OBJECT

  public:
    // `bg_image_path` empty: no watermark. An image that can't be loaded gives none either.
    explicit WatermarkedTextbox(const QString& bg_image_path = {}, QWidget* parent = nullptr);

    // Appends `text` and one line break in the tag's colour. The view follows to the new
    // end only when it showed the end before: a reader who scrolled up keeps their place.
    void write_console(const QString& text, MessageTag tag = MessageTag::none);
    // The same for many messages at once: one edit, at most one scroll. Done markers carry
    // no text and are skipped.
    void write_console_batch(const std::vector<ConsoleMessage>& messages);
    void clear_console();
    void print_banner();

    // The whole text as plain text, each message's lines ended by line feeds.
    QString whole_text() const;
    // The matched file of the match message at this point of the viewport, or empty.
    QString matched_file_at(const QPoint& viewport_pos) const;

    // The faded image currently painted (null while there is none).
    const QImage& bg_photo() const { return bg_photo_; }
    // How many times the watermark has been resampled since construction.
    int watermark_redraws() const { return watermark_redraws_; }

  signals:
    // A match message was double-clicked (on either of its lines).
    void match_activated(const QString& file);

  protected:
    // Called for the viewport's size changes, the first layout included.
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Match lines explain their double-click in a tooltip.
    bool viewportEvent(QEvent* event) override;

  private:
    void _draw_background();
    bool at_end() const;
    void scroll_to_end();

    QString bg_image_path_;
    RgbaImage source_;  // loaded once; empty when there is no usable image
    QImage bg_photo_;
    int watermark_redraws_ = 0;
};

}  // namespace qvr
