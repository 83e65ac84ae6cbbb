#include "scan/scanner_version.h"

#include <charconv>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "scan/line_splitter.h"

namespace qvr {

namespace {

// Kills the child when `limit` passes before disarm(); the reader then meets the end of
// the stream and the wait returns. Disarmed (and joined) on every path out.
class Watchdog {
  public:
    Watchdog(std::shared_ptr<ChildProcess> child, std::chrono::milliseconds limit)
        : thread_([this, child = std::move(child), limit] {
              std::unique_lock lock(mutex_);
              if (!done_cv_.wait_for(lock, limit, [this] { return disarmed_; })) {
                  fired_ = true;
                  child->kill();
              }
          }) {}
    ~Watchdog() { disarm(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // True when the limit passed first.
    bool disarm() {
        {
            std::lock_guard lock(mutex_);
            disarmed_ = true;
        }
        done_cv_.notify_one();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool disarmed_ = false;
    bool fired_ = false;  // written by the thread before it ends, read after the join
    std::thread thread_;  // last: starts once the members above exist
};

std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::optional<ScannerVersion> parse_scanner_version(const std::optional<std::string>& line) {
    constexpr std::string_view kName = "yara-x-cli ";
    if (!line || !line->starts_with(kName)) return std::nullopt;
    std::string_view text = std::string_view(*line).substr(kName.size());
    unsigned parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const char* end = text.data() + text.size();
        const auto [p, ec] = std::from_chars(text.data(), end, parts[i]);
        if (ec != std::errc() || p == text.data()) {
            if (i < 2) return std::nullopt;  // "X.Y" at the least
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(p - text.data()));
        if (i < 2) {
            if (!text.starts_with('.')) {
                if (i == 0) return std::nullopt;
                break;
            }
            text.remove_prefix(1);
        }
    }
    return ScannerVersion{parts[0], parts[1], parts[2]};
}

std::string version_text(const ScannerVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

std::optional<std::string> ask_scanner_version(
    const std::string& yr_path, std::chrono::milliseconds limit,
    const std::function<void(const std::shared_ptr<ChildProcess>&)>& on_start) {
    try {
        // Standard output only: a warning on standard error is no version.
        const std::shared_ptr<ChildProcess> child =
            ChildProcess::start({yr_path, "--version"}, {.errors = ErrorStream::discarded});
        Watchdog watchdog(child, limit);
        if (on_start) on_start(child);

        // Only the first line is kept; the rest is read and dropped, so the child never
        // blocks on a full pipe. A line without an end is cut at 4 KiB.
        constexpr std::size_t kLineCap = 4096;
        std::optional<std::string> first;
        LineSplitter splitter;
        std::size_t unfinished = 0;
        auto on_line = [&](std::string_view line) {
            if (!first) first = std::string(line.substr(0, kLineCap));
        };
        std::vector<char> block(4096);
        while (const std::size_t got = child->read(block.data(), block.size())) {
            if (first) continue;
            splitter.feed(std::string_view(block.data(), got), on_line);
            unfinished += got;
            if (!first && unfinished > kLineCap) splitter.finish(on_line);
        }
        if (!first) splitter.finish(on_line);
        child->close_output();
        const ExitStatus status = child->wait();
        if (watchdog.disarm() || !status.success() || !first) return std::nullopt;
        const std::string_view line = trim(*first);
        if (line.empty()) return std::nullopt;
        return std::string(line);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace qvr
