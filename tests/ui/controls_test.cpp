// Start, Stop, the message pump and closing, driven through the real window's buttons.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <filesystem>
#include <system_error>

#include "config_files.h"
#include "fake_yr_script.h"
#include "platform/text_file.h"
#include "window_fixture.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;
using test::kPromptMs;
using test::qs;

// Drives the real window through its Start and Stop buttons, with a scripted scanner behind it,
// and checks what the user would see and find on disk. A scan test writes a script, hands its path
// to the window as a target and clicks Start; the fake scanner then acts out the script's
// commands. Three predicates read the state from the buttons, the progress bar and the status
// label together. Reports are read only after wait_ready, since the job writes them on its own
// thread, and tests that need a job held back swap the thread launcher before the click. The
// closing tests at the end run a child program instead, because they check how a whole process
// ends.
class ScanControls : public test::WindowFixture {
  protected:
    test::TempDir work;  // rules, scripts, reports
    // Built from `work`, so it has to stay declared below it: members are initialised in the order
    // of their declaration.
    std::string rules = test::write_file(work, "rules.yar", "rule X { condition: true }\n");

    // Returns the script's path, which the tests pass as a scan target. A command such as "out R1
    // /a/1.exe" is a line on the scanner's output, "err ..." one on its error stream, and "hang"
    // keeps the scanner running until it is stopped.
    std::string script(std::string_view name, std::initializer_list<std::string_view> commands) {
        return test::write_fake_yr_script(work, name, commands);
    }

    // All four signs must agree. A progress bar whose maximum is 0 shows Qt's busy animation, so a
    // maximum other than 0 stands for a bar at rest.
    bool idle() const {
        return w->btn_start->isEnabled() && !w->btn_stop->isEnabled() &&
               w->progress->maximum() != 0 && w->lbl_status->text() == QStringLiteral("Ready");
    }
    // The exact reverse of idle() for both buttons and the bar, so a window that has switched only
    // some of its controls satisfies neither.
    bool scanning() const {
        return !w->btn_start->isEnabled() && w->btn_stop->isEnabled() &&
               w->progress->maximum() == 0 &&
               w->lbl_status->text() == QStringLiteral("Scanning system...");
    }
    // Differs from idle() only in the label: Start can already be pressed again while the stopped
    // job winds down. The label turns to "Ready" later, which is why tests check this straight
    // after the click and before wait_ready.
    bool stopping() const {
        return w->btn_start->isEnabled() && !w->btn_stop->isEnabled() &&
               w->progress->maximum() != 0 && w->lbl_status->text() == QStringLiteral("Aborted");
    }

    // Counts inside the whole text and not by line, so "Loading Rules" also counts where dots and
    // a result follow it.
    qsizetype count(const QString& text) const { return console_text().count(text); }

    // The report's text with its line breaks as "\n", whatever the platform writes.
    static QString report_text(const QString& path) {
        QFile file(path);
        // A file that can't be opened gives an empty text, so a missing report shows up as a
        // failed comparison in the caller.
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll())
            .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    // The file the console's "Report Saved  : " line names.
    QString saved_report() const {
        // The spaces before the colon belong to the label as the console prints it; what is left
        // of the line after cutting the label is the path alone.
        const QString label = QStringLiteral("Report Saved  : ");
        for (const QString& line : console_lines())
            if (line.startsWith(label)) return line.mid(label.size());
        // No such line gives an empty path, and report_text then gives an empty text for it.
        return {};
    }
    // `line` is an index into console_lines(), used here as the console's block number. The
    // comparison is with a list of exactly one colour, so a line that is only partly in the
    // warning colour fails. A line past the end makes at() throw, which fails the test.
    bool in_warning_colour(int line) const {
        return test::line_colours(*w->console).at(static_cast<std::size_t>(line)) ==
               std::vector<QColor>{QColor("#e5c07b")};
    }
};

// One refused Start: what is in the fields, and the single message expected. Several rows break
// more than one field on purpose, to fix the order of the checks.
struct StartCheckCase {
    const char* name;
    const char* yr;  // "@yr", "@dir" and "@missing" stand for a file, a folder, nothing
    const char* yara;
    bool with_target;
    const char* out;
    const char* dialog;
};

// The order proved is scanner, rules, targets, report folder. "everything empty" fails all four
// and must name the scanner; "rules missing" also lacks a target and a report folder, and must
// name the rules.
TEST_F(ScanControls, StartShowsOnlyTheFirstFailingCheckAndChangesNothing) {
    const StartCheckCase cases[] = {
        {"everything empty", "", "", false, "", "Please select a valid yr.exe path."},
        {"scanner of spaces", "   ", "@yr", true, "@dir", "Please select a valid yr.exe path."},
        {"scanner missing", "@missing", "@yr", true, "@dir", "Please select a valid yr.exe path."},
        {"scanner a folder", "@dir", "@yr", true, "@dir",
         "The scanner must be a program (yr.exe), not a folder."},
        {"rules of spaces", "@yr", "  ", true, "@dir",
         "Please select a valid YARA rule or folder."},
        {"rules missing", "@yr", "@missing", false, "",
         "Please select a valid YARA rule or folder."},
        {"no target", "@yr", "@yr", false, "", "Please add at least one scan target."},
        {"report folder of spaces", "@yr", "@dir", true, " \t ",
         "Please specify an output folder."},
    };
    // Turns a row's shorthand into a real path. Any other text goes through unchanged, so the rows
    // made of spaces reach the fields as they are.
    const auto path = [&](const char* spec) -> std::string {
        const std::string s = spec;
        if (s == "@yr") return rules;  // any existing file passes
        if (s == "@dir") return work.str();
        if (s == "@missing") return work.file("no such thing");
        return s;
    };
    // All rows share one window. As each Start is refused, the console must still hold nothing but
    // the banner after the last row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the calls of earlier rows would add up and the count of one below would
        // fail from the second row on.
        dialogs->calls.clear();
        // The target "/t" need not exist: Start asks only that the list has an entry, and what the
        // target is comes out during the scan.
        set_inputs(path(c.yr), path(c.yara),
                   c.with_target ? std::vector<std::string>{"/t"} : std::vector<std::string>{},
                   path(c.out));
        click(w->btn_start);
        ASSERT_EQ(dialogs->calls.size(), 1u);
        EXPECT_EQ(dialogs->calls[0].kind, QStringLiteral("warning"));
        EXPECT_EQ(dialogs->calls[0].parent, w.get());
        EXPECT_EQ(dialogs->calls[0].title, QStringLiteral("Error"));
        EXPECT_EQ(dialogs->calls[0].text, QString::fromUtf8(c.dialog));
        EXPECT_TRUE(idle());
        EXPECT_EQ(console_text(), test::banner());
        // The settings are saved only by a Start that passes its checks, so no row may leave a
        // settings file.
        EXPECT_FALSE(fs::exists(settings_path()));
    }
}

