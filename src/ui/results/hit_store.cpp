/*
 * Packs each hit into one record of the byte log: number, rule size, file size and target index as
 * variable-length numbers, then the rule and the file. add() writes this layout; at() and
 * Snapshot::read() undo it in two steps, first a bounded read for the header, then one for the
 * body whose size the header gives.
 */
#include "ui/results/hit_store.h"

#include <algorithm>
#include <array>

namespace qvr {
namespace {

// Numbers as LEB128: a byte or two for the usual sizes.
void put_number(std::string& out, std::uint64_t value) {
    // Seven bits a byte, lowest first, the top bit set on all but the last: 300 becomes AC 02.
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

std::uint64_t get_number(std::string_view in, std::size_t& at) {
    std::uint64_t value = 0;
    // Ends after ten bytes at most or at the end of the input, and leaves `at` behind the last
    // byte read, so the next number can be read from there.
    for (int shift = 0; at < in.size() && shift < 64; shift += 7) {
        const auto byte = static_cast<unsigned char>(in[at++]);
        value |= std::uint64_t(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) break;
    }
    return value;
}

constexpr std::size_t kMaxHeader = 40;  // four numbers of up to ten bytes each

struct Header {
    std::size_t bytes = 0;
    std::uint64_t number = 0;
    std::size_t rule_size = 0;
    std::size_t file_size = 0;
    std::size_t target = 0;
};

// Reads in the order add() writes. `bytes` ends as the header's length, which is where the rule
// begins: number 300, sizes 5 and 20 and target 0 take 2 + 1 + 1 + 1 = 5 bytes.
Header decode(std::string_view head) {
    Header h;
    h.number = get_number(head, h.bytes);
    h.rule_size = static_cast<std::size_t>(get_number(head, h.bytes));
    h.file_size = static_cast<std::size_t>(get_number(head, h.bytes));
    h.target = static_cast<std::size_t>(get_number(head, h.bytes));
    return h;
}

}  // namespace

std::size_t file_name_start(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? 0 : slash + 1;
}

void HitStore::add(std::uint64_t number, std::string_view rule, std::string_view file,
                   std::string_view target) {
    // Targets come one after another: the newest is nearly always the one asked for.
    std::size_t t = targets_.size();
    if (targets_.empty() || targets_.back() != target) {
        // A target seen earlier keeps its index: A, B, A gives 0, 1, 0.
        const auto found = std::find(targets_.begin(), targets_.end(), target);
        t = std::size_t(found - targets_.begin());
        if (found == targets_.end()) targets_.emplace_back(target);
    } else {
        t = targets_.size() - 1;
    }
    std::string record;
    record.reserve(8 + rule.size() + file.size());
    put_number(record, number);
    put_number(record, rule.size());
    put_number(record, file.size());
    put_number(record, t);
    record.append(rule).append(file);
    offsets_.push_back(bytes_.append(record));
}

HitView HitStore::at(std::size_t i) const {
    const std::uint64_t offset = offsets_[i];
    const std::uint64_t left = bytes_.size() - offset;
    // Decoded into plain numbers before the second read, which may end the view the first one
    // returned.
    const Header h = decode(
        bytes_.read(offset, static_cast<std::size_t>(std::min<std::uint64_t>(kMaxHeader, left))));
    const std::string_view body = bytes_.read(offset + h.bytes, h.rule_size + h.file_size);
    if (body.size() != h.rule_size + h.file_size || h.target >= targets_.size()) return {};
    return {h.number, body.substr(0, h.rule_size), body.substr(h.rule_size), targets_[h.target]};
}

void HitStore::clear() {
    bytes_.clear();
    offsets_ = {};
    targets_ = {};
}

// Copies the offsets and targets whole, so the cost grows with the number of hits. It takes no
// lock: call it on the thread that adds and clears.
HitStore::Snapshot HitStore::snapshot() const {
    Snapshot s;
    s.bytes_ = bytes_.snapshot();
    s.offsets_ = std::make_shared<const std::vector<std::uint64_t>>(offsets_);
    s.targets_ = std::make_shared<const std::vector<std::string>>(targets_);
    return s;
}

bool HitStore::Snapshot::read(std::size_t i, HitView& out, std::string& scratch) const {
    const std::uint64_t offset = (*offsets_)[i];
    std::array<char, kMaxHeader> head{};
    const auto head_size =
        static_cast<std::size_t>(std::min<std::uint64_t>(kMaxHeader, bytes_.size() - offset));
    if (!bytes_.read(offset, head.data(), head_size)) return false;
    const Header h = decode(std::string_view(head.data(), head_size));
    if (h.target >= targets_->size()) return false;
    // Overwrites the rule and file of an earlier read into the same scratch; the target points
    // into the snapshot's own table instead.
    scratch.resize(h.rule_size + h.file_size);
    if (!bytes_.read(offset + h.bytes, scratch.data(), scratch.size())) return false;
    const std::string_view body(scratch);
    out = {h.number, body.substr(0, h.rule_size), body.substr(h.rule_size), (*targets_)[h.target]};
    return true;
}

}  // namespace qvr
