// A second instance in a PID namespace of its own (a sandbox) can't see the first one's
// process, so only the lock can tell it that the first one's temporary file is live.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "child_reading.h"
#include "platform/child_process.h"
#include "platform/process_info.h"
#include "platform/temp_files.h"
#include "platform/text_file.h"
#include "temp_dir.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void make_old(const fs::path& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
}

// The helper, run as pid 1 of a new PID namespace; its output and exit status.
std::pair<std::string, ExitStatus> run_in_own_pid_namespace(const std::string& unshare,
                                                            const std::string& file) {
    auto child = ChildProcess::start(
        {unshare, "--pid", "--fork", "--mount-proc", TEMP_CLEANUP_HELPER_PATH, file});
    std::string out = test::read_all(*child);
    return {out, child->wait()};
}

TEST(TempFilesAcrossPidNamespaces, ASandboxedInstanceNeverRemovesALiveTemporaryFile) {
    std::string unshare;
    for (const char* candidate : {"/usr/bin/unshare", "/bin/unshare"}) {
        if (::access(candidate, X_OK) == 0) unshare = candidate;
    }
    if (unshare.empty()) GTEST_SKIP() << "no unshare(1) here";
    {
        auto probe = ChildProcess::start({unshare, "--pid", "--fork", "--mount-proc", "true"});
        const std::string said = test::read_all(*probe);
        if (!probe->wait().success())
            GTEST_SKIP() << "can't make a PID namespace here (needs root): " << said;
    }

    TempDir dir;
    // An abandoned file of ours (unlocked, old): the sandboxed cleanup must remove it, which
    // shows that the cleanup ran there at all.
    const std::string abandoned = temp_file_name(this_machine_tag(), current_process_id(), 999);
    make_old(test::write_file(dir, abandoned, "left behind"));

    // The first instance: a writer held mid-write, its temporary file made old, so that only
    // its lock protects it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> writing;
    const std::string report = dir.file("report.txt");
    auto writer = std::async(std::launch::async, [&] {
        return write_text_file(report, [&](TextSink& out) {
            out.write("first half\n");
            writing.set_value();
            released.wait();
            out.write("second half\n");
        });
    });
    // Released on every way out, before the writer's future is waited on: a failed check
    // never leaves the writer waiting.
    bool release_sent = false;
    const auto send_release = [&] {
        if (!release_sent) release.set_value();
        release_sent = true;
    };
    struct Guard {
        const std::function<void()> on_exit;
        ~Guard() { on_exit(); }
    } guard{send_release};
    writing.get_future().wait();
    std::string live;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name != abandoned && temp_file_owner(name)) live = name;
    }
    ASSERT_FALSE(live.empty()) << "no temporary file of the writer";
    make_old(dir.path() / live);

    const auto [said, status] = run_in_own_pid_namespace(unshare, dir.file("other.txt"));
    EXPECT_TRUE(status.success()) << said;
    EXPECT_TRUE(fs::exists(dir.path() / "other.txt")) << said;
    EXPECT_FALSE(fs::exists(dir.path() / abandoned)) << "the cleanup did not run in the sandbox";
    EXPECT_TRUE(fs::exists(dir.path() / live)) << "the live temporary file was removed";

    send_release();
    ASSERT_FALSE(writer.get());
    EXPECT_EQ(read_file_bytes(report), "first half\nsecond half\n");
}

}  // namespace
}  // namespace qvr
