#pragma once
// Standard output written by a thread of its own. A reader that stops reading (a stuck log
// collector, a pager nobody scrolls) then holds only that thread: the scan goes on as long
// as the text has room, a slow reader slows it as a pipe would, and once a stop is asked
// for nothing waits for the reader beyond a short grace; what could not be written by then
// is dropped from the output (the reports are written by the job, never through here).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qvr::cli {

class OutputThread {
  public:
    // Writes all of a text, however long the reader takes; false when the output is gone
    // for good (a closed pipe): the rest is then discarded.
    using Write = std::function<bool(const std::string&)>;

    // `room`: how many bytes may wait for the reader before put() waits. The thread begins
    // with start().
    explicit OutputThread(Write write, std::size_t room = 1 << 20);
    // Leaves a thread that is stuck in a write behind: see finish().
    ~OutputThread();
    OutputThread(const OutputThread&) = delete;
    OutputThread& operator=(const OutputThread&) = delete;

    // Starts the writing thread. On POSIX after the program's stop requests are watched
    // (StopRequests), so that the thread inherits their blocked signals.
    void start();

    // Hands `text` over to be written in order. Waits while more than `room` bytes wait,
    // except after let_go(): then it waits no later than the grace's end and drops the
    // text when there is still no room.
    void put(std::string text);

    // From now on nothing waits for the reader past `grace` from this moment. Safe from any
    // thread (the stop handler's).
    void let_go(std::chrono::milliseconds grace);

    // Waits until everything handed over is written; after let_go(), no later than the
    // grace's end. False when the writing thread is still stuck: the program must then end
    // without waiting for it (std::_Exit), since nothing can end a write the reader holds.
    bool finish();

    // The texts dropped after let_go().
    std::uint64_t dropped() const;

  private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::string> texts;
        std::size_t waiting_bytes = 0;
        bool writing = false;  // a text taken off `texts` is being written
        bool closing = false;
        std::optional<std::chrono::steady_clock::time_point> give_up_at;
        std::uint64_t dropped = 0;
    };
    static void run(const std::shared_ptr<Shared>& shared, const Write& write);
    bool idle() const { return shared_->texts.empty() && !shared_->writing; }

    std::shared_ptr<Shared> shared_;  // shared with the thread, which may outlive this
    Write write_;
    std::size_t room_;
    std::thread thread_;
};

}  // namespace qvr::cli
