/*
 * Splits each message into lines whose bytes sit in one ByteLog, while the containers here hold a
 * small record per line. A line's offset is not stored: it is summed from the start of its group,
 * so lookup cost is bounded by GROUP however long the console grows. Sizes too big for a record's
 * byte, file names that end before their line does, and exact names go to side lists that only
 * grow at the end and so stay ordered by line.
 */
#include "ui/console/console_lines.h"

#include <algorithm>

namespace qvr {

static_assert(static_cast<int>(MessageTag::header) < 8, "a tag takes three bits");

void ConsoleLines::add_line(std::uint64_t at, std::size_t size, std::uint8_t flags,
                            std::uint8_t file_at) {
    // The group must be opened before this line's own long size is pushed: first_long then counts
    // only the long lines of earlier groups.
    if (lines_.size() % GROUP == 0) groups_.push_back({at, long_sizes_.size()});
    if (size >= kLong) long_sizes_.push_back(size);
    lines_.push_back(
        {static_cast<std::uint8_t>(std::min<std::size_t>(size, kLong)), flags, file_at});
}

void ConsoleLines::append(std::string_view message, MessageTag tag, MatchedFile file,
                          std::string_view exact) {
    const std::size_t first_end = std::min(message.find('\n'), message.size());
    // The offset must fit the record's single byte and lie within the first line. It is checked
    // before the subtraction, which therefore cannot wrap below zero.
    const bool has_file = file.size > 0 && file.offset <= 0xFF && file.offset <= first_end &&
                          file.size <= message.size() - file.offset;
    const std::size_t before = lines_.size();
    if (has_file && !exact.empty())
        exact_names_.push_back({before, exact_bytes_.append(exact), exact.size()});
    const std::uint64_t base = bytes_.append(message);
    // Each line is followed by one newline byte, the last one too; start() relies on this when it
    // adds 1 per line.
    bytes_.append("\n");
    std::size_t start = 0;
    for (;;) {
        // "ab\ncd" gives sizes 2 and 2 at base + 0 and base + 3. An empty message still gives one
        // empty line, and a trailing newline gives an empty last one.
        const std::size_t end = std::min(message.find('\n', start), message.size());
        std::uint8_t flags = static_cast<std::uint8_t>(tag) & kTag;
        std::uint8_t file_at = 0;
        if (start > 0) {
            flags |= kContinues;
        } else if (has_file) {
            flags |= kHasFile;
            file_at = static_cast<std::uint8_t>(file.offset);
            // In "x: a.txt" with offset 3 and size 5, 3 + 5 is the line's end 8, so file_size()
            // recovers the 5 as 8 - 3 and no entry is needed.
            if (file.offset + file.size == first_end) {
                flags |= kFileToEnd;
            } else {
                file_sizes_.emplace_back(before, file.size);
            }
        }
        add_line(base + start, end - start, flags, file_at);
        if (end == message.size()) break;
        start = end + 1;
    }
}

void ConsoleLines::clear() {
    bytes_.clear();
    exact_bytes_.clear();
    // Swapping with an empty container gives up the capacity, which clear() on a vector would
    // keep.
    std::vector<ExactName>().swap(exact_names_);
    std::deque<Line>().swap(lines_);
    std::vector<Group>().swap(groups_);
    std::vector<std::size_t>().swap(long_sizes_);
    std::vector<std::pair<std::size_t, std::size_t>>().swap(file_sizes_);
}

std::uint64_t ConsoleLines::start(std::size_t i) const {
    const Group& group = groups_[i / GROUP];
    std::uint64_t at = group.start;
    std::size_t next_long = group.first_long;
    // With a group starting at 100 and short lines of 5 and 0 bytes, the third line starts at 100
    // + 6 + 1 = 107.
    for (std::size_t j = i - i % GROUP; j < i; ++j) {
        const std::uint8_t size = lines_[j].size;
        at += (size == kLong ? long_sizes_[next_long++] : size) + 1;
    }
    return at;
}

std::size_t ConsoleLines::line_size(std::size_t i) const {
    const std::uint8_t size = lines_[i].size;
    if (size != kLong) return size;
    std::size_t k = groups_[i / GROUP].first_long;
    for (std::size_t j = i - i % GROUP; j < i; ++j) k += lines_[j].size == kLong ? 1 : 0;
    return long_sizes_[k];
}

std::size_t ConsoleLines::file_size(std::size_t head) const {
    if (lines_[head].flags & kFileToEnd) return line_size(head) - lines_[head].file_at;
    const auto hit = std::lower_bound(file_sizes_.begin(), file_sizes_.end(), head,
                                      [](const std::pair<std::size_t, std::size_t>& entry,
                                         std::size_t line) { return entry.first < line; });
    return hit != file_sizes_.end() && hit->first == head ? hit->second : 0;
}

std::pair<std::size_t, std::size_t> ConsoleLines::message_lines(std::size_t i) const {
    std::size_t first = i;
    while (first > 0 && (lines_[first].flags & kContinues)) --first;
    std::size_t last = i;
    while (last + 1 < lines_.size() && (lines_[last + 1].flags & kContinues)) ++last;
    return {first, last};
}

std::string_view ConsoleLines::matched_file(std::size_t i) const {
    while (i > 0 && (lines_[i].flags & kContinues)) --i;
    if (!(lines_[i].flags & kHasFile)) return {};
    return bytes_.read(start(i) + lines_[i].file_at, file_size(i));
}

std::string_view ConsoleLines::exact_file(std::size_t i) const {
    while (i > 0 && (lines_[i].flags & kContinues)) --i;
    if (!(lines_[i].flags & kHasFile)) return {};
    const auto hit =
        std::lower_bound(exact_names_.begin(), exact_names_.end(), i,
                         [](const ExactName& name, std::size_t line) { return name.head < line; });
    // The view lasts until the next read or append on the log it came from.
    if (hit != exact_names_.end() && hit->head == i) return exact_bytes_.read(hit->at, hit->size);
    return matched_file(i);
}

}  // namespace qvr
