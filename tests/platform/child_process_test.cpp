#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "child_reading.h"
#include "fake_yr_script.h"
#include "platform/text_file.h"

#ifdef _WIN32
#include "platform/paths.h"
#include "platform/win32/win32_util.h"
#else
#include <sys/wait.h>

#include <csignal>

#include <cerrno>
#endif

namespace qvr {
namespace {

using namespace std::chrono_literals;
using test::kPrompt;
using test::read_all;
using test::read_until;
using test::TempDir;
using Clock = std::chrono::steady_clock;

std::shared_ptr<ChildProcess> start_fake(const std::string& script) {
    return ChildProcess::start({test::fake_yr_path(), "scan", "--recursive", "rules.yar", script});
}

TEST(ChildProcess, MergesOutputInOrderAndReportsTheExitCode) {
    struct Case {
        const char* name;
        std::vector<std::string_view> script;
        std::string output;
        std::uint32_t exit_code;
    };
    const std::vector<Case> cases = {
        {"interleaved streams",
         {"out one", "err two", "out three", "rawerr four\\r\\n", "raw five", "err six"},
         "one\ntwo\nthree\nfour\r\nfivesix\n",
         0},
        {"raw bytes and escapes",
         {R"(raw a\0b\xFF\xc3\r\rc\\)", "exit 7"},
         std::string("a\0b\xFF\xC3\r\rc\\", 9),
         7},
        {"generated lines",
         {"repeat 3 line {i} of {i}", "rawrepeat 4 ab", "out"},
         "line 1 of 1\nline 2 of 2\nline 3 of 3\nabababab\n",
         0},
        {"comments and CR LF script lines", {"# note", "", "out x\r", "exit 2\r"}, "x\n", 2},
        // The code a forced end gives on Windows, here of the child's own accord.
        {"the kill code, not killed", {"exit 137"}, "", 137},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script_text;
        for (auto line : c.script) (script_text += line) += '\n';
        auto child = start_fake(test::write_file(dir, "script.txt", script_text));
        EXPECT_EQ(read_all(*child), c.output);
        child->close_output();
        EXPECT_EQ(child->wait(), ExitStatus::exited(c.exit_code));
        EXPECT_EQ(child->wait(), ExitStatus::exited(c.exit_code));  // the same answer again
    }
}

// Standard error to the null device: the reader gets standard output alone, the child
// writes to standard error without failing, and the default stays merged.
TEST(ChildProcess, DiscardedStandardErrorLeavesStandardOutputAlone) {
    TempDir dir;
    const std::string script = test::write_fake_yr_script(
        dir, "s", {"err first on stderr", "out one", "rawerr two\\r\\n", "out three", "exit 5"});
    const std::vector<std::string> argv = {test::fake_yr_path(), "scan", "--recursive", "r",
                                           script};
    auto discarded = ChildProcess::start(argv, {.errors = ErrorStream::discarded});
    EXPECT_EQ(read_all(*discarded), "one\nthree\n");
    EXPECT_EQ(discarded->wait(), ExitStatus::exited(5));

    auto merged = ChildProcess::start(argv);
    EXPECT_EQ(read_all(*merged), "first on stderr\none\ntwo\r\nthree\n");
    EXPECT_EQ(merged->wait(), ExitStatus::exited(5));
}

TEST(ChildProcess, NoScriptMeansNoOutputAndExitZero) {
    TempDir dir;
    auto child = start_fake(dir.file("not_a_script"));
    EXPECT_EQ(read_all(*child), "");
    EXPECT_EQ(child->wait(), ExitStatus::exited(0));
}

TEST(ChildProcess, PassesArgumentsAsGivenWithoutAShell) {
    TempDir dir;
    const std::string args_file = dir.file("args.txt");
    const std::string script = test::write_fake_yr_script(dir, "s", {"args " + args_file});
    const std::string rules = "my rules; echo $HOME * 'x' \"y\"";
    auto child = ChildProcess::start({test::fake_yr_path(), "scan", "--recursive", rules, script});
    EXPECT_EQ(read_all(*child), "");
    EXPECT_EQ(child->wait(), ExitStatus::exited(0));
    EXPECT_EQ(read_file_bytes(args_file),
              test::fake_yr_path() + "\nscan\n--recursive\n" + rules + "\n" + script + "\n");
}

TEST(ChildProcess, LargeOutputArrivesWhole) {
    TempDir dir;
    auto child = start_fake(test::write_fake_yr_script(dir, "s", {"repeat 200000 {i}"}));
    const std::string out = read_all(*child);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 200000);
    EXPECT_TRUE(out.ends_with("\n199999\n200000\n"));
    EXPECT_EQ(child->wait(), ExitStatus::exited(0));
}

TEST(ChildProcess, StartFailureCarriesTheOperatingSystemsReason) {
    TempDir dir;
    const std::string not_executable = test::write_file(dir, "plain.txt", "out x\n");
    struct Case {
        std::string program;
        std::errc reason;
    };
    const Case cases[] = {
        {dir.file("no_such_program"), std::errc::no_such_file_or_directory},
        {dir.str(), std::errc::permission_denied},
        {not_executable, std::errc::permission_denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        try {
            ChildProcess::start({c.program, "scan", "--recursive", "r", "t"});
            ADD_FAILURE() << "started";
        } catch (const std::system_error& e) {
#ifndef _WIN32
            EXPECT_EQ(e.code(), c.reason);
            const std::string reason = std::make_error_code(c.reason).message();
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
#else
            EXPECT_TRUE(e.code());
            EXPECT_GT(std::strlen(e.what()), 0u);
#endif
        }
    }
}

TEST(ChildProcess, ACrashIsNeitherSuccessNorOurKill) {
    TempDir dir;
    auto child = start_fake(test::write_fake_yr_script(dir, "s", {"out going down", "abort"}));
    EXPECT_EQ(read_all(*child), "going down\n");
    const ExitStatus status = child->wait();
#ifdef _WIN32
    EXPECT_EQ(status, ExitStatus::exited(3));  // abort()'s exit code there
#else
    EXPECT_EQ(status, ExitStatus::signalled(SIGABRT));
#endif
    EXPECT_FALSE(status.success());
    EXPECT_FALSE(child->kill() && child->wait().killed) << "a late kill changes nothing";
}

TEST(ChildProcess, KillFromAnotherThreadEndsABlockedRead) {
    TempDir dir;
    auto child = start_fake(test::write_fake_yr_script(dir, "s", {"out started", "hang"}));
    read_until(*child, "started");

    std::thread killer([child] {
        std::this_thread::sleep_for(200ms);  // let the reader block first
        EXPECT_TRUE(child->kill());
    });
    const auto begin = Clock::now();
    EXPECT_EQ(read_all(*child), "");
    EXPECT_LT(Clock::now() - begin, kPrompt);
    killer.join();
    EXPECT_TRUE(child->wait().killed);
}

// A child whose own child holds the output pipe too and hangs until killed, as a scanner's
// helper process might.
std::shared_ptr<ChildProcess> start_with_grandchild(const TempDir& dir) {
#ifdef _WIN32
    // cmd.exe passes its output handles on to the test scanner it starts and waits for it.
    wchar_t folder[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
    const std::string cmd = win32::to_utf8(std::wstring(folder, n)) + "\\cmd.exe";
    return ChildProcess::start({cmd, "/c", normalize_path(test::fake_yr_path(), PathStyle::windows),
                                "scan", "--recursive", "r",
                                test::write_fake_yr_script(dir, "s", {"out ready", "hang"})});
#else
    return start_fake(test::write_fake_yr_script(dir, "s", {"spawn-hang", "out ready", "hang"}));
#endif
}

// The process group on POSIX, the job object on Windows.
TEST(ChildProcess, KillEndsTheWholeTreeSoAGrandchildCantHoldThePipe) {
    TempDir dir;
    auto child = start_with_grandchild(dir);
    read_until(*child, "ready");

    const auto begin = Clock::now();
    EXPECT_TRUE(child->kill());
    // End of stream needs every writer gone, the grandchild included.
    EXPECT_EQ(read_all(*child), "");
    EXPECT_LT(Clock::now() - begin, kPrompt);
    EXPECT_TRUE(child->wait().killed);
}

// Limits of the tests' own: short, so that the suite does not wait them out, and the bounds
// below, limit + kMargin, far below the time a leftover holds the pipe (kHold), so that a
// limit that is longer, missing or counted wrongly fails them.
constexpr std::chrono::milliseconds kDrain{100};
constexpr std::chrono::milliseconds kMargin{5000};
constexpr std::string_view kHold = "20000";  // ms
static_assert(kDrain + kMargin < 20000ms);
#ifdef _WIN32
constexpr bool kKillEndsTheLeftover = true;
#else
constexpr bool kKillEndsTheLeftover = false;
#endif
// A drain limit that never ends a test: only the leftover's own end, or a kill, can.
constexpr ChildOptions kNoDrain{std::chrono::hours(1)};

std::shared_ptr<ChildProcess> start_fake(const std::string& script, const ChildOptions& options) {
    return ChildProcess::start({test::fake_yr_path(), "scan", "--recursive", "rules.yar", script},
                               options);
}

// What is read up to the grandchild's "[*] detached PID" line (fake_yr's spawn-detached and
// spawn-writer), that line included: the grandchild is then out of reach of a kill of the
// child.
std::string read_through_announcement(ChildProcess& child) {
    std::string out;
    char buffer[256];
    for (;;) {
        const auto at = out.find("detached ");
        if (at != std::string::npos && out.find('\n', at) != std::string::npos) return out;
        const std::size_t n = child.read(buffer, sizeof buffer);
        if (n == 0) {
            ADD_FAILURE() << "stream ended before the announcement; got: " << out;
            return out;
        }
        out.append(buffer, n);
    }
}

// Everything up to the end of the stream, read as a scan job does: more slowly than a
// leftover writes, so the pipe is full at every read and the reader never waits for it.
std::string read_all_slowly(ChildProcess& child) {
    std::string out;
    char buffer[4096];
    while (const std::size_t n = child.read(buffer, sizeof buffer)) {
        out.append(buffer, n);
        std::this_thread::sleep_for(10ms);
    }
    return out;
}

// The output without its "[*] detached PID" line; ends the detached grandchild (POSIX: it is in
// a session of its own; on Windows it ends with the child's job).
std::string without_announcement(std::string output) {
    const std::string_view announcement = "[*] detached ";
    const auto at = output.find(announcement);
    if (at == std::string::npos) return output;
    const auto end = output.find('\n', at);
#ifndef _WIN32
    const long pid = std::strtol(output.c_str() + at + announcement.size(), nullptr, 10);
    if (pid > 1) ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
    return output.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
}

// A grandchild out of the kill's reach (its own session on POSIX; on Windows it stays in
// the job, which only a kill or the reaping ends) holds the pipe far longer than any bound
// here, silently or writing all the time (`setsid yes`): once the child has ended, or been
// killed, the stream ends at the limit all the same, after everything the child wrote.
TEST(ChildProcess, ALeftoverHoldingThePipeEndsTheStreamAtTheLimit) {
    const std::string hold(kHold);
    std::string lines;
    for (int i = 1; i <= 3000; ++i) lines += "line " + std::to_string(i) + "\n";
    struct Case {
        const char* name;
        std::vector<std::string> script;
        ChildOptions options;
        bool kill;  // after the announcement
        std::chrono::milliseconds limit;
        std::string output;                // without the announcement
        bool leftover_writes;              // then `output` is where the stream begins
        std::optional<ExitStatus> status;  // none: killed
    };
    const Case cases[] = {
        {"the child exits, the leftover sleeps",
         {"repeat 3000 line {i}", "spawn-detached " + hold, "out last", "exit 4"},
         {kDrain},
         false,
         kDrain,
         lines + "last\n",
         false,
         ExitStatus::exited(4)},
        {"the child exits, the leftover writes",
         {"repeat 3000 line {i}", "spawn-writer " + hold, "exit 4"},
         {kDrain},
         false,
         kDrain,
         lines,
         true,
         ExitStatus::exited(4)},
        // Only the kill's own limit can end these.
        {"the child is killed, the leftover sleeps",
         {"spawn-detached " + hold, "hang"},
         kNoDrain,
         true,
         ChildProcess::KILL_DRAIN_LIMIT,
         "",
         false,
         std::nullopt},
        {"the child is killed, the leftover writes",
         {"spawn-writer " + hold, "hang"},
         kNoDrain,
         true,
         ChildProcess::KILL_DRAIN_LIMIT,
         "",
         true,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string text;
        for (const std::string& command : c.script) text += command + "\n";
        auto child = start_fake(test::write_file(dir, "s", text), c.options);
        std::string out;
        if (c.kill) {
            out = read_through_announcement(*child);
            EXPECT_TRUE(child->kill());
        }
        const auto begin = Clock::now();
        out += read_all_slowly(*child);
        EXPECT_LT(Clock::now() - begin, c.limit + kMargin);
        out = without_announcement(std::move(out));
        // On Windows the leftover is in the job, which the kill ends: the stream then ends
        // for real.
        const bool cut = c.leftover_writes && !(c.kill && kKillEndsTheLeftover);
        if (c.leftover_writes) {
            EXPECT_TRUE(out.starts_with(c.output));
        } else {
            EXPECT_EQ(out, c.output);
        }
        if (cut) {
            EXPECT_NE(out.find("leftover\n", c.output.size()), std::string::npos);
        }
        EXPECT_EQ(child->output_cut_off(), cut);
        char byte = 0;
        EXPECT_EQ(child->read(&byte, 1), 0u) << "the stream stays ended";
        const ExitStatus status = child->wait();
        if (c.status) {
            EXPECT_EQ(status, *c.status);
        } else {
            EXPECT_TRUE(status.killed);
        }
    }
}

// What the pipe held when the child ended is read whole, however slowly: a reader slower
// than the limit still gets everything the ended child wrote.
TEST(ChildProcess, ASlowReaderStillGetsAllTheEndedChildWrote) {
    TempDir dir;
    auto child = start_fake(
        test::write_fake_yr_script(dir, "s", {"spawn-detached 20000", "out first", "out last"}),
        {kDrain});
    EXPECT_EQ(child->wait(),
              ExitStatus::exited(0));  // ended before the first read: the limit applies from it
    char byte = 0;
    ASSERT_EQ(child->read(&byte, 1), 1u);
    std::this_thread::sleep_for(kDrain * 3);
    EXPECT_EQ(without_announcement(byte + read_all(*child)), "first\nlast\n");
    EXPECT_FALSE(child->output_cut_off());
}

#ifndef _WIN32
// A Stop that comes while the leftover of a reaped child still writes (on Windows the
// reaping itself ends it) ends the reading as promptly.
TEST(ChildProcess, AKillAfterTheChildsEndStillEndsTheReading) {
    TempDir dir;
    auto child = start_fake(
        test::write_fake_yr_script(dir, "s", {"spawn-writer " + std::string(kHold), "exit 0"}),
        kNoDrain);
    std::string out = read_through_announcement(*child);
    EXPECT_EQ(child->wait(), ExitStatus::exited(0));
    EXPECT_TRUE(child->kill());
    const auto begin = Clock::now();
    out += read_all_slowly(*child);
    EXPECT_LT(Clock::now() - begin, ChildProcess::KILL_DRAIN_LIMIT + kMargin);
    EXPECT_TRUE(without_announcement(out).starts_with("leftover\n"));
    EXPECT_TRUE(child->output_cut_off());
    EXPECT_EQ(child->wait(), ExitStatus::exited(0)) << "a late kill changes nothing";
}
#endif

// Reaping the child ends whatever it left in its process group (POSIX) or job (Windows),
// here a helper that would hold the pipe, and run, until killed.
TEST(ChildProcess, WaitEndsWhatTheChildLeftInItsGroup) {
    TempDir dir;
    // A drain limit beyond the bound: only the helper's end can end the stream in time.
    auto child = start_fake(
        test::write_fake_yr_script(dir, "s", {"spawn-hang", "out ready", "exit 5"}), {kMargin * 2});
    EXPECT_EQ(child->wait(), ExitStatus::exited(5));
    const auto begin = Clock::now();
    EXPECT_EQ(read_all(*child), "ready\n");
    EXPECT_LT(Clock::now() - begin, kMargin);
    EXPECT_FALSE(child->output_cut_off());
}

TEST(ChildProcess, KillOfAnEndedChildIsANoOpThatSucceeds) {
    TempDir dir;
    auto child = start_fake(test::write_fake_yr_script(dir, "s", {"out bye", "exit 3"}));
    EXPECT_EQ(read_all(*child), "bye\n");
    // Ended but not yet reaped: the kill can't change how it ended.
    EXPECT_TRUE(child->kill());
    EXPECT_EQ(child->wait(), ExitStatus::exited(3));
    // Reaped: nothing is signalled any more.
    EXPECT_TRUE(child->kill());
    EXPECT_EQ(child->wait(), ExitStatus::exited(3));
}

TEST(ChildProcess, ConcurrentKillsWhileTwoThreadsWait) {
    TempDir dir;
    auto child = start_fake(test::write_fake_yr_script(dir, "s", {"hang"}));

    std::atomic<bool> reaped{false};
    std::thread killer([&] {
        std::this_thread::sleep_for(100ms);  // let the waiters block first
        while (!reaped) {
            EXPECT_TRUE(child->kill());
            std::this_thread::sleep_for(10ms);
        }
    });
    std::thread second_waiter([&] { EXPECT_TRUE(child->wait().killed); });
    EXPECT_TRUE(child->wait().killed);
    second_waiter.join();
    reaped = true;
    killer.join();
    EXPECT_TRUE(child->kill());
    EXPECT_EQ(read_all(*child), "");
}

#ifndef _WIN32
TEST(ChildProcess, DestructorKillsAndReapsAChildNeverWaitedFor) {
    TempDir dir;
    auto child = start_fake(test::write_fake_yr_script(dir, "s", {"out up", "hang"}));
    read_until(*child, "up");
    child.reset();

    // No child of this process is left, running or as a zombie.
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}
#endif

}  // namespace
}  // namespace qvr
