#include "scan/scanner_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs_path.h"
#include "scan/compiled_rules_file.h"
#include "temp_dir.h"

namespace qvr {
namespace {

using Args = std::vector<std::string>;

// yr splits "[NAMESPACE:]PATH" at its first ':' (on Windows not after a one-letter drive).
TEST(ScannerCommand, RulesPathsReachTheScannerUnsplit) {
    struct Case {
        const char* path;
        PathStyle style;
        const char* operand;
    };
    const Case cases[] = {
        {"/srv/rules", PathStyle::posix, "/srv/rules"},
        {"/srv/rules:2024", PathStyle::posix, "default:/srv/rules:2024"},
        {"a:b.yar", PathStyle::posix, "default:a:b.yar"},
        {"-x.yar", PathStyle::posix, "./-x.yar"},
        {"-x:y", PathStyle::posix, "default:./-x:y"},
        {"C:\\rules", PathStyle::windows, "C:\\rules"},
        {"C:\\rules:2024", PathStyle::windows, "C:\\rules:2024"},  // split after the drive: kept
        {"rules:2024\\x.yar", PathStyle::windows, "default:rules:2024\\x.yar"},
        {"\\\\srv\\share\\r:1", PathStyle::windows, "default:\\\\srv\\share\\r:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(rules_operand(c.path, c.style), c.operand);
    }
}

// --compiled-rules refuses any namespace, so a compiled file's path may hold no ':' but a
// drive's.
TEST(ScannerCommand, CompiledRulesNeedAPathWithoutANamespace) {
    EXPECT_TRUE(can_name_compiled_rules("/tmp/r/.qvr-1.yarc", PathStyle::posix));
    EXPECT_FALSE(can_name_compiled_rules("/srv/reports:2024/.qvr-1.yarc", PathStyle::posix));
    EXPECT_TRUE(can_name_compiled_rules("C:\\r\\.qvr-1.yarc", PathStyle::windows));
    EXPECT_FALSE(can_name_compiled_rules("C:\\r:1\\.qvr-1.yarc", PathStyle::windows));
    EXPECT_TRUE(can_name_compiled_rules("r:1\\.qvr-1.yarc", PathStyle::windows));  // drive r:
    EXPECT_FALSE(can_name_compiled_rules("out:1\\.qvr-1.yarc", PathStyle::windows));
}

TEST(ScannerCommand, CommandLinesFitTheTarget) {
    EXPECT_EQ(compile_command("/opt/yr", "/srv/rules:2024", "/r/c.yarc", PathStyle::posix),
              (Args{"/opt/yr", "compile", "default:/srv/rules:2024", "--output", "/r/c.yarc"}));
    EXPECT_EQ(scan_command("/opt/yr", "/rules", "/r/c.yarc", {"/data", true}, PathStyle::posix),
              (Args{"/opt/yr", "scan", "--compiled-rules", "--recursive", "/r/c.yarc", "/data"}));
    EXPECT_EQ(scan_command("/opt/yr", "/rules", "/r/c.yarc", {"/d/x.exe", false}, PathStyle::posix),
              (Args{"/opt/yr", "scan", "--compiled-rules", "/r/c.yarc", "/d/x.exe"}));
    // Without compiled rules, the rules themselves, each scan compiling them anew.
    EXPECT_EQ(scan_command("C:/yr.exe", "rules:1", "", {"-t", false}, PathStyle::windows),
              (Args{"C:\\yr.exe", "scan", "default:rules:1", ".\\-t"}));
    // The output options come before the rest, so a target can't take them as its own.
    EXPECT_EQ(scan_command("/opt/yr", "/rules", "/r/c.yarc",
                           {"/data", true, false, {"--output-format", "ndjson"}}, PathStyle::posix),
              (Args{"/opt/yr", "scan", "--output-format", "ndjson", "--compiled-rules",
                    "--recursive", "/r/c.yarc", "/data"}));
}

// The compiled rules go to the first folder yr can be given; a report folder holding ':'
// is passed over for the next. They go into a folder made new for the run, only ours.
TEST(CompiledRulesFile, ChoosesAFolderTheScannerCanNameAndRemovesTheFile) {
#ifdef _WIN32
    GTEST_SKIP() << "':' can't be part of a folder's name on Windows";
#else
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "reports:2024");
    std::filesystem::create_directories(dir.path() / "spare");
    std::string path;
    std::string folder;
    {
        auto chosen = CompiledRulesFile::choose({dir.file("reports:2024"), dir.file("spare")});
        ASSERT_TRUE(chosen);
        path = chosen->path();
        folder = chosen->folder();
        EXPECT_TRUE(folder.starts_with(dir.file("spare") + "/.qvr-")) << folder;
        EXPECT_TRUE(path.starts_with(folder + "/.qvr-")) << path;
        EXPECT_TRUE(path.ends_with(".yarc")) << path;
        test::write_file(dir, path.substr(dir.str().size() + 1), "compiled");
        chosen->hold();
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << "left behind after the run";
    EXPECT_FALSE(std::filesystem::exists(folder)) << "left behind after the run";
    EXPECT_FALSE(CompiledRulesFile::choose({dir.file("reports:2024")}));
#endif
}

// Two runs at once never share a folder, even from one process; the folder admits no one
// else; what the scanner reads is checked against what the compile wrote.
TEST(CompiledRulesFile, EachRunHasAPrivateFolderAndTheRulesAreChecked) {
    test::TempDir dir;
    auto first = CompiledRulesFile::choose({dir.str()});
    auto second = CompiledRulesFile::choose({dir.str()});
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->folder(), second->folder());
    EXPECT_NE(first->path(), second->path());
#ifndef _WIN32
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(first->folder()).permissions(), fs::perms::owner_all);
#endif
    EXPECT_FALSE(first->unchanged()) << "nothing compiled, nothing held";
    test::write_file(dir, first->path().substr(dir.str().size() + 1), "compiled rules");
    first->hold();
    EXPECT_TRUE(first->unchanged());
#ifndef _WIN32  // on Windows the hold shares reading only: no one can write to it
    {
        std::ofstream out(to_fs_path(first->path()), std::ios::binary | std::ios::app);
        out << "x";
    }
    EXPECT_FALSE(first->unchanged()) << "a change after the compile went unnoticed";
#endif
}

}  // namespace
}  // namespace qvr
