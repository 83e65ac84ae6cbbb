// The console's scrolling, caret and menus: the bar, the keys, the wheel, a drag held past an
// edge, the caret line that keyboard users move, and the menu that reaches a match's file.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <functional>

#include "gui_test_util.h"
#include "ui/console/watermarked_textbox.h"

namespace qvr {
namespace {

void show_console(WatermarkedTextbox& console, int w, int h) {
    console.resize(w, h);
    console.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&console));
}

void write_lines(WatermarkedTextbox& console, int count, const QString& tail = {}) {
    std::vector<ConsoleMessage> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(
            {MessageTag::info, QStringLiteral("line %1%2").arg(i).arg(tail).toStdString()});
    console.write_console_batch(lines);
}

// Where every line's first and last character are drawn now: equal for equal views.
std::vector<std::optional<QPoint>> view_print(const WatermarkedTextbox& console) {
    std::vector<std::optional<QPoint>> print;
    for (qsizetype line = 0; line < console.line_count(); ++line) {
        print.push_back(console.point_of(line, 0));
        print.push_back(console.point_of(line, int(console.line_text(line).size()) - 1));
    }
    return print;
}

TEST(ConsoleScrolling, TheBarsPageAndStepMoveAsThePageKeysAndTheWheelDo) {
    WatermarkedTextbox console;
    show_console(console, 300, 160);
    // Lines of several rows each: a page of lines would be several pages of rows.
    const QString words = QString(QStringLiteral("word ")).repeated(40);
    write_lines(console, 60, QStringLiteral(" ") + words);
    QScrollBar* bar = console.verticalScrollBar();
    const int row = console.fontMetrics().height();
    ASSERT_GT(
        console.line_text(0).size() * console.fontMetrics().horizontalAdvance(QLatin1Char('w')),
        2 * console.viewport()->width());

    struct Case {
        const char* name;
        QAbstractSlider::SliderAction bar_action;
        std::function<void()> same_by_hand;
    };
    const auto key = [&](Qt::Key k) { return [&console, k] { QTest::keyClick(&console, k); }; };
    const auto wheel_rows = [&](int rows) {
        return [&console, rows, row] {
            QWheelEvent wheel(QPointF(10, 10), console.viewport()->mapToGlobal(QPointF(10, 10)),
                              QPoint(0, -rows * row), QPoint(0, -rows * 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(console.viewport(), &wheel);
        };
    };
    const Case cases[] = {
        {"page down", QAbstractSlider::SliderPageStepAdd, key(Qt::Key_PageDown)},
        {"page up", QAbstractSlider::SliderPageStepSub, key(Qt::Key_PageUp)},
        {"step down", QAbstractSlider::SliderSingleStepAdd, wheel_rows(1)},
        {"step up", QAbstractSlider::SliderSingleStepSub, wheel_rows(-1)},
    };
    // The top of line 20, also when the view was already on one of its lower rows.
    const auto to_line_20 = [&] {
        bar->setValue(0);
        bar->setValue(20);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        to_line_20();
        const auto start = view_print(console);
        c.same_by_hand();
        const auto by_hand = view_print(console);
        ASSERT_NE(by_hand, start) << "the view moved";
        to_line_20();
        ASSERT_EQ(view_print(console), start);
        bar->triggerAction(c.bar_action);
        EXPECT_EQ(view_print(console), by_hand);
    }
}

TEST(ConsoleScrolling, TheWheelTakesPixelsWhenGivenElseTheSystemsLinesPerNotch) {
    const int lines_before = QApplication::wheelScrollLines();
    struct Case {
        const char* name;
        int lines_per_notch;
        int pixel_halves;  // pixel delta, in half rows (0: none)
        int angle;         // angle delta of each event
        int events;
        int rows_down;
    };
    const Case cases[] = {
        {"pixels win over the angle", 5, 6, -120, 1, 3},
        {"half rows of pixels add up", 5, 1, -120, 2, 1},
        {"a notch at 5 lines", 5, 0, -120, 1, 5},
        {"a notch at 1 line", 1, 0, -120, 1, 1},
        {"thirds of a notch add up", 3, 0, -40, 3, 3},
        {"up", 3, 0, 120, 1, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::setWheelScrollLines(c.lines_per_notch);
        WatermarkedTextbox console;
        show_console(console, 300, 160);
        write_lines(console, 100);
        QScrollBar* bar = console.verticalScrollBar();
        bar->setValue(20);  // lines of one row: the bar's value is the top row
        // Two halves make a row, three can't make two.
        const int half = (console.fontMetrics().height() + 1) / 2;
        for (int i = 0; i < c.events; ++i) {
            // Pixels move the content: negative is down the text, as the angle.
            const QPoint pixels(0, c.pixel_halves * half * (c.angle < 0 ? -1 : 1));
            QWheelEvent wheel(QPointF(10, 10), console.viewport()->mapToGlobal(QPointF(10, 10)),
                              pixels, QPoint(0, c.angle), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(console.viewport(), &wheel);
        }
        EXPECT_EQ(bar->value(), 20 + c.rows_down);
    }
    QApplication::setWheelScrollLines(lines_before);
}

TEST(ConsoleScrolling, ADragHeldPastAnEdgeKeepsScrollingUntilReleased) {
    struct Case {
        const char* name;
        bool down;
    };
    for (const Case c : {Case{"past the bottom", true}, Case{"past the top", false}}) {
        SCOPED_TRACE(c.name);
        WatermarkedTextbox console;
        show_console(console, 300, 120);
        write_lines(console, 200);
        QScrollBar* bar = console.verticalScrollBar();
        const int start = c.down ? 0 : 100;
        bar->setValue(start);
        QWidget* view = console.viewport();
        const QPoint press = *console.point_of(start + 1, 1);
        const QPoint outside(20, c.down ? view->height() + 5 : -5);
        QTest::mousePress(view, Qt::LeftButton, {}, press);
        // One move past the edge, then the mouse is held still.
        QMouseEvent move(QEvent::MouseMove, outside, view->mapToGlobal(outside), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        const auto moved = [&] { return std::abs(bar->value() - start) >= 6; };
        ASSERT_TRUE(QTest::qWaitFor(moved, 10000)) << "at " << bar->value();
        QTest::mouseRelease(view, Qt::LeftButton, {}, outside);
        // The selection went along with the view.
        const QString far = QStringLiteral("line %1").arg(c.down ? start + 6 : start - 5);
        EXPECT_TRUE(console.selected_text().contains(far)) << console.selected_text().toStdString();
        const int released_at = bar->value();
        QTest::qWait(300);  // released: no more scrolling (six timer periods)
        EXPECT_EQ(bar->value(), released_at);
    }
}

TEST(ConsoleScrolling, TheLayoutsInUseStayWhileFarLinesComeAndGo) {
    WatermarkedTextbox console;
    show_console(console, 300, 120);
    write_lines(console, 3000);
    QScrollBar* bar = console.verticalScrollBar();
    bar->setValue(0);
    const QString first_page = console.shown_text();
    // Rounds of 120 far lines each, back to the first page between them: more lines than the
    // cache holds in all, while the first page is always among the most recent.
    quint64 made_on_returns = 0;
    for (int round = 0; round < 6; ++round) {
        for (int top = 500 + round * 120; top < 620 + round * 120; ++top) {
            bar->setValue(top);
            ASSERT_FALSE(console.shown_text().isEmpty());
        }
        const quint64 before = console.layouts_made();
        bar->setValue(0);
        EXPECT_EQ(console.shown_text(), first_page);
        made_on_returns += console.layouts_made() - before;
    }
    EXPECT_GT(console.layouts_made(), quint64(WatermarkedTextbox::kMaxLayouts));
    EXPECT_EQ(made_on_returns, 0u) << "the first page was laid out again";
    // The cache is bounded: the first far lines were given up and are laid out anew.
    const quint64 before = console.layouts_made();
    bar->setValue(500);
    ASSERT_FALSE(console.shown_text().isEmpty());
    EXPECT_GT(console.layouts_made(), before);
}

class ConsoleMatchKeys : public ::testing::Test {
  protected:
    const std::string file = "/srv/dir/evil x.exe";
    WatermarkedTextbox console;

    void SetUp() override {
        show_console(console, 500, 240);
        console.write_console_batch({
            {MessageTag::info, "Scanning /srv"},
            {MessageTag::match,
             "[1] " + file + "\n    Rule : Evil_Rule_1",
             false,
             {4, file.size()}},
            {MessageTag::notice, "Progress................. 100%"},
        });
        console.activateWindow();
        console.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&console));
        QTest::keyClick(&console, Qt::Key_Home, Qt::ControlModifier);
    }
};

TEST_F(ConsoleMatchKeys, TheCaretReachesAMatchAndItsMenuCopiesOrOpens) {
    const QStringList plain = {QStringLiteral("[Copy]"), QStringLiteral("Select All")};
    const QStringList with_match =
        plain + QStringList{QStringLiteral("Copy Path"), QStringLiteral("Copy Rule"),
                            QStringLiteral("Open Folder")};
    struct Case {
        const char* name;
        int downs;      // from the first line
        bool menu_key;  // else Shift+F10
        QString pick;
        QStringList menu;
        QString clipboard;   // what the pick copied (none: untouched)
        bool opens = false;  // the pick asked for the match's folder
    };
    const QString path = QString::fromStdString(file);
    const Case cases[] = {
        {"no match", 0, false, {}, plain, {}},
        {"first line, path", 1, false, QStringLiteral("Copy Path"), with_match, path},
        {"rule line, rule", 2, true, QStringLiteral("Copy Rule"), with_match,
         QStringLiteral("Evil_Rule_1")},
        {"rule line, folder", 2, false, QStringLiteral("Open Folder"), with_match, {}, true},
        {"past the match", 3, true, {}, plain, {}},
    };
    // What a platform sends for the Menu key: a menu event from the keyboard, where the
    // mouse pointer happens to be.
    const auto menu_key = [&] {
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(1, 1),
                                console.viewport()->mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(console.viewport(), &event);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::keyClick(&console, Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < c.downs; ++i) QTest::keyClick(&console, Qt::Key_Down);
        ASSERT_EQ(console.caret_line(), c.downs);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QSignalSpy opened(&console, &WatermarkedTextbox::match_activated);
        const QStringList menu = test::answer_menu(
            [&] {
                if (c.menu_key) return menu_key();
                QTest::keyClick(&console, Qt::Key_F10, Qt::ShiftModifier);
                // A platform that also makes Shift+F10 a menu event: no second menu.
                menu_key();
            },
            c.pick);
        EXPECT_EQ(menu, c.menu);
        EXPECT_EQ(QApplication::clipboard()->text(),
                  c.clipboard.isEmpty() ? QStringLiteral("before") : c.clipboard);
        ASSERT_EQ(opened.count(), c.opens ? 1 : 0);
        if (c.opens) {
            EXPECT_EQ(opened.at(0).at(0).toString(), path);
        }
    }

    // The caret line is marked in the margin while the console has the focus.
    console.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&console));  // a menu closed takes it along
    console.setFocus();
    ASSERT_TRUE(console.hasFocus());
    QTest::keyClick(&console, Qt::Key_Down);
    const QPoint at = *console.point_of(console.caret_line(), 0);
    EXPECT_EQ(test::painted_colour(console.viewport(), QPoint(0, at.y())),
              console.palette().highlight().color());
    const int row = console.fontMetrics().height();
    EXPECT_EQ(test::painted_colour(console.viewport(), QPoint(0, at.y() - row)), QColor("#080808"))
        << "only the caret line is marked";
}

TEST_F(ConsoleMatchKeys, DoubleClickSelectsAWordAndCtrlDoubleClickOpensTheFolder) {
    QWidget* view = console.viewport();
    const qsizetype rule_line = test::find_line(console, QStringLiteral("Rule : "));
    const QPoint on_rule = *console.point_of(
        rule_line, int(console.line_text(rule_line).indexOf(QLatin1String("Evil"))));
    QSignalSpy opened(&console, &WatermarkedTextbox::match_activated);

    QTest::mouseDClick(view, Qt::LeftButton, {}, on_rule);
    EXPECT_EQ(console.selected_text(), QStringLiteral("Evil_Rule_1"));
    EXPECT_EQ(opened.count(), 0);

    QTest::mouseClick(view, Qt::LeftButton, {}, *console.point_of(0, 0));
    QTest::mouseDClick(view, Qt::LeftButton, Qt::ControlModifier, on_rule);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), QString::fromStdString(file));
    EXPECT_EQ(console.selected_text(), QString()) << "Ctrl+double-click selects nothing";

    // The mouse's menu names the match under it.
    const QStringList menu = test::answer_menu(
        [&] {
            QContextMenuEvent right(QContextMenuEvent::Mouse, on_rule, view->mapToGlobal(on_rule));
            QApplication::sendEvent(view, &right);
        },
        QStringLiteral("Copy Path"));
    EXPECT_TRUE(menu.contains(QStringLiteral("Open Folder")));
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(file));
}

