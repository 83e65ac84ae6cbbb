#pragma once
// One scan job's worker thread, owned: its holder joins it, or lets it go on purpose when the
// program ends.

#include <functional>
#include <memory>
#include <thread>

#include "scan/scan_job.h"
#include "scan/scan_types.h"

namespace qvr {

class ScanWorker {
  public:
    // Starts a thread running `work` and hands it over; throws std::system_error when no
    // thread can be started.
    using Launcher = std::function<std::thread(std::function<void()> work)>;
    static std::thread plain_launch(std::function<void()> work);
    // What the thread runs: run_scan_job, or a front-end's own body around it.
    using Body = void (*)(std::shared_ptr<JobState> state, ScanConfig cfg);

    // Runs the job of `state` over `cfg` (`body`, by default run_scan_job) on a thread of its
    // own. With `previous`, the thread first waits for that worker to end (a stopped job still
    // winding down or writing its reports): two jobs never run side by side, and the caller
    // does not wait. Throws std::system_error when no thread can be started; `previous` then
    // stays with the caller as it was.
    ScanWorker(std::shared_ptr<JobState> state, ScanConfig cfg,
               std::shared_ptr<ScanWorker> previous = nullptr,
               const Launcher& launch = plain_launch, Body body = nullptr);
    // Waits for the thread, unless it was let go.
    ~ScanWorker();
    ScanWorker(const ScanWorker&) = delete;
    ScanWorker& operator=(const ScanWorker&) = delete;

    // Waits for the thread. One thread at a time.
    void join();
    // For the program's end only: the thread is no longer waited for and ends with the
    // process. It holds its job state itself, so nothing it uses goes away under it.
    void let_go();

  private:
    std::thread thread_;
};

}  // namespace qvr
