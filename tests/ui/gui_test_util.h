#pragma once
// Small helpers shared by the window tests.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>
#include <vector>

#include "ui/console/watermarked_textbox.h"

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

// A widget of the window found by its objectName, as tools outside the window find it;
// fails the test when there is none of that kind.
template <class T>
T* named(const QObject& window, const char* name) {
    T* found = window.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << "no widget named " << name;
    return found;
}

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

// Foreground colour of each line of the console's text, first line first, ending with the
// empty line after the last line break; an empty line has none.
inline std::vector<std::vector<QColor>> line_colours(const WatermarkedTextbox& console) {
    std::vector<std::vector<QColor>> lines;
    for (qsizetype i = 0; i < console.line_count(); ++i) {
        lines.emplace_back();
        if (!console.line_text(i).isEmpty()) lines.back().push_back(console.line_colour(i));
    }
    lines.emplace_back();
    return lines;
}

// The first line of the console that contains `text`, or -1.
inline qsizetype find_line(const WatermarkedTextbox& console, const QString& text) {
    for (qsizetype i = 0; i < console.line_count(); ++i) {
        if (console.line_text(i).contains(text)) return i;
    }
    return -1;
}

// Runs `open`, which opens a context menu, and answers the menu: its actions' texts (the
// disabled ones in brackets), after triggering the one named `pick` (none: closed). A second
// menu is closed at once and fails the test.
inline QStringList answer_menu(const std::function<void()>& open, const QString& pick) {
    QStringList seen;
    int menus = 0;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        if (++menus == 1) {
            QAction* chosen = nullptr;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator()) continue;
                seen << (a->isEnabled() ? a->text()
                                        : QLatin1Char('[') + a->text() + QLatin1Char(']'));
                if (a->text() == pick) chosen = a;
            }
            if (chosen) chosen->trigger();
        }
        menu->close();
    });
    answer.start();
    open();
    answer.stop();
    EXPECT_EQ(menus, 1) << "menus shown";
    return seen;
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