// Three folder levels are missing below the temporary folder. The folder and the settings file are
// checked before wait_ready, because both are made by Start itself and not by the job.
TEST_F(ScanControls, ReportFolderIsCreatedWithItsParentsThenTheSettingsSaved) {
    const std::string out = work.file("reports/2025/march");
    set_inputs(test::fake_yr_path(), rules, {work.file("missing target")}, out);
    click(w->btn_start);
    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_TRUE(fs::is_directory(out));
    EXPECT_EQ(test::load_config(settings_path()), w->_collect_config());
    ASSERT_TRUE(wait_ready()) << console_text().toStdString();
    // The missing target was handed to the scanner like any other: its report was written.
    EXPECT_TRUE(console_has(QStringLiteral("Scanning ") + qs(work.file("missing target"))));
    // The folder was new, so whatever is in it now was written by this run.
    EXPECT_FALSE(fs::is_empty(out));
}

// A report folder that can't be made would lose the reports: Start refuses as its other
// checks do, with the folder and the system's reason, and changes nothing.
TEST_F(ScanControls, ReportFolderThatCantBeMadeIsRefusedWithItsReason) {
    // A plain file where a folder is needed makes the creation fail for any user, root included,
    // which a folder without write permission would not.
    const std::string file = test::write_file(work, "taken", "a file, not a folder");
    // Takes the reason from the same system texts the program reports, so the test holds whatever
    // wording the platform uses.
    const QString not_a_folder =
        QString::fromLocal8Bit(std::make_error_code(std::errc::not_a_directory).message());
    struct Case {
        const char* name;
        std::string out;
        QString reason;
    };
    const Case cases[] = {
        {"a file of that name", file, not_a_folder},
        {"below a file, as /etc/passwd/reports", file + "/reports", not_a_folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->calls.clear();
        // The path is padded with spaces, while the expected dialog names it without them: the
        // field is trimmed before the folder is tried.
        set_inputs(test::fake_yr_path(), rules, {"/t"}, "  " + c.out + " ");
        click(w->btn_start);
        ASSERT_EQ(dialogs->calls.size(), 1u);
        EXPECT_EQ(dialogs->calls[0].kind, QStringLiteral("warning"));
        EXPECT_EQ(dialogs->calls[0].parent, w.get());
        EXPECT_EQ(dialogs->calls[0].title, QStringLiteral("Error"));
        EXPECT_EQ(dialogs->calls[0].text, QStringLiteral("The report folder can't be created:\n") +
                                              QDir::toNativeSeparators(qs(c.out)) + "\n" +
                                              c.reason);
        // Guards the comparison above: with an empty expected reason, a dialog that gives none
        // would pass it.
        EXPECT_FALSE(c.reason.isEmpty());
        EXPECT_FALSE(fs::exists(settings_path()));
        EXPECT_EQ(console_text(), test::banner());
        EXPECT_TRUE(idle());
        EXPECT_FALSE(w->job()->is_running);
    }
    // A folder that stands but takes no file (as /proc, even for root) is named as well.
    if (fs::is_directory("/proc")) {
        // Creating this folder succeeds trivially because it is there, so only an attempt to write
        // into it can reveal the problem. Hence the other opening line of the dialog.
        dialogs->calls.clear();
        set_inputs(test::fake_yr_path(), rules, {"/t"}, "/proc");
        click(w->btn_start);
        ASSERT_EQ(dialogs->calls.size(), 1u);
        const QString opening = QStringLiteral("The report folder can't be written to:\n/proc\n");
        EXPECT_TRUE(dialogs->calls[0].text.startsWith(opening))
            << dialogs->calls[0].text.toStdString();
        // The system's wording isn't fixed here, so only its presence is checked: more than three
        // characters must follow the opening.
        EXPECT_GT(dialogs->calls[0].text.size(), opening.size() + 3) << "no reason given";
        EXPECT_TRUE(idle());
    }
}

// A settings file that did not load is named in the console at Start, in the warning colour,
// when the save keeps it aside; the scan runs all the same.
TEST_F(ScanControls, ASettingsFileThatDidNotLoadIsShownAtStart) {
    // The fixture has already built a window. It is dropped first so that the second SetUp()
    // builds one that finds the broken settings file when it loads.
    w.reset();
    // The byte 0xFC is a letter in Latin-1 but can't occur in UTF-8, so the JSON parser refuses a
    // file that otherwise looks well formed.
    test::write_file(dir, "qvr_yara_x_config.json", "{\"yr_path\": \"/m\xFCll\"}");
    SetUp();
    EXPECT_EQ(w->_collect_config(), DEFAULTS());
    set_inputs(test::fake_yr_path(), rules, {work.file("nothing")}, work.file("reports"));
    ::testing::internal::CaptureStdout();
    click(w->btn_start);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const QString line =
        qs("[!] Config file could not be read; kept as: " + settings_path() + ".bad");
    // Compared whole, with only the outer white space cut, so nothing else may have been printed
    // during the click.
    EXPECT_EQ(qs(printed).trimmed(), line) << "still said on standard output";
    // value() gives an empty string when there are fewer lines, so a missing message is a failed
    // comparison and not a crash.
    EXPECT_EQ(console_lines().value(3), line);
    EXPECT_TRUE(in_warning_colour(3));
    ASSERT_TRUE(wait_ready());
    EXPECT_EQ(count(QStringLiteral("Finished")), 1);
    // The unreadable file was moved aside, and a fresh one with the present fields stands in its
    // place.
    EXPECT_EQ(test::load_config(settings_path()), w->_collect_config());
}

TEST_F(ScanControls, AFullScanShowsTheJobsLinesInOrder) {
    // Only the second command is a match. The error line must be counted as an error, and neither
    // the "[+]" line nor the blank one may become a match. The scanner's claim of 2 files must not
    // reach the totals either, which say 1.
    const std::string target = script(
        "data", {"err error: can not open /x/locked.bin", "out Suspicious_Loader D:\\data\\a.exe",
                 "out [+] 2 files scanned", "out   "});
    const std::string out = work.file("reports");
    set_inputs(test::fake_yr_path(), rules, {target}, out);
    click(w->btn_start);
    EXPECT_TRUE(scanning());
    ASSERT_TRUE(wait_ready()) << console_text().toStdString();
    EXPECT_TRUE(idle());
    EXPECT_FALSE(w->job()->is_running);

    QStringList expected = test::banner().split(QLatin1Char('\n'));  // ends with an empty line
    expected += {
        "Loading Rules............. OK",
        "Targets................... 1",
        "",
        "-----------------------------------",
        "Scanning " + qs(target),
        "",
        "[1] D:\\data\\a.exe",
        "    Rule : Suspicious_Loader",
        "Progress................. 100%",
        "Files.................... 1",  // a file target: one file, whatever it printed
        "Matches.................. 1",
        // The unreadable file is not passed over.
        "[!] 1 scanner error(s) on this target, the first:",
        "error: can not open /x/locked.bin",
        "",
        "-----------------------------------",
        "Finished",
        "",
        "Files Scanned : 1",
        "Files Matched : 1",
        "Matches       : 1",
        "@Duration      : \\d+:\\d\\d:\\d\\d",
        "@Report Saved  : " + QRegularExpression::escape(qs(out)) +
            "/qvr_enterprise_report_\\d{8}_\\d{6}\\.txt",
        "========================================",
        "[!] This scan is INCOMPLETE: see the warnings above and the end of the report.",
        "",
    };
    const QStringList got = console_lines();
    // The loop and the fixed indexes further down rely on this size, so a mismatch has to end the
    // test here.
    ASSERT_EQ(got.size(), expected.size()) << console_text().toStdString();
    for (qsizetype i = 0; i < got.size(); ++i) {
        // A leading "@" marks a pattern in place of a literal line, for the duration and the time
        // in the report's name. The pattern is anchored at both ends, and the folder in it is
        // escaped because a path may hold characters with a meaning in patterns.
        if (expected[i].startsWith('@')) {
            const QRegularExpression re("^" + expected[i].mid(1) + "$");
            EXPECT_TRUE(re.match(got[i]).hasMatch()) << i << ": " << got[i].toStdString();
        } else {
            EXPECT_EQ(got[i], expected[i]) << "line " << i;
        }
    }
    // The match arrives in its colour, and the named report exists.
    const auto colours = test::line_colours(*w->console);
    for (const std::size_t line : {10, 11}) {
        EXPECT_EQ(colours.at(line), std::vector<QColor>{QColor("#ff4d4d")}) << line;
    }
    for (const std::size_t warning : {15, 16, 27}) {
        EXPECT_EQ(colours.at(warning), std::vector<QColor>{QColor("#e5c07b")})
            << got[static_cast<qsizetype>(warning)].toStdString();
    }
    const QString report = got[25].mid(QStringLiteral("Report Saved  : ").size());
    // Checks the tail of the report in one piece, which also fixes the order: the threat, then the
    // evidence, then what was not scanned, with nothing after it. The matched path exists only in
    // the script, so the evidence says that the file could not be read.
    EXPECT_TRUE(report_text(report).endsWith(
        "[1] Rule: Suspicious_Loader | File: D:\\data\\a.exe\n\nEvidence:\nFile: D:\\data\\a.exe\n"
        "    Not read : no such file\n  [1] Rule: Suspicious_Loader\n\nScan Incomplete:\n- " +
        qs(target) +
        ": 1 file(s) could not be scanned, the first: error: can not open /x/locked.bin"))
        << report_text(report).toStdString();
}

TEST_F(ScanControls, ACleanRunGivesTheUsualConsoleAndAnUnchangedReport) {
    // The "[*]" line is chatter of the scanner and must leave no trace: the totals expected below
    // come from the two match lines and the two file targets alone.
    const std::string one =
        script("one", {"out [*] Scanning with 2 rules", "out Suspicious_Loader D:\\data\\a.exe"});
    const std::string two = script("two", {"out Packed_Binary E:\\tools\\b.dll"});
    set_inputs(test::fake_yr_path(), rules, {one, two}, work.file("out"));
    click(w->btn_start);
    ASSERT_TRUE(wait_ready()) << console_text().toStdString();

    const QStringList lines = console_lines();
    ASSERT_GE(lines.size(), 2);
    // The console's text ends with a line break, so the last entry is empty and the one before it
    // is the last line shown.
    EXPECT_EQ(lines[lines.size() - 2], QString(40, '=')) << "nothing after the summary";
    EXPECT_FALSE(console_has("[!]")) << console_text().toStdString();
    // The one value that can't be known beforehand. It is taken from the console and put into the
    // expected report, so the test also requires both to give the same duration.
    const QString duration = lines.filter(QRegularExpression("^Duration      : ")).value(0);

    // The whole report, byte for byte. The numbers of the threats run on over both targets, and
    // the evidence repeats them under each file. There is no line break after the last line.
    std::string expected = std::string(40, '=') + "\n" + "QVR v2 - Quarn Threat Hunter Report\n" +
                           std::string(40, '=') + "\n" +
                           "Targets       : 2\n"
                           "Files Scanned : 2\n"
                           "Files Matched : 2\n"
                           "Total Threats : 2\n" +
                           duration.toStdString() + "\n" + std::string(40, '=') + "\n" +
                           "\n"
                           "Threat Details:\n"
                           "[1] Rule: Suspicious_Loader | File: D:\\data\\a.exe\n"
                           "[2] Rule: Packed_Binary | File: E:\\tools\\b.dll\n"
                           // What was read of each matched file (neither exists here), its
                           // threats under it.
                           "\n"
                           "Evidence:\n"
                           "File: D:\\data\\a.exe\n"
                           "    Not read : no such file\n"
                           "  [1] Rule: Suspicious_Loader\n"
                           "File: E:\\tools\\b.dll\n"
                           "    Not read : no such file\n"
                           "  [2] Rule: Packed_Binary";
    std::string native;
    // The expected text is written with "\n" and turned into the platform's line breaks here,
    // since the comparison below is on raw bytes and not on text with its line breaks made equal.
    for (const char c : expected)
        native += c == '\n' ? std::string(line_separator()) : std::string(1, c);
    EXPECT_EQ(read_file_bytes(saved_report().toStdString()), native);
}

// A run that did not scan everything says so: after the target, after the summary, and at
// the end of the report. Rule warnings are shown but leave the run complete.
TEST_F(ScanControls, WhatWasNotScannedIsShownAndMarkedInTheReport) {
    const QString incomplete =
        "[!] This scan is INCOMPLETE: see the warnings above and the end of the report.";
    struct Case {
        const char* name;
        // This list only refers to its strings' array. The array lives as long as `cases` because
        // Case is a plain aggregate; a constructor taking the list would leave it dangling.
        std::initializer_list<std::string_view> first_script;
        bool stop;                 // Stop once the first match shows
        QStringList after_target;  // the first target's lines after its summary lines
        QStringList after_summary;
        QString section;           // the report's section, "@" for the first target; "" for none
        QString last_report_line;  // the report's last line before the section
    };
    // Each row describes the first target; the second one always reports R2 in /e/b.exe. The last
    // threat's number follows from that: [1] when the first target failed without a match, [2]
    // when it had one of its own, and R1 as [1] when Stop kept the second target from starting.
    const Case cases[] = {
        {"failed: the compiler's report",
         {"err error[E014]: invalid regular expression", "err  --> rules.yar:1:19", "err   |",
          "err   |                   ^ unclosed character class", "exit 1"},
         false,
         {"[!] The scanner failed on this target (exit code 1):",
          "error[E014]: invalid regular expression", " --> rules.yar:1:19", "  |",
          "  |                   ^ unclosed character class"},
         {incomplete},
         "Scan Incomplete:\n- @: the scanner failed (exit code 1): error[E014]: invalid regular "
         "expression",
         "[1] Rule: R2 | File: /e/b.exe"},
        {"erroring: the first unreadable file",
         {"err error: scanning \"/d/x.db\": can not open `/d/x.db`: Permission denied (os error "
          "13)",
          "out R1 /d/ok.exe",
          "err error: scanning \"/d/y.db\": can not open `/d/y.db`: Permission denied (os error "
          "13)"},
         false,
         {"[!] 2 scanner error(s) on this target, the first:",
          "error: scanning \"/d/x.db\": can not open `/d/x.db`: Permission denied (os error 13)"},
         {incomplete},
         "Scan Incomplete:\n- @: 2 file(s) could not be scanned, the first: error: scanning "
         "\"/d/x.db\": can not open `/d/x.db`: Permission denied (os error 13)",
         "[2] Rule: R2 | File: /e/b.exe"},
        {"warned: shown, still complete",
         {"err warning[slow_pattern]: slow pattern", "err  --> rules.yar:1:22", "out R1 /d/a.exe"},
         false,
         {"[!] The scanner warned about the rules:", "warning[slow_pattern]: slow pattern",
          " --> rules.yar:1:22"},
         {},
         "Rule Warnings:\nwarning[slow_pattern]: slow pattern\n --> rules.yar:1:22",
         "[2] Rule: R2 | File: /e/b.exe"},
        {"stopped: in the middle of the first of two targets",
         {"out R1 /d/a.exe", "hang"},
         true,
         {},
         {"[!] Stopped by the user: 1 of 2 targets begun; the last one only in part.", incomplete},
         "Scan Incomplete:\n- Stopped by the user: 1 of 2 targets begun",
         "[1] Rule: R1 | File: /d/a.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = script("first", c.first_script);
        set_inputs(test::fake_yr_path(), rules, {first, script("second", {"out R2 /e/b.exe"})},
                   work.file("out"));
        click(w->btn_start);
        if (c.stop) {
            // Stopping earlier could leave the run without its match, and the expected report line
            // "[1] Rule: R1" depends on it.
            ASSERT_TRUE(QTest::qWaitFor([&] { return console_has("[1] /d/a.exe"); }, kPromptMs));
            click(w->btn_stop);
        }
        ASSERT_TRUE(wait_ready()) << console_text().toStdString();

        const QStringList lines = console_lines();
        // The dots tell a target's own line, "Matches.................. 1", from the summary's
        // "Matches       : 1". indexOf gives the first, so this is the first target's.
        const qsizetype matches = lines.indexOf(QRegularExpression("^Matches\\.+ \\d+$"));
        ASSERT_GE(matches, 0) << console_text().toStdString();
        QStringList after_target;
        std::vector<int> warning_blocks;
        // An empty line ends a target's block. What stands between the count and that line are the
        // warnings on this target; their line numbers are kept for the colour check.
        for (qsizetype i = matches + 1; i < lines.size() && !lines[i].isEmpty(); ++i) {
            if (lines[i] == "[!] Scan aborted by user.") continue;  // lands where the race puts it
            after_target << lines[i];
            warning_blocks.push_back(static_cast<int>(i));
        }
        EXPECT_EQ(after_target, c.after_target) << console_text().toStdString();
        // The summary closes with a rule of 40 "=" signs, as the banner has them too, so the
        // search goes from the end.
        const qsizetype end = lines.lastIndexOf(QString(40, '='));
        ASSERT_GE(end, 0);
        // The added empty string is the entry after the final line break. For the row that only
        // warns it is all that may follow the summary.
        EXPECT_EQ(lines.mid(end + 1), c.after_summary + QStringList{""});
        for (qsizetype i = end + 1; i + 1 < lines.size(); ++i)
            warning_blocks.push_back(static_cast<int>(i));
        // Covers both places in one go, the lines after the target and those after the summary.
        for (const int block : warning_blocks) EXPECT_TRUE(in_warning_colour(block)) << block;

        const QString report = report_text(saved_report());
        QString section = c.section;
        // The script's path is known only now, so the "@" of the row is replaced here.
        section.replace('@', qs(first));
        // The report's own last line, then the Evidence section when there were threats,
        // then the section of what was not scanned.
        const qsizetype evidence = report.indexOf("\n\nEvidence:\n");
        // A last line that starts with "[" is a threat, and the evidence has to be there exactly
        // when there is one.
        EXPECT_EQ(evidence >= 0, c.last_report_line.startsWith('[')) << report.toStdString();
        // The text before the evidence must end with the expected line. The "\n" in front makes it
        // the whole line and not just the end of a longer one.
        EXPECT_TRUE(
            (evidence < 0 ? report : report.left(evidence)).endsWith("\n" + c.last_report_line))
            << report.toStdString();
        if (!section.isEmpty()) {
            // endsWith makes the section the last thing in the report, one empty line below
            // whatever came before it.
            EXPECT_TRUE(report.endsWith("\n\n" + section)) << report.toStdString();
        } else if (evidence >= 0) {
            EXPECT_FALSE(report.mid(evidence + 2).contains("\n\n")) << report.toStdString();
        }
    }
}

TEST_F(ScanControls, MatchesAreNumberedAcrossTargets) {
    const std::string one = script("one", {"out R1 /a/1.exe", "out R2 /a/2.exe"});
    const std::string two = script("two", {"out R3 /b/3.exe", "out R4 /b/4.exe"});
    set_inputs(test::fake_yr_path(), rules, {one, two}, work.file("out"));
    click(w->btn_start);
    ASSERT_TRUE(wait_ready()) << console_text().toStdString();
    QStringList numbered;
    // This also picks up warnings, which start with "[!]", so the comparison below fails if the
    // run had any.
    for (const QString& line : console_lines()) {
        if (line.startsWith('[')) numbered << line;
    }
    EXPECT_EQ(numbered,
              (QStringList{"[1] /a/1.exe", "[2] /a/2.exe", "[3] /b/3.exe", "[4] /b/4.exe"}));
}

// The first target hangs after its match, so the job can only end through Stop. The second target
// is there to show that none is begun afterwards.
TEST_F(ScanControls, StopDuringAScanAbortsAtOnceThenTheJobWindsDown) {
    const std::string first = script("first", {"out Rule_A /x/a.exe", "hang"});
    const std::string second = script("second", {"out Rule_B /x/b.exe"});
    set_inputs(test::fake_yr_path(), rules, {first, second}, work.file("out"));
    click(w->btn_start);
    ASSERT_TRUE(QTest::qWaitFor([&] { return console_has("[1] /x/a.exe"); }, kPromptMs))
        << console_text().toStdString();

    click(w->btn_stop);
    // Checked before any wait for the job: the controls must change with the click, even though
    // the scanner may still be running.
    EXPECT_TRUE(stopping());
    ASSERT_TRUE(wait_ready()) << console_text().toStdString();

    const QStringList lines = console_lines();
    // Gives -1 for a line that isn't there. The checks below want a position after the match, so a
    // missing line fails them too.
    const auto at = [&](const char* text) { return lines.indexOf(QString::fromUtf8(text)); };
    const qsizetype finished = at("Finished");
    ASSERT_GE(finished, 0) << console_text().toStdString();
    // Stopped, only the file it reported is known to have been scanned.
    for (const char* line :
         {"[!] Scan aborted by user.", "Progress................. stopped",
          "Files.................... at least 1", "Matches.................. 1"}) {
        // Only the bounds are fixed, after the match and before "Finished". The order among these
        // lines depends on when the stop reaches the job.
        EXPECT_GT(at(line), at("[1] /x/a.exe")) << line;
        EXPECT_LT(at(line), finished) << line;
    }
    EXPECT_FALSE(console_has(qs(second))) << "the second target was started";
    EXPECT_EQ(lines.filter(QStringLiteral("Matches       : 1")).size(), 1);
}

// Stop ends a running job whatever it does, and says so; before its first scanner there is
// nothing to kill and nothing is scanned.
TEST_F(ScanControls, StopBeforeTheFirstScannerKillsNothing) {
    test::HeldLauncher held;
    // The launcher must be in place before the click, as Start uses it at once. The job then
    // counts as started while its worker stays held until release().
    w->set_thread_launcher(held.launcher());
    set_inputs(test::fake_yr_path(), rules, {script("t", {"out R /x/a.exe"})}, work.file("out"));
    click(w->btn_start);
    click(w->btn_stop);
    QTest::qWait(300);  // a few pump periods: nothing has come yet
    EXPECT_TRUE(stopping());

    held.release();
    ASSERT_TRUE(wait_ready()) << console_text().toStdString();
    // Said once, although the Stop came before the job could do anything.
    EXPECT_EQ(count("[!] Scan aborted by user."), 1);
    EXPECT_FALSE(console_has("Scanning "));
    EXPECT_TRUE(console_has("Loading Rules............. STOPPED"));
    EXPECT_TRUE(console_has("Targets................... 1"));
    // The two totals stand directly below each other here, whereas a scan with a match has a
    // "Files Matched" line between them.
    EXPECT_TRUE(console_has("Finished\n\nFiles Scanned : 0\nMatches       : 0"));
}

// A Start while the stopped job is still finishing: the new job begins only once the old one
// has ended, and nothing of the old one reaches the console or the controls.
TEST_F(ScanControls, AStoppedJobStillFinishingNeverReachesTheNextJob) {
    // The old job is held before its first target, stopped, and let go only after the next
    // Start.
    test::HeldLauncher held;
    w->set_thread_launcher(held.launcher());
    const std::string old_out = work.file("old reports");
    set_inputs(test::fake_yr_path(), rules, {script("old", {"out Old /x/old.exe"})}, old_out);
    click(w->btn_start);
    click(w->btn_stop);
    ASSERT_TRUE(stopping());
    // The window lets go of this job at the next Start, so the test keeps its own share to look at
    // its phase afterwards.
    const std::shared_ptr<JobState> old_job = w->job();

    // Only the old job is to be held; the new one gets an ordinary thread and has to wait by
    // itself.
    w->set_thread_launcher(test::plain_launch);
    set_inputs(test::fake_yr_path(), rules, {script("new", {"out New /x/new.exe", "hang"})},
               work.file("new reports"));
    click(w->btn_start);
    EXPECT_TRUE(scanning()) << "Start is accepted once is_running is false";
    EXPECT_NE(w->job(), old_job);
    QTest::qWait(300);  // a few pump periods: the new job waits for the old one
    EXPECT_FALSE(console_has("Loading Rules")) << console_text().toStdString();
    // Start may already have made the folder, so an empty one is fine. The test for existence
    // comes first because is_empty throws on a path that isn't there.
    EXPECT_FALSE(fs::exists(old_out) && !fs::is_empty(old_out));

    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return console_has("[1] /x/new.exe"); }, kPromptMs))
        << console_text().toStdString();
    // By then the old job had ended, its reports written.
    EXPECT_EQ(old_job->phase, JobPhase::done);
    EXPECT_TRUE(fs::exists(old_out) && !fs::is_empty(old_out));

    EXPECT_TRUE(scanning());
    EXPECT_TRUE(w->job()->is_running);
    // One such line means that the old job, which went through its own start-up after release(),
    // wrote none of its lines here.
    EXPECT_EQ(count("Loading Rules"), 1);
    EXPECT_FALSE(console_has("Finished")) << console_text().toStdString();
    EXPECT_FALSE(console_has("/x/old.exe")) << console_text().toStdString();

    // The new job's script hangs as well, so it takes a second Stop to bring the window to rest.
    click(w->btn_stop);
    ASSERT_TRUE(wait_ready()) << console_text().toStdString();
    EXPECT_EQ(count("Finished"), 1);
    // Stop was pressed for both jobs, yet only the new job's message may be in the console.
    EXPECT_EQ(count("[!] Scan aborted by user."), 1);
}

