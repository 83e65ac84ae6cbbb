/*
 * Turns rule metadata into text and gives severities an order. severity_of() picks an entry and
 * formats it with meta_text(); severity_rank() then reads such text back as a number or a known
 * word. The functions share no changing state, so they can run on several threads at once.
 */
#include "ui/results/hit_evidence_source.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <utility>

namespace qvr {
namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::string meta_text(const MetaValue& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const {
            std::array<char, 32> buf{};
            // Writes the shortest digits that read back as the same double, so 0.1 stays "0.1"; 32
            // characters are enough for any value.
            const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), d).ptr;
            return std::string(buf.data(), end);
        }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const MetaBytes& b) const {
            std::string out;
            for (const char c : b.bytes) {
                std::array<char, 5> hex{};
                // The cast keeps a byte above 0x7f from being sign-extended: 0xff gives \xff. Four
                // characters and the null fill the buffer.
                std::snprintf(hex.data(), hex.size(), "\\x%02x", static_cast<unsigned char>(c));
                out += hex.data();
            }
            return out;
        }
    };
    return std::visit(Visitor{}, value);
}

// The key order decides, not the metadata order: a `score` listed before `severity` still loses to
// it.
std::string severity_of(const RuleHit& rule) {
    for (const char* key : {"severity", "score", "threat_level"}) {
        for (const MetaEntry& entry : rule.meta) {
            if (ascii_lower(entry.key) == key) return meta_text(entry.value);
        }
    }
    return {};
}

std::optional<double> severity_rank(const std::string& severity) {
    double number = 0;
    const char* end = severity.data() + severity.size();
    // The number must span the whole text. "info" starts like "inf" but leaves an "o" over, so it
    // falls through to the words, and "7/10" gets no rank.
    if (const auto r = std::from_chars(severity.data(), end, number);
        r.ec == std::errc() && r.ptr == end && !severity.empty())
        return number;
    static constexpr std::pair<std::string_view, double> kWords[] = {
        {"info", 0},     {"informational", 0}, {"low", 1},      {"medium", 2},
        {"moderate", 2}, {"high", 3},          {"critical", 4},
    };
    const std::string word = ascii_lower(severity);
    for (const auto& [name, rank] : kWords)
        if (word == name) return rank;
    return std::nullopt;
}

}  // namespace qvr
