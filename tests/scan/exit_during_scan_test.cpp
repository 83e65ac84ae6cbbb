// The program returns from main while a job it no longer waits for still composes its
// report and summary (the window closed during a scan). Under AddressSanitizer this shows
// whether the worker reads anything the program's exit has destroyed.

#include <gtest/gtest.h>

#include <string>

#include "child_reading.h"
#include "fake_yr_script.h"
#include "platform/child_process.h"

namespace qvr {
namespace {

TEST(ExitDuringScan, WorkerEndsItsSummaryCleanlyWhileTheProgramExits) {
    test::TempDir dir;
    const std::string target = test::write_fake_yr_script(
        dir, "target", {"out rule_a /x/a.exe", "out rule_b /x/b.exe", "hang"});
    // The worker and the exit race; several runs make a missed read unlikely.
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        test::TempDir reports;
        auto helper =
            ChildProcess::start({EXIT_HELPER_PATH, test::fake_yr_path(), target, reports.str()});
        const std::string output = test::read_all(*helper);
        EXPECT_EQ(helper->wait(), ExitStatus::exited(0)) << output;
        EXPECT_EQ(output, "");
        EXPECT_EQ(reports.entries(), 2u) << "the report of what was found, and its JSON partner";
    }
}

}  // namespace
}  // namespace qvr
