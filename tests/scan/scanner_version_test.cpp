#include "scan/scanner_version.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "fake_yr_script.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A copy of fake_yr whose `--version` plays `script` (see tools/fake_yr).
std::string scanner_with_version_script(const test::TempDir& dir, const std::string& script) {
    const fs::path original = test::fake_yr_path();
    const fs::path copy = dir.path() / original.filename();
    fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
    const std::string path = dir.file(original.filename().string());
    // The script's name is the copy's whole file name, extension included, plus ".version", so
    // both must stay in the same folder.
    test::write_file(dir, original.filename().string() + ".version", script);
    return path;
}

TEST(ScannerVersion, FirstLineOfASuccessfulAnswer) {
    struct Case {
        const char* name;
        std::string script;
        std::optional<std::string> version;
    };
    // A blank first line gives nullopt even though "yr 1.0" follows. The byte FF comes back as
    // U+FFFD; its literal is split because "\xBD1" would read as one hex escape.
    const Case cases[] = {
        {"first line, trimmed", "out   yara-x 1.2.3\r\nout second line\n", "yara-x 1.2.3"},
        // Standard output only: what comes on standard error, even first, is no version.
        {"only on standard error", "err yr 0.9\n", std::nullopt},
        {"a warning on standard error first", "err warning: no config\nout yr 1.4\n", "yr 1.4"},
        {"invalid UTF-8", "raw yr \\xFF1\\n\n",
         "yr \xEF\xBF\xBD"
         "1"},
        {"failure status", "out yr 1.0\nexit 2\n", std::nullopt},
        {"blank first line", "out\nout yr 1.0\n", std::nullopt},
        {"nothing printed", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        EXPECT_EQ(ask_scanner_version(scanner_with_version_script(dir, c.script)), c.version);
    }
}

TEST(ScannerVersion, DefaultAnswerOfTheTestScanner) {
    EXPECT_EQ(ask_scanner_version(test::fake_yr_path()), "fake_yr 1.0 (scripted test scanner)");
}

TEST(ScannerVersion, ScannerThatDoesNotAnswerInTimeIsKilled) {
    test::TempDir dir;
    // The version is printed before the hang, so nullopt below shows that output from a timed-out
    // scanner is discarded.
    const std::string yr = scanner_with_version_script(dir, "out yr 1.0\nhang\n");
    std::shared_ptr<ChildProcess> seen;
    const auto version =
        ask_scanner_version(yr, 200ms, [&](const std::shared_ptr<ChildProcess>& c) { seen = c; });
    EXPECT_EQ(version, std::nullopt);
    // Stops the test here on null, since the next line dereferences the pointer.
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(seen->wait().killed);  // ended by the limit, not by itself
}

TEST(ScannerVersion, ProgramThatCantStartGivesNothing) {
    test::TempDir dir;
    EXPECT_EQ(ask_scanner_version(dir.file("no_such_yr")), std::nullopt);
    // The folder exists but can't be run as a program, unlike the missing file above.
    EXPECT_EQ(ask_scanner_version(dir.str()), std::nullopt);
}

}  // namespace
}  // namespace qvr