#ifndef _WIN32
// Start pressed at once after Stop, while the stopped job still reads (a process its scanner
// left holds the output) and then writes its reports: the new job's scanner starts only once
// the stopped job has ended, so two jobs, or two scanners, never run side by side; and Start
// does not wait for it.
TEST_F(ScanControls, StartRightAfterStopBeginsOnlyOnceTheStoppedJobHasEnded) {
    const std::string first_out = work.file("first reports");
    const std::string log = work.file("second scanner.log");
    // The second job's scanner notes, each time it starts, whether the first job's JSON
    // report (its last act) is on disk.
    const std::string second_yr = test::write_file(
        work, "yr2",
        "#!/bin/sh\nif ls '" + first_out + "'/*.json >/dev/null 2>&1; then echo ended; else " +
            "echo RUNNING; fi >> '" + log + "'\nexec '" + test::fake_yr_path() + "' \"$@\"\n");
    // The file is started as a program, so it needs the right to be executed.
    fs::permissions(second_yr, fs::perms::owner_all);

    // The detached process keeps the output open after the scanner itself is gone, which leaves
    // the stopped job reading while the second Start is pressed.
    set_inputs(test::fake_yr_path(), rules,
               {script("first", {"spawn-detached 5000", "out R1 /x/a.exe", "hang"})}, first_out);
    click(w->btn_start);
    ASSERT_TRUE(QTest::qWaitFor([&] { return console_has("[1] /x/a.exe"); }, kPromptMs))
        << console_text().toStdString();
    click(w->btn_stop);
    set_inputs(second_yr, rules, {script("second", {"out R2 /x/b.exe"})},
               work.file("second reports"));
    click(w->btn_start);
    // Holds right after the click, while the first job is still busy: the waiting is done by the
    // new job and not by the window.
    EXPECT_TRUE(scanning());
    ASSERT_TRUE(wait_ready()) << console_text().toStdString();

    // The version query, the compile and the scan.
    EXPECT_EQ(read_file_bytes(log).value_or(""), "ended\nended\nended\n");
    // The match is numbered from 1 again, and the first job's match, which was on screen before,
    // is gone.
    EXPECT_TRUE(console_has("[1] /x/b.exe")) << console_text().toStdString();
    EXPECT_FALSE(console_has("/x/a.exe")) << console_text().toStdString();
    EXPECT_EQ(count("Finished"), 1);
}
#endif

