/*
 * A thread of its own sleeps to each deadline and calls back, until the destructor's stop request
 * wakes it.
 */
#include "scan/elapsed_notices.h"

namespace qvr {

ElapsedNotices::ElapsedNotices(Clock::duration period, Notice notice)
    : thread_([this, period, notice = std::move(notice)](std::stop_token stop) {
          const Clock::time_point began = Clock::now();
          Clock::time_point next = began + period;
          std::unique_lock lock(mutex_);
          for (;;) {
              // Nothing to wait for but the time and the stop.
              wake_.wait_until(lock, stop, next, [] { return false; });
              if (stop.stop_requested()) return;
              lock.unlock();
              notice(next - began);
              lock.lock();
              // Counted from the last deadline, not from now, so a slow callback adds no drift and
              // the elapsed time stays a multiple of `period`.
              next += period;
          }
      }) {}

ElapsedNotices::~ElapsedNotices() {
    thread_.request_stop();
    thread_.join();
}

}  // namespace qvr
