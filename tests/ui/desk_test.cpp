// The window at the desk: targets dropped and pasted, the keyboard, focus marks, names for
// screen readers, the elapsed label, settings that stick, Open Reports without a file manager.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "config_files.h"
#include "fake_yr_script.h"
#include "settings/config_store.h"
#include "ui/theme.h"
#include "window_fixture.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;
using test::kPromptMs;
using test::qs;

class Desk : public test::WindowFixture {
  protected:
    test::TempDir work;  // folders and files to add, rules, scripts, reports

    QStringList rows() const {
        QStringList out;
        for (int i = 0; i < w->targets_listbox->count(); ++i) {
            out << w->targets_listbox->item(i)->text();
        }
        return out;
    }
    QString folder(const char* name) const {
        fs::create_directories(work.path() / name);
        return qs(work.file(name));
    }
    QString file(const char* name) const { return qs(test::write_file(work, name, "x")); }

    // Drags `data` over the list and drops it; true when the list offered to take it.
    bool drop(QMimeData* data) {
        QWidget* viewport = w->targets_listbox->viewport();
        const QPointF at(10, 10);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        const bool offered = enter.isAccepted();
        QDropEvent drop_event(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop_event);
        delete data;
        return offered;
    }
    // What became of a drag and drop of `data`: offered at the drag, taken at the drop.
    struct Dropped {
        bool offered;
        bool taken;
        bool operator==(const Dropped&) const = default;
    };
    Dropped drop_result(QMimeData* data) {
        QWidget* viewport = w->targets_listbox->viewport();
        const QPointF at(10, 10);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDropEvent drop_event(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop_event);
        delete data;
        return {enter.isAccepted(), drop_event.isAccepted()};
    }
    static QMimeData* urls(const QList<QUrl>& list) {
        auto* data = new QMimeData;
        data->setUrls(list);
        return data;
    }

    void activate() {
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
};

TEST_F(Desk, DroppedFoldersAndFilesAreAddedAsAddPathAddsThem) {
    const QString a = folder("a"), b = folder("b"), exe = file("tool.exe");
    w->targets_listbox->addItem(a);

    // A folder URL with a trailing slash is listed as a folder dialog gives it.
    EXPECT_TRUE(drop(urls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b + "/"),
                           QUrl::fromLocalFile(exe), QUrl::fromLocalFile(qs(work.file("gone"))),
                           QUrl(QStringLiteral("https://example.com/x"))})));
    EXPECT_EQ(rows(), (QStringList{a, b, exe})) << "the same text once; only what exists";

    // Nothing to add: offered by the MIME type alone (the drag never looks further), but the
    // drop is refused and nothing changes.
    auto* text_only = new QMimeData;
    text_only->setText(QStringLiteral("hello"));
    EXPECT_EQ(drop_result(text_only), (Dropped{true, false}));
    EXPECT_EQ(drop_result(urls({QUrl(QStringLiteral("https://example.com/x"))})),
              (Dropped{true, false}));
    EXPECT_EQ(drop_result(urls({QUrl::fromLocalFile(qs(work.file("gone")))})),
              (Dropped{true, false}));
    auto* image = new QMimeData;
    image->setData(QStringLiteral("image/png"), QByteArray("\x89PNG"));
    EXPECT_EQ(drop_result(image), (Dropped{false, false})) << "neither URLs nor text";
    EXPECT_EQ(rows(), (QStringList{a, b, exe}));
    EXPECT_TRUE(dialogs->calls.empty());
}

