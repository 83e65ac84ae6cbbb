/*
 * Turns the scanner's records and text lines into one target's counts, threats and diagnostics.
 * on_file stores the path and on_rule judges its match against that stored path, so a rule has to
 * arrive after its own file. Unreadable records and text lines go to the sorter, which is built on
 * the same outcome whose lines are counted here.
 */
#include "scan/channel_target.h"

#include <utility>

#include "scan/line_classifier.h"

namespace qvr {

namespace {

std::string_view bad_record_reason(BadRecord why) {
    switch (why) {
        case BadRecord::not_json:
            return "not whole JSON (cut short, or text where a record was expected)";
        case BadRecord::not_utf8:
            return "a name or text that is not valid UTF-8";
        case BadRecord::not_record:
            return "JSON, but not the record of a file scanned";
        case BadRecord::too_long:
            return "a value longer than any name or match";
    }
    return "unreadable";
}

// yr's panic message: "thread '<name>' panicked at <source>:<line>:<column>:".
bool is_panic_line(std::string_view line) {
    // Both parts are required, so a line that merely mentions "panicked at" does not pass, while
    // "thread 'main' panicked at a.rs:1:2:" does.
    return line.starts_with("thread '") && line.find("' panicked at ") != std::string_view::npos;
}

}  // namespace

std::string bad_record_line(BadRecord why, std::string_view head) {
    std::string line = "error: a record of the scanner could not be read (";
    line += bad_record_reason(why);
    line += "): ";
    line += head;
    return line;
}

// The first three arguments are kept as references, so they must outlive this object.
ChannelTarget::ChannelTarget(target_outcome& outcome, const OwnFiles& own_files,
                             JobProgress& progress, OnThreat on_threat)
    : outcome_(outcome),
      own_files_(own_files),
      progress_(progress),
      on_threat_(std::move(on_threat)),
      sorter_(outcome) {}

void ChannelTarget::on_file(std::string_view path) {
    file_.assign(path);
    ++files_;
    progress_.file_scanned();
}

void ChannelTarget::on_rule(RuleHit&& hit) {
    // Counted as the text channel counts its match line.
    ++outcome_.lines_count;
    // A match in a file that own_files_ recognises still raises lines_count, but neither
    // match_count nor on_threat_ sees it.
    if (const auto own = own_files_.kind_of(file_)) {
        record_not_counted(outcome_, {std::move(hit.rule), file_}, *own);
        return;
    }
    ++outcome_.match_count;
    // The callback gets a view of file_, which the next on_file overwrites; to keep the name it
    // must copy it.
    on_threat_(file_, std::move(hit));
}

void ChannelTarget::on_bad_record(BadRecord why, std::string_view head) {
    ++outcome_.lines_count;
    sorter_.add(bad_record_line(why, head), LineKind::Error);
}

void ChannelTarget::on_text_line(std::string_view line) {
    LineKind kind = classify_line(line).kind;
    if (kind == LineKind::Blank) return;
    ++outcome_.lines_count;
    // Overrides the classifier's kind, so a panic is sorted as an error even if it was classed as
    // a match; the flag then stays set.
    if (is_panic_line(line)) {
        panicked_ = true;
        kind = LineKind::Error;
    }
    // Matches come in records only: a text line of a match's shape is chatter.
    if (kind == LineKind::Match || kind == LineKind::Excluded) kind = LineKind::Other;
    sorter_.add(line, kind);
}

}  // namespace qvr