TEST_F(ScanControls, AWorkerThatCantStartReturnsToIdleAndSaysWhy) {
    // Fails the way std::thread does when the system has no thread to give: by throwing
    // system_error in the middle of Start.
    w->set_thread_launcher([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "no thread");
    });
    set_inputs(test::fake_yr_path(), rules, {script("t", {"out R /x/a.exe"})}, work.file("out"));
    click(w->btn_start);
    // No wait is needed: the failure happens inside the click and has to be dealt with there.
    EXPECT_TRUE(idle());
    EXPECT_FALSE(w->job()->is_running);
    const QStringList lines = console_lines();
    ASSERT_GE(lines.size(), 2);
    const QString warning = lines[lines.size() - 2];
    // Only the beginning is compared, because what() of a system_error goes on with the system's
    // own text for the code.
    EXPECT_TRUE(warning.startsWith("[!] Execution Error: no thread")) << warning.toStdString();
    const auto colours = test::line_colours(*w->console);
    EXPECT_EQ(colours.at(colours.size() - 2), std::vector<QColor>{QColor("#e5c07b")});

    // Nothing is left behind that would refuse the next Start.
    w->set_thread_launcher(test::plain_launch);
    // The same fields once more, now with a working launcher. A job left marked as running, or one
    // the new job waits for without end, would show here.
    click(w->btn_start);
    ASSERT_TRUE(wait_ready());
    EXPECT_TRUE(console_has("[1] /x/a.exe"));
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

  protected:
    // Returning false passes the event on, so the widget still paints itself and is only being
    // watched.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Watches real paint events, since the controls' values alone don't show whether the animation
