/*
 * Checks that windows_command_line joins an argument list into one string which Windows splits
 * back into the same list. One table of cases feeds two tests: the exact text is compared on any
 * platform, and on Windows the system parser takes the same lines apart again. A further Windows
 * test starts a real child and compares the arguments it received.
 */
#include "platform/win32/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include "fake_yr_script.h"
#include "platform/child_process.h"
#include "platform/text_file.h"
#include "platform/win32/win32_util.h"
// After windows.h, which it needs.
#include <shellapi.h>
#endif

namespace qvr {
namespace {

struct QuoteCase {
    const char* name;
    std::vector<std::string> argv;
    std::string line;
};

const std::vector<QuoteCase>& quote_cases() {
    static const std::vector<QuoteCase> cases = {
        {"plain words stay bare",
         {R"(C:\tools\yr.exe)", "scan", "--recursive", R"(C:\rules)", R"(D:\)"},
         R"(C:\tools\yr.exe scan --recursive C:\rules D:\)"},
        {"program with a space",
         {R"(C:\Program Files\yr.exe)", "x"},
         R"("C:\Program Files\yr.exe" x)"},
        {"empty argument", {"p", ""}, R"(p "")"},
        {"space", {"p", "my rules"}, R"(p "my rules")"},
        {"tab", {"p", "a\tb"}, "p \"a\tb\""},
        {"trailing backslash with a space", {"p", R"(D:\my data\)"}, R"(p "D:\my data\\")"},
        {"trailing backslashes without a space stay bare", {"p", R"(D:\data\\)"}, R"(p D:\data\\)"},
        {"quotation marks", {"p", R"(say "hi")"}, R"(p "say \"hi\"")"},
        {"backslashes before a quotation mark", {"p", R"(a\\"b)"}, R"(p "a\\\\\"b")"},
        {"backslashes elsewhere stay single",
         {"p", R"(\\srv\share\a b)"},
         R"(p "\\srv\share\a b")"},
        {"only a quotation mark", {"p", "\""}, R"(p "\"")"},
        {"UTF-8 passes through", {"p", "Zürich Ünïcode"}, "p \"Zürich Ünïcode\""},
    };
    return cases;
}

TEST(WindowsCommandLine, QuotesByTheWindowsRules) {
    for (const QuoteCase& c : quote_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windows_command_line(c.argv), c.line);
    }
}

TEST(WindowsCommandLine, RejectsWhatNoCommandLineCanCarry) {
    // An empty list names no program. In the program's own name a backslash does not escape a
    // quotation mark, so such a name cannot be written at all.
    const std::vector<std::vector<std::string>> cases = {{}, {R"(C:\a"b\yr.exe)", "x"}};
    for (const auto& argv : cases) {
        try {
            windows_command_line(argv);
            ADD_FAILURE() << "accepted " << argv.size() << " arguments";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::invalid_argument);
        }
    }
}

#ifdef _WIN32
// Windows' own parser gives back exactly the arguments we quoted.
TEST(WindowsCommandLine, CommandLineToArgvWGivesTheArgumentsBack) {
    for (const QuoteCase& c : quote_cases()) {
        SCOPED_TRACE(c.name);
        int count = 0;
        wchar_t** parsed =
            ::CommandLineToArgvW(win32::to_utf16(windows_command_line(c.argv)).c_str(), &count);
        ASSERT_NE(parsed, nullptr);
        std::vector<std::string> args;
        // Copied out first, since the strings lie in the single block that LocalFree releases.
        for (int i = 0; i < count; ++i) args.push_back(win32::to_utf8(parsed[i]));
        ::LocalFree(parsed);
        EXPECT_EQ(args, c.argv);
    }
}

// And so does the C runtime of a real child: the test scanner writes down its arguments.
TEST(WindowsCommandLine, ChildReceivesEveryArgumentIntact) {
    test::TempDir dir;
    const std::string args_file = dir.file("args.txt");
    const std::string script = test::write_fake_yr_script(dir, "s", {"args " + args_file});
    const std::vector<std::string> rules_cases = {
        "",        R"(C:\my rules\)",  R"(C:\rules\\)", R"(a "quoted" word)",
        R"(a\"b)", R"(\\srv\share\x)", "tab\there",     R"(end with \")",
    };
    for (const std::string& rules : rules_cases) {
        SCOPED_TRACE(rules);
        auto child =
            ChildProcess::start({test::fake_yr_path(), "scan", "--recursive", rules, script});
        char buffer[256];
        // The output is read to its end before wait, so a child cannot block on a full pipe.
        std::string out;
        while (const std::size_t n = child->read(buffer, sizeof buffer)) out.append(buffer, n);
        EXPECT_EQ(out, "");
        EXPECT_EQ(child->wait(), ExitStatus::exited(0));
        // Read after the child has exited, when its file is complete. The empty rules argument
        // must show as an empty line between --recursive and the script's path.
        EXPECT_EQ(read_file_bytes(args_file),
                  test::fake_yr_path() + "\nscan\n--recursive\n" + rules + "\n" + script + "\n");
    }
}
#endif

}  // namespace
}  // namespace qvr
