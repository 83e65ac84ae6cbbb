#pragma once
// Small helpers shared by the window tests.

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QWidget>
#include <ostream>
#include <vector>

// Readable failure messages for the Qt values the tests compare.
inline void PrintTo(const QColor& c, std::ostream* os) {
    *os << c.name(QColor::HexArgb).toStdString();
}
inline void PrintTo(const QSize& s, std::ostream* os) {
    *os << s.width() << "x" << s.height();
}
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace qvr::test {

// The console's banner, as the window prints it on opening and at each Start.
inline QString banner() {
    return QStringLiteral(
        "========================================\n"
        "QVR v2 - Quarn Threat Hunter\n"
        "========================================\n");
}

// Colour of the widget's pixel at `at`, as it is painted now.
inline QColor painted_colour(QWidget* w, QPoint at) {
    return w->grab().toImage().pixelColor(at);
}

// Foreground colour of every fragment of the block.
inline std::vector<QColor> fragment_colours(const QTextBlock& block) {
    std::vector<QColor> colours;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        colours.push_back(it.fragment().charFormat().foreground().color());
    }
    return colours;
}

// Whether narrow and wide ASCII glyphs all advance the same width in `font`: fixed pitch as
// the reader sees it, whatever flag the font file carries.
inline ::testing::AssertionResult has_equal_advances(const QFont& font) {
    const QFontMetricsF metrics(font);
    const QString glyphs = QStringLiteral("iIl1.,:;|' WMm@#_0Ow");
    const qreal first = metrics.horizontalAdvance(glyphs.front());
    for (const QChar c : glyphs) {
        const qreal advance = metrics.horizontalAdvance(c);
        if (advance != first) {
            return ::testing::AssertionFailure()
                   << QFontInfo(font).family().toStdString() << ": '" << c.toLatin1()
                   << "' advances " << advance << ", '" << glyphs.front().toLatin1() << "' "
                   << first;
        }
    }
    return ::testing::AssertionSuccess() << QFontInfo(font).family().toStdString();
}

// Foreground colours of each line of the console's text, first line first: a block holds a
// whole message, whose lines are split by line separators.
inline std::vector<std::vector<QColor>> line_colours(const QTextDocument& document) {
    std::vector<std::vector<QColor>> lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        lines.emplace_back();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QColor colour = it.fragment().charFormat().foreground().color();
            const QStringList pieces = it.fragment().text().split(QChar(QChar::LineSeparator));
            for (qsizetype i = 0; i < pieces.size(); ++i) {
                if (i > 0) lines.emplace_back();
                if (!pieces[i].isEmpty()) lines.back().push_back(colour);
            }
        }
    }
    return lines;
}

// A file of bytes that is named like a PNG but is none.
inline QString write_broken_png(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("this is not an image\n");
    return path;
}

// An opaque square image of one colour.
inline QString write_png(const QString& path, int side, QColor colour) {
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(colour);
    img.save(path, "PNG");
    return path;
}

}  // namespace qvr::test
