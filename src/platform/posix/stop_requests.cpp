#include "platform/stop_requests.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

namespace qvr {

struct StopRequests::Impl {
    sigset_t signals{};
    std::atomic<bool> quitting{false};
    std::thread watcher;
};

namespace {

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

StopRequests::StopRequests(std::function<void()> on_stop) : impl_(std::make_unique<Impl>()) {
    impl_->signals = stop_signals();
    // Blocked in every thread, taken by sigwait in one: no handler runs in an arbitrary
    // thread, so nothing here is limited to async-signal-safe calls.
    if (const int error = pthread_sigmask(SIG_BLOCK, &impl_->signals, nullptr))
        throw std::system_error(error, std::generic_category(), "pthread_sigmask");
    impl_->watcher = std::thread([impl = impl_.get(), on_stop = std::move(on_stop)] {
        for (;;) {
            int signal = 0;
            if (sigwait(&impl->signals, &signal) != 0) continue;
            if (impl->quitting) return;
            on_stop();
        }
    });
}

StopRequests::~StopRequests() {
    impl_->quitting = true;
    // Wakes the watcher with one of its own signals, which it now takes as the end.
    pthread_kill(impl_->watcher.native_handle(), SIGTERM);
    impl_->watcher.join();
}

void StopRequests::work_done() {
    // A closed terminal sends SIGHUP, which the watcher has already turned into a stop.
}

}  // namespace qvr
