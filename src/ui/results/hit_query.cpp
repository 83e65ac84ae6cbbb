/*
 * Turns a snapshot of the hits into the list of row indices to show. Each hit is read, joined with
 * its evidence if the query needs it, filtered and, for a sort, reduced to a small key; the sorted
 * keys then give the indices. Sorts other than by number compare the text hit_cell gives or a rank
 * taken from it. An empty optional means the query was stopped, an empty vector that no hit was
 * kept.
 */
#include "ui/results/hit_query.h"

#include <algorithm>

namespace qvr {
namespace {

// Folds A-Z only and leaves other bytes alone, so UTF-8 sequences stay intact and the locale plays
// no part.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds the haystack only: the needle must already be in lower case, as HitFilter's constructor
// makes its words.
bool contains_folded(std::string_view hay, std::string_view needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                       [](char a, char b) { return lower(a) == b; }) != hay.end();
}

// "C:\a\b.exe" gives "C:\a", "C:\b.exe" gives "C:\", and a bare "b.exe" gives an empty folder.
std::string_view folder_of(std::string_view path) {
    std::string_view folder = path.substr(0, file_name_start(path));
    // "/" and "C:\" stay whole; "a/b/" loses its last separator.
    const bool root = folder.size() == 1 || (folder.size() == 3 && folder[1] == ':');
    if (!root && !folder.empty()) folder.remove_suffix(1);
    return folder;
}

// Checked between hits, so a new query ends an old one within a few milliseconds.
constexpr std::size_t kStopEvery = 4096;

struct NumberKey {
    int group;  // 0: a number, 1: a word of no known rank, 2: empty
    double value;
    std::uint32_t index;
};

// Holds an offset instead of a string_view, since the arena may move as it grows: "Ab" and then
// "C" give the arena "abc" and the keys {0, 2} and {2, 1}.
struct StringKey {
    std::uint64_t at;
    std::uint32_t size;
    std::uint32_t index;
};

}  // namespace

std::string hit_cell(HitColumn column, const HitView& hit, const HitEvidence* evidence) {
    // Either half of the evidence may be absent, and a file may come without facts; the cells that
    // depend on them are then empty, which a sort puts last.
    const RuleHit* rule = evidence && evidence->rule ? &*evidence->rule : nullptr;
    const FileFacts* facts =
        evidence && evidence->file && evidence->file->facts ? &*evidence->file->facts : nullptr;
    switch (column) {
        case HitColumn::number:
            return std::to_string(hit.number);
        case HitColumn::rule:
            return std::string(hit.rule);
        case HitColumn::name:
            return std::string(hit.file.substr(file_name_start(hit.file)));
        case HitColumn::folder:
            return std::string(folder_of(hit.file));
        case HitColumn::target:
            return std::string(hit.target);
        case HitColumn::tags: {
            std::string out;
            if (rule) {
                for (const std::string& tag : rule->tags) {
                    if (!out.empty()) out += ", ";
                    out += tag;
                }
            }
            return out;
        }
        case HitColumn::size:
            return facts ? std::to_string(facts->size) : std::string();
        case HitColumn::sha256:
            return facts ? facts->sha256 : std::string();
        case HitColumn::severity:
            return rule ? severity_of(*rule) : std::string();
    }
    return {};
}

HitFilter::HitFilter(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t begin = text.find_first_not_of(" \t", at);
        if (begin == std::string_view::npos) break;
        // The last word may have no blank after it, so npos is cut down to the text's end: " Foo
        // bar" gives "foo" and "bar".
        const std::size_t end = std::min(text.find_first_of(" \t", begin), text.size());
        std::string word(text.substr(begin, end - begin));
        for (char& c : word) c = lower(c);
        words_.push_back(std::move(word));
        at = end;
    }
}

bool HitFilter::matches(const HitView& hit, const HitEvidence* evidence) const {
    const RuleHit* rule = evidence && evidence->rule ? &*evidence->rule : nullptr;
    // With no words all_of is true and the hit stays. Words may match in different places: "apt
    // users" keeps a hit of rule APT_Tool in C:\Users\x. Without evidence no tag can match.
    return std::all_of(words_.begin(), words_.end(), [&](const std::string& word) {
        if (contains_folded(hit.rule, word) || contains_folded(hit.file, word)) return true;
        return rule && std::any_of(rule->tags.begin(), rule->tags.end(),
                                   [&](const auto& tag) { return contains_folded(tag, word); });
    });
}