// A pasted line names the path as written when that exists, else the trimmed line: a name
// that ends in a space is not taken for its neighbour without one.
TEST_F(Desk, APastedLineIsTakenAsWrittenBeforeItIsTrimmed) {
    const QString spaced = file("sp "), plain = file("sp"), lead = file(" lead");
    const QString only_trimmed = file("x");
    struct Case {
        const char* name;
        QString line;
        QString added;
    };
    const Case cases[] = {
        {"a trailing space that is part of the name", spaced, spaced},
        {"the name without it", plain, plain},
        {"a leading space that is part of the name", lead, lead},
        {"spaces around a name that has none", "  " + only_trimmed + " \t", only_trimmed},
        {"quoted with a space inside", "\"" + spaced + "\"", spaced},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w->targets_listbox->clear();
        QApplication::clipboard()->setText(c.line + "\n");
        QTest::keyClick(w->targets_listbox, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(rows(), QStringList{c.added});
    }
}

// Paste and drop take time in proportion to what they bring: 100,000 lines or files come
// in well within a generous time-out (the list used to search itself once per path: about
// five minutes for 100,000), and a drag over the list never reads its data.
TEST_F(Desk, PasteAndDropOfManyPathsAreQuick) {
    using Clock = std::chrono::steady_clock;
    const auto seconds_since = [](Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    constexpr double kGenerous = 20.0;  // catches a quadratic walk, not a slow machine
    // Distinct spellings of one existing file, each a folder of its own by its text: each
    // of 17 steps is "s/../" or "t/../".
    folder("s");
    folder("t");
    const QString target = file("f");
    const auto spelling = [&](int n) {
        QString path = qs(work.str()) + "/";
        for (int bit = 0; bit < 17; ++bit) path += (n >> bit) & 1 ? "s/../" : "t/../";
        return path + "f";
    };
    for (const int size : {1, 1000, 100'000}) {
        SCOPED_TRACE(size);
        w->targets_listbox->clear();
        w->targets_listbox->addItem(spelling(0));  // listed already: not added again
        QStringList expected{spelling(0)};
        QString text;
        for (int n = 0; n < size; ++n) {
            text += spelling(n) + "\n";
            if (n > 0) expected << spelling(n);
        }
        for (int n = 0; n < size / 2; ++n) text += spelling(n) + "\r\n";  // again
        QApplication::clipboard()->setText(text);
        const auto start = Clock::now();
        QTest::keyClick(w->targets_listbox, Qt::Key_V, Qt::ControlModifier);
        const double took = seconds_since(start);
        EXPECT_LT(took, kGenerous);
        EXPECT_TRUE(rows() == expected) << "rows: " << rows().size();
        std::cout << "paste of " << size << " lines: " << took << " s\n";
    }
    EXPECT_TRUE(QFileInfo::exists(target));

    // Files that do not exist yet while dragged: the drag is offered by its MIME type.
    fs::create_directories(work.path() / "many");
    for (const int size : {1, 1000, 100'000}) {
        SCOPED_TRACE(size);
        w->targets_listbox->clear();
        QList<QUrl> list;
        QStringList expected;
        for (int n = 0; n < size; ++n) {
            const QString path = qs(work.str()) + QStringLiteral("/many/%1_%2").arg(size).arg(n);
            list << QUrl::fromLocalFile(path);
            expected << path;
        }
        QMimeData data;
        data.setUrls(list);
        QWidget* viewport = w->targets_listbox->viewport();
        auto start = Clock::now();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        EXPECT_TRUE(enter.isAccepted());
        for (int move = 0; move < 50; ++move) {
            QDragMoveEvent over(QPoint(5, 5 + move % 20), Qt::CopyAction, &data, Qt::LeftButton,
                                Qt::NoModifier);
            QApplication::sendEvent(viewport, &over);
            EXPECT_TRUE(over.isAccepted());
        }
        const double dragged = seconds_since(start);
        EXPECT_LT(dragged, kGenerous);
        for (const QString& path : expected) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        start = Clock::now();
        QDropEvent drop_event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop_event);
        const double dropped = seconds_since(start);
        EXPECT_TRUE(drop_event.isAccepted());
        EXPECT_LT(dropped, kGenerous);
        EXPECT_TRUE(rows() == expected) << "rows: " << rows().size();
        std::cout << "drag of " << size << " files, enter and 50 moves: " << dragged
                  << " s; drop: " << dropped << " s\n";

        // The same files pasted as lines, as a file manager's "Copy as path" gives them.
        w->targets_listbox->clear();
        QApplication::clipboard()->setText(expected.join(QStringLiteral("\r\n")));
        start = Clock::now();
        QTest::keyClick(w->targets_listbox, Qt::Key_V, Qt::ControlModifier);
        const double pasted = seconds_since(start);
        EXPECT_LT(pasted, kGenerous);
        EXPECT_TRUE(rows() == expected) << "rows: " << rows().size();
        std::cout << "paste of " << size << " file paths: " << pasted << " s\n";
    }
}

TEST_F(Desk, CtrlVAddsEachPastedLineNamingSomethingThatExists) {
    const QString a = folder("a"), spaced = folder("with space"), exe = file("tool.exe");
    w->targets_listbox->addItem(a);
    QApplication::clipboard()->setText(a + "\r\n  " + spaced + " \n\n\"" + exe + "\"\n" +
                                       qs(work.file("gone")) + "\nnot a path\n" + exe + "\n");
    QTest::keyClick(w->targets_listbox, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(rows(), (QStringList{a, spaced, exe}));

    // Files copied in a file manager arrive as URLs.
    auto* copied = new QMimeData;
    copied->setUrls({QUrl::fromLocalFile(folder("b"))});
    QApplication::clipboard()->setMimeData(copied);
    QTest::keyClick(w->targets_listbox, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(rows(), (QStringList{a, spaced, exe, folder("b")}));
}

TEST_F(Desk, DeleteRemovesTheSelectedRowsAsRemoveDoes) {
    for (const char* t : {"/one", "/two", "/three", "/four"}) w->targets_listbox->addItem(t);
    QTest::keyClick(w->targets_listbox, Qt::Key_Delete);
    EXPECT_EQ(rows().size(), 4) << "nothing selected, nothing removed";
    w->targets_listbox->item(3)->setSelected(true);
    w->targets_listbox->item(1)->setSelected(true);
    QTest::keyClick(w->targets_listbox, Qt::Key_Delete);
    EXPECT_EQ(rows(), (QStringList{"/one", "/three"}));
}

TEST_F(Desk, ShortcutsRunTheirButtonsAndTheirTooltipsNameThem) {
    activate();
    struct Case {
        QPushButton* button;
        QKeySequence keys;
        QString tooltip;
    };
    const Case cases[] = {
        {w->btn_start, QKeySequence(Qt::Key_F5), "Start Scan (F5)"},
        {w->btn_stop, QKeySequence(Qt::Key_Escape), "Stop (Esc)"},
        {w->btn_save, QKeySequence(Qt::CTRL | Qt::Key_S), "Save Output (Ctrl+S)"},
        {w->btn_report, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
         "Open Reports (Ctrl+Shift+O)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.button->shortcut(), c.keys);
        EXPECT_EQ(c.button->toolTip(), c.tooltip);
    }

    // From a field, as a user would press them.
    w->txt_output->setFocus();
    QTest::keyClick(w->txt_output, Qt::Key_F5);  // Start with empty inputs: its first check
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs->calls.size() == 1; }, kPromptMs));
    EXPECT_EQ(dialogs->calls[0].text, QStringLiteral("Please select a valid yr.exe path."));

    // Esc at Idle: Stop is disabled, and nothing happens. The Ctrl+S after it is pressed
    // later, so once its dialog shows, a click from Esc would have come first.
    QTest::keyClick(w->txt_output, Qt::Key_Escape);
    QTest::keyClick(w->txt_output, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs->calls.size() == 2; }, kPromptMs));
    EXPECT_EQ(dialogs->calls[1].kind, QStringLiteral("save"));
    EXPECT_EQ(w->lbl_status->text(), QStringLiteral("Ready"));

    QTest::keyClick(w->txt_output, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, kPromptMs));
    EXPECT_EQ(dialogs->calls.size(), 2u);
}