// runs or has truly stopped.
TEST_F(ScanControls, TheProgressBarMovesWhileScanningAndIsStillWhenIdle) {
    PaintCounter counter(w->progress);
    // The sleep after the match keeps the scan going for a while, so the bar has time to move
    // before the job ends.
    set_inputs(test::fake_yr_path(), rules, {script("t", {"out R /x/a.exe", "sleep 600"})},
               work.file("out"));
    // Twice: a bar stopped once still moves at the next Start.
    for (int scan = 0; scan < 2; ++scan) {
        counter.paints = 0;
        click(w->btn_start);
        // More than two paints are asked for, so the repaint caused by the switch to the busy
        // state isn't enough by itself.
        EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 2; }, kPromptMs))
            << "the bar does not move while scanning";
        ASSERT_TRUE(wait_ready()) << console_text().toStdString();

        // The repaint that shows it stopped, however late it comes: over once no paint has
        // come for a while.
        int seen = counter.paints;
        QElapsedTimer quiet;
        quiet.start();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Each new paint starts the quiet time again. With paints at 0 and 150 ms the wait
                // ends at about 350 ms, while a bar that keeps animating never reaches 200 ms of
                // quiet and runs into the time limit.
                if (counter.paints != seen) {
                    seen = counter.paints;
                    quiet.restart();
                }
                return quiet.elapsed() >= 200;
            },
            kPromptMs))
            << "the bar never stops painting";
        counter.paints = 0;
        QTest::qWait(500);
        // Counted anew from zero after the bar has come to rest, so a single paint in this half
        // second fails.
        EXPECT_EQ(counter.paints, 0) << "the bar still animates when idle";
    }
}

