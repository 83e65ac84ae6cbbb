/*
 * Picks the scanner output a job reads from its version line, and gives the matching command
 * options.
 */
#include "scan/scan_channel.h"

#include "scan/hit_evidence.h"
#include "scan/scanner_version.h"

namespace qvr {

ScanChannel channel_for_version(const std::optional<std::string>& version_line) {
    const std::optional<ScannerVersion> version = parse_scanner_version(version_line);
    // A line that yields no version falls back to text, as does 0.10.0; 0.11.0 itself already gets
    // ndjson.
    return version && *version >= ScannerVersion{0, 11, 0} ? ScanChannel::ndjson
                                                           : ScanChannel::text;
}

std::string_view channel_name(ScanChannel channel) {
    return channel == ScanChannel::ndjson ? "ndjson" : "text";
}

std::vector<std::string> channel_arguments(ScanChannel channel, bool with_strings) {
    if (channel == ScanChannel::text) return {};
    std::vector<std::string> args = {"--output-format", "ndjson", "--print-namespace",
                                     "--print-tags", "--print-meta"};
    // Without this option the records are still asked for, with namespace, tags and metadata.
    if (with_strings) args.push_back("--print-strings=" + std::to_string(SHOWN_MATCH_BYTES));
    return args;
}

}  // namespace qvr
