// The scan options: what Start refuses and why, the external variables as yr reads them, the
// scanner versions that have each option, and the command lines built from them.

#include "scan/scan_options.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "scan/scanner_command.h"

namespace qvr {
namespace {

using Type = ExternalVariable::Type;
using Args = std::vector<std::string>;

// The change is a plain function pointer, so the lambdas passed here can't capture anything: a
// value a case needs is built inside its lambda. The options start as the defaults, so a case
// differs from them only in what its lambda sets.
ScanOptions with(void (*change)(ScanOptions&)) {
    ScanOptions options;
    change(options);
    return options;
}

// options_problem returns nothing for options that can be used and a message for the others. The
// rows pin both sides of a limit: a size of 0 is refused and 1 passes; 1 TiB (1,099,511,627,776
// bytes) itself passes and 10,000,000,000,000 bytes does not.
TEST(ScanOptions, BadValuesAreRefusedNamingTheOption) {
    struct Case {
        const char* name;
        ScanOptions options;
        std::optional<std::string> problem;  // a part of the message
    };
    const std::string mega(1 << 20, 'x');
    // Each row breaks at most one rule, so the message can only come from the option the row is
    // about. The long time budget, 315,360,000 seconds, is ten years of 365 days.
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"size 0", with([](ScanOptions& o) { o.skip_larger = 0; }), "size limit is 0 bytes"},
        {"size 1", with([](ScanOptions& o) { o.skip_larger = 1; }), std::nullopt},
        {"size 1 TiB", with([](ScanOptions& o) { o.skip_larger = MAX_SKIP_LARGER; }), std::nullopt},
        {"size 10 TB", with([](ScanOptions& o) { o.skip_larger = 10'000'000'000'000; }),
         "10,000,000,000,000 bytes is above 1 TiB"},
        {"time 0", with([](ScanOptions& o) { o.timeout_seconds = 0; }), "time budget is 0 seconds"},
        {"time 1", with([](ScanOptions& o) { o.timeout_seconds = 1; }), std::nullopt},
        {"time 10 years", with([](ScanOptions& o) { o.timeout_seconds = 315'360'000; }),
         "more than a year"},
        {"threads 0", with([](ScanOptions& o) { o.threads = 0; }), "threads must be from 1 to 255"},
        {"threads 256", with([](ScanOptions& o) { o.threads = 256; }), "not 256"},
        {"cpu 100", with([](ScanOptions& o) { o.cpu_limit = 100; }),
         "CPU share must be from 1 to 99"},
        {"cpu 0", with([](ScanOptions& o) { o.cpu_limit = 0; }), "not 0"},
        {"glob", with([](ScanOptions& o) { o.exclusions = {"[x"}; }), "no closing ']'"},
        {"variable name with a quote", with([](ScanOptions& o) {
             o.defines = {{"file\"name", Type::text, "a"}};
         }),
         "'file\"name' is no identifier"},
        {"variable name with '='", with([](ScanOptions& o) {
             // On the command line a variable is written --define=NAME=VALUE. A name holding '='
             // would move the split: a=b with the value c would be read as a variable a.
             o.defines = {{"a=b", Type::text, "c"}};
         }),
         "is no identifier"},
        {"variable name with a line break", with([](ScanOptions& o) {
             o.defines = {{"a\nb", Type::text, "c"}};
         }),
         "is no identifier"},
        {"variable without a name", with([](ScanOptions& o) {
             o.defines = {{"", Type::text, "c"}};
         }),
         "has no name"},
        {"a 1 MB value", with([](ScanOptions& o) {
             // 1 << 20 is 1,048,576 bytes, 256 times the 4,096 a value may hold. The message
             // groups the digits in threes.
             o.defines = {{"big", Type::text, std::string(1 << 20, 'x')}};
         }),
         "holds 1,048,576 bytes; at most 4,096"},
        {"quotes, '=' and line breaks in a text are its value", with([](ScanOptions& o) {
             // What is refused in a name is allowed in a text, because define_json_value escapes
             // quotes, backslashes and line breaks.
             o.defines = {{"v", Type::text, "a\"b=c\r\nd\\"}};
         }),
         std::nullopt},
        {"a NUL in a text", with([](ScanOptions& o) {
             // The length of 3 keeps the NUL in the string. Built from the literal alone, the
             // string would end before it and hold just "a", which passes.
             o.defines = {{"v", Type::text, std::string("a\0b", 3)}};
         }),
         "holds a NUL"},
        {"integer", with([](ScanOptions& o) {
             o.defines = {{"n", Type::integer, "-42"}};
         }),
         std::nullopt},
        {"integer too large", with([](ScanOptions& o) {
             // This is 2^63, one more than the largest signed 64-bit integer,
             // 9,223,372,036,854,775,807.
             o.defines = {{"n", Type::integer, "9223372036854775808"}};
         }),
         "whole number"},
        {"integer with a fraction", with([](ScanOptions& o) {
             o.defines = {{"n", Type::integer, "1.5"}};
         }),
         "not '1.5'"},
        {"number", with([](ScanOptions& o) {
             o.defines = {{"x", Type::number, "1e-3"}};
         }),
         std::nullopt},
        {"number that JSON can't hold", with([](ScanOptions& o) {
             // JSON wants a digit before the decimal point: 0.5 is a number there and .5 is not.
             o.defines = {{"x", Type::number, ".5"}};
         }),
         "not '.5'"},
        {"boolean", with([](ScanOptions& o) {
             // JSON's literals are lower case, so other spellings are refused rather than
             // converted.
             o.defines = {{"b", Type::boolean, "True"}};
         }),
         "true or false, not 'True'"},
        {"defined twice", with([](ScanOptions& o) {
             // The name alone decides: each of the two definitions would pass by itself.
             o.defines = {{"a", Type::integer, "1"}, {"a", Type::integer, "2"}};
         }),
         "'a' is defined twice"},
        {"warning codes", with([](ScanOptions& o) {
             // "all" may stand beside single codes; compile_option_arguments then drops the codes
             // and disables every warning.
             o.disabled_warnings = {"slow_pattern", "all"};
         }),
         std::nullopt},
        {"a warning code with a space",
         with([](ScanOptions& o) { o.disabled_warnings = {"slow pattern"}; }), "no warning code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> got = options_problem(c.options, PathStyle::posix);
        // Both sides must agree on whether there is a problem before *c.problem is read below.
        // When they don't, value_or prints the message that came unexpectedly.
        ASSERT_EQ(got.has_value(), c.problem.has_value()) << got.value_or("");
        if (got) {
            EXPECT_NE(got->find(*c.problem), std::string::npos) << *got;
        }
    }
}

// yr reads a -d value as JSON: what it reads back must be the value the user gave.
TEST(ScanOptions, VariablesReachYrAsTheJsonItReads) {
    // The variable goes into define_json_value, and json is the exact text expected back, quotes
    // included for a text.
    struct Case {
        ExternalVariable variable;
        const char* json;
    };
    const Case cases[] = {
        {{"filename", Type::text, "a.exe"}, R"("a.exe")"},
        {{"v", Type::text, "a\"b=c\nd\\e"}, R"("a\"b=c\nd\\e")"},
        {{"v", Type::text, "Жук 😀"}, "\"Жук 😀\""},
        {{"n", Type::integer, "-7"}, "-7"},
        {{"x", Type::number, "2"}, "2.0"},  // yr would take "2" as an integer
        {{"x", Type::number, "2.5e3"}, "2.5e3"},
        {{"b", Type::boolean, "false"}, "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable.value);
        const std::string json = define_json_value(c.variable);
        EXPECT_EQ(json, c.json);
        // parse throws on text that is not JSON, which fails the test. The round trip catches an
        // escape that looks right but reads back as another character.
        const auto back = nlohmann::json::parse(json);
        if (c.variable.type == Type::text) {
            EXPECT_EQ(back.get<std::string>(), c.variable.value);
        }
        // The parser tells 2 from 2.0: the first becomes an integer, the second a float. A
        // variable of type number must stay a float even when the user typed a whole number.
        if (c.variable.type == Type::number) {
            EXPECT_TRUE(back.is_number_float());
        }
    }
}

// parse_define goes the other way from define_json_value: it takes the type from the JSON form of
// the value, so 10 is an integer, 0.5 a number, and "10" in quotes would be a text.
TEST(ScanOptions, DefineArgumentsAreReadAsYrReadsThem) {
    struct Case {
        const char* text;
        std::optional<ExternalVariable> variable;
    };
    // The name ends at the first '=', so v="x=y" keeps the second one in its value. A list and
    // null are valid JSON but fit none of the variable types, and =1 has no name.
    const Case cases[] = {
        {R"(filename="a.exe")", ExternalVariable{"filename", Type::text, "a.exe"}},
        {R"(v="x=y")", ExternalVariable{"v", Type::text, "x=y"}},
        {"n=10", ExternalVariable{"n", Type::integer, "10"}},
        {"x=0.5", ExternalVariable{"x", Type::number, "0.5"}},
        {"b=true", ExternalVariable{"b", Type::boolean, "true"}},
        {"filename=a.exe", std::nullopt},  // yr too wants a text quoted
        {"nothing", std::nullopt},
        {"=1", std::nullopt},
        {"a=[1]", std::nullopt},
        {"a=null", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Made new for each case, so a message from an earlier row can't be taken for this one's.
        std::string error;
        const auto got = parse_define(c.text, error);
        EXPECT_EQ(got, c.variable);
        // A message is set exactly when no variable comes back, so a caller can rely on either of
        // the two.
        EXPECT_EQ(error.empty(), got.has_value());
    }
}

TEST(ScanOptions, VersionLinesOfYrAreRead) {
    // Major and minor are both required; a missing patch counts as 0, so 2.1 reads as 2.1.0, and a
    // suffix such as -beta.1 is dropped. The line must begin with yara-x-cli: another program's
    // number says nothing about which options it has.
    const std::pair<std::optional<std::string>, std::optional<ScannerVersion>> cases[] = {
        {"yara-x-cli 1.18.0", ScannerVersion{1, 18, 0}},
        {"yara-x-cli 0.15.0-beta.1", ScannerVersion{0, 15, 0}},
        {"yara-x-cli 2.1", ScannerVersion{2, 1, 0}},
        {"yara-x-cli 1", std::nullopt},
        {"yara-x-cli 1.", std::nullopt},
        {"yr 1.18.0", std::nullopt},
        {"yr_yarax (YARA-X engine 0.7.2, npm @litko/yara-x-linux-x64-gnu)", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [line, version] : cases) {
        SCOPED_TRACE(line.value_or("(none)"));
        EXPECT_EQ(parse_scanner_version(line), version);
    }
}

TEST(ScanOptions, AnOptionTheScannerLacksIsNamedWithTheVersionItNeeds) {
    struct Case {
        const char* name;
        ScanOptions options;
        // Without a value the version is unknown, and then no option is held against the scanner.
        std::optional<ScannerVersion> version;
        std::optional<std::string> problem;
    };
    // Shared by two rows: a version new enough for all of these options, and an unknown version.
    // Of the versions named in the rows below, 1.20.0 for --ignore-invalid-rules is the highest,
    // so that is the one accepting the whole set.
    const ScanOptions all = with([](ScanOptions& o) {
        o.exclusions = {"*.iso"};
        o.skip_larger = 1;
        o.timeout_seconds = 1;
        o.threads = 1;
        o.cpu_limit = 50;
        o.path_as_namespace = true;
        o.defines = {{"a", Type::integer, "1"}};
        o.ignore_invalid_rules = true;
        o.disabled_warnings = {"all"};
        o.relaxed_re_syntax = true;
    });
    // Versions compare part by part: 1.17.9 is older than 1.18.0 in spite of its higher patch.
    // Exclusions are reported as --scan-list, since yr gets them only as a list of the files that
    // remain.
    const Case cases[] = {
        {"cpu limit on 1.17", with([](ScanOptions& o) { o.cpu_limit = 50; }),
         ScannerVersion{1, 17, 9},
         "yara-x-cli 1.17.9, which does not know --cpu-limit: that option needs yara-x-cli 1.18.0"},
        {"cpu limit on 1.18", with([](ScanOptions& o) { o.cpu_limit = 50; }),
         ScannerVersion{1, 18, 0}, std::nullopt},
        {"invalid rules on 1.19", with([](ScanOptions& o) { o.ignore_invalid_rules = true; }),
         ScannerVersion{1, 19, 0}, "--ignore-invalid-rules: that option needs yara-x-cli 1.20.0"},
        {"warnings on 0.4", with([](ScanOptions& o) { o.disabled_warnings = {"all"}; }),
         ScannerVersion{0, 4, 0}, "--disable-warnings: that option needs yara-x-cli 0.5.0"},
        {"exclusions on 0.3", with([](ScanOptions& o) { o.exclusions = {"*.iso"}; }),
         ScannerVersion{0, 3, 0}, "--scan-list"},
        {"regex on 0.2", with([](ScanOptions& o) { o.relaxed_re_syntax = true; }),
         ScannerVersion{0, 2, 0}, "--relaxed-re-syntax"},
        {"everything on 1.20", all, ScannerVersion{1, 20, 0}, std::nullopt},
        {"an unknown scanner says itself", all, std::nullopt, std::nullopt},
        {"nothing set on an old scanner", {}, ScannerVersion{0, 1, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = options_too_new(c.options, c.version);
        ASSERT_EQ(got.has_value(), c.problem.has_value()) << got.value_or("");
        if (got) {
            EXPECT_NE(got->find(*c.problem), std::string::npos) << *got;
        }
    }
}

TEST(ScanOptions, CommandLinesCarryTheOptionsWhereYrReadsThem) {
    const ScanOptions options = with([](ScanOptions& o) {
        o.skip_larger = 52428800;
        o.timeout_seconds = 600;
        o.threads = 2;
        o.cpu_limit = 40;
        o.path_as_namespace = true;
        // The text holds a leading dash, a space and quotes. It travels as JSON inside a single
        // --define= argument, so yr can't take -x for an option and no shell quoting is needed.
        o.defines = {{"filename", Type::text, "-x \"y\""}, {"n", Type::integer, "3"}};
        o.ignore_invalid_rules = true;
        o.disabled_warnings = {"slow_pattern", "invariant_expr"};
        o.relaxed_re_syntax = true;
    });
    // The comparisons below check the order as well as the content. The warning codes are joined
    // with commas into one argument.
    const Args compile_options{"--path-as-namespace",
                               "--define=filename=\"-x \\\"y\\\"\"",
                               "--define=n=3",
                               "--ignore-invalid-rules",
                               "--disable-warnings=slow_pattern,invariant_expr",
                               "--relaxed-re-syntax"};
    // The options stand between the subcommand and the paths.
    Args compile{"/yr", "compile"};
    compile.insert(compile.end(), compile_options.begin(), compile_options.end());
    compile.insert(compile.end(), {"/rules", "--output", "/r/c.yarc"});
    EXPECT_EQ(compile_command("/yr", "/rules", "/r/c.yarc", PathStyle::posix, options), compile);

    // With compiled rules the compile options have done their part.
    const Args scan_options{"--skip-larger=52428800", "--timeout=600", "--threads=2",
                            "--cpu-limit=40"};
    Args scan{"/yr", "scan"};
    scan.insert(scan.end(), scan_options.begin(), scan_options.end());
    // The true in the target {"/data", true} is what adds --recursive. An operand follows the
    // options, the compiled rules before the target.
    scan.insert(scan.end(), {"--compiled-rules", "--recursive", "/r/c.yarc", "/data"});
    EXPECT_EQ(
        scan_command("/yr", "/rules", "/r/c.yarc", {"/data", true}, PathStyle::posix, options),
        scan);
    // Compiled by the scan itself: both kinds; a list of files instead of a walk.
    Args listed{"/yr", "scan"};
    // The empty compiled path makes the scan take /rules itself, so the compile options are needed
    // here. The target's third field marks a list: --scan-list then replaces --recursive, although
    // the second field is true as well.
    listed.insert(listed.end(), scan_options.begin(), scan_options.end());
    listed.insert(listed.end(), compile_options.begin(), compile_options.end());
    listed.insert(listed.end(), {"--scan-list", "/rules", "/r/list.txt"});
    EXPECT_EQ(
        scan_command("/yr", "/rules", "", {"/r/list.txt", true, true}, PathStyle::posix, options),
        listed);

    // With "all" among the codes, the flag is given bare and slow_pattern is left out.
    EXPECT_EQ(compile_option_arguments(with([](ScanOptions& o) {
                  o.disabled_warnings = {"slow_pattern", "all"};
              })),
              Args{"--disable-warnings"});
    // Default options add no argument, so the command lines are then the same as without options.
    EXPECT_TRUE(compile_option_arguments({}).empty());
    EXPECT_TRUE(scan_option_arguments({}).empty());
}

TEST(ScanOptions, TheReportNamesOnlyWhatIsSet) {
    EXPECT_TRUE(options_in_words({}).empty());
    const auto words = options_in_words(with([](ScanOptions& o) {
        // Seven patterns: the first five are shown and the rest are counted, hence "and 2 more".
        o.exclusions = {"a", "b", "c", "d", "e", "f", "g"};
        o.skip_larger = 52428800;
        o.defines = {{"filename", Type::text, std::string(100, 'x')}};
    }));
    // An ASSERT, because the lines below index into the list. The order is fixed too: exclusions,
    // size limit, variables.
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0],
              (std::pair<std::string, std::string>{"Exclusions", "a, b, c, d, e and 2 more"}));
    EXPECT_EQ(words[1], (std::pair<std::string, std::string>{"Skip Larger", "52,428,800 bytes"}));
    // The entry is cut to 72 characters: filename=" takes 10, then come 59 of the 100 x and the
    // three dots. The closing quote is lost with the rest.
    EXPECT_EQ(words[2].second, "filename=\"" + std::string(59, 'x') + "...");
}

}  // namespace
}  // namespace qvr