std::optional<std::vector<std::uint32_t>> run_hit_query(const HitStore::Snapshot& hits,
                                                        const EvidenceSource* evidence,
                                                        const HitQuery& query,
                                                        std::stop_token stop) {
    const HitFilter filter(query.filter);
    const std::optional<HitColumn> sort = query.sort;
    const bool numeric =
        sort == HitColumn::number || sort == HitColumn::size || sort == HitColumn::severity;
    // A filter needs evidence too, because its words may match tags; a query that needs none is
    // spared a lookup per hit.
    const bool wants_evidence =
        evidence && (!filter.empty() || sort == HitColumn::tags || sort == HitColumn::size ||
                     sort == HitColumn::sha256 || sort == HitColumn::severity);
    std::vector<std::uint32_t> rows;
    std::vector<StringKey> string_keys;
    std::string arena;  // the string keys one after another, letters folded
    std::vector<NumberKey> number_keys;

    HitView hit;
    std::string scratch;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (i % kStopEvery == 0 && stop.stop_requested()) return std::nullopt;
        if (!hits.read(i, hit, scratch)) continue;
        std::optional<HitEvidence> found;
        if (wants_evidence) found = evidence->evidence(i);
        const HitEvidence* ev = found ? &*found : nullptr;
        if (!filter.matches(hit, ev)) continue;
        const auto index = static_cast<std::uint32_t>(i);
        if (!sort) {
            rows.push_back(index);
        } else if (numeric) {
            // Empty cells last and words of no known rank before them, whichever way.
            NumberKey key{2, 0, index};
            if (sort == HitColumn::number) {
                key = {0, static_cast<double>(hit.number), index};
            } else if (const std::string text = hit_cell(*sort, hit, ev); !text.empty()) {
                // Size goes through severity_rank as well, as decimal text. A text with a rank
                // joins group 0, one without joins group 1, and an empty cell keeps the preset
                // group 2.
                const std::optional<double> rank = severity_rank(text);
                key = {rank ? 0 : 1, rank.value_or(0), index};
            }
            number_keys.push_back(key);
        } else {
            const std::string text = hit_cell(*sort, hit, ev);
            string_keys.push_back({arena.size(), static_cast<std::uint32_t>(text.size()), index});
            for (const char c : text) arena.push_back(lower(c));
        }
    }
    // std::sort can't be interrupted, so this is the last chance to stop before it.
    if (stop.stop_requested()) return std::nullopt;
    const bool down = query.descending;
    if (!sort) return rows;
    if (numeric) {
        std::sort(number_keys.begin(), number_keys.end(), [down](const auto& a, const auto& b) {
            // Descending turns round only the values, not the groups or ties: sizes 5, empty, 9
            // give 9, 5, empty, and ascending 5, 9, empty.
            if (a.group != b.group) return a.group < b.group;
            if (a.value != b.value) return down ? a.value > b.value : a.value < b.value;
            return a.index < b.index;
        });
        rows.reserve(number_keys.size());
        for (const NumberKey& key : number_keys) rows.push_back(key.index);
        return rows;
    }
    const std::string_view all(arena);
    std::sort(string_keys.begin(), string_keys.end(), [&](const StringKey& a, const StringKey& b) {
        if ((a.size == 0) != (b.size == 0)) return b.size == 0;  // empty cells last
        // Compares the folded bytes as unsigned values, so names that start with a non-ASCII
        // letter come after the ASCII ones.
        const int c = all.substr(a.at, a.size).compare(all.substr(b.at, b.size));
        if (c != 0) return down ? c > 0 : c < 0;
        return a.index < b.index;
    });
    if (stop.stop_requested()) return std::nullopt;
    rows.reserve(string_keys.size());
    for (const StringKey& key : string_keys) rows.push_back(key.index);
    return rows;
}

}  // namespace qvr
