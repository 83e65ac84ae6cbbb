#pragma once
// What the scanner's machine channel says about one matching rule in one file: its
// namespace, tags, typed metadata and the patterns that matched, each kept within bounds so
// that a file with millions of pattern matches costs little memory and its hit is kept.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qvr {

// Matches shown per pattern identifier, and bytes of matched data shown per match (the
// scanner is asked for no more, and what goes past it is cut here too).
inline constexpr std::size_t SHOWN_MATCHES_PER_PATTERN = 16;
inline constexpr std::size_t SHOWN_MATCH_BYTES = 64;
// Matches shown per rule over all its patterns; the rest are only counted.
inline constexpr std::size_t SHOWN_MATCHES_PER_RULE = 256;
// Tags and metadata entries kept per rule, and bytes kept of one metadata value.
inline constexpr std::size_t KEPT_TAGS = 256;
inline constexpr std::size_t KEPT_META_ENTRIES = 256;
inline constexpr std::size_t KEPT_META_BYTES = 64 * 1024;

// A metadata value that holds bytes which are no valid UTF-8; the scanner gives them as a
// list of numbers.
struct MetaBytes {
    std::string bytes;
    bool operator==(const MetaBytes&) const = default;
};

// A metadata value as typed by the scanner. std::monostate: JSON null (a float that is not a
// number has no JSON form).
using MetaValue = std::variant<std::monostate, bool, std::int64_t, double, std::string, MetaBytes>;

struct MetaEntry {
    std::string key;
    MetaValue value;
    bool operator==(const MetaEntry&) const = default;
};

// One match of a pattern: `data` is the scanner's text of the matched bytes (printable
// ASCII as is, the rest escaped: "\x00", "\n", ...), at most SHOWN_MATCH_BYTES of them,
// followed by " ... N more bytes" when the match is longer.
struct PatternMatch {
    std::string identifier;  // "$a"
    std::uint64_t offset = 0;
    std::string data;
    std::optional<std::uint8_t> xor_key;
    std::optional<std::string> plaintext;  // the data with the key undone, for xor patterns
    bool operator==(const PatternMatch&) const = default;
};

// One matching rule of one file.
struct RuleHit {
    std::string rule;
    std::optional<std::string> rule_namespace;  // none when the scanner did not say
    std::vector<std::string> tags;
    std::vector<MetaEntry> meta;
    std::vector<PatternMatch> strings;
    std::uint64_t strings_not_shown = 0;  // matches counted but not kept
    bool operator==(const RuleHit&) const = default;
};

}  // namespace qvr
