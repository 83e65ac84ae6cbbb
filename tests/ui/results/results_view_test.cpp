// The Results view as a user meets it: hits fed from the job's messages, the filter box, the
// sortable header, the details of the selected hit, the actions' keys and the export files.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "deadline.h"
#include "fake_evidence.h"
#include "gui_test_util.h"
#include "platform/text_file.h"
#include "scan/visible_text.h"
#include "temp_dir.h"
#include "ui/results/hit_details.h"
#include "ui/results/results_model.h"
#include "ui/results/results_view.h"

namespace qvr {
namespace {

ConsoleMessage match_message(std::size_t k, const std::string& rule, const std::string& file) {
    const std::string shown = visible_text(file);
    std::string text = "[" + std::to_string(k) + "] ";
    // The length counts the shown form, not the file's own bytes. kDeceptive is 22 bytes, but its
    // three-byte control character is shown as "<U+202E>", so the length here is 27.
    const MatchedFile where{text.size(), shown.size()};
    text += shown + "\n    Rule : " + rule;
    return {MessageTag::match, text, false, where};
}

// The target goes in as the console shows it; the view has to read the exact name back from that.
ConsoleMessage target_header(const std::string& target) {
    return {MessageTag::header, "Scanning " + visible_text(target) + "\n"};
}

// U+202E turns the text after it from right to left, so this .exe can look like a name ending in
// "exe.pdf". The literal is split because the "f" after \xAE would be read as part of the escape.
const std::string kDeceptive =
    "/t2/invoice_\xE2\x80\xAE"
    "fdp.exe";

// A shown, active view that already holds three hits under two targets. Evidence starts empty, and
// each test adds what it needs.
class ResultsViewTest : public ::testing::Test {
  protected:
    ResultsView view;
    // Shared with the view, so a test can go on adding evidence after the view has been given it.
    std::shared_ptr<test::FakeEvidence> evidence = std::make_shared<test::FakeEvidence>();
    std::vector<QString> copied;

    void SetUp() override {
        // The hook stands in for the clipboard, so tests see exactly what was copied. The view and
        // its details pane have one each, and both must be set for copies from either to land in
        // `copied`.
        view.copy_text = [this](const QString& t) { copied.push_back(t); };
        view.details()->copy_text = view.copy_text;
        view.set_evidence(evidence);
        view.resize(1000, 600);
        view.show();
        // Keys reach shortcuts and the focus only in the active window.
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        // Order matters: a match takes the target of the header before it, so hits 1 and 2 belong
        // to /t1 and hit 3 to /t2. The Matches summary carries the same tag as a hit but must not
        // become a row.
        view.take_messages({
            target_header("/t1"),
            match_message(1, "Ransom_Note", "/t1/home/ana/readme.txt"),
            match_message(2, "Packed", "/t1/tools/setup.dll"),
            {MessageTag::match, "Matches.................. 2"},
            target_header("/t2"),
            match_message(3, "Webshell", kDeceptive),
        });
    }

    QString cell(int row, HitColumn column) const {
        return view.model()->index(row, int(column)).data().toString();
    }
    bool wait_idle() {
        return QTest::qWaitFor([&] { return !view.model()->working(); }, test::kPromptMs);
    }
    // Starts from an empty selection and then adds whole rows, so the call's rows are the only
    // ones selected, in whatever order they were given.
    void select_rows(std::initializer_list<int> rows) {
        view.table()->clearSelection();
        for (const int row : rows)
            view.table()->selectionModel()->select(
                view.model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

TEST_F(ResultsViewTest, ListsEachHitOfTheMessagesWithItsTargetAndNamesAsTheConsoleShowsThem) {
    EXPECT_EQ(view.count_label()->text(), QStringLiteral("3 of 3 hits"));
    struct Row {
        const char *number, *rule, *name, *folder, *target;
    };
    // The third name appears with its control character spelled out, so the table can't be misread
    // where the real name could.
    const Row rows[] = {
        {"1", "Ransom_Note", "readme.txt", "/t1/home/ana", "/t1"},
        {"2", "Packed", "setup.dll", "/t1/tools", "/t1"},
        {"3", "Webshell", "invoice_<U+202E>fdp.exe", "/t2", "/t2"},
    };
    ASSERT_EQ(view.model()->rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(cell(r, HitColumn::number), QString::fromUtf8(rows[r].number));
        EXPECT_EQ(cell(r, HitColumn::rule), QString::fromUtf8(rows[r].rule));
        EXPECT_EQ(cell(r, HitColumn::name), QString::fromUtf8(rows[r].name));
        EXPECT_EQ(cell(r, HitColumn::folder), QString::fromUtf8(rows[r].folder));
        EXPECT_EQ(cell(r, HitColumn::target), QString::fromUtf8(rows[r].target));
        EXPECT_EQ(cell(r, HitColumn::sha256), QString());  // no evidence yet
    }
    // Evidence that comes later fills its columns.
    evidence->set(0, test::evidence_of({"ransomware", "note"}, {{"severity", std::string("high")}},
                                       "ab12", 1234567));
    view.evidence_changed();
    EXPECT_EQ(cell(0, HitColumn::tags), QStringLiteral("ransomware, note"));
    EXPECT_EQ(cell(0, HitColumn::size), QStringLiteral("1,234,567"));
    EXPECT_EQ(cell(0, HitColumn::sha256), QStringLiteral("ab12"));
    EXPECT_EQ(cell(0, HitColumn::severity), QStringLiteral("high"));

    // What a screen reader is given: Qt's table accessibility over the same cells.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view.table());
    ASSERT_TRUE(table && table->tableInterface());
    EXPECT_EQ(table->text(QAccessible::Name), QStringLiteral("Results"));
    EXPECT_EQ(table->tableInterface()->rowCount(), 3);
    // Row 2 is the deceptive name: a screen reader must get the same spelled-out form as the eye,
    // not the raw control character.
    QAccessibleInterface* name_cell = table->tableInterface()->cellAt(2, int(HitColumn::name));
    ASSERT_NE(name_cell, nullptr);
    EXPECT_EQ(name_cell->text(QAccessible::Name), QStringLiteral("invoice_<U+202E>fdp.exe"));

    // Clearing must empty the total as well as the rows, or the label would read "0 of 3 hits".
    view.clear();
    EXPECT_EQ(view.model()->rowCount(), 0);
    EXPECT_EQ(view.count_label()->text(), QStringLiteral("0 of 0 hits"));
}

TEST(ResultsViewJob, ShowsWhatTheJobLearnsOfItsHitsWithTheNextMessages) {
    ResultsView view;
    auto live = std::make_shared<LiveEvidence>();
    view.follow_job(live);
    RuleHit rule;
    rule.tags = {"loader"};
    // The evidence is added before the message that makes the row, so the tags must be there as
    // soon as the row is. The digest comes later, with the file facts.
    live->add_hit("/a.exe", &rule);
    view.take_messages({match_message(1, "R", "/a.exe")});
    const auto cell = [&](HitColumn c) { return view.model()->index(0, int(c)).data().toString(); };
    EXPECT_EQ(cell(HitColumn::tags), QStringLiteral("loader"));
    EXPECT_EQ(cell(HitColumn::sha256), QString());
    MatchedFiles files;
    FileFacts facts;
    facts.sha256 = "5a5a";
    files.add("/a.exe", FileEvidence{facts, {}});
    live->take_files(files);
    // This message brings no hit. It shows that any next batch of messages makes the view look at
    // the evidence again, also for rows it already has.
    view.take_messages({{MessageTag::info, "Files.................... 1"}});
    EXPECT_EQ(cell(HitColumn::sha256), QStringLiteral("5a5a"));
}

TEST_F(ResultsViewTest, FilterBoxNarrowsAsYouTypeAndCtrlFReachesIt) {
    view.table()->setFocus();
    // Sent to the table, not the box, because the shortcut has to work from where the user's focus
    // usually is.
    QTest::keyClick(view.table(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(view.filter_box()->hasFocus());
    // Two words in mixed case: "T1" matches the path and "ransom" the rule, and a hit needs both.
    // That leaves only hit 1, as hit 2 has the path without the rule.
    QTest::keyClicks(view.filter_box(), QStringLiteral("T1 ransom"));
    // The query's answer doesn't come at once, so the label is polled instead of read right after
    // typing.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.count_label()->text() == QStringLiteral("1 of 3 hits"); },
                        test::kPromptMs))
        << view.count_label()->text().toStdString();
    EXPECT_EQ(cell(0, HitColumn::rule), QStringLiteral("Ransom_Note"));
    // A hit that arrives meanwhile shows only when the filter keeps it.
    view.take_messages(
        {match_message(4, "Other", "/t2/x"), match_message(5, "Ransom_Note", "/t1/y")});
    // No wait here: new hits are put through the filter as they are taken. Hit 4 fails both words
    // and only adds to the total, while hit 5 passes, which makes 2 of 5.
    EXPECT_EQ(view.count_label()->text(), QStringLiteral("2 of 5 hits"));
    EXPECT_EQ(cell(1, HitColumn::number), QStringLiteral("5"));
    view.filter_box()->clear();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.count_label()->text() == QStringLiteral("5 of 5 hits"); },
                        test::kPromptMs));
}

TEST_F(ResultsViewTest, HeaderSortsAnyColumnAndHitsArrivingMeanwhileEndUpSortedToo) {
    view.table()->selectRow(0);  // Ransom_Note: still the one selected once sorted
    QHeaderView* header = view.table()->horizontalHeader();
    // A point 10 pixels into the rule column and halfway down the header, clear of the section's
    // edge, where a press would start a resize instead of a sort.
    const QPoint rule_header(header->sectionViewportPosition(int(HitColumn::rule)) + 10,
                             header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, rule_header);
    // Hits taken while the sort runs are not lost, and are sorted in a moment.
    view.take_messages({match_message(4, "Aardvark", "/t2/a")});
    // Late hits are sorted in only after a delay, so the limit is that delay plus the usual wait.
    // Checking working() as well makes sure that no query is still about to change the rows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !view.model()->working() && cell(0, HitColumn::rule) == "Aardvark"; },
        ResultsModel::RESORT_AFTER_MS + test::kPromptMs));
    QStringList rules;
    for (int r = 0; r < view.model()->rowCount(); ++r) rules << cell(r, HitColumn::rule);
    EXPECT_EQ(rules, (QStringList{"Aardvark", "Packed", "Ransom_Note", "Webshell"}));
    // Ransom_Note was row 0 when selected and is row 2 once sorted: the selection has to follow
    // the hit, not the row number.
    EXPECT_EQ(view.table()->selectionModel()->selectedRows(),
              QModelIndexList{view.model()->index(2, 0)});
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, rule_header);  // descending
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return cell(0, HitColumn::rule) == "Webshell"; }, test::kPromptMs));
    // The third click on the same column ends sorting, so the cycle is up, down, order found.
    // Aardvark, which came last, is then last again.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, rule_header);  // order found
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell(0, HitColumn::rule) == "Ransom_Note"; },
                                test::kPromptMs));
    EXPECT_EQ(cell(3, HitColumn::rule), QStringLiteral("Aardvark"));
}