TEST_F(Desk, EscStopsARunningScan) {
    activate();
    const std::string hang = test::write_fake_yr_script(work, "hang.txt", {"hang"});
    set_inputs(test::fake_yr_path(), test::write_file(work, "r.yar", ""), {hang}, work.str());
    click(w->btn_start);
    ASSERT_EQ(w->lbl_status->text(), QStringLiteral("Scanning system..."));
    // Once the scanner runs, so that Stop has a child to kill and says so.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(w->job()->process_lock);
            return w->job()->process != nullptr;
        },
        kPromptMs));
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w->lbl_status->text() != QStringLiteral("Scanning system..."); }, kPromptMs));
    EXPECT_TRUE(wait_ready());
    EXPECT_TRUE(console_has(QStringLiteral("[!] Scan aborted by user.")));
}

TEST_F(Desk, EnterAndSpacePressAFocusedButton) {
    activate();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        dialogs->calls.clear();
        QPushButton* add = button("btn_add_target");
        add->setFocus();
        QTest::keyClick(add, key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs->calls.empty(); }, kPromptMs));
        EXPECT_EQ(dialogs->calls[0].title, QStringLiteral("Select Target Folder or Drive"));
    }
}

TEST_F(Desk, EveryControlShowsAFocusMark) {
    activate();
    const QColor mark(QString::fromLatin1(FOCUS_MARK));
    QWidget* controls[] = {w->btn_start,   w->btn_save,        button("btn_browse_yr_path"),
                           w->txt_yr_path, w->targets_listbox, w->console};
    for (QWidget* c : controls) {
        SCOPED_TRACE(c->objectName().toStdString());
        // The middle of the left edge: inside the border, clear of rounded corners.
        const QPoint edge(0, c->height() / 2);
        w->btn_report->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->btn_report->hasFocus(); }, kPromptMs));
        const QColor before = test::painted_colour(c, edge);
        c->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return c->hasFocus(); }, kPromptMs));
        EXPECT_NE(before, mark);
        EXPECT_EQ(test::painted_colour(c, edge), mark);
    }
}