// The pump wakes the window only while a job's messages may come: a window that is idle,
// before a scan, after a refused Start or after a scan's end, sleeps.
TEST_F(ScanControls, ThePumpRunsOnlyWhileAJobRuns) {
    // Found by its object name, so the timer has to keep the name "pump"; the next line ends the
    // test if it doesn't.
    auto* pump = w->findChild<QTimer*>(QStringLiteral("pump"));
    ASSERT_NE(pump, nullptr);
    int ticks = 0;
    QObject::connect(pump, &QTimer::timeout, [&] { ++ticks; });
    // Looks at the timer twice, once now and once over time: a timer that is off at this moment
    // but gets started again shows up as a tick.
    const auto sleeps_when_idle = [&](const char* when) {
        EXPECT_FALSE(pump->isActive()) << when;
        ticks = 0;
        QTest::qWait(400);  // four periods
        EXPECT_EQ(ticks, 0) << when;
    };
    sleeps_when_idle("a new window");
    click(w->btn_start);  // refused: nothing is chosen
    ASSERT_EQ(dialogs->calls.size(), 1u);
    sleeps_when_idle("after a refused Start");

    // The job ends in two ways, with its scanner and through Stop, and the pump must rest after
    // both. The second round also shows that a pump which has been stopped runs again at the next
    // Start.
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "scanner ends");
        set_inputs(test::fake_yr_path(), rules,
                   {script("t", {"out R /x/a.exe", stop ? "hang" : "sleep 300"})},
                   work.file("out"));
        click(w->btn_start);
        EXPECT_TRUE(pump->isActive()) << "at Start";
        if (stop) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return console_has("[1] /x/a.exe"); }, kPromptMs));
            EXPECT_TRUE(pump->isActive()) << "while the scanner runs";
            click(w->btn_stop);
            // The last lines of a stopped job still have to reach the console, so the pump may not
            // stop together with the buttons.
            EXPECT_TRUE(pump->isActive()) << "while the stopped job winds down";
        }
        ASSERT_TRUE(wait_ready()) << console_text().toStdString();
        EXPECT_TRUE(console_has("[1] /x/a.exe"));
        sleeps_when_idle("after the job's end");
    }
}

