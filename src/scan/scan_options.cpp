/*
 * Turns external variables and scan limits given by a user into checked values, and turns checked
 * options back into text. A "name=value" argument is split and typed by parse_define, judged by
 * define_problem as part of options_problem, and written out by define_json_value. The checks
 * report through an optional string: nothing means the options pass, otherwise it holds the first
 * problem as a message for the user. Whether the scanner is new enough is a separate question,
 * answered from the VERSIONED table once its version is known. No state is kept between calls.
 */
#include "scan/scan_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "scan/exclusion_glob.h"
#include "scan/json_string.h"
#include "scan/report.h"

namespace qvr {

namespace {

// ASCII letters only, compared by range, so the answer doesn't depend on the locale and a byte of
// a multi-byte character is refused. The emptiness test must come first, since name[0] is read
// right after it.
bool is_identifier(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    auto letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    if (!letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// The number must use up the whole text: "12x" stops at the x, so p is not end. An empty text
// fails in from_chars, and 9223372036854775808, one past the 64-bit maximum, comes back as out of
// range rather than wrapped.
bool is_integer(std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && p == end && !text.starts_with('+');
}

// A number as JSON writes one: "-1", "0.5", "2e10"; no "+1", ".5", "1.", "inf".
bool is_json_number(std::string_view text) {
    // The length cap comes before the parse, so a long text is refused without being parsed.
    if (text.empty() || text.size() > 64) return false;
    try {
        // Parsing alone is not enough, since true or [1] is JSON too, hence is_number. A number
        // beyond a double's range, such as 1e400, makes the parser throw and ends in the catch
        // below.
        const auto parsed = nlohmann::json::parse(text);
        return parsed.is_number() && std::isfinite(parsed.get<double>());
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

std::string grouped(std::uint64_t n) {
    return group_digits(n);
}

// One row of the version table. The test is a plain function pointer, which a lambda converts to
// only while it captures nothing; that keeps the table constexpr. The name goes into the message
// to the user as it stands, and `since` is inclusive.
struct VersionedOption {
    const char* name;  // as yr names it
    ScannerVersion since;
    bool (*set)(const ScanOptions&);
};

// The first release of yr's command line that has each option (from YARA-X's history).
constexpr VersionedOption VERSIONED[] = {
    {"--exclude (given to yr through --scan-list)", SCAN_LIST_VERSION,
     [](const ScanOptions& o) { return !o.exclusions.empty(); }},
    {"--skip-larger", {0, 1, 0}, [](const ScanOptions& o) { return o.skip_larger.has_value(); }},
    {"--timeout", {0, 1, 0}, [](const ScanOptions& o) { return o.timeout_seconds.has_value(); }},
    {"--threads", {0, 1, 0}, [](const ScanOptions& o) { return o.threads.has_value(); }},
    {"--cpu-limit", CPU_LIMIT_VERSION,
     [](const ScanOptions& o) { return o.cpu_limit.has_value(); }},
    {"--path-as-namespace", {0, 1, 0}, [](const ScanOptions& o) { return o.path_as_namespace; }},
    {"--define", {0, 1, 0}, [](const ScanOptions& o) { return !o.defines.empty(); }},
    // Came after 1.19.0, the last release before it.
    {"--ignore-invalid-rules",
     {1, 20, 0},
     [](const ScanOptions& o) { return o.ignore_invalid_rules; }},
    {"--disable-warnings",
     {0, 5, 0},
     [](const ScanOptions& o) { return !o.disabled_warnings.empty(); }},
    {"--relaxed-re-syntax", {0, 3, 0}, [](const ScanOptions& o) { return o.relaxed_re_syntax; }},
};

}  // namespace

// These names are also the keys variable_type_named searches by, so changing one changes what that
// lookup accepts. The return after the switch answers for a value outside the enum.
std::string_view variable_type_name(ExternalVariable::Type type) {
    switch (type) {
        case ExternalVariable::Type::text:
            return "text";
        case ExternalVariable::Type::integer:
            return "integer";
        case ExternalVariable::Type::number:
            return "number";
        case ExternalVariable::Type::boolean:
            return "boolean";
    }
    return "text";
}

// Looks up through variable_type_name, so the two directions can't disagree. A new type has to be
// added to this list as well, or its name is never found. The match is exact: "Text" gives
// nothing.
std::optional<ExternalVariable::Type> variable_type_named(std::string_view name) {
    for (auto type : {ExternalVariable::Type::text, ExternalVariable::Type::integer,
                      ExternalVariable::Type::number, ExternalVariable::Type::boolean})
        if (variable_type_name(type) == name) return type;
    return std::nullopt;
}

// The name is judged before the value, and the value by the rule of its declared type: "10" passes
// as text, integer and number, but not as boolean.
std::optional<std::string> define_problem(const ExternalVariable& v) {
    const std::string named = "the external variable '" + v.name + "'";
    if (v.name.empty()) return std::string("an external variable has no name");
    if (!is_identifier(v.name))
        return "the external variable name '" + v.name +
               "' is no identifier: letters, digits and '_', not beginning with a digit "
               "(no quotes, '=', spaces or line breaks), at most 128 characters";
    switch (v.type) {
        case ExternalVariable::Type::text:
            if (v.value.size() > MAX_DEFINE_VALUE_BYTES)
                return named + " holds " + grouped(v.value.size()) + " bytes; at most " +
                       grouped(MAX_DEFINE_VALUE_BYTES) +
                       " fit on the scanner's command line on every system";
            if (!is_valid_utf8(v.value)) return named + " is not valid UTF-8 text";
            if (v.value.find('\0') != std::string::npos)
                return named + " holds a NUL, which no command line can carry";
            return std::nullopt;
        case ExternalVariable::Type::integer:
            if (!is_integer(v.value))
                return named +
                       " must be a whole number from -9223372036854775808 to "
                       "9223372036854775807, not '" +
                       v.value + "'";
            return std::nullopt;
        case ExternalVariable::Type::number:
            if (!is_json_number(v.value))
                return named + " must be a number such as 0.5, -2 or 1e6, not '" + v.value + "'";
            return std::nullopt;
        case ExternalVariable::Type::boolean:
            if (v.value != "true" && v.value != "false")
                return named + " must be true or false, not '" + v.value + "'";
            return std::nullopt;
    }
    return std::nullopt;
}

// Expects a variable that define_problem has passed: nothing is checked again here, and integers
// and booleans are returned exactly as stored.
std::string define_json_value(const ExternalVariable& v) {
    switch (v.type) {
        case ExternalVariable::Type::text: {
            std::string out;
            append_json_string(out, v.value);
            return out;
        }
        // "2" becomes "2.0" and "-2" becomes "-2.0", while "0.5" and "1e6" already carry a point
        // or exponent and stay as typed.
        case ExternalVariable::Type::number:
            // yr takes "2" as an integer: a number the user called a number stays one.
            if (v.value.find_first_of(".eE") == std::string::npos) return v.value + ".0";
            return v.value;
        case ExternalVariable::Type::integer:
        case ExternalVariable::Type::boolean:
            return v.value;
    }
    return v.value;
}

// Writes `error` only when it returns nothing; on success the caller's string is untouched. The
// name is only required to be non-empty here, so "a-b=1" parses and is left for define_problem to
// refuse.
std::optional<ExternalVariable> parse_define(std::string_view text, std::string& error) {
    // Splits at the first '=', so a value may contain more of them: x="a=b" gives the name x and
    // the text a=b.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        error = "-d/--define needs VAR=VALUE (for example filename=\"a.exe\" or size=10), not '" +
                std::string(text) + "'";
        return std::nullopt;
    }
    ExternalVariable v;
    v.name = std::string(text.substr(0, equals));
    const std::string_view value = text.substr(equals + 1);
    nlohmann::json parsed;
    try {
        // The value's type is read from its JSON form, so quotes matter. A shell that strips them
        // leaves filename=a.exe, which fails to parse and gets the message that shows the quoted
        // form.
        parsed = nlohmann::json::parse(value);
    } catch (const nlohmann::json::exception&) {
        error = "-d/--define " + v.name + ": '" + std::string(value) +
                "' is no value: a text is quoted (" + v.name + "=\"" + std::string(value) +
                "\"), or give a number, true or false";
        return std::nullopt;
    }
    if (parsed.is_string()) {
        v.type = ExternalVariable::Type::text;
        // Stored decoded, without quotes or escapes; define_json_value puts them back.
        v.value = parsed.get<std::string>();
    } else if (parsed.is_boolean()) {
        v.type = ExternalVariable::Type::boolean;
        v.value = parsed.get<bool>() ? "true" : "false";
    } else if (parsed.is_number_integer()) {
        // Must be tested before is_number, which is true for integers too. Integers up to the
        // unsigned 64-bit maximum land here, so 9223372036854775808 is typed as integer and then
        // refused by define_problem.
        v.type = ExternalVariable::Type::integer;
        v.value = std::string(value);
    } else if (parsed.is_number()) {
        v.type = ExternalVariable::Type::number;
        // Keeps the digits as typed instead of printing the parsed double, so no rounding gets
        // into the value.
        v.value = std::string(value);
    } else {
        // Reached by valid JSON of another kind: null, an array or an object.
        error = "-d/--define " + v.name + ": a value is a quoted text, a number, true or false";
        return std::nullopt;
    }
    return v;
}

// Stops at the first problem, so a user with several sees them one at a time. An unset optional
// means no limit and passes; a set one has to be in range, with both ends allowed.
std::optional<std::string> options_problem(const ScanOptions& o, PathStyle style) {
    if (auto problem = exclusions_problem(o.exclusions, style)) return problem;
    if (o.skip_larger && *o.skip_larger == 0)
        return std::string(
            "the size limit is 0 bytes, which would skip every file that is not empty: give "
            "a size of at least 1 byte, or no limit");
    if (o.skip_larger && *o.skip_larger > MAX_SKIP_LARGER)
        return "the size limit " + grouped(*o.skip_larger) + " bytes is above 1 TiB (" +
               grouped(MAX_SKIP_LARGER) +
               " bytes), larger than any file a scan reads: give "
               "no limit instead";
    if (o.timeout_seconds && *o.timeout_seconds == 0)
        return std::string(
            "the time budget is 0 seconds, which would end every scan at once: give at least "
            "1 second, or no budget");
    if (o.timeout_seconds && *o.timeout_seconds > MAX_TIMEOUT_SECONDS)
        return "the time budget " + grouped(*o.timeout_seconds) +
               " seconds is more than a year: give no budget instead";
    if (o.threads && (*o.threads < 1 || *o.threads > 255))
        return "the number of threads must be from 1 to 255, not " + std::to_string(*o.threads);
    if (o.cpu_limit && (*o.cpu_limit < 1 || *o.cpu_limit > 99))
        return "the CPU share must be from 1 to 99 percent, not " + std::to_string(*o.cpu_limit) +
               " (no share: the scan takes what it gets)";
    // Each variable is compared with those before it, so for size, name, size the third is
    // reported against the first. Names differing only in case count as different.
    for (std::size_t i = 0; i < o.defines.size(); ++i) {
        if (auto problem = define_problem(o.defines[i])) return problem;
        for (std::size_t j = 0; j < i; ++j)
            if (o.defines[j].name == o.defines[i].name)
                return "the external variable '" + o.defines[i].name + "' is defined twice";
    }
    for (const std::string& code : o.disabled_warnings) {
        // all_of is true for an empty string, hence the separate emptiness test.
        const bool plain = !code.empty() && std::all_of(code.begin(), code.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_';
        });
        if (!plain)
            return "'" + code +
                   "' is no warning code (such as invariant_expr or slow_pattern; 'all' for "
                   "every warning)";
    }
    return std::nullopt;
}

// An unknown version lets everything pass, since there is nothing to compare with. Otherwise the
// first row in table order that is both in use and too new is reported.
std::optional<std::string> options_too_new(const ScanOptions& options,
                                           const std::optional<ScannerVersion>& version) {
    if (!version) return std::nullopt;
    for (const VersionedOption& option : VERSIONED) {
        // With ignore_invalid_rules on, 1.19.0 is below 1.20.0 and is reported; 1.20.0 itself
        // passes. An option not in use never matters, however old the scanner.
        if (!option.set(options) || *version >= option.since) continue;
        return "The scanner is yara-x-cli " + version_text(*version) + ", which does not know " +
               option.name + ": that option needs yara-x-cli " + version_text(option.since) +
               " or later. Update yr, or turn the option off.";
    }
    return std::nullopt;
}

// Gives label and value pairs in a fixed order, with a row only for what was set: default options
// give an empty list.
std::vector<std::pair<std::string, std::string>> options_in_words(const ScanOptions& o) {
    std::vector<std::pair<std::string, std::string>> words;
    if (!o.exclusions.empty()) {
        std::string list;
        // Seven exclusions show as the first five followed by " and 2 more"; with five or fewer,
        // nothing is added.
        const std::size_t shown = std::min<std::size_t>(o.exclusions.size(), 5);
        for (std::size_t i = 0; i < shown; ++i) list += (i ? ", " : "") + o.exclusions[i];
        if (o.exclusions.size() > shown)
            list += " and " + grouped(o.exclusions.size() - shown) + " more";
        words.emplace_back("Exclusions", list);
    }
    if (o.skip_larger) words.emplace_back("Skip Larger", grouped(*o.skip_larger) + " bytes");
    if (o.timeout_seconds)
        words.emplace_back("Time Budget", grouped(*o.timeout_seconds) + " s per target");
    if (o.threads) words.emplace_back("Threads", std::to_string(*o.threads));
    if (o.cpu_limit) words.emplace_back("CPU Limit", std::to_string(*o.cpu_limit) + "%");
    if (o.path_as_namespace) words.emplace_back("Namespaces", "from rule file paths");
    if (!o.defines.empty()) {
        std::string list;
        for (const ExternalVariable& v : o.defines) {
            // Shown in its JSON form, so the text "10" keeps its quotes and can be told from the
            // integer 10.
            std::string value = define_json_value(v);
            if (value.size() > 64) value = value.substr(0, 60) + "...";
            list += (list.empty() ? "" : ", ") + v.name + "=" + value;
        }
        words.emplace_back("Variables", list);
    }
    if (o.ignore_invalid_rules) words.emplace_back("Invalid Rules", "skipped");
    if (!o.disabled_warnings.empty()) {
        std::string list;
        for (const std::string& code : o.disabled_warnings)
            list += (list.empty() ? "" : ", ") + code;
        words.emplace_back("Warnings Off", list);
    }
    // As with the other switches, a row appears only when it is on; its absence means the strict
    // default.
    if (o.relaxed_re_syntax) words.emplace_back("Regex Syntax", "relaxed");
    return words;
}

}  // namespace qvr
