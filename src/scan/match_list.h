#pragma once
// The matches of a job, in the order found, held compactly: a flood of ten million matches
// must neither cost ten million pairs of heap strings nor keep them in memory until the
// reports are written. Each match is one record in a byte log (storage/byte_log.h: the newest
// blocks in memory, the rest on a scratch file): the sizes of its rule and file, then both.
// Reading goes forward, as the reports do; a few bytes per thousand matches find the start
// of any match.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <vector>

#include "scan/scan_types.h"
#include "storage/byte_log.h"

namespace qvr {

// One match as read: views valid until the next match is read from the same list.
struct MatchView {
    std::string_view rule;
    std::string_view file;

    bool operator==(const MatchView&) const = default;
};

class MatchList {
  public:
    MatchList() = default;
    explicit MatchList(ByteLog::Limits limits) : bytes_(limits) {}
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
    // Match `i`: a walk from the nearest mark, so for single looks; go through a list with
    // its iterators.
    MatchView operator[](std::size_t i) const { return *iterator_at(i); }
    MatchView back() const { return (*this)[size_ - 1]; }

    // Reads forward; what it gives is valid until it moves (or the list is read elsewhere).
    class const_iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = MatchView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = MatchView;

        const_iterator() = default;
        MatchView operator*() const;
        const_iterator& operator++();
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& other) const { return i_ == other.i_; }

      private:
        friend class MatchList;
        const_iterator(const MatchList* list, std::size_t i, std::uint64_t offset)
            : list_(list), i_(i), offset_(offset) {}
        const MatchList* list_ = nullptr;
        std::size_t i_ = 0;
        std::uint64_t offset_ = 0;  // where match i_'s record begins
    };
    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const { return {this, size_, bytes_.size()}; }
    // An iterator at match `i` (at most size()).
    const_iterator iterator_at(std::size_t i) const;

    bool operator==(const MatchList& other) const;

  private:
    // A mark every MARK_EVERY matches: where that match's record begins.
    static constexpr std::size_t MARK_EVERY = 1024;

    struct Record {
        std::size_t header;  // bytes of the two sizes
        std::size_t rule_size;
        std::size_t file_size;
    };
    Record record_at(std::uint64_t offset) const;

    ByteLog bytes_;
    std::vector<std::uint64_t> marks_;
    std::size_t size_ = 0;
};

}  // namespace qvr
