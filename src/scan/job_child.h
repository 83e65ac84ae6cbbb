#pragma once
// One child of a scan job, from its start to its reaping. It is held as the job's `process`
// and, for its life, a stop callback kills `process` under its lock: Stop has one handle,
// and a Stop that came before the child was stored ends it at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
#include "scan/line_splitter.h"
#include "scan/output_encoding.h"
#include "scan/scan_job.h"

namespace qvr {

// How a child's output ended.
struct ReadEnd {
    ExitStatus exit;
    // The reading was ended while a process left by the scanner still wrote into the pipe.
    bool cut_off = false;
    std::string unfinished_line;  // the output's last line when no LF ended it
    // Bytes came after the scanner had ended and all it left in the pipe had been read: a
    // process it left behind wrote them. Their non-blank lines, counted, are all that is
    // taken of them.
    bool read_past_end = false;
    std::uint64_t leftover_lines = 0;
};

// Counts the non-blank lines of what a process left by the scanner wrote.
class LeftoverLines {
  public:
    void feed(std::string_view block) { splitter_.feed(block, Counter{count_}); }
    void finish() { splitter_.finish(Counter{count_}); }
    std::uint64_t count() const { return count_; }

  private:
    struct Counter {
        std::uint64_t& count;
        void operator()(std::string_view line) const {
            if (line.find_first_not_of(" \t\r\f\v") != std::string_view::npos) ++count;
        }
    };
    LineSplitter splitter_;
    std::uint64_t count_ = 0;
};

// Kills the job's `process`, under its lock; a child that can't be killed is left alone.
struct KillOnStop {
    JobState* job;
    void operator()() const noexcept;
};

class JobChild {
  public:
    // Starts `argv` as the job's child; throws std::system_error when it can't be started.
    JobChild(JobState& job, const std::vector<std::string>& argv);
    // Holds a child started elsewhere (the version query) the same way.
    JobChild(JobState& job, std::shared_ptr<ChildProcess> child);
    // Lets go of the child: a Stop from then on has nothing of it to end. Waits for a kill
    // that runs at this moment. The job's `process` keeps it until the job ends.
    ~JobChild() = default;
    JobChild(const JobChild&) = delete;
    JobChild& operator=(const JobChild&) = delete;

    // Reads the merged output to its end, handing each block read to `feed(std::string_view)`
    // as it comes, then reaps the child.
    template <class Feed>
    ReadEnd read_blocks(Feed&& feed) {
        return read_through([&](const auto& source) {
            std::vector<char> block(READ_BLOCK);
            while (const std::size_t got = source(block.data(), block.size()))
                feed(std::string_view(block.data(), got));
        });
    }

    // The same for a reader that pulls its input: `read(source)`, where `source(buffer, size)`
    // reads up to `size` bytes and gives 0 at the end (the machine channel's reader). The end
    // is the stream's, or the point after which what comes was written once the scanner had
    // ended and all it left in the pipe had been read: that rest is read too, but only its
    // lines are counted (ReadEnd::leftover_lines).
    template <class Read>
    ReadEnd read_through(Read&& read) {
        LeftoverLines leftover;
        bool past_end = false;
        read([&](char* buffer, std::size_t size) -> std::size_t {
            if (past_end) return 0;
            const std::size_t got = child_->read(buffer, size);
            if (got == 0 || !child_->output_after_end()) return got;
            past_end = true;
            leftover.feed(std::string_view(buffer, got));
            return 0;
        });
        if (past_end) {
            std::vector<char> block(READ_BLOCK);
            while (const std::size_t got = child_->read(block.data(), block.size()))
                leftover.feed(std::string_view(block.data(), got));
        }
        ReadEnd end;
        end.cut_off = child_->output_cut_off();
        child_->close_output();
        end.exit = child_->wait();
        // A line cut by the end of the reading is counted all the same.
        leftover.finish();
        end.read_past_end = past_end;
        end.leftover_lines = leftover.count();
        return end;
    }

    // The same, line by line: `on_line(std::string_view)` for each line of the scanner's as it
    // completes. A last line without its LF may be cut short, whatever ended the scanner: it
    // is handed on with `may_record` false (counted, never taken as a match) and kept in the
    // result. Once a process left by the scanner wrote after the scanner's end (or was still
    // writing at a cut-off), that last line can't be told from its output and is dropped.
    template <class OnLine>
    ReadEnd read_to_end(OnLine&& on_line, bool& may_record) {
        LineSplitter splitter;
        OutputDecoder text;  // a wrapper's UTF-16 is read as what it says
        ReadEnd end = read_blocks(
            [&](std::string_view block) { splitter.feed(text.decode(block), on_line); });
        if (!end.cut_off) splitter.feed(text.finish(), on_line);
        may_record = false;
        if (!end.cut_off && !end.read_past_end) {
            splitter.finish([&](std::string_view line) {
                end.unfinished_line = line.substr(0, MAX_KEPT_UNFINISHED);
                on_line(line);
            });
        }
        return end;
    }

    // A failed job must not leave its scanner running behind it: killed and reaped.
    void end() noexcept;

  private:
    static constexpr std::size_t READ_BLOCK = 64 * 1024;
    static constexpr std::size_t MAX_KEPT_UNFINISHED = 1024;

    std::shared_ptr<ChildProcess> child_;
    std::optional<std::stop_callback<KillOnStop>> kill_on_stop_;
};

}  // namespace qvr
