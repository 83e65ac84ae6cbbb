#include "scan/match_list.h"

#include <algorithm>
#include <bit>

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
    if (size_ == index_capacity_) {
        const std::size_t block = index_.empty() ? FIRST_BLOCK : index_capacity_;
        index_.push_back(std::make_unique_for_overwrite<Entry[]>(block));
        index_capacity_ += block;
    }
    // Sizes fit: the store refuses a piece of more than 4 GiB.
    const ByteChunks::Place place = bytes_.append({rule, file});
    const auto [block, slot] = locate(size_);
    index_[block][slot] = {place, static_cast<std::uint32_t>(rule.size()),
                           static_cast<std::uint32_t>(file.size())};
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
    const char* at = bytes_.at(e.place);
    return {{at, e.rule_size}, {at + e.rule_size, e.file_size}};
}

bool MatchList::operator==(const MatchList& other) const {
    return size_ == other.size_ && std::equal(begin(), end(), other.begin());
}

}  // namespace qvr
