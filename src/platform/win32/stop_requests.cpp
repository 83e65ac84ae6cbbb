#include "platform/stop_requests.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace qvr {

struct StopRequests::Impl {
    std::function<void()> on_stop;
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
};

namespace {

// The one watcher of the process: the console's handler is a plain function.
StopRequests::Impl* g_current = nullptr;
std::mutex g_current_mutex;

// Windows gives a closing console's program 5 s after the event before it ends it.
constexpr std::chrono::milliseconds kCloseGrace{4500};

// Called by Windows on a thread it makes for the event, not in an interrupt: it may lock.
BOOL WINAPI on_console_event(DWORD event) {
    std::lock_guard current_lock(g_current_mutex);
    StopRequests::Impl* impl = g_current;
    if (!impl) return FALSE;
    impl->on_stop();
    const bool closing =
        event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (closing) {
        // Returning lets Windows end the program: first let the reports be written.
        std::unique_lock lock(impl->mutex);
        impl->done_changed.wait_for(lock, kCloseGrace, [impl] { return impl->done; });
    }
    return TRUE;
}

}  // namespace

StopRequests::StopRequests(std::function<void()> on_stop) : impl_(std::make_unique<Impl>()) {
    impl_->on_stop = std::move(on_stop);
    {
        std::lock_guard lock(g_current_mutex);
        g_current = impl_.get();
    }
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopRequests::~StopRequests() {
    work_done();
    SetConsoleCtrlHandler(on_console_event, FALSE);
    std::lock_guard lock(g_current_mutex);
    g_current = nullptr;
}

void StopRequests::work_done() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->done = true;
    }
    impl_->done_changed.notify_all();
}

}  // namespace qvr
