// The Results view in the window: beside the console, its keys, and Start.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <filesystem>

#include "fake_yr_script.h"
#include "ui/results/results_model.h"
#include "window_fixture.h"

namespace qvr {
namespace {

class ResultsWindow : public test::WindowFixture {
  protected:
    // Scratch folder for rules, targets and reports. The base's TearDown ends a running job and
    // destroys the window before gtest destroys this member, so the folder outlives the job that
    // uses it.
    test::TempDir work;
};

TEST_F(ResultsWindow, ConsoleFirstThenResultsEachByItsKeyNamedInTooltips) {
    ASSERT_NE(w->views, nullptr);
    EXPECT_EQ(w->views->widget(0), static_cast<QWidget*>(w->console));
    EXPECT_EQ(w->views->widget(1), static_cast<QWidget*>(w->results));
    EXPECT_EQ(w->views->currentIndex(), 0);
    // NativeText spells a shortcut the platform's way, so the expected text is built from the key
    // and not written out as "Ctrl+1", which would fail on macOS.
    const auto keys = [](Qt::Key key) {
        return QKeySequence(Qt::CTRL | key).toString(QKeySequence::NativeText);
    };
    EXPECT_EQ(w->views->tabToolTip(0), QStringLiteral("Console (%1)").arg(keys(Qt::Key_1)));
    EXPECT_EQ(w->views->tabToolTip(1), QStringLiteral("Results (%1)").arg(keys(Qt::Key_2)));
    EXPECT_TRUE(w->results->export_button()->toolTip().endsWith(
        QStringLiteral("(%1)").arg(keys(Qt::Key_E))));

    w->activateWindow();
    // Keyboard focus needs an active window; without this wait the hasFocus checks below could
    // fail although the shortcuts work.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // Focus starts in a text field outside both views, so each shortcut has to move it as well as
    // switch the tab.
    w->txt_yr_path->setFocus();
    QTest::keyClick(w.get(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(w->views->currentIndex(), 1);
    EXPECT_TRUE(w->results->table()->hasFocus());
    QTest::keyClick(w.get(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(w->views->currentIndex(), 0);
    EXPECT_TRUE(w->console->hasFocus());

    // Ctrl+E from anywhere: the Results view, then its save dialog (here cancelled).
    w->results->add_hit(1, "R", "/x/a.exe", "/x");
    // No answer is queued, so the fake save dialog logs the call and returns an empty name, which
    // means cancelled: one call, and no export under way.
    QTest::keyClick(w.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(w->views->currentIndex(), 1);
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, QStringLiteral("save"));
    EXPECT_TRUE(dialogs->calls[0].dir.startsWith(QStringLiteral("qvr_results_")));
    EXPECT_FALSE(w->results->exporting());
    // Also from the filter box, where a line edit would take Ctrl+E for the line's end.
    w->results->filter_box()->setFocus();
    QTest::keyClick(w->results->filter_box(), Qt::Key_E, Qt::ControlModifier);
    // The count goes from 1 to 2 when the shortcut wins; it would stay at 1 if the line edit kept
    // the key.
    EXPECT_EQ(dialogs->calls.size(), 2u);
}

TEST_F(ResultsWindow, RevealShowsTheHitsFolderAsTheConsoleDoes) {
    const std::string file = test::write_file(work, "dropper.exe", "x");
    w->results->add_hit(1, "R", file, work.str());
    w->results->table()->selectRow(0);
    w->results->reveal_selected();
    ASSERT_EQ(opened.size(), 1u);
    // The file lies directly in the scanned folder, so the expected folder is both the hit's
    // target and the file's parent.
    EXPECT_EQ(opened[0], QDir::toNativeSeparators(test::qs(work.str())));
}

TEST_F(ResultsWindow, StartClearsTheHitsOfTheRunBefore) {
    w->results->add_hit(1, "Old", "/old/a.exe", "/old");
    const std::string rules = test::write_file(work, "r.yar", "rule X { condition: true }\n");
    const std::string target = test::write_fake_yr_script(work, "t", {"out Rule_A /x/a.exe"});
    set_inputs(test::fake_yr_path(), rules, {target}, work.file("out"));
    click(w->btn_start);
    // Checked before waiting, because the new run brings a Rule_A hit of its own and the total
    // would no longer be 0 once that arrives.
    EXPECT_EQ(w->results->model()->total(), 0u);
    ASSERT_TRUE(wait_ready());
}

// The whole road: the job's hits reach the view with their targets, and each matched file's
// digest once the job has read it after its target.
TEST_F(ResultsWindow, AScanListsEveryHitWithItsTargetAndTheFilesDigest) {
    const std::string rules = test::write_file(work, "r.yar", "rule X { condition: true }\n");
    const std::string abc = test::write_file(work, "abc.bin", "abc");
    const std::string one =
        test::write_fake_yr_script(work, "one", {"out Rule_A " + abc, "out Rule_B " + abc});
    // This matched path is not created by the test, so there is no file to read and its row is
    // expected without a digest.
    const std::string two = test::write_fake_yr_script(work, "two", {"out Rule_C /gone/x.exe"});
    set_inputs(test::fake_yr_path(), rules, {one, two}, work.file("out"));
    click(w->btn_start);
    ASSERT_TRUE(wait_ready()) << console_text().toStdString();

    ResultsModel* m = w->results->model();
    // Fatal on purpose: the loop below reads rows 0 to 2, and the hits must number 2 + 1 = 3.
    ASSERT_EQ(m->rowCount(), 3);
    const auto cell = [&](int row, HitColumn c) { return m->index(row, int(c)).data().toString(); };
    const QString sha_abc =
        QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    struct Row {
        QString number, rule, target, sha256;
    };
    // Numbers run on across targets: the second target's first hit is 3, not 1. Both hits on
    // abc.bin carry the same digest, the SHA-256 of its three bytes.
    const Row rows[] = {{"1", "Rule_A", test::qs(one), sha_abc},
                        {"2", "Rule_B", test::qs(one), sha_abc},
                        {"3", "Rule_C", test::qs(two), QString()}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(cell(r, HitColumn::number), rows[r].number);
        EXPECT_EQ(cell(r, HitColumn::rule), rows[r].rule);
        EXPECT_EQ(cell(r, HitColumn::target), rows[r].target);
        EXPECT_EQ(cell(r, HitColumn::sha256), rows[r].sha256) << r;
    }
    EXPECT_EQ(w->results->count_label()->text(), QStringLiteral("3 of 3 hits"));
}

// On the machine channel each hit also brings its rule's evidence: the details show it.
TEST_F(ResultsWindow, AHitOfTheMachineChannelShowsItsRulesEvidence) {
    const std::string yr = work.file("yr");
    // A copy in the test's folder can have its own yr.version beside it, and the shared fake stays
    // as it is for other tests.
    std::filesystem::copy_file(test::fake_yr_path(), yr);
    test::write_file(work, "yr.version", "out yara-x-cli 1.5.0\n");
    const std::string abc = test::write_file(work, "abc.bin", "abc");
    // The script says "hit" here where the tests above say "out"; the rule file can stay empty
    // because the fake takes its output from this script.
    const std::string target = test::write_fake_yr_script(work, "t", {"hit Rule_A " + abc});
    set_inputs(yr, test::write_file(work, "r.yar", ""), {target}, work.file("out"));
    click(w->btn_start);
    ASSERT_TRUE(wait_ready()) << console_text().toStdString();
    ASSERT_EQ(w->results->model()->rowCount(), 1);
    w->results->table()->selectRow(0);
    // A label that is not found yields "(missing)" and not a null dereference, so the comparison
    // fails with readable text and the remaining labels are still checked.
    const auto label = [&](const char* name) {
        auto* l = w->results->findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("(missing)");
    };
    EXPECT_EQ(label("details_heading"), QStringLiteral("Rule_A"));
    EXPECT_EQ(label("details_namespace"), QStringLiteral("default"));
    EXPECT_EQ(label("details_sha256"),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

}  // namespace
}  // namespace qvr
