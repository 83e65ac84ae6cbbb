/*
 * Turns the console's messages into hits, one message at a time and in the order they were
 * printed. A header message yields no hit but changes the remembered target. A FedHit doesn't
 * carry that target, so the caller has to read target() before it feeds the next header.
 */
#include "ui/results/hit_feed.h"

#include <charconv>
#include <string_view>

#include "scan/visible_text.h"

namespace qvr {

std::optional<FedHit> HitFeed::take(const ConsoleMessage& message) {
    const std::string_view text = message.text;
    if (message.tag == MessageTag::header) {
        constexpr std::string_view kScanning = "Scanning ";
        if (text.starts_with(kScanning) && text.ends_with('\n')) {
            target_ = from_visible_text(
                text.substr(kScanning.size(), text.size() - kScanning.size() - 1));
        }
        return std::nullopt;
    }
    const MatchedFile where = message.file;
    // The file's range indexes into the text, so one that runs past the end is refused before
    // substr uses it.
    if (message.tag != MessageTag::match || where.size == 0 ||
        where.offset + where.size > text.size() || !text.starts_with('['))
        return std::nullopt;
    FedHit hit;
    const auto [end, ec] = std::from_chars(text.data() + 1, text.data() + text.size(), hit.number);
    if (ec != std::errc() || end == text.data() + 1 || *end != ']') return std::nullopt;
    // The exact name when the job gave it; else the shown one, which reads back to one name.
    hit.file = message.exact.empty() ? from_visible_text(text.substr(where.offset, where.size))
                                     : message.exact;
    constexpr std::string_view kRule = "\n    Rule : ";
    const std::string_view after = text.substr(where.offset + where.size);
    // Without this label right after the file the rule stays empty, and the hit is still returned.
    if (after.starts_with(kRule)) hit.rule = std::string(after.substr(kRule.size()));
    return hit;
}

}  // namespace qvr
