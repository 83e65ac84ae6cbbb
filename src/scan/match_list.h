#pragma once
// The matches of a job, in the order found, held compactly: a flood of a million matches
// must not cost a million pairs of heap strings. The rule and file of each match lie side
// by side in chunks (growing from 4 KiB to 1 MiB, so a short job stays small; a match is
// never split between chunks, and a full chunk is never copied), and an index of 16 bytes
// per match, in blocks that double in size and never move either, finds them.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_chunks.h"
#include "scan/scan_types.h"

namespace qvr {

// One match as stored: views into its list, valid as long as the list (or the one it was
// moved to) lives; adding matches moves nothing.
struct MatchView {
    std::string_view rule;
    std::string_view file;

    bool operator==(const MatchView&) const = default;
};

class MatchList {
  public:
    static constexpr std::size_t CHUNK_BYTES = ByteChunks::CHUNK_BYTES;

    MatchList() = default;
    // A list holding these matches (small lists: tests, a record built by hand). Implicit,
    // so that a vector of matches will do where a list is asked for.
    MatchList(std::initializer_list<threat_info> matches);
    MatchList(const std::vector<threat_info>& matches);
    MatchList(const MatchList& other);
    MatchList& operator=(const MatchList& other);
    MatchList(MatchList&&) noexcept = default;
    MatchList& operator=(MatchList&&) noexcept = default;
    ~MatchList() = default;

    void push_back(std::string_view rule, std::string_view file);
    void push_back(const threat_info& match) { push_back(match.rule, match.file); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    MatchView operator[](std::size_t i) const;
    MatchView back() const { return (*this)[size_ - 1]; }

    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = MatchView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = MatchView;

        const_iterator() = default;
        MatchView operator*() const { return (*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++i_;
            return old;
        }
        bool operator==(const const_iterator& other) const { return i_ == other.i_; }

      private:
        friend class MatchList;
        const_iterator(const MatchList* list, std::size_t i) : list_(list), i_(i) {}
        const MatchList* list_ = nullptr;
        std::size_t i_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    bool operator==(const MatchList& other) const;

  private:
    // Where one match lies: its rule, then its file, in one chunk.
    struct Entry {
        ByteChunks::Place place;
        std::uint32_t rule_size;
        std::uint32_t file_size;
    };
    static_assert(sizeof(Entry) == 16);
    // Index block 0 holds FIRST_BLOCK entries, block k > 0 holds FIRST_BLOCK << (k - 1).
    static constexpr std::size_t FIRST_BLOCK = 256;
    // The index block of match `i` and its place in that block.
    static std::pair<std::size_t, std::size_t> locate(std::size_t i);

    ByteChunks bytes_;
    std::vector<std::unique_ptr<Entry[]>> index_;
    std::size_t index_capacity_ = 0;
    std::size_t size_ = 0;
};

}  // namespace qvr
