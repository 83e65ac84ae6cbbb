/*
 * Maps the scanner's version line to an output channel, and that channel to its report name and
 * command-line options, through functions that share no state.
 */
#include "scan/scan_channel.h"

#include <charconv>

#include "scan/hit_evidence.h"

namespace qvr {

namespace {

// "X.Y..." -> X and Y; nothing when the text does not start so.
std::optional<std::pair<unsigned, unsigned>> major_minor(std::string_view text) {
    unsigned major = 0;
    unsigned minor = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, major);
    // The end test must come before `*p` is read: "12" alone leaves p at the end. A number too big
    // for unsigned also gives nothing.
    if (ec != std::errc() || p == end || *p != '.') return std::nullopt;
    auto [q, ec2] = std::from_chars(p + 1, end, minor);
    if (ec2 != std::errc() || q == p + 1) return std::nullopt;
    return std::pair{major, minor};
}

}  // namespace

ScanChannel channel_for_version(const std::optional<std::string>& version_line) {
    // The trailing space is part of the prefix, so the text after it starts at the first digit.
    constexpr std::string_view kName = "yara-x-cli ";
    if (!version_line || !version_line->starts_with(kName)) return ScanChannel::text;
    const auto version = major_minor(std::string_view(*version_line).substr(kName.size()));
    if (!version) return ScanChannel::text;
    // Pairs compare as numbers, major first: 0.9 is below 0.11, which a text comparison would get
    // wrong, and 1.0 is above it.
    return *version >= std::pair{0u, 11u} ? ScanChannel::ndjson : ScanChannel::text;
}

std::string_view channel_name(ScanChannel channel) {
    return channel == ScanChannel::ndjson ? "ndjson" : "text";
}

std::vector<std::string> channel_arguments(ScanChannel channel, bool with_strings) {
    if (channel == ScanChannel::text) return {};
    std::vector<std::string> args = {"--output-format", "ndjson", "--print-namespace",
                                     "--print-tags", "--print-meta"};
    if (with_strings) args.push_back("--print-strings=" + std::to_string(SHOWN_MATCH_BYTES));
    return args;
}

}  // namespace qvr
