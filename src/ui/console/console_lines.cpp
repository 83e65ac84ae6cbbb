#include "ui/console/console_lines.h"

#include <algorithm>

namespace qvr {
namespace {

constexpr std::size_t kMaxFileSize = (std::size_t(1) << 24) - 1;

// How far into `message` its matched file begins, after the match number's "] ".
std::size_t file_start(std::string_view message) {
    const std::size_t mark = message.find("] ");
    return mark == std::string_view::npos ? message.size() : mark + 2;
}

}  // namespace

void ConsoleLines::append(std::string_view message, MessageTag tag, std::size_t file_size) {
    if (file_size > kMaxFileSize || file_start(message) + file_size > message.size()) {
        file_size = 0;
    }
    const ByteChunks::Place place = bytes_.append({message, "\n"});
    std::size_t start = 0;
    bool first = true;
    for (;;) {
        const std::size_t end = std::min(message.find('\n', start), message.size());
        Line line{};
        line.place = {place.chunk, static_cast<std::uint32_t>(place.offset + start)};
        line.size = static_cast<std::uint32_t>(end - start);
        line.file_size = first ? static_cast<std::uint32_t>(file_size) & kMaxFileSize : 0;
        line.tag = static_cast<std::uint32_t>(tag) & 0x7Fu;
        line.continues = first ? 0 : 1;
        lines_.push_back(line);
        if (end == message.size()) break;
        start = end + 1;
        first = false;
    }
}

void ConsoleLines::clear() {
    bytes_ = ByteChunks();
    std::deque<Line>().swap(lines_);
}

std::string_view ConsoleLines::text(std::size_t i) const {
    const Line& line = lines_[i];
    return {bytes_.at(line.place), line.size};
}

std::string_view ConsoleLines::matched_file(std::size_t i) const {
    while (i > 0 && lines_[i].continues) --i;
    const Line& head = lines_[i];
    if (head.file_size == 0) return {};
    // The file was checked to lie within its message when it was stored.
    return {bytes_.at(head.place) + file_start(text(i)), head.file_size};
}

}  // namespace qvr
