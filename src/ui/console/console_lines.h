#pragma once
// The console's text: every message once, as UTF-8 in a byte log (storage/byte_log.h: the
// newest blocks in memory, older ones on a scratch file, read back when shown), and three
// bytes per line in memory (its length, its colour tag and flags, where a matched file
// begins in it). A flood of ten million matches then keeps about 60 MB of the console in
// memory, its text on disk; a small console never touches the disk.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/scan_types.h"
#include "storage/byte_log.h"

namespace qvr {

class ConsoleLines {
  public:
    ConsoleLines() = default;
    explicit ConsoleLines(ByteLog::Limits limits) : bytes_(limits), exact_bytes_(limits) {}

    // Appends one message and its line break; its lines (split at "\n") all take `tag`.
    // `file` marks a match message: where its matched file lies in the message (it begins
    // on the first line, within its first 255 bytes, and may run over line breaks); a place
    // that does not fit in the message is ignored. `exact` is the file's exact name when the
    // message shows it otherwise.
    void append(std::string_view message, MessageTag tag, MatchedFile file = {},
                std::string_view exact = {});
    // Drops everything and hands the memory back.
    void clear();

    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    // Line `i` without its line break. The view is valid until the next text or file is
    // read from this store, or it grows.
    std::string_view text(std::size_t i) const { return bytes_.read(start(i), line_size(i)); }
    // The length of line `i` in bytes, without reading it.
    std::size_t line_size(std::size_t i) const;
    MessageTag tag(std::size_t i) const { return static_cast<MessageTag>(lines_[i].flags & kTag); }
    // The first and the last line of the message that line `i` belongs to.
    std::pair<std::size_t, std::size_t> message_lines(std::size_t i) const;
    // The matched file of the message that line `i` belongs to as shown, or empty; valid as
    // text's.
    std::string_view matched_file(std::size_t i) const;
    // The same file's exact name; valid until the next exact name is read, or the store grows.
    std::string_view exact_file(std::size_t i) const;

    // The whole text, each message followed by its line break, in the order written, for
    // reading on another thread while the console grows on or is cleared.
    ByteLog::Snapshot snapshot() const { return bytes_.snapshot(); }
    // Where line `i` begins in that text.
    std::uint64_t start(std::size_t i) const;

  private:
    struct Line {
        std::uint8_t size;     // kLong: the length is in long_sizes_
        std::uint8_t flags;    // the tag, and the bits below
        std::uint8_t file_at;  // a match message's first line: where its file begins
    };
    static_assert(sizeof(Line) == 3);
    static constexpr std::uint8_t kTag = 0x07;
    static constexpr std::uint8_t kContinues = 0x08;  // a later line of the message before it
    static constexpr std::uint8_t kHasFile = 0x10;    // the first line of a match message
    static constexpr std::uint8_t kFileToEnd = 0x20;  // ...whose file ends where the line does
    static constexpr std::uint8_t kLong = 0xFF;
    // Every GROUP lines, where the first begins and how many long lines came before it.
    static constexpr std::size_t GROUP = 256;
    struct Group {
        std::uint64_t start;
        std::size_t first_long;
    };

    // Line `at` bytes into the text.
    void add_line(std::uint64_t at, std::size_t size, std::uint8_t flags, std::uint8_t file_at);
    std::size_t file_size(std::size_t head) const;

    // A match message's first line whose exact name differs from the shown one, and where
    // that name lies in exact_bytes_.
    struct ExactName {
        std::size_t head;
        std::uint64_t at;
        std::size_t size;
    };

    ByteLog bytes_;
    // Exact names apart from the text, which stays as shown (and as Save Output writes it);
    // a flood of such names goes to disk as the text does.
    ByteLog exact_bytes_;
    std::vector<ExactName> exact_names_;  // in order of `head`
    std::deque<Line> lines_;              // grows without moving what it holds
    std::vector<Group> groups_;
    std::vector<std::size_t> long_sizes_;  // lines of kLong bytes or more, in order
    // First lines whose file runs over a line break, in order, with the file's size.
    std::vector<std::pair<std::size_t, std::size_t>> file_sizes_;
};

}  // namespace qvr
