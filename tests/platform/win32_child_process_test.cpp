// What only the Windows backend has to get right: handle inheritance, Windows' own error
// messages, and UTF-16 at the API edge. (That a kill ends the whole job is a shared case.)

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "child_reading.h"
#include "fake_yr_script.h"
#include "platform/child_process.h"
#include "platform/fs_path.h"
#include "platform/paths.h"
#include "platform/win32/win32_util.h"

namespace qvr {
namespace {

using test::read_all;
using test::read_until;
using test::TempDir;

TEST(Win32ChildProcess, InheritsNoHandleButItsPipe) {
    // An inheritable pipe elsewhere in the program, as another library might leave one.
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    HANDLE other_read = nullptr;
    HANDLE other_write = nullptr;
    ASSERT_TRUE(::CreatePipe(&other_read, &other_write, &inheritable, 0));
    win32::Handle reader(other_read);

    TempDir dir;
    auto child = ChildProcess::start({test::fake_yr_path(), "scan", "--recursive", "r",
                                      test::write_fake_yr_script(dir, "s", {"out up", "hang"})});
    read_until(*child, "up");
    ::CloseHandle(other_write);

    // With our write end closed, only a copy in the running child could keep that pipe open.
    DWORD available = 0;
    const BOOL open = ::PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &available, nullptr);
    const DWORD error = ::GetLastError();
    EXPECT_FALSE(open) << "the child inherited a handle that isn't its pipe";
    if (!open) {
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
    }

    EXPECT_TRUE(child->kill());
    EXPECT_TRUE(child->wait().killed);
}

TEST(Win32ChildProcess, StartFailureCarriesWindowsOwnMessage) {
    TempDir dir;
    const std::string missing = dir.file("no_such_program.exe");
    try {
        ChildProcess::start({missing, "scan", "--recursive", "r", "t"});
        FAIL() << "started";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        const std::string reason = e.code().message();
        ASSERT_FALSE(reason.empty());
        EXPECT_EQ(reason.find("Windows error"), std::string::npos) << "no system message";
        EXPECT_NE(reason.back(), '\n') << "the message's line break was kept";
        EXPECT_EQ(std::string(e.what()), missing + ": " + reason);
    }
}

TEST(Win32ChildProcess, ProgramPathWithSpacesAndNonAsciiLetters) {
    TempDir dir;
    const auto folder = dir.path() / std::filesystem::path(u8"Scanner Ünïcode ƒolder");
    std::filesystem::create_directory(folder);
    const auto copy = folder / "fake yr.exe";
    const std::string original = test::fake_yr_path();
    std::filesystem::copy_file(to_fs_path(original), copy);

    auto child = ChildProcess::start({to_utf8(copy), "scan", "--recursive", "r",
                                      test::write_fake_yr_script(dir, "s", {"out hi", "exit 4"})});
    EXPECT_EQ(read_all(*child), "hi\n");
    EXPECT_EQ(child->wait(), ExitStatus::exited(4));
}

// Windows exit codes are 32 bits wide; a crash's status code must come through whole, and
// an exit code that happens to equal the kill code is no kill of ours.
TEST(Win32ChildProcess, ExitCodesComeThroughWhole) {
    struct Case {
        const char* script_code;
        std::uint32_t code;
    };
    const Case cases[] = {{"-1073741819", 0xC0000005u}, {"259", 259u}, {"137", 137u}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script_code);
        auto child = ChildProcess::start(
            {test::fake_yr_path(), "scan", "--recursive", "r",
             test::write_fake_yr_script(dir, "s", {std::string("exit ") + c.script_code})});
        EXPECT_EQ(read_all(*child), "");
        const ExitStatus status = child->wait();
        EXPECT_EQ(status, ExitStatus::exited(c.code));
        EXPECT_FALSE(status.success());
    }
}

}  // namespace
}  // namespace qvr
