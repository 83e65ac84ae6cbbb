#include "scan/match_list.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace qvr {

MatchList::MatchList(std::initializer_list<threat_info> matches) {
    for (const threat_info& m : matches) push_back(m);
}

MatchList::MatchList(const std::vector<threat_info>& matches) {
    for (const threat_info& m : matches) push_back(m);
}

MatchList::MatchList(const MatchList& other) {
    for (const MatchView m : other) push_back(m.rule, m.file);
}

MatchList& MatchList::operator=(const MatchList& other) {
    if (this != &other) {
        MatchList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void MatchList::push_back(std::string_view rule, std::string_view file) {
    constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (rule.size() > kMax || file.size() > kMax || chunks_.size() >= kMax)
        throw std::length_error("MatchList: match too large");
    const std::size_t bytes = rule.size() + file.size();

    // A match that does not fit in what is left of the last chunk starts a new one, of its
    // own size when it is larger than a chunk; the chunks already filled stay where they are.
    if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < bytes) {
        const std::size_t next = chunks_.empty()
                                     ? FIRST_CHUNK_BYTES
                                     : std::min(CHUNK_BYTES, 2 * chunks_.back().capacity);
        Chunk chunk;
        chunk.capacity = std::max(bytes, next);
        chunk.bytes = std::make_unique_for_overwrite<char[]>(chunk.capacity);
        chunks_.push_back(std::move(chunk));
    }
    if (size_ == index_capacity_) {
        const std::size_t block = index_.empty() ? FIRST_BLOCK : index_capacity_;
        index_.push_back(std::make_unique_for_overwrite<Entry[]>(block));
        index_capacity_ += block;
    }

    Chunk& chunk = chunks_.back();
    char* at = chunk.bytes.get() + chunk.used;
    if (!rule.empty()) std::memcpy(at, rule.data(), rule.size());
    if (!file.empty()) std::memcpy(at + rule.size(), file.data(), file.size());
    const auto [block, place] = locate(size_);
    index_[block][place] = {
        static_cast<std::uint32_t>(chunks_.size() - 1), static_cast<std::uint32_t>(chunk.used),
        static_cast<std::uint32_t>(rule.size()), static_cast<std::uint32_t>(file.size())};
    chunk.used += bytes;
    ++size_;
}

std::pair<std::size_t, std::size_t> MatchList::locate(std::size_t i) {
    if (i < FIRST_BLOCK) return {0, i};
    const auto k = static_cast<std::size_t>(std::bit_width(i / FIRST_BLOCK));
    return {k, i - (FIRST_BLOCK << (k - 1))};
}

MatchView MatchList::operator[](std::size_t i) const {
    const auto [block, place] = locate(i);
    const Entry& e = index_[block][place];
    const char* at = chunks_[e.chunk].bytes.get() + e.offset;
    return {{at, e.rule_size}, {at + e.rule_size, e.file_size}};
}

bool MatchList::operator==(const MatchList& other) const {
    return size_ == other.size_ && std::equal(begin(), end(), other.begin());
}

}  // namespace qvr
