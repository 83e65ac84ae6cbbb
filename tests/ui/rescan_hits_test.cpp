// Re-scan Hits: after a run with hits, one button scans exactly the files of those hits as
// a run of its own; the target list and the settings keep the user's targets.

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>
#include <nlohmann/json.hpp>

#include "fake_yr_script.h"
#include "platform/text_file.h"
#include "scan/json_report.h"
#include "settings/config_store.h"
#include "window_fixture.h"

namespace qvr {
namespace {

class RescanHits : public test::WindowFixture {};

std::vector<std::string> targets_of(const std::string& json_report) {
    const auto doc = nlohmann::json::parse(read_file_bytes(json_report).value_or("{}"));
    std::vector<std::string> targets;
    for (const auto& t : doc["targets"]) targets.push_back(t["path"].get<std::string>());
    return targets;
}

TEST_F(RescanHits, ScansExactlyTheFilesOfTheLastRunsHits) {
    test::TempDir work;
    const std::string a = work.file("a.bin");
    const std::string b = work.file("b.bin");
    const std::string script = test::write_fake_yr_script(
        work, "t.txt",
        {"hit Evil " + a, "hit Other " + a, "hit Evil " + b, "clean " + work.file("c")});
    set_inputs(test::fake_yr_path(), test::write_file(work, "r.yar", ""), {script}, work.str());
    EXPECT_FALSE(w->btn_rescan->isEnabled());
    click(w->btn_start);
    ASSERT_TRUE(wait_ready());
    ASSERT_TRUE(w->btn_rescan->isEnabled());
    const std::string first = w->job()->result.json_report;

    click(w->btn_rescan);
    ASSERT_TRUE(wait_ready());
    const std::string second = w->job()->result.json_report;
    ASSERT_NE(second, first);
    EXPECT_EQ(targets_of(second), (std::vector<std::string>{a, b}));
    // The user's choices stay as they were.
    ASSERT_EQ(w->targets_listbox->count(), 1);
    EXPECT_EQ(w->targets_listbox->item(0)->text().toStdString(), script);
    const ConfigRead saved = ConfigStore::read(settings_path());
    ASSERT_TRUE(saved.config);
    EXPECT_EQ(saved.config->targets, std::vector<std::string>{script});
    // That run found nothing (fake_yr's files are no scripts): nothing to re-scan now.
    EXPECT_FALSE(w->btn_rescan->isEnabled());
}

}  // namespace
}  // namespace qvr