// A match whose name the console shows written out ("<U+202E>") gives its exact name to
// Copy Path and Open Folder, from what the job said of it, not from the text shown; among
// many such names each keeps its own.
TEST(ConsoleExactNames, CopyPathAndOpenFolderTakeTheExactName) {
    WatermarkedTextbox console;
    show_console(console, 500, 240);
    const auto match = [](int k, const std::string& shown, const std::string& exact) {
        const std::string head = "[" + std::to_string(k) + "] ";
        return ConsoleMessage{MessageTag::match,
                              head + shown + "\n    Rule : R",
                              false,
                              {head.size(), shown.size()},
                              exact};
    };
    const std::string reversed =
        "/t/Invoice_\xE2\x80\xAE"
        "fdp.exe";
    std::vector<ConsoleMessage> messages;
    for (int k = 1; k <= 300; ++k) {
        const std::string n = std::to_string(k);
        messages.push_back(match(k, "/t/" + n + "<U+0020>", "/t/" + n + " "));
        messages.push_back(match(k, "/t/plain" + n + ".exe", {}));
    }
    messages.push_back(match(301, "/t/Invoice_<U+202E>fdp.exe", reversed));
    console.write_console_batch(messages);

    struct Case {
        const char* name;
        QString head;
        QString exact;
    };
    const Case cases[] = {
        {"right-to-left override", QStringLiteral("[301] "), QString::fromStdString(reversed)},
        {"space at the end", QStringLiteral("[7] /t/7<"), QStringLiteral("/t/7 ")},
        {"shown as it is", QStringLiteral("[8] /t/plain"), QStringLiteral("/t/plain8.exe")},
    };
    QWidget* view = console.viewport();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype line = test::find_line(console, c.head);
        ASSERT_GE(line, 0);
        console.verticalScrollBar()->setValue(int(line));
        const QPoint at = console.point_of(line + 1, 6).value_or(QPoint(-1, -1));
        ASSERT_TRUE(view->rect().contains(at));
        const auto right_click = [&] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
            QApplication::sendEvent(view, &event);
        };
        QApplication::clipboard()->setText(QStringLiteral("before"));
        test::answer_menu(right_click, QStringLiteral("Copy Path"));
        EXPECT_EQ(QApplication::clipboard()->text(), c.exact);
        QSignalSpy opened(&console, &WatermarkedTextbox::match_activated);
        test::answer_menu(right_click, QStringLiteral("Open Folder"));
        ASSERT_EQ(opened.count(), 1);
        EXPECT_EQ(opened.at(0).at(0).toString(), c.exact);
    }
    EXPECT_TRUE(console.whole_text().contains(QStringLiteral("[301] /t/Invoice_<U+202E>fdp.exe\n")))
        << "the console shows the name written out";
}

}  // namespace
}  // namespace qvr
