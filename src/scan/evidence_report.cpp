/*
 * Walks the threats in list order and writes, for those in a kept file, the file's facts and then
 * the threat with what its rule hit holds. compose_evidence_section drives the walk and remembers
 * which file it is in; the helpers only append to one string, which goes to the sink threat by
 * threat. Paths, rule names and matched data pass through append_visible on their way.
 */
#include "scan/evidence_report.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "scan/report.h"
#include "scan/visible_text.h"

namespace qvr {

namespace {

void append_visible(std::string& out, std::string_view text) {
    if (has_deceptive_characters(text)) {
        out.append(visible_text(text));
    } else {
        out.append(text);
    }
}

// The largest 64-bit value has 20 digits, so 24 characters are enough and to_chars cannot fail;
// its error code is not looked at.
void append_number(std::string& out, std::uint64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void append_file(std::string& out, std::string_view path, const MatchedFiles::Entry& file) {
    out.append("\nFile: ");
    append_visible(out, path);
    if (!file.evidence) {
        out.append("\n    Not read : the scan ended before it");
    } else if (!file.evidence->facts) {
        out.append("\n    Not read : ").append(file.evidence->error);
    } else {
        const FileFacts& facts = *file.evidence->facts;
        out.append("\n    SHA-256  : ").append(facts.sha256);
        out.append("\n    Size     : ").append(group_digits(facts.size)).append(" bytes");
        out.append("\n    Modified : ").append(facts.modified);
    }
}

// Only a text value counts: a `description` of another type is passed over and the search goes on.
// The pointer is into `hit`, which must outlive it.
const std::string* description_of(const RuleHit& hit) {
    for (const MetaEntry& entry : hit.meta) {
        if (entry.key != "description") continue;
        if (const auto* text = std::get_if<std::string>(&entry.value)) return text;
    }
    return nullptr;
}

void append_threat(std::string& out, std::size_t number, const MatchView& threat,
                   bool strings_shown) {
    out.append("\n  [");
    append_number(out, number);
    out.append("] Rule: ");
    append_visible(out, threat.rule);
    const std::optional<RuleHit> hit = threat.hit();
    if (!hit) return;  // the text channel gives none
    if (const std::string* description = description_of(*hit)) {
        out.append("\n      Description : ");
        append_visible(out, *description);
    }
    if (!hit->tags.empty()) {
        out.append("\n      Tags        : ");
        for (std::size_t i = 0; i < hit->tags.size(); ++i) {
            if (i > 0) out.append(", ");
            append_visible(out, hit->tags[i]);
        }
    }
    if (!strings_shown) return;
    const std::size_t shown = std::min(hit->strings.size(), EVIDENCE_STRINGS_SHOWN);
    for (std::size_t i = 0; i < shown; ++i) {
        const PatternMatch& m = hit->strings[i];
        out.append("\n      String      : ");
        append_visible(out, m.identifier);
        out.append(" at ");
        append_number(out, m.offset);
        out.append(": ");
        append_visible(out, m.data);
        // Tests that there is a key, not its value: a key of 0 is written too.
        if (m.xor_key) {
            out.append(" (xor key ");
            append_number(out, *m.xor_key);
            out.append(")");
        }
    }
    // With 5 strings in the hit and 10 in strings_not_shown, 3 are written above and the count
    // here is 2 + 10 = 12.
    const std::uint64_t rest = hit->strings.size() - shown + hit->strings_not_shown;
    if (rest > 0) {
        out.append("\n      ... ");
        append_number(out, rest);
        out.append(rest == 1 ? " more matched string" : " more matched strings");
    }
}

}  // namespace

void compose_evidence_section(TextSink& out, const MatchList& threats, const MatchedFiles& files,
                              bool strings_shown) {
    if (threats.empty()) return;
    out << "\n\nEvidence:";
    // One piece per threat, in a buffer that is reused; a file's lines come before its
    // first threat and again wherever its threats resume after another file's.
    std::string piece;
    std::string current_file;
    bool in_file = false;
    // When `files` was told of each threat in turn, the threats past the last one in a kept
    // file need no look (a flood's millions, read back from the disk).
    const std::size_t end =
        files.threats_added() == threats.size() ? files.threats_to_last_kept() : threats.size();
    // Threats passed over are counted too, so the numbers agree with the threat list. For files a,
    // b, a with b not kept: [1] under a, nothing for b, then a's lines again and [3].
    std::size_t number = 0;
    // `number` alone ends the loop, not threats.end(), so `end` must not exceed threats.size().
    for (auto it = threats.begin(); number < end; ++it) {
        const MatchView threat = *it;
        ++number;
        piece.clear();
        if (!in_file || threat.file != current_file) {
            const MatchedFiles::Entry* file = files.find(threat.file);
            in_file = file != nullptr;
            if (!in_file) continue;  // past the files kept: in the threat list only
            // A copy, since `threat` lasts for one pass only and later passes compare against this
            // name.
            current_file.assign(threat.file);
            append_file(piece, threat.file, *file);
        }
        append_threat(piece, number, threat, strings_shown);
        out << piece;
    }
    if (const std::uint64_t more = files.not_listed(); more > 0) {
        out << "\n\nEvidence is given for the first " << group_digits(files.kept().size())
            << " matched files; " << group_digits(more) << (more == 1 ? " more is" : " more are")
            << " in the threat list only.";
    }
}

}  // namespace qvr
