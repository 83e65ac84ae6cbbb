// Path pickers, Save Output and Open Reports, driven through the real window's buttons.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QHelpEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "fake_yr_script.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "scan/report.h"
#include "window_fixture.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;
using test::qs;

// These tests press the buttons of the real window `w` and compare what it did with what was
// expected. The fixture stands in for the outside world: `dialogs` answers each dialog from the
// queued `answers`, in order, and records the request in `calls`, while `opened` collects the
// folders the window asks to have opened. An empty answer means that the user cancelled. Both
// records grow across clicks, so a loop over cases clears them first wherever it counts or indexes
// them. A save goes on after its click has returned, so `finish_saving()` must come before the
// written file or the closing dialog is looked at.
class Actions : public test::WindowFixture {
  protected:
    // The targets' texts from top to bottom, so that one comparison checks both which rows are
    // there and their order.
    QStringList rows() const {
        QStringList out;
        for (int i = 0; i < w->targets_listbox->count(); ++i) {
            out << w->targets_listbox->item(i)->text();
        }
        return out;
    }
    // Waits for the Save Output that runs to end and its dialog to be shown.
    void finish_saving() {
        // qWaitFor keeps the event loop running while it polls, so the window can still take in
        // the end of the save. The ASSERT leaves only this helper: after a timeout the failure is
        // recorded and the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->saving_output(); }, 60000));
        QCoreApplication::processEvents();  // its closing dialog comes from the event loop
    }
};

// One picker button with the request it must make. `field` is a pointer to member, so the table
// names a field without needing a window; the loop binds it to `w`. Two of the buttons fill the
// same field, `txt_yara`.
struct PickerCase {
    const char* button;
    const char* kind;
    const char* title;
    const char* filter;
    QLineEdit* QVRGui::*field;
};

// Each button is clicked twice, first with a cancelled dialog and then with a chosen path, so a
// cancel that emptied the field would show before the second click fills it.
TEST_F(Actions, PickersFillTheirFieldAndACancelChangesNothing) {
    const PickerCase cases[] = {
        {"btn_browse_yr_path", "open", "Select yr.exe", "YARA-X Executable (*.exe);;All files (*)",
         &QVRGui::txt_yr_path},
        {"btn_browse_yara_folder", "folder", "Select Rules Folder", "", &QVRGui::txt_yara},
        {"btn_browse_yara_file", "open", "Select YARA Rule File",
         "YARA rule (*.yar *.yara);;All files (*.*)", &QVRGui::txt_yara},
        {"btn_browse_output", "folder", "Select Report Folder", "", &QVRGui::txt_output},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        QLineEdit* field = (*w).*(c.field);
        field->setText(QStringLiteral("before"));
        dialogs->calls.clear();
        // The spaces inside and at the end of the path check that a picked path reaches the field
        // untrimmed.
        dialogs->answers = {QString(), QStringLiteral("C:/Picked Path/ x ")};

        click(button(c.button));  // cancelled
        EXPECT_EQ(field->text(), QStringLiteral("before"));
        click(button(c.button));
        EXPECT_EQ(field->text(), QStringLiteral("C:/Picked Path/ x "));

        // The cancelled click counts too: both requests must carry the same title, filter and
        // parent.
        ASSERT_EQ(dialogs->calls.size(), 2u);
        for (const auto& call : dialogs->calls) {
            EXPECT_EQ(call.kind, QString::fromLatin1(c.kind));
            EXPECT_EQ(call.parent, w.get());
            EXPECT_EQ(call.title, QString::fromLatin1(c.title));
            EXPECT_EQ(call.filter, QString::fromLatin1(c.filter));
            EXPECT_TRUE(call.dir.isEmpty()) << "no starting folder";
        }
    }
}