TEST_F(ResultsViewTest, DetailsShowTheEvidenceWithCopyButtonsAndOpenOnlyWebLinks) {
    HitEvidence e = test::evidence_of({"web"}, {}, "5ha256", 42);
    e.rule->rule_namespace = "default";
    // The position in this list is the number in the widget names below: details_meta_1 is the
    // https reference, and details_meta_2 the javascript address.
    e.rule->meta = {{"description", std::string("<b>not markup</b>")},
                    {"reference", std::string("https://example.org/x")},
                    {"url", std::string("javascript:alert(1)")},
                    {"author", std::string("a\xE2\x80\xAE"
                                           "b")}};
    e.rule->strings = {{"$a", 0x10, "MZ\\x90\\x00", std::nullopt, std::nullopt}};
    // Set before the row is selected, as the details are built from the evidence there is at that
    // time.
    evidence->set(2, e);
    std::vector<QUrl> opened;
    view.details()->open_url = [&](const QUrl& url) { opened.push_back(url); };
    select_rows({2});

    // A label that isn't there gives "(missing)", so the comparison fails with a readable text
    // instead of crashing on a null pointer.
    const auto label = [&](const char* name) {
        auto* l = view.details()->findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("(missing)");
    };
    EXPECT_EQ(label("details_heading"), QStringLiteral("Webshell"));
    EXPECT_EQ(label("details_namespace"), QStringLiteral("default"));
    EXPECT_EQ(label("details_file"), QStringLiteral("/t2/invoice_<U+202E>fdp.exe"));
    EXPECT_EQ(label("details_size"), QStringLiteral("42 bytes"));
    EXPECT_EQ(label("details_modified"), QStringLiteral("2026-12-15T05:13:58Z"));
    EXPECT_EQ(label("details_meta_0"), QStringLiteral("<b>not markup</b>"));
    // Metadata comes from rule files, so it must stay plain text. A label left to detect the
    // format itself would render the tags as bold.
    EXPECT_EQ(view.details()->findChild<QLabel*>("details_meta_0")->textFormat(), Qt::PlainText);
    EXPECT_EQ(label("details_meta_3"), QStringLiteral("a<U+202E>b"));
    for (const char* hash : {"md5", "sha1", "sha256"}) {
        auto* copy = view.details()->findChild<QPushButton*>(QStringLiteral("copy_details_") +
                                                             QString::fromLatin1(hash));
        ASSERT_NE(copy, nullptr) << hash;
        // Emptied for each button, so the check also proves that one click copies exactly once and
        // copies its own digest.
        copied.clear();
        QTest::mouseClick(copy, Qt::LeftButton);
        EXPECT_EQ(copied, std::vector<QString>{label((std::string("details_") + hash).c_str())});
    }
    auto* open_ref = view.details()->findChild<QPushButton*>("open_details_meta_1");
    auto* open_js = view.details()->findChild<QPushButton*>("open_details_meta_2");
    // Both buttons exist, as both values are shown as links would be, but only the web address may
    // be opened.
    ASSERT_TRUE(open_ref && open_js);
    EXPECT_TRUE(opened.empty());  // shown, never opened by itself
    EXPECT_FALSE(open_js->isEnabled());
    QTest::mouseClick(open_ref, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://example.org/x")});
    // The pattern is listed in both forms: the offset in hex and decimal (0x10 is 16) with the
    // escaped data, then the same data decoded to the bytes 4d 5a 90 00.
    const QString patterns =
        view.details()->findChild<QPlainTextEdit*>("details_patterns")->toPlainText();
    EXPECT_TRUE(patterns.contains(QStringLiteral("$a at 0x10 (16): MZ\\x90\\x00")))
        << patterns.toStdString();
    EXPECT_TRUE(patterns.contains(QStringLiteral("4d 5a 90 00"))) << patterns.toStdString();

    // With more than one hit selected the pane gives a count, so one hit's facts can't be taken
    // for the whole selection's.
    select_rows({0, 1});
    EXPECT_EQ(label("details_heading"), QStringLiteral("2 hits selected"));
}

TEST(OpenableUrl, OnlyHttpAndHttpsWithAHost) {
    // Spaces around the address and capitals in the scheme are accepted.
    for (const char* yes : {"http://a.example/x", "https://a.example", " HTTPS://A.example/ "})
        EXPECT_TRUE(openable_url(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"file:///etc/passwd", "javascript:alert(1)", "\\\\server\\share",
                           "https://", "ftp://a.example", "example.org", "http:/x"})
        EXPECT_FALSE(openable_url(QString::fromLatin1(no))) << no;
}

TEST_F(ResultsViewTest, KeysOnTheTableCopyExactNamesRulesDigestsAndRows) {
    evidence->set(2, test::evidence_of({}, {}, "feed", 1));
    // Selected as 2 then 0, yet the copies below list row 0 first: they follow the table's order,
    // not that of the selection.
    select_rows({2, 0});
    view.table()->setFocus();
    struct Case {
        QKeySequence keys;
        QString copied;
    };
    // Paths are copied exactly, control character included, because they are meant for use
    // elsewhere. The copied rows hold the names as shown. Only hit 3 has a digest, so that copy is
    // the single line "feed" without an empty line for hit 1. In the rows an empty cell keeps its
    // tab, so each row has nine cells.
    const Case cases[] = {
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
         QStringLiteral("/t1/home/ana/readme.txt\n") + QString::fromStdString(kDeceptive)},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), QStringLiteral("Ransom_Note\nWebshell")},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), QStringLiteral("feed")},
        {QKeySequence::Copy,
         QStringLiteral("1\tRansom_Note\treadme.txt\t/t1/home/ana\t/t1\t\t\t\t\n"
                        "3\tWebshell\tinvoice_<U+202E>fdp.exe\t/t2\t/t2\t\t1\tfeed\t")},
    };
    for (const Case& c : cases) {
        copied.clear();
        QTest::keySequence(view.table(), c.keys);
        EXPECT_EQ(copied, std::vector<QString>{c.copied}) << c.keys.toString().toStdString();
    }
    QSignalSpy revealed(&view, &ResultsView::reveal_requested);
    QTest::keyClick(view.table(), Qt::Key_Return, Qt::ControlModifier);
    // One request for each of the two folders, sent in table order, so the second carries the
    // exact name of hit 3.
    ASSERT_EQ(revealed.size(), 2);
    EXPECT_EQ(revealed[1][0].toString(), QString::fromStdString(kDeceptive));
}

