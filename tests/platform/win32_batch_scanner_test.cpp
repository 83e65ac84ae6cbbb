// A scanner that Windows would run through cmd.exe is refused before anything runs, whatever
// the targets and rules path hold; a program scanner gets every such argument exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "child_reading.h"
#include "fake_yr_script.h"
#include "platform/child_process.h"
#include "platform/text_file.h"
#include "platform/win32/win32_util.h"

namespace qvr {
namespace {

using test::read_all;
using test::TempDir;

// Arguments cmd.exe would read as commands or expand; each command would leave a file
// "pwned_*" in the current folder (the test's folder, see InFolder).
const std::vector<std::string> kHostile = {
    "x&echo.>pwned_amp.txt",
    "a|echo.>pwned_pipe.txt",
    "x\"&echo pwned>pwned_quote.txt",
    "x\" \"&echo pwned>pwned_quote2.txt",
    "^&echo.>pwned_caret.txt",
    "x^^&echo.>pwned_caret2.txt",
    "%PATH%",
    "%COMSPEC%&echo.>pwned_var.txt",
    "!PATH!",
    "(echo.>pwned_paren.txt)",
    "x)&echo.>pwned_paren2.txt&(",
    "R&ver",
    "a b\\\"&echo.>pwned_backslash.txt",
};

// The current folder is `dir` while it lives, so a command run by accident writes there.
class InFolder {
  public:
    explicit InFolder(const TempDir& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir.path());
    }
    ~InFolder() { std::filesystem::current_path(old_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

  private:
    std::filesystem::path old_;
};

// Every file in `dir` whose name begins with `prefix`.
std::vector<std::string> files_named(const TempDir& dir, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) found.push_back(name);
    }
    return found;
}

// Runs `command_line` as Windows would run it from a shell-less start, and waits for it.
void run_directly(const std::string& command_line) {
    std::wstring line = win32::to_utf16(command_line);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                 nullptr, nullptr, &startup, &info))
        << ::GetLastError();
    win32::Handle process(info.hProcess);
    win32::Handle thread(info.hThread);
    ASSERT_EQ(::WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
}

TEST(Win32BatchScanner, IsRefusedAndRunsNothingWhateverTheArguments) {
    TempDir dir;
    InFolder in_dir(dir);
    const auto batch = [&](const std::string& name) {
        return test::write_file(dir, name, "@echo ran>\"" + dir.file("ran_" + name) + ".txt\"\r\n");
    };
    const std::string scanners[] = {
        batch("scan.bat"), batch("SCAN2.CMD"), batch("scan3.Bat"),
        dir.file("scan4"),  // reached without its extension
    };
    batch("scan4.bat");

    // The fixture itself works: started by Windows, a batch file leaves its mark.
    run_directly("\"" + scanners[0] + "\" harmless");
    ASSERT_EQ(files_named(dir, "ran_"), std::vector<std::string>{"ran_scan.bat.txt"});
    std::filesystem::remove(dir.path() / "ran_scan.bat.txt");

    const std::string script = test::write_fake_yr_script(dir, "script.txt", {"out hit"});
    for (const std::string& scanner : scanners) {
        for (const std::string& hostile : kHostile) {
            SCOPED_TRACE(scanner + " with " + hostile);
            const std::vector<std::vector<std::string>> argvs = {
                {scanner, "scan", "--recursive", hostile, script},
                {scanner, "scan", "--recursive", dir.file("rules"), hostile},
            };
            for (const auto& argv : argvs) {
                try {
                    auto child = ChildProcess::start(argv);
                    read_all(*child);  // what it ran has ended before the files are looked at
                    child->wait();
                    ADD_FAILURE() << "a batch-file scanner was started";
                } catch (const std::system_error& e) {
                    const std::string what = e.what();
                    EXPECT_NE(what.find("cmd.exe"), std::string::npos) << what;
                    EXPECT_NE(what.find("yr.exe"), std::string::npos) << what;
                }
            }
        }
    }
    EXPECT_EQ(files_named(dir, "ran_"), std::vector<std::string>{});
    EXPECT_EQ(files_named(dir, "pwned"), std::vector<std::string>{});
}

TEST(Win32BatchScanner, AProgramScannerGetsEachArgumentExactly) {
    TempDir dir;
    InFolder in_dir(dir);
    const std::string args_file = dir.file("args.txt");
    test::write_fake_yr_script(dir, "script.txt", {"args " + args_file});
    for (const std::string& hostile : kHostile) {
        SCOPED_TRACE(hostile);
        // The target names the script through folders that need not exist: Windows drops
        // "<hostile>\.." from the path before it opens the file.
        const std::string rules = dir.file("rules " + hostile);
        std::string target = dir.file(hostile);
        const auto depth = std::count(hostile.begin(), hostile.end(), '\\') + 1;
        for (std::ptrdiff_t i = 0; i < depth; ++i) target += "\\..";
        target += "\\script.txt";
        std::filesystem::remove(std::filesystem::path(args_file));
        auto child =
            ChildProcess::start({test::fake_yr_path(), "scan", "--recursive", rules, target});
        EXPECT_EQ(read_all(*child), "");
        EXPECT_EQ(child->wait(), ExitStatus::exited(0));
        EXPECT_EQ(read_file_bytes(args_file),
                  test::fake_yr_path() + "\nscan\n--recursive\n" + rules + "\n" + target + "\n");
    }
    EXPECT_EQ(files_named(dir, "pwned"), std::vector<std::string>{});
}

}  // namespace
}  // namespace qvr
