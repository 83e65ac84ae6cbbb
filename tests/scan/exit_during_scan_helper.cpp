// Child program of the exit-during-scan test: a front-end that ends its job and returns from
// main while the worker it let go still has the report and the final summary to compose, as
// the window does when it is closed during a scan.
//   exit_during_scan_helper <yr> <target script> <report dir>
// Exits 0 when the worker posted its summary while the program was exiting, 3 when the scan
// never got going, 4 when the worker did not finish in time, 5 when it ended without a
// summary.

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "deadline.h"
#include "scan/scan_job.h"
#include "scan/scan_worker.h"

namespace {

// Stands for a program whose exit takes a while (a GUI toolkit tearing down): constructed
// before every ordinary static object, it is destroyed after all of them and keeps the
// process alive until the worker is done. Whatever the worker reads then, it reads after
// those objects are gone.
class SlowTeardown {
  public:
    void wait_for(std::shared_ptr<qvr::JobState> job) { job_ = std::move(job); }

    ~SlowTeardown() {
        if (!job_) return;
        bool summary = false;
        bool done = false;
        const bool in_time = qvr::test::eventually([&] {
            for (const qvr::ConsoleMessage& m : job_->queue.take_all()) {
                if (m.text.find("Report Saved  : ") != std::string::npos) summary = true;
                done = done || m.done;
            }
            return done;
        });
        if (!in_time) std::_Exit(4);
        if (!summary) std::_Exit(5);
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
    // Let go as the window's program lets go of a job closed while it scanned.
    qvr::ScanWorker(job, std::move(cfg)).let_go();

    // Close once the scanner is running and its first match has arrived.
    bool matched = false;
    const bool in_time = qvr::test::eventually([&] {
        for (const qvr::ConsoleMessage& m : job->queue.take_all()) {
            matched = matched || m.tag == qvr::MessageTag::match;
        }
        return matched;
    });
    if (!in_time) return 3;
    qvr::end_scan_job_on_close(*job);
    teardown.wait_for(job);
    return 0;
}