// Another spelling of a folder listed already (a trailing or doubled separator, a "." part)
// is that folder, scanned once; letter case counts where the system's names keep it.
TEST_F(Actions, TargetsAreAddedUnlessTheSameFolderIsListedRemovedAndCleared) {
    dialogs->answers = {"/data", "/srv", "/data", "/data/", "/DATA", "/srv//./", "/opt", QString()};
    for (int i = 0; i < 8; ++i) click(button("btn_add_target"));
    EXPECT_EQ(rows(), (QStringList{"/data", "/srv", "/DATA", "/opt"}));
    for (const auto& call : dialogs->calls) {
        EXPECT_EQ(call.kind, QStringLiteral("folder"));
        EXPECT_EQ(call.title, QStringLiteral("Select Target Folder or Drive"));
        EXPECT_TRUE(call.dir.isEmpty());
    }
    // Rows loaded from a settings file count as listed in whatever spelling they stand.
    w->targets_listbox->addItem("/srv/share/");
    w->_add_targets({"/srv/share", "/srv/share/x"});
    EXPECT_EQ(rows(),
              (QStringList{"/data", "/srv", "/DATA", "/opt", "/srv/share/", "/srv/share/x"}));
    delete w->targets_listbox->takeItem(5);
    delete w->targets_listbox->takeItem(4);

    w->targets_listbox->clearSelection();
    click(button("btn_remove_target"));
    EXPECT_EQ(rows().size(), 4);

    // Selected out of order: deleting from the highest row down keeps the right ones.
    w->targets_listbox->item(2)->setSelected(true);
    w->targets_listbox->item(0)->setSelected(true);
    w->targets_listbox->item(3)->setSelected(true);
    click(button("btn_remove_target"));
    EXPECT_EQ(rows(), (QStringList{"/srv"}));

    w->targets_listbox->addItem("/more");
    click(button("btn_clear_targets"));
    EXPECT_EQ(w->targets_listbox->count(), 0);
}

// The banner has to be cleared first, since it is text worth saving. What is left is only white
// space, which counts as nothing once trimmed.
TEST_F(Actions, SaveOutputWithNothingToSaveOpensNoDialog) {
    w->clear_console();
    w->write_console(QStringLiteral(" \t "));
    click(w->btn_save);
    EXPECT_TRUE(dialogs->calls.empty());
}