// A flood of matches: every one shown, in order, before the status says "Ready"; Stop
// during a flood that does not end still returns the window to "Ready".
TEST_F(ScanControls, AFloodIsShownWholeAndInOrderAndStopEndsAnEndlessOne) {
    // The same number stands in the script and in the expected summary below as text, so all three
    // have to be changed together.
    constexpr int kMatches = 30000;
    set_inputs(test::fake_yr_path(), rules,
               {script("flood", {"repeat 30000 Flood_Rule /data/f{i}.exe"})}, work.file("out"));
    click(w->btn_start);
    bool whole_at_ready = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The click has already set another text, so "Ready" can't be the one from before the
            // scan.
            if (w->lbl_status->text() != QStringLiteral("Ready")) return false;
            // Read in the same step that first sees "Ready". Looking again later would hide
            // messages that arrive after the status.
            whole_at_ready = console_has(QStringLiteral("Matches       : 30000"));
            return true;
        },
        kPromptMs));
    EXPECT_TRUE(whole_at_ready) << "the done marker overtook messages still waiting";
    int k = 0;
    for (const QString& line : console_lines()) {
        if (!line.startsWith('[')) continue;
        ++k;
        // Both places take the same number, as in "[7] /data/f7.exe", so a lost, doubled or
        // swapped line shows at once. ASSERT ends the test at the first one and spares thousands
        // of failures that follow from it.
        ASSERT_EQ(line, QStringLiteral("[%1] /data/f%1.exe").arg(k));
    }
    EXPECT_EQ(k, kMatches);

    // Far more matches than can be shown within the time limit, so this scan can end only through
    // Stop.
    set_inputs(test::fake_yr_path(), rules,
               {script("endless", {"repeat 2000000000 Flood_Rule /data/f{i}.exe"})},
               work.file("out"));
    click(w->btn_start);
    // Waits until the flood is well under way, so that Stop arrives with matches still streaming
    // in.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return console_has(QStringLiteral("[20000] ")); }, kPromptMs));
    click(w->btn_stop);
    EXPECT_TRUE(stopping());
    ASSERT_TRUE(wait_ready()) << "a stopped flood never ended";
    EXPECT_EQ(count(QStringLiteral("[!] Scan aborted by user.")), 1);
    // The first scan wrote a "Finished" of its own; one in all shows that the second Start began
    // with a fresh console.
    EXPECT_EQ(count(QStringLiteral("Finished")), 1);
}

TEST_F(ScanControls, ClosingSavesTheFieldsAsTheyStandWithoutChecks) {
    // Start would refuse these fields, but closing takes them. The scanner path loses its outer
    // spaces, and the targets keep their order and the repeated "b".
    set_inputs("  no/such/yr  ", "", {"b", "a", "b"}, "");
    w->close();
    EXPECT_EQ(test::load_config(settings_path()),
              (ScanConfig{"no/such/yr", "", {"b", "a", "b"}, ""}));
}

#ifndef _WIN32
TEST_F(ScanControls, ARealScanWithYaraBehindTheYrShim) {
    if (!fs::exists("/usr/bin/yara")) GTEST_SKIP() << "Debian's yara is not installed";
    // Put into two files, one of them in a subfolder, while a third file goes without: the scan
    // has to go into folders and must not report everything it finds.
    const std::string marker = "QVR_GUI_MARKER_41b7";
    const std::string yar = test::write_file(
        work, "marker.yar", "rule Gui_Marker { strings: $m = \"" + marker + "\" condition: $m }\n");
    fs::create_directories(work.path() / "target" / "sub");
    test::write_file(work, "target/a.exe", "x " + marker + " y");
    test::write_file(work, "target/sub/b.dll", marker);
    test::write_file(work, "target/clean.bin", "nothing here");
    const std::string out = work.file("yara reports");
    set_inputs(YR_YARA_SHIM_PATH, yar, {work.file("target")}, out);
    click(w->btn_start);
    ASSERT_TRUE(wait_ready()) << console_text().toStdString();

    QStringList files;
    for (const QString& line : console_lines()) {
        // Which file is found first is up to the engine, so the number is cut off and the paths
        // are sorted before they are compared.
        if (line.startsWith("[1] ") || line.startsWith("[2] ")) files << line.mid(4);
    }
    files.sort();
    EXPECT_EQ(files,
              (QStringList{qs(work.file("target/a.exe")), qs(work.file("target/sub/b.dll"))}))
        << console_text().toStdString();
    EXPECT_EQ(count("    Rule : Gui_Marker"), 2);
    EXPECT_TRUE(console_has("Matches.................. 2"));
    EXPECT_TRUE(console_has("Files Scanned : 3")) << "every regular file of the folder";
    EXPECT_FALSE(fs::is_empty(out));
}
#endif