TEST_F(Desk, EveryControlHasAnAccessibleName) {
    struct Case {
        QWidget* widget;
        const char* name;
    };
    const Case cases[] = {
        {w->txt_yr_path, "YARA-X Executable (yr.exe)"},
        {w->txt_yara, "YARA Rule File (.yar) or Folder"},
        {w->targets_listbox, "Scan Target Folders / Drives"},
        {w->txt_output, "Report Output Folder"},
        {w->btn_start, "Start Scan"},
        {w->btn_stop, "Stop"},
        {w->btn_save, "Save Output"},
        {w->btn_report, "Open Reports"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.widget->accessibleName(), QString::fromUtf8(c.name));
    // Every other control says what it is, by a name of its own or by its plain text.
    for (QWidget* widget : w->findChildren<QWidget*>()) {
        if (widget->focusPolicy() == Qt::NoFocus || qobject_cast<QScrollBar*>(widget)) continue;
        if (widget == static_cast<QWidget*>(w->left_frame)) continue;  // a panel, no control
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
    }
}

TEST_F(Desk, ElapsedLabelCountsFromStartAndNamesTheRunningTarget) {
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(5);
    w->set_clock([&] { return now; });
    test::HeldLauncher held;
    w->set_thread_launcher(held.launcher());
    const std::string hang = test::write_fake_yr_script(work, "hang.txt", {"hang"});
    set_inputs(test::fake_yr_path(), test::write_file(work, "r.yar", ""), {hang, hang}, work.str());
    EXPECT_EQ(w->lbl_elapsed->text(), QString());

    click(w->btn_start);
    EXPECT_EQ(w->lbl_elapsed->text(), QStringLiteral("0:00:00"));
    now += std::chrono::milliseconds(83'900);  // whole seconds, as the report counts them
    w->check_queue();
    EXPECT_EQ(w->lbl_elapsed->text(), QStringLiteral("0:01:23"));

    held.release();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w->lbl_elapsed->text() == QStringLiteral("0:01:23 \u00B7 target 1 of 2"); },
        kPromptMs));
    now += std::chrono::hours(2);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w->lbl_elapsed->text() == QStringLiteral("2:01:23 \u00B7 target 1 of 2"); },
        kPromptMs));
    EXPECT_EQ(w->lbl_status->text(), QStringLiteral("Scanning system..."));

    // Stopping: the job still runs until its done marker, then the label is empty.
    w->stop_job();
    EXPECT_EQ(w->lbl_status->text(), QStringLiteral("Aborted"));
    ASSERT_TRUE(wait_ready());
    EXPECT_EQ(w->lbl_elapsed->text(), QString());
    now += std::chrono::seconds(5);
    w->check_queue();
    EXPECT_EQ(w->lbl_elapsed->text(), QString());
}

