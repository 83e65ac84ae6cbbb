#include "ui/console_lines.h"

#include <algorithm>
#include <cstring>

namespace qvr {
namespace {

// Large enough that a flood needs few of them, small enough that the unused end of the
// last one does not matter. A longer message gets a chunk of its own size.
constexpr std::size_t kChunkBytes = std::size_t(1) << 20;
constexpr std::size_t kMaxFileSize = (std::size_t(1) << 24) - 1;

}  // namespace

ConsoleLines::Chunk& ConsoleLines::room_for(std::size_t size) {
    if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < size) {
        Chunk chunk;
        chunk.capacity = std::max(kChunkBytes, size);
        chunk.bytes = std::make_unique_for_overwrite<char[]>(chunk.capacity);
        chunks_.push_back(std::move(chunk));
    }
    return chunks_.back();
}

void ConsoleLines::append(std::string_view message, MessageTag tag, std::size_t file_size) {
    // A message stays in one piece, so that a matched file holding a line break is still
    // one run of bytes.
    Chunk& chunk = room_for(message.size() + 1);
    const auto chunk_index = static_cast<std::uint32_t>(chunks_.size() - 1);
    char* at = chunk.bytes.get() + chunk.used;
    std::memcpy(at, message.data(), message.size());
    at[message.size()] = '\n';

    std::size_t start = 0;
    bool first = true;
    for (;;) {
        const std::size_t end = std::min(message.find('\n', start), message.size());
        Line line{};
        line.chunk = chunk_index;
        line.offset = static_cast<std::uint32_t>(chunk.used + start);
        line.size = static_cast<std::uint32_t>(end - start);
        line.file_size =
            first ? static_cast<std::uint32_t>(std::min(file_size, kMaxFileSize)) & kMaxFileSize
                  : 0;
        line.tag = static_cast<std::uint32_t>(tag) & 0x7Fu;
        line.continues = first ? 0 : 1;
        lines_.push_back(line);
        if (end == message.size()) break;
        start = end + 1;
        first = false;
    }
    chunk.used += message.size() + 1;
}

void ConsoleLines::clear() {
    std::vector<Chunk>().swap(chunks_);
    std::deque<Line>().swap(lines_);
}

std::string_view ConsoleLines::text(std::size_t i) const {
    const Line& line = lines_[i];
    return {chunks_[line.chunk].bytes.get() + line.offset, line.size};
}

std::string_view ConsoleLines::matched_file(std::size_t i) const {
    while (i > 0 && lines_[i].continues) --i;
    const Line& head = lines_[i];
    if (head.file_size == 0) return {};
    const Chunk& chunk = chunks_[head.chunk];
    const std::string_view from_head(chunk.bytes.get() + head.offset, chunk.used - head.offset);
    const std::size_t mark = text(i).find("] ");
    if (mark == std::string_view::npos) return {};
    return from_head.substr(mark + 2, head.file_size);
}

std::vector<std::string_view> ConsoleLines::pieces() const {
    std::vector<std::string_view> out;
    out.reserve(chunks_.size());
    for (const Chunk& chunk : chunks_) out.emplace_back(chunk.bytes.get(), chunk.used);
    return out;
}

}  // namespace qvr
