#include "scan/report.h"

#include "scan/visible_text.h"

#include <charconv>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/fs_path.h"
#include "platform/text_file.h"
#include "scan/json_report.h"

namespace qvr {
namespace {

// Views of literals, never destroyed: a worker the program does not wait for may still
// compose a summary while the program exits.
constexpr std::string_view kRule40 = "========================================";
constexpr std::string_view kRule35 = "-----------------------------------";
static_assert(kRule40.size() == 40 && kRule35.size() == 35);

// `text` and a line feed.
void add_line(std::string& out, std::string_view text) {
    out += text;
    out += '\n';
}

// 0..59 with a leading zero.
std::string two_digits(long long v) {
    return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

bool path_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(to_fs_path(path), ec);
}

}  // namespace

std::string group_digits(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string format_duration(std::chrono::nanoseconds elapsed) {
    using namespace std::chrono;
    constexpr long long kDay = 24 * 60 * 60;
    const long long total = floor<seconds>(elapsed).count();
    // Floored division: a negative time keeps a remainder in [0, one day).
    long long days = total / kDay;
    long long rest = total % kDay;
    if (rest < 0) {
        rest += kDay;
        --days;
    }
    std::string out;
    if (days != 0) {
        out += std::to_string(days);
        out += (days == 1 || days == -1) ? " day, " : " days, ";
    }
    out += std::to_string(rest / 3600);
    out += ':';
    out += two_digits(rest / 60 % 60);
    out += ':';
    out += two_digits(rest % 60);
    return out;
}

std::string file_timestamp(std::chrono::system_clock::time_point when) {
    const std::time_t t =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &local);
    return std::string(buf, n);
}

std::string files_text(const FilesScanned& files) {
    return (files.at_least ? "at least " : "") + group_digits(files.count);
}

namespace {

// Said after the matches when `count` of them name a file inexactly (is_inexact_name).
std::string inexact_names_note(std::uint64_t count) {
    return "Names Not Shown Exactly:\n- " + group_digits(count) +
           " matched file name(s) hold <U+FFFD> where the name had bytes that are no text, "
           "which the scanner prints alike: such a name may stand for more than one file in "
           "its folder";
}

}  // namespace

void compose_report(TextSink& out, std::size_t target_count, const FilesScanned& total_files,
                    const MatchList& threats, std::string_view duration_text, bool incomplete,
                    std::optional<std::uint64_t> files_matched,
                    const ReportHeaderLines& more_header) {
    out << kRule40 << "\nQVR v2 - Quarn Threat Hunter Report\n" << kRule40 << '\n';
    out << "Targets       : " << std::to_string(target_count) << '\n';
    out << "Files Scanned : " << files_text(total_files) << '\n';
    if (!threats.empty() && files_matched)
        out << "Files Matched : " << group_digits(*files_matched) << '\n';
    out << "Total Threats : " << std::to_string(threats.size()) << '\n';
    out << "Duration      : " << duration_text << '\n';
    for (const auto& [label, value] : more_header) {
        std::string padded = label;
        if (padded.size() < 14) padded.resize(14, ' ');
        out << padded << ": " << value << '\n';
    }
    out << kRule40 << "\n\n";
    if (threats.empty()) {
        out << (incomplete ? NO_THREATS_INCOMPLETE : std::string_view("No threats detected."));
        return;
    }
    out << "Threat Details:";
    // One piece per match, built in a buffer that is reused: a flood's report is written
    // as fast as the disk takes it.
    std::string line;
    std::size_t number = 0;
    std::uint64_t inexact = 0;
    for (const MatchView threat : threats) {
        char digits[24];
        char* const digits_end = std::to_chars(digits, digits + sizeof digits, ++number).ptr;
        line.assign("\n[").append(digits, digits_end).append("] Rule: ");
        line.append(threat.rule).append(" | File: ");
        if (has_deceptive_characters(threat.file)) {
            line.append(visible_text(threat.file));  // as the eye can trust it
            if (is_inexact_name(threat.file)) ++inexact;
        } else {
            line.append(threat.file);
        }
        out << line;
    }
    if (inexact > 0) out << "\n\n" << inexact_names_note(inexact);
}

std::string compose_report(std::size_t target_count, const FilesScanned& total_files,
                           const MatchList& threats, const std::string& duration_text) {
    return compose_to_string([&](TextSink& out) {
        compose_report(out, target_count, total_files, threats, duration_text);
    });
}

std::string compose_final_summary(const FilesScanned& total_files, std::size_t match_count,
                                  const std::string& duration_text, const std::string& report_file,
                                  std::optional<std::uint64_t> files_matched) {
    std::string out;
    out += "\n";
    add_line(out, kRule35);
    out += "Finished\n";
    out += "\n";
    out += "Files Scanned : " + files_text(total_files) + "\n";
    if (match_count > 0 && files_matched)
        out += "Files Matched : " + group_digits(*files_matched) + "\n";
    out += "Matches       : " + std::to_string(match_count) + "\n";
    out += "Duration      : " + duration_text + "\n";
    out += "Report Saved  : " + report_file + "\n";
    out += kRule40;
    return out;
}

std::string write_report(const std::string& output_dir, const std::string& timestamp,
                         const TextComposer& compose, PathStyle style) {
    const std::string stem = std::string(REPORT_PREFIX) + timestamp;
    // An earlier report of the same second is never replaced: the next free suffix wins.
    for (unsigned n = 1;; ++n) {
        std::string name = stem;
        if (n > 1) name += '_' + std::to_string(n);
        name += ".txt";
        const std::string path = normalize_path(join_path(output_dir, name, style), style);
        // The JSON report takes the same stem: a stem whose JSON file is left over from
        // an earlier run counts as taken too, so that the pair always matches. A name seen
        // taken is not written in vain; the move into place still refuses one taken since.
        if (path_exists(json_report_path(path)) || path_exists(path)) continue;
        const std::error_code ec = write_text_file(path, compose, WriteMode::create_new, style);
        if (!ec) return path;
        if (ec != std::errc::file_exists)
            throw std::system_error(ec, "Cannot write the report file " + path);
    }
}

std::string write_report(const std::string& output_dir, const std::string& timestamp,
                         const std::string& content, PathStyle style) {
    return write_report(
        output_dir, timestamp, [&content](TextSink& out) { out << content; }, style);
}

}  // namespace qvr
