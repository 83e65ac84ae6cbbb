// Child program of the exit-during-scan test: a front-end that ends its job and returns from
// main while the detached worker still has the report and the final summary to compose, as
// the window does when it is closed during a scan.
//   exit_during_scan_helper <yr> <target script> <report dir>
// Exits 0 when the worker posted its summary while the program was exiting, 3 when the scan
// never got going, 4 when the worker did not finish in time, 5 when it ended without a
// summary.

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "scan/scan_job.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far above any honest run; only there to tell a hang from slowness.
constexpr auto kPrompt = 30s;

// Stands for a program whose exit takes a while (a GUI toolkit tearing down): constructed
// before every ordinary static object, it is destroyed after all of them and keeps the
// process alive until the worker is done. Whatever the worker reads then, it reads after
// those objects are gone.
class SlowTeardown {
  public:
    void wait_for(std::shared_ptr<qvr::JobState> job) { job_ = std::move(job); }

    ~SlowTeardown() {
        if (!job_) return;
        const auto deadline = Clock::now() + kPrompt;
        bool summary = false;
        for (;;) {
            for (const qvr::ConsoleMessage& m : job_->queue.take_all()) {
                if (m.text.find("Report Saved  : ") != std::string::npos) summary = true;
                if (m.done) {
                    if (!summary) std::_Exit(5);
                    return;
                }
            }
            if (Clock::now() > deadline) std::_Exit(4);
            std::this_thread::sleep_for(5ms);
        }
    }

  private:
    std::shared_ptr<qvr::JobState> job_;
};

__attribute__((init_priority(101))) SlowTeardown teardown;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    auto job = std::make_shared<qvr::JobState>();
    job->is_running = true;
    qvr::ScanConfig cfg{argv[1], "rules.yar", {argv[2]}, argv[3]};
    std::thread(qvr::run_scan_job, job, std::move(cfg), qvr::native_path_style()).detach();

    // Close once the scanner is running and its first match has arrived.
    const auto deadline = Clock::now() + kPrompt;
    for (bool matched = false; !matched;) {
        for (const qvr::ConsoleMessage& m : job->queue.take_all()) {
            if (m.tag == qvr::MessageTag::match) matched = true;
        }
        if (!matched && Clock::now() > deadline) return 3;
        std::this_thread::sleep_for(5ms);
    }
    qvr::end_scan_job_on_close(*job);
    teardown.wait_for(job);
    return 0;
}
