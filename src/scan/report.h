#pragma once
// The report file, the final summary, and the number and duration formats they share.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/text_sink.h"
#include "scan/match_list.h"

namespace qvr {

inline constexpr std::string_view REPORT_PREFIX = "qvr_enterprise_report_";

// 1234567 -> "1,234,567", whatever the locale.
std::string group_digits(std::uint64_t value);

// A number of files scanned. A target cut short (stopped, or its scanner failed) gives only
// what is known of it so far, a lower bound: shown "at least N".
struct FilesScanned {
    std::uint64_t count = 0;
    bool at_least = false;

    FilesScanned() = default;
    FilesScanned(std::uint64_t n, bool lower_bound = false) : count(n), at_least(lower_bound) {}
    FilesScanned& operator+=(const FilesScanned& other) {
        count += other.count;
        at_least = at_least || other.at_least;
        return *this;
    }
    bool operator==(const FilesScanned&) const = default;
};

// "1,234", or "at least 1,234" for a lower bound.
std::string files_text(const FilesScanned& files);

// Floor to the whole second, then "[N day(s), ]H:MM:SS" with a floored day count.
std::string format_duration(std::chrono::nanoseconds elapsed);

// Local time as "YYYYMMDD_HHMMSS".
std::string file_timestamp(std::chrono::system_clock::time_point when);

// Lines of the report's head after "Duration": a label (padded to the others' width) and
// its value, for what a run was given beyond the four choices.
using ReportHeaderLines = std::vector<std::pair<std::string, std::string>>;

// Report text with "\n" line breaks, no final line break, written into `out`.
// With `incomplete` and no threat, the line that would say "No threats detected." says that
// the scan is incomplete as well. `files_matched`, the distinct files the threats were found
// in, is shown below "Files Scanned" when there are threats and it is known. `more_header`
// follows "Duration".
void compose_report(TextSink& out, std::size_t target_count, const FilesScanned& total_files,
                    const MatchList& threats, std::string_view duration_text,
                    bool incomplete = false,
                    std::optional<std::uint64_t> files_matched = std::nullopt,
                    const ReportHeaderLines& more_header = {});

inline constexpr std::string_view NO_THREATS_INCOMPLETE =
    "No threats detected in what was scanned, but this scan is INCOMPLETE: see \"Scan "
    "Incomplete:\" below.";

// The same text as one string.
std::string compose_report(std::size_t target_count, const FilesScanned& total_files,
                           const MatchList& threats, const std::string& duration_text);

// The closing summary's text (one header message); "Files Matched" below "Files Scanned"
// when there are matches.
std::string compose_final_summary(const FilesScanned& total_files, std::size_t match_count,
                                  const std::string& duration_text, const std::string& report_file,
                                  std::optional<std::uint64_t> files_matched = std::nullopt);

// Writes what `compose` writes into `output_dir` as REPORT_PREFIX + timestamp + ".txt", or
// with "_2", "_3", ... before ".txt" when that name or the JSON report's name of that stem
// is taken; never overwrites. Returns the path written, in normal form. Throws
// std::system_error when the file can't be written.
std::string write_report(const std::string& output_dir, const std::string& timestamp,
                         const TextComposer& compose, PathStyle style = native_path_style());

// The same with the whole text given.
std::string write_report(const std::string& output_dir, const std::string& timestamp,
                         const std::string& content, PathStyle style = native_path_style());

}  // namespace qvr
