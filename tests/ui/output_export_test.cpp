// Save Output's writer on its own: a long write shows its progress and Cancel ends it.
#include "ui/output_export.h"

#include <gtest/gtest.h>

#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <optional>

#include "temp_dir.h"

namespace qvr {
namespace {

// The source makes its bytes in memory and never reports failure, so Cancel is what should end the
// write. Waiting with qWaitFor keeps the event loop turning, which lets the dialog appear and the
// click be handled.
TEST(OutputExport, ALongWriteShowsItsProgressAndCancelLeavesNothing) {
    QWidget window;
    window.show();
    test::TempDir out;
    // 4 GiB to write: far more than the disk takes before Cancel.
    const OutputExport::Source source{0, std::uint64_t(4) << 30,
                                      [](std::uint64_t, char* to, std::size_t size) {
                                          std::memset(to, 'x', size);
                                          return true;
                                      }};
    // Declared before the writer, so the variable its callback fills outlives it.
    std::optional<OutputExport::Outcome> outcome;
    OutputExport save(&window, QString::fromStdString(out.file("big.txt")), source,
                      [&](const OutputExport::Outcome& o) { outcome = o; });

    QProgressDialog* progress = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Looked up afresh at each poll, since the dialog need not exist yet when the
            // constructor returns.
            progress = window.findChild<QProgressDialog*>();
            return progress && progress->isVisible();
        },
        30000))
        << "no progress within 30 s";
    EXPECT_TRUE(save.running());
    auto* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000));
    EXPECT_TRUE(outcome->cancelled);
    EXPECT_FALSE(outcome->error);
    EXPECT_FALSE(save.running());
    // Counts everything in the folder, so a leftover under any name fails the test.
    EXPECT_EQ(out.entries(), 0u) << "the file or its temporary was left";
}

}  // namespace
}  // namespace qvr
