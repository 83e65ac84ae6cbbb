#include "scan/matched_files.h"

#include <algorithm>
#include <functional>

namespace qvr {

void MatchedFiles::add(std::string_view path) {
    // Every distinct name is counted by its hash, kept or not; the rules matching one file
    // come one after another, so most repeats end here.
    ++threats_added_;
    const std::uint64_t hash = std::hash<std::string_view>{}(path);
    if (any_counted_ && hash == last_counted_) {
        if (last_was_kept_) threats_to_last_kept_ = threats_added_;
        return;
    }
    any_counted_ = true;
    last_counted_ = hash;
    counted_.push_back(hash);
    if (counted_.size() >= 2 * std::max<std::size_t>(unique_prefix_, 1024)) compact();
    last_was_kept_ = index_.find(path) != index_.end();
    if (!last_was_kept_ && kept_.size() < read_limit_) {
        index_.emplace(std::string(path), kept_.size());
        kept_.push_back({std::string(path), std::nullopt});
        last_was_kept_ = true;
    }
    if (last_was_kept_) threats_to_last_kept_ = threats_added_;
}

void MatchedFiles::add(std::string_view path, FileEvidence evidence) {
    add(path);
    if (const auto it = index_.find(path); it != index_.end())
        kept_[it->second].evidence = std::move(evidence);
}

void MatchedFiles::compact() const {
    // Sorted in place: a merge would take a buffer of up to their size.
    std::sort(counted_.begin(), counted_.end());
    counted_.erase(std::unique(counted_.begin(), counted_.end()), counted_.end());
    unique_prefix_ = counted_.size();
}

std::uint64_t MatchedFiles::count() const {
    if (unique_prefix_ != counted_.size()) compact();
    return counted_.size();
}

void MatchedFiles::read_pending(std::stop_token stop) {
    for (; next_to_read_ < kept_.size(); ++next_to_read_) {
        Entry& entry = kept_[next_to_read_];
        if (entry.evidence) continue;
        entry.evidence = stop.stop_requested() ? FileEvidence{std::nullopt, "stopped"}
                                               : read_file_evidence(entry.path, stop);
    }
}

const MatchedFiles::Entry* MatchedFiles::find(std::string_view path) const {
    const auto it = index_.find(path);
    return it == index_.end() ? nullptr : &kept_[it->second];
}

}  // namespace qvr
