#pragma once
// Small helpers shared by the window tests.

#include <QColor>
#include <QDir>
#include <QFile>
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

// Foreground colours of each line of the console's text, first line first: a block holds a
// whole message, whose lines are split by line separators.
inline std::vector<std::vector<QColor>> line_colours(const QTextDocument& document) {
    std::vector<std::vector<QColor>> lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        lines.emplace_back();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QColor colour = it.fragment().charFormat().foreground().color();
            const QStringList pieces =
                it.fragment().text().split(QChar(QChar::LineSeparator));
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
