// qvr-scan unattended on POSIX: Ctrl+C and SIGTERM during a flood stop it as the window's Stop
// does, and a reader that went away does not end the scan.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "deadline.h"
#include "fake_yr_script.h"
#include "qvr_scan_run.h"
#include "temp_dir.h"

extern char** environ;

namespace qvr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// qvr-scan started with its standard output on a pipe (standard error to the test's).
struct Spawned {
    pid_t pid = -1;
    int out = -1;  // read end
};

Spawned spawn_qvr_scan(const std::vector<std::string>& args) {
    std::vector<std::string> all = {QVR_SCAN_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    Spawned spawned;
    EXPECT_EQ(posix_spawn(&spawned.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    spawned.out = fds[0];
    return spawned;
}

// Reads until `marker` has come, then gives what came.
std::string read_until(int fd, const std::string& marker) {
    std::string text;
    char buffer[65536];
    while (text.find(marker) == std::string::npos) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > (1u << 20)) text.erase(0, text.size() - 4096);  // keep the tail
    }
    return text;
}

// Waits for the program's end (a hang fails after test::kPrompt); its exit code, or -1.
int wait_exit(pid_t pid) {
    int status = 0;
    const bool ended = test::eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "qvr-scan did not end";
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Json read_json(const std::string& path) {
    std::ifstream in(path);
    return Json::parse(in);
}

// The one JSON report in `folder`.
std::string json_in(const std::string& folder) {
    std::string found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".json") found = entry.path().string();
    return found;
}

TEST(QvrScanSignals, AStopSignalDuringAFloodLeavesStoppedReportsAtOnce) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        test::TempDir dir;
        const std::string rules =
            test::write_file(dir, "rules.yar", "rule X { condition: true }\n");
        const std::string flood =
            test::write_fake_yr_script(dir, "flood", {"repeat 100000000 Flood_Rule /srv/f{i}.exe"});
        const std::string out = dir.file("reports");
        Spawned run = spawn_qvr_scan(
            {"--scanner", test::fake_yr_path(), "--rules", rules, "--report-dir", out, flood});
        // Well into the flood: thousands of matches shown.
        read_until(run.out, "[5000] ");
        const auto sent = Clock::now();
        kill(run.pid, signal);
        const std::string tail = read_until(run.out, "JSON Report   : ");
        const int status = wait_exit(run.pid);
        const auto took = std::chrono::duration<double>(Clock::now() - sent).count();
        close(run.out);
        // Measured, not judged: the machine's speed is not the program's.
        std::printf("%s to the end of qvr-scan: %.3f s\n", strsignal(signal), took);
        EXPECT_EQ(status, 3) << tail;
        EXPECT_NE(tail.find("[!] Stopped by the user: 1 of 1 targets begun"), std::string::npos);
        const Json doc = read_json(json_in(out));
        EXPECT_EQ(doc["status"], "stopped");
        EXPECT_EQ(doc["targets"][0]["status"], "stopped");
        EXPECT_GE(doc["matches"].size(), 5000u);
    }
}

// A reader that holds standard output open and never reads (a stuck collector, a pager
// nobody scrolls): a stop still ends the scan at once with whole, stopped reports.
TEST(QvrScanSignals, AStopSignalEndsTheScanWhileNobodyReadsStandardOutput) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        test::TempDir dir;
        const std::string rules =
            test::write_file(dir, "rules.yar", "rule X { condition: true }\n");
        const std::string flood =
            test::write_fake_yr_script(dir, "flood", {"repeat 100000000 Flood_Rule /srv/f{i}.exe"});
        const std::string out = dir.file("reports");
        Spawned run = spawn_qvr_scan(
            {"--scanner", test::fake_yr_path(), "--rules", rules, "--report-dir", out, flood});
        // The pipe full (its pages may be part-filled, so: no longer growing): from here on
        // qvr-scan's writes wait for a reader that never comes.
        int waiting = -1;
        ASSERT_TRUE(test::eventually([&] {
            const int before = waiting;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return ioctl(run.out, FIONREAD, &waiting) == 0 && waiting > 0 && waiting == before;
        }));
        const auto sent = Clock::now();
        kill(run.pid, signal);
        const int status = wait_exit(run.pid);
        const auto took = std::chrono::duration<double>(Clock::now() - sent).count();
        close(run.out);
        std::printf("%s to the end of qvr-scan, nobody reading: %.3f s\n", strsignal(signal), took);
        EXPECT_EQ(status, 3);
        const Json doc = read_json(json_in(out));
        EXPECT_EQ(doc["status"], "stopped");
        ASSERT_FALSE(doc["matches"].empty());
        // The text report is whole too: it ends with the run's last match and the stop.
        const std::string text_report = out + "/" + doc["report_text"].get<std::string>();
        std::ifstream in(text_report);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find(doc["matches"].back()["file"].get<std::string>()), std::string::npos);
        EXPECT_NE(text.find("[" + std::to_string(doc["matches"].size()) + "] Rule: "),
                  std::string::npos);
    }
}

TEST(QvrScanSignals, AClosedPipeOnStandardOutputDoesNotEndTheScan) {
    test::TempDir dir;
    const std::string rules = test::write_file(dir, "rules.yar", "rule X { condition: true }\n");
    const std::string many =
        test::write_fake_yr_script(dir, "many", {"repeat 20000 Rule_{i} /srv/f{i}.exe"});
    const std::string out = dir.file("reports");
    Spawned run = spawn_qvr_scan(
        {"--scanner", test::fake_yr_path(), "--rules", rules, "--report-dir", out, many});
    close(run.out);  // nobody reads: every write fails, SIGPIPE or EPIPE
    EXPECT_EQ(wait_exit(run.pid), 1);
    const Json doc = read_json(json_in(out));
    EXPECT_EQ(doc["status"], "completed");
    EXPECT_EQ(doc["matches"].size(), 20000u);
    EXPECT_EQ(doc["matches"][19999]["rule"], "Rule_20000");
}

}  // namespace
}  // namespace qvr
