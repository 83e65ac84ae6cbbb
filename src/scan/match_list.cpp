/*
 * Keeps matches as records laid end to end in a byte log: three sizes, then the rule, the file and
 * the encoded evidence. Appending notes the offset of every MARK_EVERY-th record in marks_, and
 * iterator_at starts from the nearest mark before its target. Iterators hold only an index and an
 * offset; the sizes read there give both the views and the way to the next record.
 */
#include "scan/match_list.h"

#include <algorithm>

#include "scan/hit_encoding.h"

namespace qvr {

namespace {

// Sizes as LEB128: one byte for the usual rule name, two for the usual path.
void put_size(std::string& out, std::size_t value) {
    // Seven bits a byte, lowest first, the high bit meaning that more follow: 300 becomes 0xAC
    // 0x02.
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

std::size_t get_size(std::string_view in, std::size_t& at) {
    std::size_t value = 0;
    // Ends at the input's end or after ten bytes, so a cut or damaged header can't run on or shift
    // too far.
    for (int shift = 0; at < in.size() && shift < 64; shift += 7) {
        const auto byte = static_cast<unsigned char>(in[at++]);
        value |= std::size_t(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) break;
    }
    return value;
}

constexpr std::size_t kMaxHeader = 30;  // three sizes of up to ten bytes each

}  // namespace

MatchList::MatchList(std::initializer_list<threat_info> matches) {
    for (const threat_info& m : matches) push_back(m);
}

MatchList::MatchList(const std::vector<threat_info>& matches) {
    for (const threat_info& m : matches) push_back(m);
}

MatchList::MatchList(const MatchList& other) {
    for (const MatchView m : other) append(m.rule, m.file, m.evidence);
}

MatchList& MatchList::operator=(const MatchList& other) {
    if (this != &other) {
        // The copy is complete before this list changes, so a failure while copying leaves it as
        // it was.
        MatchList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

std::optional<RuleHit> MatchView::hit() const {
    std::optional<RuleHit> hit = decode_hit(evidence);
    // The name comes from the record's own rule field, whatever decoding left there.
    if (hit) hit->rule = rule;
    return hit;
}

void MatchList::push_back(std::string_view rule, std::string_view file) {
    append(rule, file, {});
}

void MatchList::push_back(std::string_view file, const RuleHit& hit) {
    encoded_.clear();
    encode_hit(encoded_, hit);
    append(hit.rule, file, encoded_);
}

void MatchList::append(std::string_view rule, std::string_view file, std::string_view evidence) {
    // Taken before anything is appended, so the mark is where the record's header begins.
    if (size_ % MARK_EVERY == 0) marks_.push_back(bytes_.size());
    header_.clear();
    put_size(header_, rule.size());
    put_size(header_, file.size());
    put_size(header_, evidence.size());
    bytes_.append(header_);
    bytes_.append(rule);
    bytes_.append(file);
    bytes_.append(evidence);
    ++size_;
}

MatchList::Record MatchList::record_at(std::uint64_t offset) const {
    // The last records may be shorter than kMaxHeader: one-byte rule and file names without
    // evidence take five bytes in all, so the read is cut to what the log holds.
    const std::string_view head = bytes_.read(
        offset,
        static_cast<std::size_t>(std::min<std::uint64_t>(kMaxHeader, bytes_.size() - offset)));
    std::size_t at = 0;
    const std::size_t rule_size = get_size(head, at);
    const std::size_t file_size = get_size(head, at);
    const std::size_t evidence_size = get_size(head, at);
    // After the three sizes, `at` is the header's length, hence where the rule begins.
    return {at, rule_size, file_size, evidence_size};
}

MatchView MatchList::const_iterator::operator*() const {
    const Record r = list_->record_at(offset_);
    const std::string_view body = list_->bytes_.read(offset_ + r.header, r.body());
    if (body.size() != r.body()) return {};  // the scratch file failed
    return {body.substr(0, r.rule_size), body.substr(r.rule_size, r.file_size),
            body.substr(r.rule_size + r.file_size)};
}

MatchList::const_iterator& MatchList::const_iterator::operator++() {
    const Record r = list_->record_at(offset_);
    // Only the header is read to step on; the body is skipped by its size.
    offset_ += r.header + r.body();
    ++i_;
    return *this;
}

MatchList::const_iterator MatchList::iterator_at(std::size_t i) const {
    if (i >= size_) return end();
    // Were MARK_EVERY 64, record 130 would start from marks_[2], record 128, and take two steps.
    const_iterator it(this, i - i % MARK_EVERY, marks_[i / MARK_EVERY]);
    while (it.i_ < i) ++it;
    return it;
}

bool MatchList::operator==(const MatchList& other) const {
    if (this == &other) return true;
    // With equal sizes, the loop needs to test only one iterator for its end.
    if (size_ != other.size_) return false;
    for (auto a = begin(), b = other.begin(); a != end(); ++a, ++b) {
        // Each side is read from a list of its own, so both views stay valid here.
        if (*a != *b) return false;
    }
    return true;
}

}  // namespace qvr
