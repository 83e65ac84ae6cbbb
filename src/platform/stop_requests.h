#pragma once
// The operating system's requests that a console program stop: Ctrl+C, SIGTERM and SIGHUP
// (the terminal went away) on POSIX; Ctrl+C, Ctrl+Break and the console's close, log-off and
// shut-down events on Windows. They reach the program as a call on a thread of ours, never
// inside a signal handler, so the call may take locks and post messages.

#include <functional>
#include <memory>

namespace qvr {

class StopRequests {
  public:
    // Starts watching; `on_stop` is called once per request. On POSIX it must be made before
    // the program starts any other thread: the signals are blocked here so that only the
    // watcher takes them, and threads started later inherit that.
    explicit StopRequests(std::function<void()> on_stop);
    // Stops watching. The signals stay blocked (POSIX): the program is ending, and one more
    // Ctrl+C must not cut the last lines short.
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // The program's work is done (its reports are on disk). Windows ends a program whose
    // console is closed as soon as the close event's handler returns: the handler waits
    // for this, a few seconds at most, so that a close during a scan still leaves reports.
    void work_done();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvr
