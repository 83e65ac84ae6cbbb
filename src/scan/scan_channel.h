#pragma once
// Which of the scanner's two outputs a job reads: the machine channel (one JSON record per
// file scanned, `--output-format ndjson`) or the text lines every `yr` prints.
//
// Decided from the version line the job already asks for (`yr --version` prints
// "yara-x-cli X.Y.Z"): no second process, no reliance on help text. The records read here
// ("offset" and "match" per matched string, `--print-strings=N`) are what yr prints since
// 0.11.0; ndjson before that had another shape and option. Any other line, or none (a
// wrapper, an older build, a program that is no yr), keeps the text channel, which every
// version speaks.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvr {

enum class ScanChannel { text, ndjson };

ScanChannel channel_for_version(const std::optional<std::string>& version_line);

// "text" or "ndjson", as the reports name it.
std::string_view channel_name(ScanChannel channel);

// The options that ask the scanner for `channel`: for ndjson the record of every file with
// each rule's namespace, tags, metadata and, unless `with_strings` is false, its matched
// strings cut to the bytes shown. Nothing for text.
std::vector<std::string> channel_arguments(ScanChannel channel, bool with_strings = true);

}  // namespace qvr
