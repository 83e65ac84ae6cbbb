// Which scanner paths Windows would run through cmd.exe, by name and by the file system.

#include "platform/command_interpreter.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace qvr {
namespace {

TEST(CommandInterpreter, BatchFileNamesInEveryDisguise) {
    struct Case {
        const char* path;
        bool batch;
    };
    const Case cases[] = {
        {"C:\\tools\\yr.bat", true},
        {"C:\\tools\\yr.cmd", true},
        {"C:\\tools\\YR.BAT", true},
        {"C:/tools/yr.CmD", true},
        {"yr.bAt", true},
        {"C:yr.cmd", true},                     // drive-relative
        {"\\\\server\\share\\scan.bat", true},  // UNC
        {"C:\\tools\\yr.bat.", true},           // Windows drops trailing dots and spaces
        {"C:\\tools\\yr.bat . ", true},
        {"C:\\tools\\yr.cmd::$DATA", true},  // the file's data stream by name
        // Windows resolves "." and ".." by the text before it opens the file.
        {"C:\\tools\\scanner.bat\\x\\..", true},
        {"C:\\tools\\scanner.bat\\.", true},
        {"C:/tools/scanner.bat/x/y/../..", true},
        {"C:\\..\\yr.bat", true},
        {"C:\\tools\\x.bat\\..\\yr.exe", false},
        {"C:\\tools\\yr.exe", false},
        {"C:\\tools\\yr", false},
        {"C:\\tools\\yr.batch", false},
        {"C:\\tools\\yr.bat.exe", false},
        {"C:\\tools.bat\\yr.exe", false},  // a folder's name is no program's
        {"C:\\tools\\bat", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_batch_file_name(c.path, PathStyle::windows), c.batch);
        EXPECT_EQ(runs_through_command_interpreter(c.path, PathStyle::windows), c.batch);
        // Nothing is a batch file to a POSIX system.
        EXPECT_FALSE(is_batch_file_name(c.path, PathStyle::posix));
        EXPECT_FALSE(runs_through_command_interpreter(c.path, PathStyle::posix));
    }
}

// A path without an extension may be read as the batch file of that name beside it.
TEST(CommandInterpreter, ANameWithoutExtensionIsRefusedWhenABatchFileOfThatNameExists) {
    test::TempDir dir;
    test::write_file(dir, "scan.bat", "@echo off\r\n");
    test::write_file(dir, "other.cmd", "@echo off\r\n");
    test::write_file(dir, "plain", "");
    struct Case {
        std::string path;
        bool refused;
    };
    const Case cases[] = {
        {dir.file("scan"), true},      {dir.file("scan."), true},   // the same name to Windows
        {dir.file("other"), true},     {dir.file("plain"), false},  // no batch file of that name
        {dir.file("missing"), false},                               // nothing there at all
        {dir.file("scan.exe"), false},  // an extension of its own: no other reading
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(lacks_extension(c.path, PathStyle::windows), c.path != dir.file("scan.exe"));
        EXPECT_EQ(runs_through_command_interpreter(c.path, PathStyle::windows), c.refused);
        EXPECT_FALSE(runs_through_command_interpreter(c.path, PathStyle::posix));
    }
}

}  // namespace
}  // namespace qvr
