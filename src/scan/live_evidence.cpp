/*
 * Collects what is known of each hit under one mutex, so that one thread can add while others
 * read. A hit holds the place of its encoded evidence in the byte log and a slot number into
 * files_, so hits in the same file share one set of facts. Slots are handed out by add_hit and
 * filled later by take_files, which looks facts up by path.
 */
#include "scan/live_evidence.h"

#include "scan/hit_encoding.h"

namespace qvr {

void LiveEvidence::add_hit(std::string_view file, const RuleHit* rule) {
    std::string encoded;
    // Encoded before the lock is taken, so a reader doesn't wait for it.
    if (rule) encode_hit(encoded, *rule);
    const std::lock_guard lock(mutex_);
    Hit hit{0, static_cast<std::uint32_t>(encoded.size()), kNoFile};
    if (!encoded.empty()) hit.offset = bytes_.append(encoded);
    // Only the files the job reads get a slot: as many as it keeps.
    if (const auto at = slots_.find(std::string(file)); at != slots_.end()) {
        hit.file = at->second;
    } else if (files_.size() < MatchedFiles::READ_LIMIT) {
        // Taken before emplace_back, so the slot number is the index of the new, still empty
        // entry.
        hit.file = static_cast<std::uint32_t>(files_.size());
        slots_.emplace(file, hit.file);
        files_.emplace_back();
    }
    hits_.push_back(hit);
    ++version_;
}

void LiveEvidence::take_files(const MatchedFiles& files) {
    const std::vector<MatchedFiles::Entry>& kept = files.kept();
    const std::lock_guard lock(mutex_);
    bool changed = false;
    // Files are read in the order kept; the first not read yet ends what there is to take.
    while (files_taken_ < kept.size() && kept[files_taken_].evidence) {
        // Counted as taken even when its path has no slot, so no entry is looked at twice.
        const MatchedFiles::Entry& entry = kept[files_taken_++];
        if (const auto at = slots_.find(entry.path); at != slots_.end()) {
            files_[at->second] = entry.evidence;
            changed = true;
        }
    }
    if (changed) ++version_;
}

std::optional<LiveEvidence::Found> LiveEvidence::at(std::size_t index) const {
    const std::lock_guard lock(mutex_);
    if (index >= hits_.size()) return std::nullopt;
    const Hit& hit = hits_[index];
    Found found;
    if (hit.size > 0) found.rule = decode_hit(bytes_.read(hit.offset, hit.size));
    // Still empty if the hit's file has a slot but hasn't been read yet.
    if (hit.file != kNoFile) found.file = files_[hit.file];
    return found;
}

std::uint64_t LiveEvidence::version() const {
    const std::lock_guard lock(mutex_);
    return version_;
}

}  // namespace qvr
