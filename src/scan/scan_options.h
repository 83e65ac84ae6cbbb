#pragma once
// The choices a hunter sets once beside the four paths: which files are left out, how much
// of the machine and of the clock a scan may take, and how the rules are compiled. Kept in
// the settings, checked at Start, turned into the scanner's options by scanner_command.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "scan/scanner_version.h"

namespace qvr {

// A variable the rules may name (yr -d NAME=VALUE). yr sets it once for the whole run: it is
// no per-file value.
struct ExternalVariable {
    enum class Type { text, integer, number, boolean };
    std::string name;
    Type type = Type::text;
    std::string value;  // as the user wrote it; a text is taken as it is

    bool operator==(const ExternalVariable&) const = default;
};

struct ScanOptions {
    // Glob patterns, one per entry, for files not to scan (see exclusion_glob.h).
    std::vector<std::string> exclusions;
    std::optional<std::uint64_t> skip_larger;      // bytes; larger files are not scanned
    std::optional<std::uint64_t> timeout_seconds;  // the budget of each target's scan
    std::optional<unsigned> threads;               // 1 to 255
    std::optional<unsigned> cpu_limit;             // percent, 1 to 99
    bool path_as_namespace = false;                // each rule file in a namespace of its own
    std::vector<ExternalVariable> defines;
    bool ignore_invalid_rules = false;
    // Warning codes not to report; "all" silences every warning.
    std::vector<std::string> disabled_warnings;
    bool relaxed_re_syntax = false;

    bool operator==(const ScanOptions&) const = default;
    bool any() const { return *this != ScanOptions{}; }
};

inline constexpr std::uint64_t MAX_SKIP_LARGER = std::uint64_t{1} << 40;  // 1 TiB
inline constexpr std::uint64_t MAX_TIMEOUT_SECONDS = 366ull * 24 * 3600;  // a year
inline constexpr std::size_t MAX_DEFINE_VALUE_BYTES = 4096;
inline constexpr std::size_t MAX_EXCLUSIONS = 100000;

// The first problem of `options`, in words that name the option and say what to give
// instead; nothing when every option can be used.
// `style` decides how exclusions read (see exclusion_glob.h).
std::optional<std::string> options_problem(const ScanOptions& options,
                                           PathStyle style = native_path_style());

// The problem of one external variable, or nothing.
std::optional<std::string> define_problem(const ExternalVariable& variable);

// "text", "integer", "number", "boolean"; and back (nothing for another word).
std::string_view variable_type_name(ExternalVariable::Type type);
std::optional<ExternalVariable::Type> variable_type_named(std::string_view name);

// The value as yr's -d reads it: JSON (a text quoted and escaped, a number without a
// fraction written with ".0", so yr takes it as a float). Call on a checked variable.
std::string define_json_value(const ExternalVariable& variable);

// "NAME=VALUE" as given to qvr-scan's -d, read the way yr reads it: VALUE is JSON (a
// quoted text, an integer, a number with a fraction or exponent, true or false) or else a
// text as written. Nothing, and `error` set, when NAME is missing.
std::optional<ExternalVariable> parse_define(std::string_view text, std::string& error);

// The options set in `options` that need a newer scanner than `version`, each as yr names it
// with the version it came in; the first one's message, or nothing. A scanner whose version
// is not known gets every option: it says itself, before any target, what it does not know.
std::optional<std::string> options_too_new(const ScanOptions& options,
                                           const std::optional<ScannerVersion>& version);

// The first version of yr that has `--scan-list`, which a scan with exclusions uses.
inline constexpr ScannerVersion SCAN_LIST_VERSION{0, 4, 0};
// The first version that has `--cpu-limit`.
inline constexpr ScannerVersion CPU_LIMIT_VERSION{1, 18, 0};

// The non-default options in the words of the text report: one "label: value" per option
// set, in the order of the struct.
std::vector<std::pair<std::string, std::string>> options_in_words(const ScanOptions& options);

}  // namespace qvr