TEST_F(ResultsViewTest, TooManyRowsForTheClipboardOrFoldersForTheDesktopAreRefusedWithAWord) {
    std::vector<ResultsModel::NewHit> many;
    // Numbers 4 to 100001 are 99,998 hits, and with the three from SetUp that makes 100,001 rows.
    // Each hit has a folder of its own, so revealing them all is also far over the limit of 10
    // folders.
    for (std::size_t k = 4; k <= 100001; ++k)
        many.push_back({k, "R", "/d" + std::to_string(k) + "/f", "/d"});
    // Added straight to the model, which spares building and reading back a message for each.
    view.model()->add_hits(many);
    std::vector<QString> warnings;
    view.warn = [&](const QString&, const QString& text) { warnings.push_back(text); };
    QSignalSpy revealed(&view, &ResultsView::reveal_requested);
    view.table()->setFocus();
    view.table()->selectAll();
    // The order fixes the indices below: each refused action warns once, so warnings[0] is about
    // the rows and warnings[2] about the folders.
    for (const QKeySequence& keys :
         {QKeySequence(QKeySequence::Copy), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
          QKeySequence(Qt::CTRL | Qt::Key_Return)})
        QTest::keySequence(view.table(), keys);
    // Refused means nothing happens at all: no shortened copy and no first ten folders opened.
    EXPECT_TRUE(copied.empty());
    EXPECT_EQ(revealed.size(), 0);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0],
              QStringLiteral("100,001 rows are too many to copy; export them instead."));
    EXPECT_TRUE(warnings[2].contains(QStringLiteral("more than 10 folders")));
}