TEST_F(Desk, OpenReportsWithoutAFileManagerSaysWhereTheFolderIs) {
    opener_works = false;
    w->txt_output->setText(qs(work.str()));
    click(w->btn_report);
    ASSERT_EQ(opened, std::vector<QString>{qs(work.str())});
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, QStringLiteral("warning"));
    EXPECT_EQ(dialogs->calls[0].parent, w.get());
    EXPECT_EQ(dialogs->calls[0].title, QStringLiteral("Open Reports"));
    EXPECT_TRUE(dialogs->calls[0].text.endsWith("\n" + QDir::toNativeSeparators(qs(work.str()))))
        << dialogs->calls[0].text.toStdString();
}

// The program's folder can't be written: the window's settings go to the per-user file.
class DeskSettings : public ::testing::Test {
  protected:
    test::TempDir dir;
    std::string beside() {
        test::write_file(dir, "program", "a file, not a folder");
        return dir.file("program/qvr_yara_x_config.json");
    }
    std::string per_user() const { return dir.file("config/qvr_v2/qvr_yara_x_config.json"); }
};

TEST_F(DeskSettings, ChoicesStickWhenTheProgramFolderCantBeWritten) {
    const ScanConfig chosen{"/opt/yr", "/rules", {"/data", "/srv"}, "/reports"};
    {
        QVRGui w(dir.str(), beside(), per_user());
        w.txt_yr_path->setText(qs(chosen.yr_path));
        w.txt_yara->setText(qs(chosen.yara_path));
        for (const auto& t : chosen.targets) w.targets_listbox->addItem(qs(t));
        w.txt_output->setText(qs(chosen.output_dir));
        ::testing::internal::CaptureStdout();
        w.close();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "nothing was lost";
    }
    QVRGui again(dir.str(), beside(), per_user());
    EXPECT_EQ(again._collect_config(), chosen);
}

// 100,000 targets are saved on closing and come back at the next start, in order.
TEST_F(DeskSettings, AHundredThousandTargetsSurviveARestart) {
    const std::string settings = dir.file("qvr_yara_x_config.json");
    QStringList targets;
    for (int n = 0; n < 100'000; ++n)
        targets << QStringLiteral("/srv/share/department %1/a folder with a long name").arg(n);
    {
        QVRGui w(dir.str(), settings);
        w.txt_yr_path->setText(QStringLiteral("/opt/yr"));
        w.targets_listbox->addItems(targets);
        ::testing::internal::CaptureStdout();
        w.close();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "nothing was refused";
    }
    QVRGui again(dir.str(), settings);
    const ScanConfig loaded = again._collect_config();
    EXPECT_EQ(loaded.yr_path, "/opt/yr");
    ASSERT_EQ(loaded.targets.size(), 100'000u);
    for (int n : {0, 4'999, 99'999}) EXPECT_EQ(qs(loaded.targets[n]), targets[n]);
}

// A choice that the file beside the program can't take (Windows refuses to replace a
// read-only file) goes per user and says so at Start; the next start reads it, and says
// where from while the file beside still holds older choices.
TEST_F(DeskSettings, AChoiceSavedPerUserIsSaidAtStartAndReadAtTheNextStart) {
    const auto folder_takes_files = [](const std::string&) { return true; };
    const ScanConfig chosen{test::fake_yr_path(),
                            test::write_file(dir, "r.yar", ""),
                            {dir.file("nothing_to_scan")},
                            dir.file("reports")};
    {
        QVRGui w(dir.str(), SettingsFiles(beside(), per_user(), folder_takes_files));
        w.set_thread_launcher(test::plain_launch);
        w.txt_yr_path->setText(qs(chosen.yr_path));
        w.txt_yara->setText(qs(chosen.yara_path));
        w.targets_listbox->addItem(qs(chosen.targets[0]));
        w.txt_output->setText(qs(chosen.output_dir));
        w.start_scan();
        const QString line = w.console->whole_text().split(QLatin1Char('\n')).value(3);
        EXPECT_TRUE(line.startsWith("[!] The settings could not be saved beside the program ("))
            << line.toStdString();
        EXPECT_TRUE(line.endsWith(qs("; saved for this user instead: " + per_user())))
            << line.toStdString();
        EXPECT_EQ(test::line_colours(*w.console).at(3), std::vector<QColor>{QColor("#e5c07b")});
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.lbl_status->text() == QStringLiteral("Ready"); },
                                    kPromptMs));
    }
    // The older choices in a read-only file beside the program, the per-user file saved after.
    fs::create_directories(dir.path() / "app");
    const std::string old_file = test::write_file(dir, "app/qvr_yara_x_config.json",
                                                  test::config_text({"/old/yr", "/old", {}, "/o"}));
    fs::permissions(old_file, fs::perms::owner_read);
    fs::last_write_time(per_user(), fs::last_write_time(old_file) + std::chrono::hours(1));
    QVRGui again(dir.str(), SettingsFiles(old_file, per_user(), folder_takes_files));
    EXPECT_EQ(again._collect_config(), chosen);
    EXPECT_EQ(
        again.console->whole_text(),
        test::banner() + qs("[!] The settings file beside the program is read-only: " + old_file +
                            "; the choices saved last were read from: " + per_user() + "\n"));
    fs::permissions(old_file, fs::perms::owner_all);
}