// The dialog opens beside the reports, then where the last save went; its name says console
// output; the confirmation says what was saved.
TEST_F(Actions, SaveOutputSuggestsANameOfTheClickAndWritesTheTrimmedText) {
    w->write_console(QStringLiteral("  tail line with no-break\u00a0space  "));
    const QString expected_text =
        test::banner() + QStringLiteral("  tail line with no-break\u00a0space");

    struct SaveCase {
        const char* name;
        QString answer;
        QString written;   // empty: nothing written
        QString opens_in;  // the folder of the suggested name
    };
    test::TempDir out;
    test::TempDir reports;
    w->txt_output->setText(qs(reports.str()) + "  ");
    // The longest name a file system takes (255 bytes): the temporary file must not be longer.
    const std::string longest = std::string(251, 'n') + ".txt";
    const SaveCase cases[] = {
        {"no extension gets .txt", qs(out.file("console")), qs(out.file("console.txt")),
         qs(reports.str())},
        {"an extension is kept", qs(out.file("console.log")), qs(out.file("console.log")),
         qs(out.str())},
        {"longest name", qs(out.file(longest)), qs(out.file(longest)), qs(out.str())},
        {"cancelled", QString(), QString(), qs(out.str())},
        {"unwritable", qs(out.file("missing/folder/x.txt")), QString(), qs(out.str())},
        // the last folder is gone: beside the reports again
        {"after a folder that is not there", qs(out.file("console.txt")),
         qs(out.file("console.txt")), qs(reports.str())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->calls.clear();
        dialogs->answers = {c.answer};
        const std::string before = file_timestamp(std::chrono::system_clock::now());
        click(w->btn_save);
        const std::string after = file_timestamp(std::chrono::system_clock::now());
        finish_saving();

        ASSERT_GE(dialogs->calls.size(), 1u);
        const auto& save = dialogs->calls[0];
        EXPECT_EQ(save.kind, QStringLiteral("save"));
        EXPECT_TRUE(save.title.isEmpty());
        EXPECT_TRUE(save.filter.isEmpty());
        const auto m =
            QRegularExpression("^(.*)/qvr_console_output_(\\d{8}_\\d{6})\\.txt$").match(save.dir);
        ASSERT_TRUE(m.hasMatch()) << save.dir.toStdString();
        EXPECT_EQ(m.captured(1), c.opens_in);
        const std::string stamp = m.captured(2).toStdString();
        EXPECT_TRUE(before <= stamp && stamp <= after) << stamp;

        if (c.answer.isEmpty()) {
            EXPECT_EQ(dialogs->calls.size(), 1u) << "no dialog after a cancel";
            continue;
        }
        if (c.written.isEmpty()) {
            // A failure says so, with the path and the reason.
            ASSERT_EQ(dialogs->calls.size(), 2u);
            EXPECT_EQ(dialogs->calls[1].kind, QStringLiteral("warning"));
            EXPECT_EQ(dialogs->calls[1].title, QStringLiteral("Error"));
            const QString opening = "The output could not be saved to:\n" + c.answer + "\n";
            EXPECT_TRUE(dialogs->calls[1].text.startsWith(opening))
                << dialogs->calls[1].text.toStdString();
            EXPECT_GT(dialogs->calls[1].text.size(), opening.size() + 3) << "no reason given";
            continue;
        }
        EXPECT_EQ(read_file_bytes(c.written.toStdString()),
                  to_platform_newlines(expected_text.toStdString()));
        ASSERT_EQ(dialogs->calls.size(), 2u);
        EXPECT_EQ(dialogs->calls[1].kind, QStringLiteral("information"));
        EXPECT_EQ(dialogs->calls[1].title, QStringLiteral("Saved"));
        EXPECT_EQ(dialogs->calls[1].text,
                  "The console output (4 lines) was saved to:\n" + c.written);
    }
    // An existing file is replaced.
    dialogs->answers = {qs(out.file("console.txt"))};
    w->clear_console();
    w->write_console(QStringLiteral("short"));
    click(w->btn_save);
    finish_saving();
    EXPECT_EQ(read_file_bytes(out.file("console.txt")), std::string("short"));
    EXPECT_EQ(dialogs->calls.back().text,
              "The console output (1 line) was saved to:\n" + qs(out.file("console.txt")));
}

// Save Output writes from the console's store on a thread of its own: the click returns while
// the file is still being written, a console cleared meanwhile (Start) still gets its text
// saved, and the file holds exactly what the console held.
TEST_F(Actions, SaveOutputWritesBesideTheWindowAndSurvivesAClearedConsole) {
    w->clear_console();
    std::vector<ConsoleMessage> batch;
    // Enough lines that the save is still running when the click returns, which `saving_output()`
    // is asked about right after it.
    for (int i = 0; i < 200000; ++i)
        batch.emplace_back(MessageTag::match,
                           "[" + std::to_string(i) + "] /srv/share/file_" + std::to_string(i));
    w->console->write_console_batch(batch);
    // Worked out before the click, because the console is cleared while the save runs.
    const std::string expected =
        to_platform_newlines(QString(w->console->whole_text()).trimmed().toStdString());

    test::TempDir out;
    dialogs->answers = {qs(out.file("flood.txt"))};
    click(w->btn_save);
    EXPECT_TRUE(w->saving_output()) << "the click waited for the disk";
    w->clear_console();
    // This line comes after the click, so it must not turn up in the file.
    w->write_console(QStringLiteral("after the clear"));
    finish_saving();

    EXPECT_EQ(read_file_bytes(out.file("flood.txt")), expected);
    ASSERT_EQ(dialogs->calls.size(), 2u);
    EXPECT_EQ(dialogs->calls[1].title, QStringLiteral("Saved"));
    EXPECT_EQ(out.entries(), 1u) << "a temporary file was left";
}

// Copy of a selection too large for the clipboard says so and offers Save Output instead.
TEST_F(Actions, CopyOfAHugeSelectionOffersSaveOutput) {
    // A known text in the clipboard shows that a refused copy leaves it as it was.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    w->clear_console();
    // 65 MB in lines of 1 KiB (a line break included).
    std::vector<ConsoleMessage> batch(65 * 1024,
                                      ConsoleMessage(MessageTag::none, std::string(1023, 'x')));
    // 65 * 1024 lines of 1024 bytes make 68,157,440 bytes, the 65 MB that the question must state.
    w->console->write_console_batch(batch);
    w->console->select_all();

    test::TempDir out;
    dialogs->answers = {QStringLiteral("yes"), qs(out.file("huge.txt"))};
    w->console->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    // At least two, not exactly: the save has not been waited for yet, so only the question and
    // the picker are sure to be there.
    ASSERT_GE(dialogs->calls.size(), 2u);
    EXPECT_EQ(dialogs->calls[0].kind, QStringLiteral("question"));
    EXPECT_EQ(dialogs->calls[0].dir, QStringLiteral("Save Output"));
    EXPECT_TRUE(dialogs->calls[0].text.contains(QStringLiteral("(65 MB)")))
        << dialogs->calls[0].text.toStdString();
    EXPECT_EQ(dialogs->calls[1].kind, QStringLiteral("save"));
    finish_saving();
    std::string whole = w->console->whole_text_utf8();
    whole.pop_back();  // the last line break, trimmed
    EXPECT_EQ(read_file_bytes(out.file("huge.txt")), to_platform_newlines(whole));

    // Declined: nothing more happens; a selection within the bound is copied.
    dialogs->calls.clear();
    dialogs->answers = {QString()};
    // The selection made before the first copy still stands, so the same question comes again. A
    // single call shows that no save picker followed it.
    w->console->copy();
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    w->clear_console();
    w->write_console(QStringLiteral("small"));
    w->console->select_all();
    w->console->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("small"));
}

