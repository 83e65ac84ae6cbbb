#pragma once
// The matches of a job, in the order found, held compactly: a flood of ten million matches
// must neither cost ten million pairs of heap strings nor keep them in memory until the
// reports are written. Each match is one record in a byte log (storage/byte_log.h: the newest
// blocks in memory, the rest on a scratch file): the sizes of its rule, file and evidence,
// then the three. A match read from the scanner's machine channel carries its evidence
// (scan/hit_evidence.h) there, so a flood of hits with matched strings costs disk, not
// memory. Reading goes forward, as the reports do; a few bytes per thousand matches find the
// start of any match.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/hit_evidence.h"
#include "scan/scan_types.h"
#include "storage/byte_log.h"

namespace qvr {

// One match as read: views valid until the next match is read from the same list.
struct MatchView {
    std::string_view rule;
    std::string_view file;
    std::string_view evidence;  // encoded (scan/hit_encoding.h); empty: none was read

    // The evidence with its rule; none for a match of the text channel.
    std::optional<RuleHit> hit() const;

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

    // A match with no evidence (the text channel).
    void push_back(std::string_view rule, std::string_view file);
    void push_back(const threat_info& match) { push_back(match.rule, match.file); }
    // A match with its evidence: `hit.rule` matched in `file`.
    void push_back(std::string_view file, const RuleHit& hit);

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
        std::size_t header;  // bytes of the three sizes
        std::size_t rule_size;
        std::size_t file_size;
        std::size_t evidence_size;
        std::size_t body() const { return rule_size + file_size + evidence_size; }
    };
    Record record_at(std::uint64_t offset) const;
    void append(std::string_view rule, std::string_view file, std::string_view evidence);

    ByteLog bytes_;
    std::vector<std::uint64_t> marks_;
    std::size_t size_ = 0;
    // A record's sizes and its encoded evidence, built here before they go in: no
    // allocation per match.
    std::string header_;
    std::string encoded_;
};

}  // namespace qvr
