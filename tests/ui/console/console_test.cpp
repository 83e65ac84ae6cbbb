/*
 * Drives the console widget as a user, a scan and a screen reader would, and checks what it then
 * holds, shows, paints, selects and reports. Text goes in through single writes or batches of
 * tagged messages; the tests read it back as whole text, as lines, or through points in the
 * viewport. Those points depend on layout and scrolling, so tests that use them first show the
 * console at a fixed size and wait for its window. Later tests follow accessibility events with a
 * mirrored copy of the text and count how often the background image is resampled.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <cstdlib>
#include <functional>

#include "gui_test_util.h"
#include "ui/console/watermarked_textbox.h"

namespace qvr {
namespace {

// Colours of the line `back` places before the console's last (always empty) line.
std::vector<QColor> colours_from_end(const WatermarkedTextbox& c, int back) {
    // The list is taken to end with the empty line left by the final line break, so back 1 is the
    // last line written. With 4 entries, back 1 gives index 2 and back 3 gives index 0. A larger
    // back would wrap around the unsigned index, and at() then throws rather than reading outside
    // the list.
    const auto lines = test::line_colours(c);
    return lines.at(lines.size() - 1 - std::size_t(back));
}

TEST(Console, EveryLineOfAMessageTakesTheTagColour) {
    const std::pair<MessageTag, const char*> cases[] = {
        {MessageTag::none, "#00ff66"},    {MessageTag::match, "#ff4d4d"},
        {MessageTag::notice, "#4dff4d"},  {MessageTag::info, "#61afef"},
        {MessageTag::warning, "#e5c07b"}, {MessageTag::header, "#c678dd"},
    };
    // One console takes all six messages in turn, so counting from the end is what singles out the
    // message just written.
    WatermarkedTextbox console;
    for (const auto& [tag, colour] : cases) {
        console.write_console(QStringLiteral("[1] C:\\data\\a b.exe\n    Rule : Loader\nthird"),
                              tag);
        for (int back = 1; back <= 3; ++back) {
            const auto colours = colours_from_end(console, back);
            // A line without colours would let the loop below pass without comparing anything, so
            // it has to fail here.
            ASSERT_FALSE(colours.empty());
            for (const QColor& c : colours) EXPECT_EQ(c, QColor(colour)) << colour;
        }
    }
}

TEST(Console, WritesAppendOneLineBreakEachAndClearEmpties) {
    WatermarkedTextbox console;
    console.print_banner();
    EXPECT_EQ(console.whole_text(), test::banner());
    console.write_console(QString());
    console.write_console(QStringLiteral("two\nlines"), MessageTag::info);
    EXPECT_EQ(console.whole_text(), test::banner() + QStringLiteral("\ntwo\nlines\n"));
    // Two writes followed the banner, but they made three lines: the empty one, "two" and "lines".
    // Adding 3 skips those, so back 4 to 6 look at the banner's last lines and show that later
    // writes in other tags left their colour alone.
    for (int back = 1; back <= 3; ++back) {
        for (const QColor& c : colours_from_end(console, back + 3)) {
            EXPECT_EQ(c, QColor("#c678dd")) << "banner line";
        }
    }
    console.clear_console();
    EXPECT_EQ(console.whole_text(), QString());
}

// The batch path must leave the same text and colours as separate writes. The messages include a
// leading line break, an empty text and a done marker, where the two paths could most easily drift
// apart.
TEST(Console, BatchAppendMatchesOneByOneWrites) {
    const std::vector<ConsoleMessage> messages = {
        {MessageTag::info, "\nLoading Rules............. OK"},
        {MessageTag::match, "[1] /srv/a.exe\n    Rule : R1"},
        {MessageTag::match, "[2] /srv/b.exe\n    Rule : R2"},
        {MessageTag::none, ""},
        {MessageTag::notice, "Progress................. 100%"},
        {MessageTag::warning, "[!] Scan aborted by user."},
        ConsoleMessage::done_marker(),
        {MessageTag::header, "Finished"},
    };
    WatermarkedTextbox batched, single;
    batched.write_console_batch(messages);
    for (const auto& m : messages) {
        // The marker carries no line for the console, so it is left out here while the batch does
        // receive it. The texts are equal only if the batch adds nothing for it, not even an empty
        // line.
        if (!m.done) single.write_console(QString::fromStdString(m.text), m.tag);
    }
    ASSERT_EQ(batched.whole_text(), single.whole_text());
    EXPECT_EQ(test::line_colours(batched), test::line_colours(single));
}

TEST(Console, FollowsTheNewestLineOnlyWhileTheEndIsShown) {
    WatermarkedTextbox console;
    console.resize(320, 160);
    console.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&console));

    // point_of gives no point for a character that is not drawn, so the first character of the
    // newest line tells whether the end is on screen, independently of the scroll bar's own value.
    auto end_is_visible = [&] { return console.point_of(console.line_count() - 1, 0).has_value(); };
    for (int i = 0; i < 200; ++i) console.write_console(QStringLiteral("line %1").arg(i));
    QScrollBar* bar = console.verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(end_is_visible());

    // A reader who scrolled up keeps their place while output goes on arriving, both ways.
    const std::vector<ConsoleMessage> more(50, ConsoleMessage{MessageTag::info, "more"});
    // Both places are worked out before the loop runs, the second from the range as it was then.
    // The range is read again in each round because the first round already adds 51 lines.
    for (const int place : {0, bar->maximum() / 2}) {
        bar->setValue(place);
        const int max_before = bar->maximum();
        console.write_console_batch(more);
        console.write_console(QStringLiteral("one more"), MessageTag::match);
        // The grown range shows that the output did arrive; without this check, an unchanged bar
        // value could simply mean that nothing was written.
        EXPECT_GT(bar->maximum(), max_before);
        EXPECT_EQ(bar->value(), place);
        EXPECT_FALSE(end_is_visible());
    }

    // Narrower or wider, a view at its start stays there.
    bar->setValue(0);
    for (const int width : {200, 420}) {
        console.resize(width, 160);
        QApplication::processEvents();
        EXPECT_EQ(bar->value(), 0);
        EXPECT_TRUE(console.point_of(0, 0)) << width;
    }

    // Back at the end, it follows again, and a resize keeps the end in view.
    bar->setValue(bar->maximum());
    console.write_console_batch(more);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(end_is_visible());
    console.write_console(QStringLiteral("last"));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(end_is_visible());
    for (const int width : {120, 320}) {
        console.resize(width, 160);
        QApplication::processEvents();
        EXPECT_TRUE(end_is_visible()) << width;
    }
}

TEST(Console, MatchLinesKnowTheirFileAndTheWholeTextKeepsEveryLine) {
    WatermarkedTextbox console;
    console.resize(600, 300);
    console.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&console));
    // "] ", spaces, a two-byte and a four-byte (two UTF-16 units) character inside the path.
    const std::string odd_file = "/srv/a] b/na\u00efve x \U0001D4B5.exe";
    // The file range counts UTF-8 bytes, while line columns count UTF-16 units. In this path one
    // character is two bytes but one unit, and another is four bytes but two units, so mixing up
    // the two measures would cut the path short or run past it. The header's own trailing break,
    // plus the one every write adds, gives the empty line expected in the whole text below.
    console.write_console_batch({
        {MessageTag::header, "Scanning /srv\n"},
        {MessageTag::match, "[1] " + odd_file + "\n    Rule : R1", false, {4, odd_file.size()}},
        {MessageTag::info, "[2] not a match /srv/c.exe"},
    });
    // Finds the line holding the text, then asks for the file at a point a few characters into it.
    // An undrawn character is recorded as a failure before the empty string is returned, so it
    // can't pass for a line that rightly has no file.
    const auto file_at = [&](const QString& text, int offset) {
        const qsizetype line = test::find_line(console, text);
        const auto at = console.point_of(line, int(console.line_text(line).indexOf(text)) + offset);
        EXPECT_TRUE(at) << text.toStdString();
        return at ? console.matched_file_at(*at) : QString();
    };
    EXPECT_EQ(file_at(QStringLiteral("[1] "), 1), QString::fromStdString(odd_file));
    EXPECT_EQ(file_at(QStringLiteral("Rule : R1"), 2), QString::fromStdString(odd_file));
    // This line looks like a match, with a number and a path, but was sent as info without a file
    // range. The file must come from the message's range, not from parsing what the line says.
    EXPECT_EQ(file_at(QStringLiteral("[2] "), 1), QString());
    EXPECT_EQ(file_at(QStringLiteral("Scanning"), 1), QString());
    EXPECT_EQ(console.whole_text(),
              QStringLiteral("Scanning /srv\n\n[1] ") + QString::fromStdString(odd_file) +
                  QStringLiteral("\n    Rule : R1\n[2] not a match /srv/c.exe\n"));
}

TEST(Console, UserCannotChangeTheText) {
    WatermarkedTextbox console;
    console.resize(320, 160);
    console.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&console));
    console.setFocus();
    // Gives Ctrl+V something to insert; with an empty clipboard the paste below would prove
    // nothing.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));

    // Select All comes before the deleting keys, so Backspace, Delete and Cut have a selection
    // they could remove. The same keys run on an empty console, after the banner and after a
    // write, since a write is a moment at which a lock could be left open.
    auto try_to_edit = [&] {
        QTest::keyClicks(&console, QStringLiteral("typed"));
        QTest::keyClick(&console, Qt::Key_Return);
        QTest::keyClick(&console, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&console, Qt::Key_Backspace);
        QTest::keyClick(&console, Qt::Key_Delete);
        QTest::keyClick(&console, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(&console, Qt::Key_X, Qt::ControlModifier);
        QTest::keyClick(&console, Qt::Key_Z, Qt::ControlModifier);
    };
    try_to_edit();
    EXPECT_EQ(console.whole_text(), QString());

    // Still locked after the operations have written.
    console.print_banner();
    try_to_edit();
    console.write_console(QStringLiteral("x"), MessageTag::match);
    try_to_edit();
    EXPECT_EQ(console.whole_text(), test::banner() + QStringLiteral("x\n"));
}

// Shows a console of the given size, ready for input.
void show_console(WatermarkedTextbox& console, int w, int h) {
    // A fatal assertion leaves only the function it stands in, which must return void. If the
    // window never shows, the failure is recorded here but the calling test still goes on.
    console.resize(w, h);
    console.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&console));
}

TEST(Console, TextIsPaintedInItsTagColour) {
    // Whatever the font's anti-aliasing, the brightest pixel of a line lies on the way from
    // the background to the tag's colour.
    const QColor background("#080808");
    for (const MessageTag tag : {MessageTag::match, MessageTag::info, MessageTag::none}) {
        WatermarkedTextbox console;
        show_console(console, 400, 120);
        console.write_console(QStringLiteral("MMMM WWWW ####"), tag);
        // The point gives the row to search. The scan below covers the full width but only four
        // pixels above and below it, enough to cross the letters without depending on where the
        // font puts each stroke.
        const auto at = console.point_of(0, 1);
        ASSERT_TRUE(at);
        const QImage image = console.viewport()->grab().toImage();
        QColor brightest = background;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = at->y() - 4; y <= at->y() + 4; ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() + c.green() + c.blue() >
                    brightest.red() + brightest.green() + brightest.blue()) {
                    brightest = c;
                }
            }
        }
        const QColor want = tag_colour(tag);
        const auto channels = [](const QColor& c) {
            return std::array<int, 3>{c.red(), c.green(), c.blue()};
        };
        const auto b = channels(background), w = channels(want), p = channels(brightest);
        // Picks the channel in which the wanted colour lies furthest from the background, so the
        // division below has the largest possible divisor and is least upset by rounding. For
        // #61afef over #080808 the distances are 89, 167 and 231, so blue is used.
        std::size_t widest = 0;
        for (std::size_t i = 1; i < 3; ++i)
            if (std::abs(w[i] - b[i]) > std::abs(w[widest] - b[widest])) widest = i;
        // Coverage is how far the pixel has moved from the background to the tag's colour. For
        // #ff4d4d, a brightest red of 200 gives (200 - 8) / 247, about 0.78, and green and blue
        // should then be near 8 + 0.78 * 69, about 62. If no text was painted, the pixel stays at
        // the background, coverage is 0 and the check below fails.
        const double coverage = double(p[widest] - b[widest]) / (w[widest] - b[widest]);
        EXPECT_GT(coverage, 0.5) << brightest.name().toStdString();
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(p[i], b[i] + coverage * (w[i] - b[i]), 12)
                << want.name().toStdString() << " painted as " << brightest.name().toStdString();
        }
    }
}

// A single line taller than the view must be reachable row by row. The line has 4 + 5 + 400 + 4 =
// 413 characters in a console 240 pixels wide, so scrolling by whole lines alone would skip over
// its middle and end.
TEST(Console, LongLinesWrapAndEveryRowCanBeScrolledTo) {
    WatermarkedTextbox console;
    show_console(console, 240, 120);
    const QString path =
        QStringLiteral("/srv/") + QString(400, QLatin1Char('x')) + QStringLiteral(".bin");
    console.write_console(QStringLiteral("head"));
    console.write_console(QStringLiteral("[1] ") + path);
    // The line runs over several rows, the same line throughout.
    const qsizetype line = 1;
    console.verticalScrollBar()->setValue(0);
    QTest::keyClick(&console, Qt::Key_Home, Qt::ControlModifier);
    const auto first = console.point_of(line, 0);
    ASSERT_TRUE(first);
    // A row at a time, the end of the path comes into view, the start of it leaves.
    const int last = int(console.line_text(line).size()) - 1;
    // The bound of 100 key presses ends the loop if the end of the line never comes into view; the
    // assertion after it then reports that.
    for (int i = 0; i < 100 && !console.point_of(line, last); ++i) {
        QTest::keyClick(&console, Qt::Key_Down);
    }
    const auto end = console.point_of(line, last);
    ASSERT_TRUE(end) << "the end of a line taller than the view is reachable";
    EXPECT_FALSE(console.point_of(line, 0));
    // The line reads like a match but was written without a tag or a file range, so no file
    // belongs to it.
    EXPECT_EQ(console.matched_file_at(*end), QString());
    QTest::keyClick(&console, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_GT(console.point_of(line, 60)->y(), console.point_of(line, 0)->y());
    EXPECT_EQ(console.line_text(line), QStringLiteral("[1] ") + path);

    // At the end, a narrower or wider console wraps anew and keeps the end in view.
    QTest::keyClick(&console, Qt::Key_End, Qt::ControlModifier);
    for (const int width : {160, 300}) {
        console.resize(width, 120);
        QApplication::processEvents();
        ASSERT_TRUE(console.point_of(line, last)) << width;
        // Columns that are not drawn are skipped; each drawn one must start left of the viewport's
        // right edge, which fails if the rows keep the wrapping of the earlier width.
        for (int column = 0; column <= last; ++column) {
            if (const auto at = console.point_of(line, column)) {
                ASSERT_LT(at->x(), console.viewport()->width()) << width << " " << column;
            }
        }
    }
}

TEST(Console, SelectionCopiesWhatWasSelected) {
    WatermarkedTextbox console;
    show_console(console, 500, 200);
    console.write_console(QStringLiteral("alpha beta\ngamma delta"), MessageTag::info);
    console.write_console(QStringLiteral("[1] /srv/x.bin\n    Rule : R"), MessageTag::match);

    // A drag from "beta" to inside "delta".
    const auto from = console.point_of(0, 6);
    const auto to = console.point_of(1, 8);
    ASSERT_TRUE(from && to);
    const QPoint start(from->x() - 2, from->y());
    const QPoint stop(to->x() - 2, to->y());
    QWidget* view = console.viewport();
    QTest::mousePress(view, Qt::LeftButton, {}, start);
    // In a move event no button causes the event, but the left one is given as held; the second
    // part is what makes it a drag rather than a hover.
    QMouseEvent move(QEvent::MouseMove, stop, view->mapToGlobal(stop), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, stop);
    EXPECT_EQ(console.selected_text(), QStringLiteral("beta\ngamma de"));
    QTest::keyClick(&console, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("beta\ngamma de"));

    // A double-click takes a word; Select All the whole text.
    QTest::mouseDClick(view, Qt::LeftButton, {}, *console.point_of(1, 1));
    EXPECT_EQ(console.selected_text(), QStringLiteral("gamma"));
    QTest::keyClick(&console, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&console, Qt::Key_C, Qt::ControlModifier);
    // The whole text ends with the break after the last line, while the copy stops at that line's
    // last character, so one break is added to compare them.
    EXPECT_EQ(QApplication::clipboard()->text() + QLatin1Char('\n'), console.whole_text());
}

// Drags over `line` of the console from `from` to `to` (viewport points) and releases.
void drag(WatermarkedTextbox& console, QPoint from, QPoint to) {
    // Press, one move and release, in that order and all sent to the viewport, since the points
    // are in its coordinates. The move goes straight to the target, so the selection must come
    // from the two end points and not from the steps between them.
    QWidget* view = console.viewport();
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
}

TEST(Console, ASelectionNeverSplitsACharacterOutsideTheBmp) {
    // U+1D4B5 and U+1F600 are two UTF-16 units each; wherever a drag ends, a selection holds
    // both or neither, and a copy gives whole characters.
    const QString z = QString::fromUtf8("\U0001D4B5");
    const QString smile = QString::fromUtf8("\U0001F600");
    struct Case {
        const char* name;
        QString text;
    };
    const Case cases[] = {
        {"between letters", QStringLiteral("a") + z + QStringLiteral("b")},
        {"first and last", z + QStringLiteral(" x ") + smile},
        {"two in a row", QStringLiteral("/srv/") + z + smile + QStringLiteral(".exe")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatermarkedTextbox console;
        show_console(console, 500, 120);
        console.write_console(c.text);
        const int y = console.point_of(0, 0)->y();
        // Twenty pixels past the last character's point, so the sweep also covers drags that begin
        // or end in the empty space after the line.
        const int right = console.point_of(0, int(c.text.size()) - 1)->x() + 20;
        QStringList seen;
        // From the line's start to every pixel of it, and from its end back to every pixel.
        for (const bool forward : {true, false}) {
            for (int x = 0; x < right; ++x) {
                drag(console, QPoint(forward ? 0 : right, y), QPoint(x, y));
                const QString selected = console.selected_text();
                ASSERT_TRUE(QStringView(selected).isValidUtf16()) << x;
                // A forward drag is anchored at the line's start, so what it selects must be a
                // beginning of the text; a backward one is anchored past the end and must select
                // an ending. This also catches a selection that is valid UTF-16 but in the wrong
                // place.
                ASSERT_TRUE(forward ? c.text.startsWith(selected) : c.text.endsWith(selected));
                if (!seen.contains(selected)) seen << selected;
                if (selected.isEmpty()) continue;
                QTest::keyClick(&console, Qt::Key_C, Qt::ControlModifier);
                const QString copied = QApplication::clipboard()->text();
                ASSERT_EQ(copied, selected);
                // Half a surrogate pair can't be written as UTF-8 and would come back as a
                // replacement character, so an unchanged round trip shows that the copy holds
                // whole characters.
                ASSERT_EQ(QString::fromUtf8(copied.toUtf8()), copied);
            }
        }
        // Selections that end right after a pair, or begin right before one, were made.
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const QString& s) {
            return !s.isEmpty() && s.size() < c.text.size() &&
                   (s.back().isLowSurrogate() || s.front().isHighSurrogate());
        })) << seen.join(QLatin1Char('|')).toStdString();
    }

    // Across two lines, and a double-click's word, the pair stays whole.
    WatermarkedTextbox console;
    show_console(console, 500, 120);
    console.write_console(QStringLiteral("x") + z + QStringLiteral("\n") + z +
                          QStringLiteral("y w"));
    const auto after_x = console.point_of(0, 0);
    const auto on_y = console.point_of(1, 2);
    ASSERT_TRUE(after_x && on_y);
    // The drag starts just right of the x and stops just left of the y, so it holds the pair on
    // each line and the break between them. The double-click after it begins on the pair at the
    // start of the second line and takes it and the y as one word, up to the space.
    drag(console, *after_x + QPoint(2, 0), *on_y - QPoint(2, 0));
    EXPECT_EQ(console.selected_text(), z + QStringLiteral("\n") + z);
    QTest::mouseDClick(console.viewport(), Qt::LeftButton, {}, *console.point_of(1, 0));
    EXPECT_EQ(console.selected_text(), z + QStringLiteral("y"));
}

TEST(Console, AMatchedFileIsFoundWhateverItHolds) {
    // A file holding a line break, and a message longer than the console's storage pieces
    // (1 MiB) made of the longest lines a scanner gives.
    const std::string broken = "/srv/two\nlines.bin";
    const std::string long_file = "/srv/" + std::string(MAX_LINE_BYTES, 'y');
    std::string long_message;
    for (int i = 0; i < 20; ++i) long_message += long_file + "\n";
    long_message += "end";
    WatermarkedTextbox console;
    show_console(console, 600, 400);
    console.write_console_batch({
        {MessageTag::match, "[1] " + broken + "\n    Rule : R1", false, {4, broken.size()}},
        {MessageTag::match, "[2] " + long_file + "\n    Rule : R2", false, {4, long_file.size()}},
        {MessageTag::warning, long_message},
        {MessageTag::match, "[3] /srv/other\n    Rule : R3", false, {4, 100}},
    });
    ASSERT_EQ(console.line_count(), 28);
    QTest::keyClick(&console, Qt::Key_Home, Qt::ControlModifier);
    // The broken path covers two lines and the rule a third. Each must give the complete path,
    // break included, so the file belongs to the message and can't be read from the line under the
    // point.
    for (const int line : {0, 1, 2}) {
        const auto at = console.point_of(line, 1);
        ASSERT_TRUE(at) << line;
        EXPECT_EQ(console.matched_file_at(*at), QString::fromStdString(broken)) << line;
    }
    EXPECT_EQ(console.line_text(3).size(), qsizetype(long_file.size() + 4));
    EXPECT_EQ(console.line_text(25), QStringLiteral("end"));
    // A file length that runs past its message is not taken.
    QTest::keyClick(&console, Qt::Key_End, Qt::ControlModifier);
    // The last message has 28 bytes, and its range of {4, 100} would end at 104. The range is
    // dropped as a whole, not shortened, while the text itself stays complete.
    const auto other = console.point_of(26, 1);
    ASSERT_TRUE(other);
    EXPECT_EQ(console.matched_file_at(*other), QString());
    EXPECT_TRUE(console.whole_text().endsWith(QStringLiteral("[3] /srv/other\n    Rule : R3\n")));
}

TEST(Console, ScreenReadersGetTheLinesShown) {
    install_console_accessible();  // as the window does
    WatermarkedTextbox console;
    show_console(console, 400, 120);
    for (int i = 0; i < 100; ++i) console.write_console(QStringLiteral("line %1").arg(i));
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&console);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::EditableText);
    EXPECT_TRUE(reader->state().readOnly);
    QAccessibleTextInterface* text = reader->textInterface();
    ASSERT_NE(text, nullptr);
    const QString shown = text->text(0, text->characterCount());
    EXPECT_TRUE(shown.endsWith(QStringLiteral("line 98\nline 99"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("line 0\n")));
    QTest::keyClick(&console, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_TRUE(reader->text(QAccessible::Value).startsWith(QStringLiteral("line 0\nline 1\n")));
}

// A screen reader's copy of the console's text, kept up to date by its change events only.
struct ReaderMirror {
    // The sink is set to a static function that gets only the event, so the mirror is found
    // through this pointer. That allows one live mirror at a time.
    static inline ReaderMirror* current = nullptr;
    QString text;
    QStringList inserted;
    int cursor_events = 0, selection_events = 0;

    explicit ReaderMirror(const QString& start) : text(start) {
        current = this;
        WatermarkedTextbox::set_reader_sink(&ReaderMirror::handle);
    }
    ~ReaderMirror() {
        // The sink is removed before the pointer is cleared, so the console, which outlives the
        // mirror in the test below, no longer sends events to it.
        WatermarkedTextbox::set_reader_sink({});
        current = nullptr;
    }
    static void handle(QAccessibleEvent* event) {
        if (!current || !qobject_cast<WatermarkedTextbox*>(event->object())) return;
        ReaderMirror& m = *current;
        switch (event->type()) {
            case QAccessible::TextInserted: {
                auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
                m.text.insert(e->changePosition(), e->textInserted());
                m.inserted << e->textInserted();
                break;
            }
            case QAccessible::TextRemoved: {
                auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
                // The text an event says was removed must be what the mirror holds at that
                // position. Checking before the removal shows a wrong offset at the event that
                // carries it, rather than as a later difference in the whole text.
                EXPECT_EQ(m.text.mid(e->changePosition(), e->textRemoved().size()),
                          e->textRemoved());
                m.text.remove(e->changePosition(), e->textRemoved().size());
                break;
            }
            case QAccessible::TextUpdated: {
                auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
                EXPECT_EQ(m.text.mid(e->changePosition(), e->textRemoved().size()),
                          e->textRemoved());
                m.text.replace(e->changePosition(), e->textRemoved().size(), e->textInserted());
                break;
            }
            case QAccessible::TextCaretMoved:
                ++m.cursor_events;
                break;
            case QAccessible::TextSelectionChanged:
                ++m.selection_events;
                break;
            default:
                break;
        }
    }
};

TEST(Console, ScreenReadersAreToldOfEachChangeAndGetTheSelection) {
    install_console_accessible();
    WatermarkedTextbox console;
    show_console(console, 400, 120);
    QAccessibleTextInterface* text =
        QAccessible::queryAccessibleInterface(&console)->textInterface();
    ASSERT_NE(text, nullptr);
    const auto now = [&] { return text->text(0, text->characterCount()); };
    // The offscreen platform has no accessibility: the events go to the mirror's sink.
    {
        // The mirror starts from the text shown at this moment and from then on changes only
        // through events, so it must be made before the first step.
        ReaderMirror reader(now());
        struct Step {
            const char* name;
            std::function<void()> act;
            QString told_new;  // a text that must have arrived as inserted (none: any)
        };
        // The steps build on one another: the write while away needs the scroll to the start
        // before it, and the return to the end needs the view to have left it. Adding or moving a
        // step changes what the following ones test.
        const Step steps[] = {
            {"first lines", [&] { console.write_console(QStringLiteral("line 0\nline 1")); },
             QStringLiteral("line 1")},
            {"past the view",
             [&] {
                 for (int i = 2; i < 40; ++i)
                     console.write_console(QStringLiteral("line %1").arg(i));
             },
             QStringLiteral("line 39")},
            {"a batch",
             [&] {
                 console.write_console_batch({{MessageTag::match, "[1] /srv/x\n    Rule : R"}});
             },
             QStringLiteral("    Rule : R")},
            {"scrolled to the start",
             [&] { QTest::keyClick(&console, Qt::Key_Home, Qt::ControlModifier); },
             {}},
            {"written while away", [&] { console.write_console(QStringLiteral("unseen")); }, {}},
            {"a row down",
             [&] {
                 console.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
             },
             {}},
            {"back to the end",
             [&] { QTest::keyClick(&console, Qt::Key_End, Qt::ControlModifier); },
             {}},
            {"narrower",
             [&] {
                 console.resize(200, 120);
                 QApplication::processEvents();
             },
             {}},
            {"cleared", [&] { console.clear_console(); }, {}},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            // Emptied before each step so that the new text must have been announced by this step.
            // The pieces are joined below because one change may arrive as several insertions.
            reader.inserted.clear();
            step.act();
            EXPECT_EQ(reader.text, now());
            if (!step.told_new.isEmpty()) {
                EXPECT_TRUE(reader.inserted.join(QString()).contains(step.told_new))
                    << reader.inserted.join(QLatin1Char('|')).toStdString();
            }
        }
        EXPECT_FALSE(reader.text.contains(QStringLiteral("unseen")));

        // The selection and the caret, as the reader sees them.
        console.write_console(QStringLiteral("alpha beta\ngamma"));
        const auto beta = console.point_of(0, 6);
        ASSERT_TRUE(beta);
        QTest::mouseDClick(console.viewport(), Qt::LeftButton, {}, *beta);
        ASSERT_EQ(text->selectionCount(), 1);
        int start = 0, end = 0;
        text->selection(0, &start, &end);
        EXPECT_EQ(text->text(start, end), QStringLiteral("beta"));
        EXPECT_GT(reader.selection_events, 0);
        EXPECT_EQ(text->cursorPosition(), 0) << "the caret is on the clicked line, the first";
        QTest::keyClick(&console, Qt::Key_Down);
        // Key Down moves the caret to the start of the second line, at offset 11: the ten
        // characters of "alpha beta" and the break.
        EXPECT_EQ(text->cursorPosition(), int(QStringLiteral("alpha beta\n").size()));
        EXPECT_GT(reader.cursor_events, 0);
        // A reader may select too; it gets whole characters.
        text->setSelection(0, 2, 13);
        EXPECT_EQ(console.selected_text(), QStringLiteral("pha beta\nga"));
        console.write_console(QString::fromUtf8("\U0001D4B5!"));
        const int pair = int(now().indexOf(QString::fromUtf8("\U0001D4B5")));
        // The start falls between the two halves of the pair and the end right after the "!". The
        // selection must widen to take in the first half, so three units are selected although the
        // reader asked for two.
        text->setSelection(0, pair + 1, pair + 3);
        EXPECT_EQ(console.selected_text(), QString::fromUtf8("\U0001D4B5!"));
    }
}

class Watermark : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    // Shows the console at the given size and lets the resize events arrive.
    static void show_at(WatermarkedTextbox& c, int w, int h) {
        c.resize(w, h);
        // Only the first call shows the window and waits for it; later calls on the same console
        // just resize it. The events are then processed so that the redraw count is settled before
        // a test reads it.
        if (!c.isVisible()) {
            c.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
        }
        QApplication::processEvents();
    }
};

TEST_F(Watermark, RedrawnOncePerResizeOfAtLeast50AndKeptBelow) {
    WatermarkedTextbox console(test::write_png(path("logo.png"), 64, Qt::white));
    show_at(console, 400, 300);
    ASSERT_EQ(console.watermark_redraws(), 1);
    EXPECT_EQ(console.bg_photo().size(), console.viewport()->size());

    show_at(console, 500, 320);
    EXPECT_EQ(console.watermark_redraws(), 2);
    EXPECT_EQ(console.bg_photo().size(), console.viewport()->size());
    const QSize drawn = console.bg_photo().size();

    // Ordinary repaints never resample.
    console.viewport()->repaint();
    console.grab();
    QApplication::processEvents();
    EXPECT_EQ(console.watermark_redraws(), 2);

    // A side under 50 keeps the earlier watermark at its earlier size.
    for (QSize small : {QSize(45, 300), QSize(300, 45)}) {
        show_at(console, small.width(), small.height());
        // Confirms that the viewport, not just the widget, has a side under 50; otherwise the
        // unchanged count below would say nothing about the limit.
        ASSERT_LT(std::min(console.viewport()->width(), console.viewport()->height()), 50);
        EXPECT_EQ(console.watermark_redraws(), 2);
        EXPECT_EQ(console.bg_photo().size(), drawn);
    }

    show_at(console, 60, 60);
    EXPECT_EQ(console.watermark_redraws(), 3);
    EXPECT_EQ(console.bg_photo().size(), console.viewport()->size());
}

TEST_F(Watermark, IsTheImageFadedTo12PercentBehindTheText) {
    WatermarkedTextbox console(test::write_png(path("logo.png"), 64, Qt::white));
    show_at(console, 300, 200);
    const QImage& photo = console.bg_photo();
    ASSERT_FALSE(photo.isNull());
    for (QPoint p :
         {QPoint(0, 0), QPoint(150, 100), QPoint(photo.width() - 1, photo.height() - 1)}) {
        // 255 * 0.12 is 30.6, cut to 30. The corners are checked as well as the centre, so the
        // faded image has to cover the whole viewport.
        EXPECT_EQ(qAlpha(photo.pixel(p)), 30);  // 255 * 0.12, integer part
    }
    // Painted: white at 30/255 over "#080808" lightens the background; text still on top.
    const QPoint centre = console.viewport()->rect().center();
    const QColor behind = test::painted_colour(console.viewport(), centre);
    // White at 30/255 over a background of 8 gives 8 + 247 * 30 / 255, about 37. The bounds leave
    // room for rounding, yet exclude both the bare background and a much stronger image.
    EXPECT_GT(behind.red(), 30);
    EXPECT_LT(behind.red(), 45);
}

TEST_F(Watermark, NoneWithoutAUsableImage) {
    // No path, a path without a file, and a file that is not a valid image must end alike: a null
    // picture, no redraw counted and the plain background colour at the centre.
    const QString cases[] = {QString(), path("missing.png"),
                             test::write_broken_png(path("broken.png"))};
    for (const QString& image : cases) {
        WatermarkedTextbox console(image);
        show_at(console, 300, 200);
        EXPECT_TRUE(console.bg_photo().isNull()) << image.toStdString();
        EXPECT_EQ(console.watermark_redraws(), 0);
        const QPoint centre = console.viewport()->rect().center();
        EXPECT_EQ(test::painted_colour(console.viewport(), centre), QColor("#080808"));
    }
}

}  // namespace
}  // namespace qvr
