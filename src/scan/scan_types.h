#pragma once
// Records shared by the scan engine, the settings store and the window.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/scan_options.h"

namespace qvr {

// The longest scanner output line that is looked at. No real path comes near it (32,767
// UTF-16 units on Windows, 4,096 bytes on Linux); a longer line is counted but never
// recorded, and only this much of it (plus one byte) is ever held in memory.
inline constexpr std::size_t MAX_LINE_BYTES = 64 * 1024;

// The four user choices and the scan options; the settings file holds this record.
struct ScanConfig {
    std::string yr_path;               // scanner executable
    std::string yara_path;             // rule file or folder of rules
    std::vector<std::string> targets;  // folders or drives, scanned in this order
    std::string output_dir;            // report folder
    ScanOptions options = {};          // set once, kept with the settings

    bool operator==(const ScanConfig&) const = default;
};

// One recorded match, as the scanner printed it.
struct threat_info {
    std::string rule;
    std::string file;

    bool operator==(const threat_info&) const = default;
};

// Console colour tags; `none` takes the console's default colour.
enum class MessageTag { none, match, notice, info, warning, header };

// Where a match message's matched file lies in its text: `offset` bytes in, `size` bytes
// long. A size of 0: the message names no file.
struct MatchedFile {
    std::size_t offset = 0;
    std::size_t size = 0;

    bool operator==(const MatchedFile&) const = default;
};

// One console message; `done` marks the end of a job and carries no text. A match message
// ("[k] <file>\n    Rule : <rule>") also says where its matched file is, so the console can
// reveal the file without a copy of it. Its text shows the name as the eye can trust it
// ("invoice_<U+202E>fdp.exe"); where that differs from the name itself, `exact` holds the
// name as the scanner gave it, for whatever works on the file (a copy of its path, its
// folder opened).
struct ConsoleMessage {
    MessageTag tag = MessageTag::none;
    std::string text;
    bool done = false;
    MatchedFile file;
    std::string exact;  // empty: the file's name is as shown

    ConsoleMessage() = default;
    ConsoleMessage(MessageTag tag_, std::string text_, bool done_ = false, MatchedFile file_ = {},
                   std::string exact_ = {})
        : tag(tag_), text(std::move(text_)), done(done_), file(file_), exact(std::move(exact_)) {}

    static ConsoleMessage done_marker() { return ConsoleMessage{MessageTag::none, {}, true}; }
    bool operator==(const ConsoleMessage&) const = default;
};

// The exact name of the file a match message names (empty for other messages): never the
// shown text where that differs.
inline std::string_view exact_file(const ConsoleMessage& message) {
    if (message.file.size == 0) return {};
    if (!message.exact.empty()) return message.exact;
    if (message.file.offset > message.text.size()) return {};
    return std::string_view(message.text).substr(message.file.offset, message.file.size);
}

}  // namespace qvr