// Writes the view's rows through its export and waits for the file.
std::string export_through(ResultsView& view, const std::string& path) {
    view.ask_save_path = [&](const QString&) { return QString::fromStdString(path); };
    // The spy must exist before the export starts, or a quick finish would go unseen.
    QSignalSpy finished(&view, &ResultsView::export_finished);
    view.export_shown();
    // wait() only sees a signal that comes after it is called. If the export has already finished,
    // it times out with false, and the spy's own record decides.
    EXPECT_TRUE(finished.wait(test::kPromptMs) || !finished.isEmpty());
    // The signal's second argument is the error text, empty on success. value() gives a default
    // when no signal came, where indexing would go out of range.
    EXPECT_EQ(finished.value(0).value(1).toString(), QString());
    return read_file_bytes(path).value_or("");
}

TEST_F(ResultsViewTest, CsvExportReadsBackInPythonsCsvModuleWithTheSameRows) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "no python3";
    // One hit with everything that can break a CSV row: a rule that begins like a formula, and a
    // file name with quotes, a comma and a line break.
    view.take_messages({match_message(4, "=cmd|' /C calc'!A0", "/t2/say \"hi\", then\nnext.exe")});
    test::TempDir dir;
    const std::string csv = export_through(view, dir.file("hits.csv"));
    // The file starts with the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding.
    ASSERT_TRUE(csv.starts_with("\xEF\xBB\xBF\"Number\",")) << csv.substr(0, 40);

    QProcess py;
    // utf-8-sig takes the mark off again, so it doesn't end up in the first heading. newline=''
    // leaves the line break inside the quoted name for the csv module to handle. With -c, argv[1]
    // is the path that follows the script.
    py.start(python,
             QStringList{
                 QStringLiteral("-c"),
                 QStringLiteral("import csv, json, sys\n"
                                "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                "    print(json.dumps(list(csv.reader(f))))\n"),
                 QString::fromStdString(dir.file("hits.csv"))});
    ASSERT_TRUE(py.waitForFinished(test::kPromptMs));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const auto rows = nlohmann::json::parse(py.readAllStandardOutput().toStdString());
    using Row = std::vector<std::string>;
    // Unlike the table, the export has a Path column and writes names exactly, so the deceptive
    // name keeps its raw bytes here. The apostrophe before the formula is part of the cell and is
    // read back with it; cells without evidence are empty but still present, ten to a row.
    const std::vector<Row> expected = {
        {"Number", "Rule", "File name", "Folder", "Path", "Target", "Tags", "Size", "SHA-256",
         "Severity"},
        {"1", "Ransom_Note", "readme.txt", "/t1/home/ana", "/t1/home/ana/readme.txt", "/t1", "", "",
         "", ""},
        {"2", "Packed", "setup.dll", "/t1/tools", "/t1/tools/setup.dll", "/t1", "", "", "", ""},
        {"3", "Webshell",
         "invoice_\xE2\x80\xAE"
         "fdp.exe",
         "/t2", kDeceptive, "/t2", "", "", "", ""},
        {"4", "'=cmd|' /C calc'!A0", "say \"hi\", then\nnext.exe", "/t2",
         "/t2/say \"hi\", then\nnext.exe", "/t2", "", "", "", ""},
    };
    EXPECT_EQ(rows.get<std::vector<Row>>(), expected);
}

