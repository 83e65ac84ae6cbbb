/*
 * Builds the progress text and redraws it in place, going back to the line's start and blanking
 * what is left over. Drawing and erasing share one mutex with clear_for(), and both show() and
 * clear() only try the lock, so neither hangs behind a stuck write.
 */
#include "cli/status_line.h"

#include <thread>

#include "scan/report.h"

namespace qvr::cli {

std::string status_text(const ProgressSnapshot& progress, std::size_t targets_started,
                        std::size_t targets, std::chrono::nanoseconds elapsed) {
    std::string text = "qvr-scan: " + format_duration(elapsed);
    switch (progress.phase) {
        case ProgressPhase::starting:
            return text;
        case ProgressPhase::compiling:
            return text + ", compiling rules";
        case ProgressPhase::reporting:
            return text + ", writing reports";
        case ProgressPhase::scanning:
            break;
    }
    text += ", target " + std::to_string(targets_started) + " of " + std::to_string(targets);
    const std::string files = files_progress_text(progress);
    if (!files.empty()) text += ", " + files;
    return text;
}

// Called with mutex_ held. Ends at column 0, where the next text starts; with nothing shown it
// writes nothing.
void StatusLine::erase() {
    if (shown_ == 0) return;
    std::fputc('\r', terminal_);
    for (std::size_t i = 0; i < shown_; ++i) std::fputc(' ', terminal_);
    std::fputc('\r', terminal_);
    std::fflush(terminal_);
    shown_ = 0;
}

void StatusLine::show(std::string_view text) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    // An erase zeroes shown_ but keeps last_, so the same text is drawn again after one.
    if (!lock || (shown_ > 0 && text == last_)) return;
    last_.assign(text);
    std::fputc('\r', terminal_);
    std::fwrite(text.data(), 1, text.size(), terminal_);
    // Spaces over what a longer line before it left.
    for (std::size_t i = text.size(); i < shown_; ++i) std::fputc(' ', terminal_);
    std::fflush(terminal_);
    // A 42-character text over 50 adds 8 spaces, yet only 42 need erasing later.
    shown_ = text.size();
}

void StatusLine::clear() {
    // A write stuck on the terminal holds the lock: the line is then left as it is.
    for (int tries = 0; tries < 20; ++tries) {
        if (std::unique_lock lock(mutex_, std::try_to_lock); lock) {
            erase();
            return;
        }
        // Twenty tries give up after roughly 0.2 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace qvr::cli
