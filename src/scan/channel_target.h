#pragma once
// One target's scan read from the scanner's machine channel: each record one file scanned
// (the live count), each rule in it one match under the file's exact name; the text lines
// beside the records (errors, warnings, console messages) sorted as the text channel sorts
// them. A record that can't be read is a scanner error of the target, never dropped.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "scan/hit_evidence.h"
#include "scan/job_progress.h"
#include "scan/ndjson_reader.h"
#include "scan/own_files.h"
#include "scan/target_outcome.h"

namespace qvr {

class ChannelTarget final : public ChannelEvents {
  public:
    // A match that is a threat: its file as the record names it, and the rule's evidence.
    using OnThreat = std::function<void(std::string_view file, RuleHit&& hit)>;

    ChannelTarget(target_outcome& outcome, const OwnFiles& own_files, JobProgress& progress,
                  OnThreat on_threat);

    void on_file(std::string_view path) override;
    void on_rule(RuleHit&& hit) override;
    void on_file_end() override {}
    void on_bad_record(BadRecord why, std::string_view head) override;
    void on_text_line(std::string_view line) override;

    // Files the scanner told of, each record counted once it began.
    std::uint64_t files() const { return files_; }
    // The scanner said it panicked: yr does so on a name that is not valid UTF-8 in this
    // channel, and ends there, leaving the rest of the target unscanned.
    bool scanner_panicked() const { return panicked_; }

  private:
    target_outcome& outcome_;
    const OwnFiles& own_files_;
    JobProgress& progress_;
    OnThreat on_threat_;
    DiagnosticSorter sorter_;
    std::string file_;  // the record's file
    std::uint64_t files_ = 0;
    bool panicked_ = false;
};

// The scanner's error line for a record that could not be read, with the record's start.
std::string bad_record_line(BadRecord why, std::string_view head);

}  // namespace qvr