// Closing the window while a finished scan writes its reports: the window goes at once, and
// the program ends only once both reports are whole on disk.
TEST(CloseDuringScan, ClosingWhileTheReportsAreWrittenKeepsThem) {
    test::TempDir work;
    constexpr int kMatches = 300'000;  // reports of ~30 MB: their write takes a while
    const std::string target = test::write_fake_yr_script(
        work, "target", {"repeat " + std::to_string(kMatches) + " Rule_A /x/file_{i}.exe"});
    const std::string rules = test::write_file(work, "rules.yar", "rule X { condition: true }\n");
    const std::string out = work.file("reports");

    QProcess helper;
    // Lets the child's error output appear with the test's own, where it helps to explain an odd
    // exit code.
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The order is the child's: its folder, the scanner, the rules, the target and the report
    // folder. The last word makes it close while the reports are written.
    helper.start(QStringLiteral(CLOSE_HELPER_PATH),
                 {qs(work.str()), qs(test::fake_yr_path()), qs(rules), qs(target), qs(out),
                  QStringLiteral("reports")});
    ASSERT_TRUE(helper.waitForStarted(10000));
    ASSERT_TRUE(helper.waitForFinished(120000)) << "the program did not end after closing";
    // The exit code means something only after a normal exit, so a crash has to be ruled out
    // first.
    ASSERT_EQ(helper.exitStatus(), QProcess::NormalExit);
    // Code 4 says that the window was closed too late to test anything, so it gets its own message
    // ahead of the general check.
    ASSERT_NE(helper.exitCode(), 4) << "the reports were written before the window closed";
    ASSERT_EQ(helper.exitCode(), 0);

    const QDir reports(qs(out));
    const QStringList text = reports.entryList({QStringLiteral("*.txt")}, QDir::Files);
    const QStringList json = reports.entryList({QStringLiteral("*.json")}, QDir::Files);
    ASSERT_EQ(text.size(), 1) << reports.entryList(QDir::Files).join(' ').toStdString();
    ASSERT_EQ(json.size(), 1) << reports.entryList(QDir::Files).join(' ').toStdString();
    // Hidden files are counted too, so an unfinished file under a dotted name would be noticed.
    EXPECT_EQ(reports.entryList(QDir::Files | QDir::Hidden).size(), 2) << "a temporary was left";
    const QString report = QString::fromUtf8(
        read_file_bytes(reports.filePath(text[0]).toStdString()).value_or("").c_str());
    EXPECT_TRUE(report.contains(QStringLiteral("/x/file_%1.exe").arg(kMatches))) << "cut short";
    QFile json_file(reports.filePath(json[0]));
    ASSERT_TRUE(json_file.open(QIODevice::ReadOnly));
    // A file that was cut short doesn't parse and gives an empty document, so its status would be
    // empty and not "completed".
    const QJsonDocument record = QJsonDocument::fromJson(json_file.readAll());
    EXPECT_EQ(record.object().value(QStringLiteral("status")).toString(),
              QStringLiteral("completed"));
    EXPECT_EQ(record.object().value(QStringLiteral("matches")).toArray().size(), kMatches);
}

#ifdef __linux__
// Alive and not a zombie waiting to be reaped.
bool process_alive(long pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // Linux keeps one such folder per process; once it is gone, the process has ended and been
    // reaped.
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    // The program's name stands in parentheses and may itself hold spaces or a ")", so only the
    // last one surely ends it.
    const auto close = text.lastIndexOf(')');
    // The state letter comes two characters further on: in "123 (yr) S 1 123" that is "S". A "Z"
    // is a zombie, and an empty read gives no position and counts as ended.
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

// Any live process whose process group is `pgid`.
bool group_alive(long pgid) {
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const long pid = entry.toLong(&numeric);
        // Passes over names such as "self" and processes that are already gone.
        if (!numeric || !process_alive(pid)) continue;
        QFile stat("/proc/" + entry + "/stat");
        // The process may end between the check above and this read, which simply means one less
        // to look at.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // Split after the name, the fields are the state, the parent and the process group, so "S
        // 1 123" gives the group 123 at index 2.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLong() == pgid) return true;
    }
    return false;
}

TEST(CloseDuringScan, TheProgramEndsAndTheScannerGoesWithIt) {
    test::TempDir work;
    // The child looks for this name in its folder to learn that the scanner runs, so the name
    // can't be changed here alone.
    const std::string pid_file = work.file("scanner.pid");
    // The scanner records its pid, then becomes fake_yr, which leaves a grandchild in its
    // group and hangs.
    const std::string scanner = test::write_file(
        work, "yr",
        "#!/bin/sh\necho $$ > '" + pid_file + "'\nexec '" + test::fake_yr_path() + "' \"$@\"\n");
    fs::permissions(scanner, fs::perms::owner_all);
    const std::string target =
        test::write_fake_yr_script(work, "target", {"out Rule_A /x/a.exe", "spawn-hang", "hang"});
    const std::string rules = test::write_file(work, "rules.yar", "rule X { condition: true }\n");
    const std::string out = work.file("reports");

    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Without the seventh argument the child closes its window while the scanner hangs, after the
    // first match has been shown.
    helper.start(QStringLiteral(CLOSE_HELPER_PATH),
                 {qs(work.str()), qs(scanner), qs(rules), qs(target), qs(out)});
    ASSERT_TRUE(helper.waitForStarted(10000));
    ASSERT_TRUE(helper.waitForFinished(60000)) << "the program did not end after closing";
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);

    const auto pid_text = read_file_bytes(pid_file);
    ASSERT_TRUE(pid_text.has_value());
    // The shell writes its own pid, and exec keeps it, so this is the pid of the scanner as well.
    // stol stops at the line break.
    const long pid = std::stol(*pid_text);
    // The signal and the end of a process aren't simultaneous, so it gets some time to disappear.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !process_alive(pid); }, kPromptMs))
        << "scanner " << pid;
    // Searching by group also finds the grandchild, which would outlive the scanner if only the
    // scanner itself were ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !group_alive(pid); }, kPromptMs))
        << "its group " << pid;
    // The fields were saved on the way out.
    EXPECT_EQ(test::load_config(work.file("qvr_yara_x_config.json")),
              (ScanConfig{scanner, rules, {target}, out}));
}
#endif

}  // namespace
}  // namespace qvr