TEST_F(ResultsViewTest, AnExportThatCantBeWrittenSaysSoAndLeavesNothing) {
    test::TempDir dir;
    // The parent folder doesn't exist, so the file can't be created there.
    const std::string path = dir.file("no such folder/hits.csv");
    std::vector<QString> warnings;
    view.warn = [&](const QString&, const QString& text) { warnings.push_back(text); };
    view.ask_save_path = [&](const QString&) { return QString::fromStdString(path); };
    QSignalSpy finished(&view, &ResultsView::export_finished);
    view.export_shown();
    ASSERT_TRUE(finished.wait(test::kPromptMs) || !finished.isEmpty());
    EXPECT_FALSE(finished[0][1].toString().isEmpty());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("could not be written")));
    // A failed export has to put the view back as it was, or the user couldn't try again with
    // another path.
    EXPECT_FALSE(view.exporting());
    EXPECT_EQ(view.export_button()->text(), QStringLiteral("Export..."));
}

TEST_F(ResultsViewTest, JsonLinesExportWritesTheRowsShownOnePerLine) {
    evidence->set(1, test::evidence_of({"packer"}, {{"score", std::int64_t{70}}}, "aa", 9));
    view.filter_box()->setText(QStringLiteral("t1"));
    // The export takes the rows on show, so it must wait until the filter has been applied;
    // started earlier, it could write all three hits.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.count_label()->text() == QStringLiteral("2 of 3 hits"); },
                        test::kPromptMs));
    test::TempDir dir;
    const std::string text = export_through(view, dir.file("hits.jsonl"));
    std::vector<nlohmann::json> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // Each line is parsed by itself, so a record spread over two lines would fail here.
        lines.push_back(nlohmann::json::parse(text.substr(at, end - at)));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["file"], "/t1/home/ana/readme.txt");
    // Hit 1 has no evidence, and its digest is left out altogether instead of being written as an
    // empty string.
    EXPECT_FALSE(lines[0].contains("sha256"));
    EXPECT_EQ(lines[1]["rule"], "Packed");
    EXPECT_EQ(lines[1]["tags"], nlohmann::json::array({"packer"}));
    // Scores and sizes stay JSON numbers, so a reader can compare them without parsing text.
    EXPECT_EQ(lines[1]["meta"]["score"], 70);
    EXPECT_EQ(lines[1]["sha256"], "aa");
    EXPECT_EQ(lines[1]["size"], 9);
}

}  // namespace
}  // namespace qvr
