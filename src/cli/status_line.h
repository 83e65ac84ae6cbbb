#pragma once
// The job's progress on standard error while qvr-scan runs, when that is a terminal: one
// line redrawn in place ("qvr-scan: 0:00:12, target 1 of 2, files 1,234 of 7,725"). A text
// written to the same terminal meanwhile takes the line's place first; the next redraw
// follows it.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "scan/job_progress.h"

namespace qvr::cli {

// What the line says of the job.
std::string status_text(const ProgressSnapshot& progress, std::size_t targets_started,
                        std::size_t targets, std::chrono::nanoseconds elapsed);

class StatusLine {
  public:
    explicit StatusLine(std::FILE* terminal) : terminal_(terminal) {}

    // Draws `text` over the line shown. Skipped while a write holds the terminal: the
    // next one comes soon enough, and a stuck write must hold nothing else.
    void show(std::string_view text);
    // Takes the line away.
    void clear();

    // Runs `write` (a text for the same terminal) with the line out of its way.
    template <class Write>
    auto clear_for(Write&& write) {
        std::lock_guard lock(mutex_);
        erase();
        return write();
    }

  private:
    void erase();

    std::mutex mutex_;
    std::FILE* terminal_;
    std::size_t shown_ = 0;  // characters of the line on screen
    std::string last_;       // the line last drawn
};

}  // namespace qvr::cli
