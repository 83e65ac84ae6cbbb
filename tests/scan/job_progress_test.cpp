#include "scan/job_progress.h"

#include <gtest/gtest.h>

#include <thread>

namespace qvr {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(JobProgress, FilesOfTheRunningTargetAsShown) {
    const Clock::time_point t0{};
    JobProgress progress;
    EXPECT_EQ(progress.snapshot(t0).phase, ProgressPhase::starting);
    EXPECT_EQ(files_progress_text(progress.snapshot(t0)), "");

    progress.compiling(t0);
    EXPECT_EQ(progress.snapshot(t0 + 12s).in_phase, 12s);
    EXPECT_EQ(files_progress_text(progress.snapshot(t0 + 12s)), "");

    progress.target_begun(1, true, t0 + 20s);
    for (int i = 0; i < 1234; ++i) progress.file_scanned();
    struct Case {
        std::optional<std::uint64_t> found;
        const char* shown;
    };
    const Case cases[] = {
        {std::nullopt, "1,234 files"},   // the walk still counting
        {7725, "files 1,234 of 7,725"},  //
        {1000, "files 1,234 of 1,234"},  // the walk missed some: never "of" fewer
        {0, "files 1,234 of 1,234"},
    };
    for (const Case& c : cases) {
        if (c.found) progress.walk_ended(*c.found);
        EXPECT_EQ(files_progress_text(progress.snapshot(t0 + 21s)), c.shown);
    }

    // The next target starts from nothing, its walk not yet ended.
    progress.target_begun(2, true, t0 + 30s);
    progress.file_scanned();
    const ProgressSnapshot next = progress.snapshot(t0 + 31s);
    EXPECT_EQ(next.target, 2u);
    EXPECT_EQ(next.in_phase, 1s);
    EXPECT_EQ(files_progress_text(next), "1 files");

    // A scanner on the text channel tells no files: nothing to count by.
    progress.target_begun(3, false, t0 + 40s);
    progress.walk_ended(10);
    EXPECT_EQ(files_progress_text(progress.snapshot(t0 + 41s)), "");
    progress.reporting(t0 + 50s);
    EXPECT_EQ(files_progress_text(progress.snapshot(t0 + 51s)), "");
}

TEST(JobProgress, CompileLineInTheConsolesColumns) {
    EXPECT_EQ(compile_elapsed_line(5s), "Compiling Rules........... 0:00:05");
    EXPECT_EQ(compile_elapsed_line(65500ms), "Compiling Rules........... 0:01:05");
    // Its value in the column of "Loading Rules............. OK".
    EXPECT_EQ(compile_elapsed_line(0s).find("0:00"),
              std::string("Loading Rules............. ").size());
}

// A reader never sees a new target with the count of the one before.
TEST(JobProgress, SnapshotNeverPairsATargetWithAnothersCount) {
    JobProgress progress;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::size_t target = 1; target <= 2000; ++target) {
            progress.target_begun(target, true);
            for (std::size_t i = 0; i < target % 7; ++i) progress.file_scanned();
        }
        done = true;
    });
    while (!done) {
        const ProgressSnapshot s = progress.snapshot();
        ASSERT_LE(s.files_scanned, s.target % 7) << "target " << s.target;
    }
    writer.join();
}

}  // namespace
}  // namespace qvr