// Only an existing folder is opened, after trimming; an empty field, a missing path and a file all
// fall back to Desktop in the home folder.
TEST_F(Actions, OpenReportsOpensOnlyAFolder) {
    test::TempDir folders;
    const std::string file = test::write_file(folders, "report.txt", "x");
    const QString desktop = qs(join_path(home_dir(), "Desktop"));
    struct OpenCase {
        const char* name;
        QString field;
        QString opened;
    };
    const OpenCase cases[] = {
        {"empty", QString(), desktop},
        {"spaces", QStringLiteral("   "), desktop},
        {"missing", qs(folders.file("gone")), desktop},
        {"a file", qs(file), desktop},
        {"a folder, trimmed", "  " + qs(folders.str()) + " ", qs(folders.str())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        w->txt_output->setText(c.field);
        click(w->btn_report);
        EXPECT_EQ(opened, std::vector<QString>{c.opened});
    }
    // `calls` is not cleared in the loop, so this covers all five cases: the fallback happens
    // without a word.
    EXPECT_TRUE(dialogs->calls.empty());
}

// A Ctrl+double-click on either line of a match opens the folder holding the matched file,
// only when the file is still there (else it says so), and says where the folder is when no
// file manager opens it; a plain double-click and other lines open nothing. Match lines say so.
TEST_F(Actions, CtrlDoubleClickOnAMatchOpensItsFolder) {
    test::TempDir data;
    fs::create_directories(data.path() / "sub dir");
    const std::string kept = test::write_file(data, "sub dir/evil.exe", "MZ");
    const std::string gone = data.file("gone/x.exe");
    const std::string rules = test::write_file(data, "rules.yar", "rule X { condition: true }\n");
    // The script is itself the scan target. Its first two lines become matches [1], whose file
    // exists, and [2], whose file and folder were never created.
    const std::string target = test::write_fake_yr_script(
        data, "script", {"out Rule_A " + kept, "out Rule_B " + gone, "out [+] done"});
    w->txt_yr_path->setText(qs(test::fake_yr_path()));
    w->txt_yara->setText(qs(rules));
    w->targets_listbox->addItem(qs(target));
    w->txt_output->setText(qs(data.file("reports")));
    click(w->btn_start);
    ASSERT_TRUE(wait_ready());

    // The centre of the `line`-th line (0 or 1) of the message that starts with `head`.
    QWidget* viewport = w->console->viewport();
    const auto point_on = [&](const QString& head, int line) {
        const qsizetype first = test::find_line(*w->console, head);
        // EXPECT and not ASSERT, as ASSERT returns without a value and this lambda must return a
        // point.
        EXPECT_GE(first, 0) << head.toStdString();
        // A line with no point on screen gives (-1, -1), which the check against the viewport's
        // rectangle catches before any click is sent.
        return w->console->point_of(first + line, 6).value_or(QPoint(-1, -1));
    };
    const QString folder = QDir::toNativeSeparators(qs(data.file("sub dir")));
    // `opened` lists what the opener is asked for, whether or not it succeeds. With no file
    // manager the folder therefore stands in both `opened` and `told`, while for a vanished file
    // the opener isn't asked at all.
    struct ClickCase {
        const char* name;
        QString head;
        int line;
        std::vector<QString> opened;
        QString told;  // what a warning titled "Reveal" names (none: no dialog)
        bool opener_works = true;
        Qt::KeyboardModifiers modifiers = Qt::ControlModifier;
    };
    const ClickCase cases[] = {
        {"first line", QStringLiteral("[1] "), 0, {folder}, {}, true, Qt::ControlModifier},
        {"rule line", QStringLiteral("[1] "), 1, {folder}, {}, true, Qt::ControlModifier},
        {"plain double-click only selects", QStringLiteral("[1] "), 0, {}, {}, true, {}},
        {"folder gone", QStringLiteral("[2] "), 0, {}, qs(gone), true, Qt::ControlModifier},
        {"no file manager",
         QStringLiteral("[1] "),
         1,
         {folder},
         folder,
         false,
         Qt::ControlModifier},
        {"not a match", QStringLiteral("Files...."), 0, {}, {}, true, Qt::ControlModifier},
        {"the banner", QStringLiteral("QVR v2 - Quarn"), 0, {}, {}, true, Qt::ControlModifier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        dialogs->calls.clear();
        opener_works = c.opener_works;
        const QPoint at = point_on(c.head, c.line);
        ASSERT_TRUE(viewport->rect().contains(at));
        QTest::mouseDClick(viewport, Qt::LeftButton, c.modifiers, at);
        EXPECT_EQ(opened, c.opened);
        ASSERT_EQ(dialogs->calls.size(), c.told.isEmpty() ? 0u : 1u);
        if (!c.told.isEmpty()) {
            EXPECT_EQ(dialogs->calls[0].kind, QStringLiteral("warning"));
            EXPECT_EQ(dialogs->calls[0].title, QStringLiteral("Reveal"));
            EXPECT_TRUE(dialogs->calls[0].text.contains(c.told))
                << dialogs->calls[0].text.toStdString();
        }

        // Sent straight to the viewport, so the test needn't hover and wait for a tip. Match [2]
        // must show the hint as well, although its file is gone: that is found out only on the
        // click.
        QHelpEvent tip(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &tip);
        EXPECT_EQ(viewport->toolTip().contains(QStringLiteral("open the folder")),
                  c.head == QStringLiteral("[1] ") || c.head == QStringLiteral("[2] "));
    }
    EXPECT_EQ(w->console->whole_text().count(QStringLiteral("Rule : Rule_")), 2);
}

// Copy Path copies the matched file's exact name: the console shows a right-to-left override
// and a space at a name's end written out, the clipboard gets the characters themselves (a
// paste into sha256sum or a search finds the file), and Open Folder finds the file. The text
// report shows the same marks; the JSON report keeps the names.
TEST_F(Actions, CopyPathCopiesTheExactNameThatTheConsoleShowsWrittenOut) {
    test::TempDir data;
    const std::string reversed = test::write_file(data,
                                                  "Invoice_\xE2\x80\xAE"
                                                  "fdp.exe",
                                                  "MZ");
    const std::string spaced = test::write_file(data, "svchost.exe ", "MZ");
    test::write_file(data, "svchost.exe", "MZ");  // the harmless one it passes for
    const std::string rules = test::write_file(data, "rules.yar", "rule X { condition: true }\n");
    const std::string target = test::write_fake_yr_script(
        data, "script", {"out Rule_A " + reversed, "out Rule_B " + spaced});
    set_inputs(test::fake_yr_path(), rules, {target}, data.file("reports"));
    click(w->btn_start);
    ASSERT_TRUE(wait_ready());

    const std::string folder = data.str();
    struct Case {
        const char* name;
        QString head;
        QString shown;      // the match's first line
        std::string exact;  // what Copy Path copies
        std::string report_line;
    };
    const Case cases[] = {
        {"right-to-left override", QStringLiteral("[1] "),
         qs("[1] " + folder + "/Invoice_<U+202E>fdp.exe"), reversed,
         "[1] Rule: Rule_A | File: " + folder + "/Invoice_<U+202E>fdp.exe"},
        {"space at the end", QStringLiteral("[2] "), qs("[2] " + folder + "/svchost.exe<U+0020>"),
         spaced, "[2] Rule: Rule_B | File: " + folder + "/svchost.exe<U+0020>"},
    };
    QWidget* viewport = w->console->viewport();
    const auto right_click = [&](QPoint at) {
        return [viewport, at] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
            QApplication::sendEvent(viewport, &event);
        };
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype line = test::find_line(*w->console, c.head);
        ASSERT_GE(line, 0);
        EXPECT_EQ(w->console->line_text(line), c.shown);
        const QPoint at = w->console->point_of(line, 6).value_or(QPoint(-1, -1));
        ASSERT_TRUE(viewport->rect().contains(at));

        QApplication::clipboard()->setText(QStringLiteral("before"));
        test::answer_menu(right_click(at), QStringLiteral("Copy Path"));
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.exact);

        opened.clear();
        dialogs->calls.clear();
        test::answer_menu(right_click(at), QStringLiteral("Open Folder"));
        EXPECT_EQ(opened, std::vector<QString>{QDir::toNativeSeparators(qs(folder))});
        EXPECT_TRUE(dialogs->calls.empty()) << "the file was not found";
    }

    std::string text_report, json_report;
    for (const auto& entry : fs::directory_iterator(data.path() / "reports")) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".txt"))
            text_report = read_file_bytes(entry.path().string()).value_or("");
        if (name.ends_with(".json"))
            json_report = read_file_bytes(entry.path().string()).value_or("");
    }
    const QStringList report_lines = qs(text_report).split(QLatin1Char('\n'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(report_lines.contains(qs(c.report_line))) << text_report;
    }
    const auto json = nlohmann::json::parse(json_report);
    ASSERT_EQ(json["matches"].size(), 2u);
    EXPECT_EQ(json["matches"][0]["file"], reversed);
    EXPECT_EQ(json["matches"][1]["file"], spaced);
}

}  // namespace
}  // namespace qvr