TEST_F(DeskSettings, ASaveFailingEverywhereIsShownInTheConsoleAtStart) {
    test::write_file(dir, "config", "a file where the per-user folder should be");
    QVRGui w(dir.str(), beside(), per_user());
    w.set_thread_launcher(test::plain_launch);
    const std::string empty_target = dir.file("nothing_to_scan");
    w.txt_yr_path->setText(qs(test::fake_yr_path()));
    w.txt_yara->setText(qs(test::write_file(dir, "r.yar", "")));
    w.targets_listbox->addItem(qs(empty_target));
    w.txt_output->setText(qs(dir.file("reports")));

    ::testing::internal::CaptureStdout();
    w.start_scan();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(printed.starts_with("[!] Config save failed: ")) << printed;
    const QString line = qs(printed).trimmed();

    // The line right after the banner, in the warning colour; the scan runs all the same.
    EXPECT_EQ(w.console->whole_text().split(QLatin1Char('\n')).value(3), line);
    EXPECT_EQ(test::line_colours(*w.console).at(3), std::vector<QColor>{QColor("#e5c07b")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.lbl_status->text() == QStringLiteral("Ready"); },
                                kPromptMs));
    EXPECT_TRUE(w.console->whole_text().contains(QStringLiteral("Finished")));
}

}  // namespace
}  // namespace qvr

namespace qvr {
namespace {

// A scanner on the machine channel tells each file it scans: the label counts them against
// the job's own walk of the target, and the bar fills with them.
TEST_F(Desk, ElapsedLabelAndBarCountTheFilesTheScannerTells) {
    // fake_yr under its own name (".exe" on Windows), its version beside it.
    const std::filesystem::path yr =
        work.path() / std::filesystem::path(test::fake_yr_path()).filename();
    std::filesystem::copy_file(test::fake_yr_path(), yr);
    test::write_file(work, yr.filename().string() + ".version", "out yara-x-cli 1.5.0\n");
    const std::string go_on = work.file("go-on");
    // The target is the script, a file: the walk finds one file, the scanner tells of three.
    const std::string script = test::write_fake_yr_script(
        work, "files.txt", {"cleanrepeat 3 /data/f{i}", "wait-file " + go_on});
    set_inputs(yr.string(), test::write_file(work, "r.yar", ""), {script}, work.str());
    click(w->btn_start);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w->lbl_elapsed->text().endsWith(QStringLiteral(" \u00B7 files 3 of 3")); },
        kPromptMs))
        << w->lbl_elapsed->text().toStdString();
    EXPECT_TRUE(w->lbl_elapsed->text().contains(QStringLiteral("target 1 of 1")));
    EXPECT_EQ(w->progress->maximum(), 3);
    EXPECT_EQ(w->progress->value(), 3);
    EXPECT_EQ(w->lbl_status->text(), QStringLiteral("Scanning system..."));
    test::write_file(work, "go-on", "");
    ASSERT_TRUE(wait_ready());
    EXPECT_EQ(w->lbl_elapsed->text(), QString());
    EXPECT_EQ(w->progress->maximum(), 1);  // still again
}

}  // namespace
}  // namespace qvr
