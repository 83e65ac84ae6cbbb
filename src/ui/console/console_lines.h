#pragma once
// The console's text: every message once, as UTF-8 in large chunks, with one small record per
// line (where it is, its colour tag, and whether a match message begins there). A text
// document spends several hundred bytes on each message; this spends the text's own bytes
// and 16 per line, so a flood of a million matches stays a little over 100 MB.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "base/byte_chunks.h"
#include "scan/scan_types.h"

namespace qvr {

class ConsoleLines {
  public:
    // Appends one message and its line break; its lines (split at "\n") all take `tag`.
    // `file_size` > 0 marks a match message: its matched file is that many bytes long and
    // follows the first "] " of its first line ("[12] <file>\n    Rule : <rule>"); a size
    // that does not fit there is ignored.
    void append(std::string_view message, MessageTag tag, std::size_t file_size = 0);
    // Drops everything and hands the memory back.
    void clear();

    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    // Line `i` without its line break.
    std::string_view text(std::size_t i) const;
    MessageTag tag(std::size_t i) const { return static_cast<MessageTag>(lines_[i].tag); }
    // The matched file of the message that line `i` belongs to, or empty.
    std::string_view matched_file(std::size_t i) const;

    // The whole text, each message followed by its line break, in the order written: the
    // pieces follow one another without gaps or overlaps.
    std::vector<std::string_view> pieces() const { return bytes_.pieces(); }

  private:
    struct Line {
        ByteChunks::Place place;
        std::uint32_t size;
        std::uint32_t file_size : 24;  // non-zero on the first line of a match message
        std::uint32_t tag : 7;
        std::uint32_t continues : 1;  // a later line of the message before it
    };
    static_assert(sizeof(Line) == 16);

    ByteChunks bytes_;        // each message whole, so a file holding a line break is one run
    std::deque<Line> lines_;  // grows without moving what it holds
};

}  // namespace qvr
