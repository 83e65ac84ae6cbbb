#include "scan/scan_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <new>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_yr_script.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "scan/report.h"

// Peak heap use, to show that the job's memory follows the longest line and not the size
// of the scanner's output. Every allocation carries its size in a header of its own.
namespace {
std::atomic<std::size_t> g_heap_now{0};
std::atomic<std::size_t> g_heap_peak{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);
}  // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size + kHeader);
    if (!block) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::size_t now = g_heap_now.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t peak = g_heap_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void operator delete(void* pointer) noexcept {
    if (!pointer) return;
    void* block = static_cast<char*>(pointer) - kHeader;
    g_heap_now.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
    std::free(block);
}

void operator delete(void* pointer, std::size_t) noexcept {
    operator delete(pointer);
}

namespace qvr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

// Far above any honest run; only there to tell a hang from slowness.
constexpr auto kPrompt = 20s;

const std::string kRule35(35, '-');
const std::string kRule40(40, '=');

ConsoleMessage msg(MessageTag tag, std::string text) {
    return {tag, std::move(text), false};
}

std::string describe(const ConsoleMessage& m) {
    if (m.done) return "<done>";
    static const char* const names[] = {"none", "match", "notice", "info", "warning", "header"};
    return std::string(names[static_cast<int>(m.tag)]) + " \"" + m.text + "\"";
}

std::string describe(const std::vector<ConsoleMessage>& messages) {
    std::string out;
    for (const auto& m : messages) out += "  " + describe(m) + "\n";
    return out;
}

// The messages a job should post, built step by step in the order of the job.
class Expected {
  public:
    explicit Expected(std::size_t target_count) {
        add(MessageTag::info, "\nLoading Rules............. OK");
        add(MessageTag::info, "Targets................... " + std::to_string(target_count));
    }
    void target(const std::string& target) {
        add(MessageTag::header, "\n" + kRule35);
        add(MessageTag::header, "Scanning " + target + "\n");
    }
    void match(const std::string& file, const std::string& rule) {
        threats.push_back({rule, file});
        // The matched file travels with its message, for the console to reveal.
        messages.push_back({MessageTag::match,
                            "[" + std::to_string(threats.size()) + "] " + file + "\n    Rule : " + rule,
                            false, file});
    }
    void target_end(const std::string& files, std::size_t matches) {
        add(MessageTag::notice, "Progress................. 100%");
        add(MessageTag::info, "Files.................... " + files);
        add(matches > 0 ? MessageTag::match : MessageTag::notice,
            "Matches.................. " + std::to_string(matches));
    }
    void add(MessageTag tag, std::string text) { messages.push_back(msg(tag, std::move(text))); }

    std::vector<ConsoleMessage> messages;
    std::vector<threat_info> threats;
};

struct JobRun {
    std::shared_ptr<JobState> state = std::make_shared<JobState>();
    ScanConfig cfg;
};

// Runs the job on this thread, the way the window's worker would on its own.
std::vector<ConsoleMessage> run_job(JobRun& run) {
    run.state->is_running = true;
    run_scan_job(run.state, run.cfg);
    return run.state->queue.take_all();
}

// Collects messages posted by a job on another thread until `stop_when` says so or the done
// marker arrives; fails the test when that takes too long.
template <class Pred>
void collect_until(JobState& state, std::vector<ConsoleMessage>& into, Pred stop_when) {
    const auto deadline = std::chrono::steady_clock::now() + kPrompt;
    for (;;) {
        for (auto& m : state.queue.take_all()) into.push_back(std::move(m));
        if (stop_when(into) || (!into.empty() && into.back().done)) return;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "job too slow; so far:\n" << describe(into);
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
}

void collect_until_done(JobState& state, std::vector<ConsoleMessage>& into) {
    collect_until(state, into, [](const auto&) { return false; });
}

std::vector<std::string> split_lines(const std::string& text, std::string_view separator = "\n") {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(separator, from)) != std::string::npos;
         from = at + separator.size()) {
        lines.push_back(text.substr(from, at - from));
    }
    lines.push_back(text.substr(from));
    return lines;
}

struct Summary {
    std::string duration;
    std::string report_file;
};

// Checks the final summary, whose duration and report name vary, and returns those two.
Summary check_summary(const ConsoleMessage& m, const std::string& files, std::size_t matches,
                      const std::string& output_dir) {
    EXPECT_EQ(m.tag, MessageTag::header);
    EXPECT_FALSE(m.done);
    const auto lines = split_lines(m.text);
    if (lines.size() != 9) {
        ADD_FAILURE() << "not a final summary: " << describe(m);
        return {};
    }
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], kRule35);
    EXPECT_EQ(lines[2], "Finished");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "Files Scanned : " + files);
    EXPECT_EQ(lines[5], "Matches       : " + std::to_string(matches));
    EXPECT_TRUE(std::regex_match(lines[6], std::regex("Duration      : 0:00:[0-5][0-9]")))
        << lines[6];
    EXPECT_EQ(lines[8], kRule40);

    const std::string saved = "Report Saved  : ";
    std::string folder = join_path(normalize_path(output_dir), "x");
    folder.pop_back();  // the folder with its separator
    const std::string path = lines[7].substr(std::min(saved.size(), lines[7].size()));
    EXPECT_TRUE(lines[7].starts_with(saved + folder)) << lines[7];
    EXPECT_TRUE(std::regex_match(path.substr(std::min(folder.size(), path.size())),
                                 std::regex("qvr_enterprise_report_[0-9]{8}_[0-9]{6}\\.txt")))
        << lines[7];
    return {lines[6].substr(saved.size()), path};
}

// Everything up to the final summary as expected, then the summary, the report it names,
// and the done marker.
void check_finished_job(const std::vector<ConsoleMessage>& got, const Expected& expected,
                        const std::string& files, const ScanConfig& cfg) {
    ASSERT_EQ(got.size(), expected.messages.size() + 2) << describe(got);
    for (std::size_t i = 0; i < expected.messages.size(); ++i) {
        EXPECT_EQ(got[i], expected.messages[i]) << "message " << i << "\n" << describe(got);
    }
    const Summary summary =
        check_summary(got[got.size() - 2], files, expected.threats.size(), cfg.output_dir);
    EXPECT_TRUE(got.back().done);

    const auto lines =
        split_lines(read_file_bytes(summary.report_file).value_or(""), line_separator());
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[3], "Targets       : " + std::to_string(cfg.targets.size()));
    EXPECT_EQ(lines[4], "Files Scanned : " + files);
    EXPECT_EQ(lines[5], "Total Threats : " + std::to_string(expected.threats.size()));
    EXPECT_EQ(lines[6], "Duration      : " + summary.duration);
    if (expected.threats.empty()) {
        EXPECT_EQ(lines.size(), 10u);
        EXPECT_EQ(lines.back(), "No threats detected.");
    } else {
        ASSERT_EQ(lines.size(), 10 + expected.threats.size());
        for (std::size_t i = 0; i < expected.threats.size(); ++i) {
            EXPECT_EQ(lines[10 + i], "[" + std::to_string(i + 1) +
                                         "] Rule: " + expected.threats[i].rule +
                                         " | File: " + expected.threats[i].file);
        }
    }
}

std::size_t files_in(const TempDir& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
}

TEST(ScanJob, OneTargetPostsTheWholeConversation) {
    TempDir dir;
    TempDir out;
    const std::string args_file = dir.file("args.txt");
    const std::string target = test::write_fake_yr_script(
        dir, "target.txt",
        {"args " + args_file, "out [*] Scanning with 3 rules", "out", "out    \t",
         "err error: can not open /data/locked.bin", "out Suspicious_Loader /data/a.exe"});

    JobRun run;
    // The scanner path is handed over in normal form; rules and target stay as given.
    const fs::path yr = test::fake_yr_path();
    // The report folder with forward slashes and a trailing one: the summary gives its normal
    // form (backslashes on Windows).
    run.cfg = {yr.parent_path().string() + "//./" + yr.filename().string(),
               "rules dir/./x.yar",
               {target},
               out.path().generic_string() + "/"};
    const auto got = run_job(run);

    Expected expected(1);
    expected.target(target);
    expected.match("/data/a.exe", "Suspicious_Loader");
    expected.target_end("3", 1);
    check_finished_job(got, expected, "3", run.cfg);

    EXPECT_EQ(read_file_bytes(args_file).value_or(""),
              normalize_path(run.cfg.yr_path) + "\nscan\n--recursive\nrules dir/./x.yar\n" +
                  target + "\n");
    EXPECT_FALSE(run.state->is_running);
    EXPECT_EQ(run.state->process, nullptr);
}

TEST(ScanJob, CountsLinesAndNumbersMatchesAcrossTargets) {
    struct Target {
        std::vector<std::string> script;
        std::vector<threat_info> matches;  // as recorded, in order
        std::string files;
    };
    struct Case {
        const char* name;
        std::vector<Target> targets;
        std::string total_files;
    };
    const std::vector<Case> cases = {
        {"no output", {{{}, {}, "0"}}, "0"},
        {"two targets, two matches each",
         {{{"out R1 /a/one.exe", "out [+] 2 rules", "err error: x", "out R2 /a/two.dll"},
           {{"R1", "/a/one.exe"}, {"R2", "/a/two.dll"}},
           "4"},
          {{"out R3 /b/three.exe", "out R1 /b/notes.txt", "out R4 /b/four bin.exe"},
           {{"R3", "/b/three.exe"}, {"R4", "/b/four bin.exe"}},
           "3"}},
         "7"},
        {"grouped line counts",
         {{{"repeat 1500 Scanning file {i}"}, {}, "1,500"}, {{"repeat 999 x"}, {}, "999"}},
         "2,499"},
        // Invalid UTF-8 becomes U+FFFD, NUL stays, CR LF / lone CR / LF all end one line,
        // blank lines don't count, and a last line without a break still does.
        {"bytes and line breaks",
         {{{R"(raw Rule_A /x/\xFFa.exe\r\nRule_B /x/b\0c.exe\r\r\n   \t\r\nline4\n\nRule_C /x/c.exe)"},
           {{"Rule_A",
             "/x/\xEF\xBF\xBD"
             "a.exe"},
            {"Rule_B", std::string("/x/b\0c.exe", 10)},
            {"Rule_C", "/x/c.exe"}},
           "4"}},
         "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TempDir out;
        JobRun run;
        run.cfg = {test::fake_yr_path(), "rules.yar", {}, out.str()};
        Expected expected(c.targets.size());
        for (std::size_t i = 0; i < c.targets.size(); ++i) {
            std::string script;
            for (const auto& line : c.targets[i].script) script += line + "\n";
            run.cfg.targets.push_back(
                test::write_file(dir, "t" + std::to_string(i) + ".txt", script));
        }
        for (std::size_t i = 0; i < c.targets.size(); ++i) {
            expected.target(run.cfg.targets[i]);
            for (const auto& t : c.targets[i].matches) expected.match(t.file, t.rule);
            expected.target_end(c.targets[i].files, c.targets[i].matches.size());
        }
        check_finished_job(run_job(run), expected, c.total_files, run.cfg);
    }
}

TEST(ScanJob, UnrunnableScannerGivesOnlyTheErrorLine) {
    TempDir dir;
    const std::string not_executable = test::write_file(dir, "yr", "#!/bin/sh\necho R /a.exe\n");
    struct Case {
        const char* name;
        std::string yr_path;
    };
    const Case cases[] = {
        {"a folder", dir.str()},
        {"not executable", not_executable},
        {"missing", dir.file("no_such_yr")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        JobRun run;
        const std::string target = test::write_fake_yr_script(dir, "t.txt", {"out R /x.exe"});
        run.cfg = {c.yr_path, "rules.yar", {target, target}, out.str()};
        const auto got = run_job(run);

        Expected expected(2);
        expected.target(target);
        ASSERT_EQ(got.size(), expected.messages.size() + 2) << describe(got);
        EXPECT_TRUE(std::equal(expected.messages.begin(), expected.messages.end(), got.begin()))
            << describe(got);
        const ConsoleMessage& warning = got[got.size() - 2];
        EXPECT_EQ(warning.tag, MessageTag::warning);
        // The path and the operating system's reason, after the fixed opening.
        const std::string opening = "[!] Execution Error: ";
        EXPECT_TRUE(warning.text.starts_with(opening)) << warning.text;
        EXPECT_NE(warning.text.find(c.yr_path), std::string::npos) << warning.text;
        EXPECT_GT(warning.text.size(), opening.size() + c.yr_path.size() + 5) << warning.text;
        EXPECT_TRUE(got.back().done);
        EXPECT_EQ(files_in(out), 0u) << "no report after a failure";
        EXPECT_FALSE(run.state->is_running);
        EXPECT_EQ(run.state->process, nullptr);
    }
}

TEST(ScanJob, VanishedReportFolderEndsWithTheErrorLine) {
    TempDir dir;
    JobRun run;
    const std::string target = test::write_fake_yr_script(dir, "t.txt", {"out R1 /x/a.exe"});
    run.cfg = {test::fake_yr_path(), "rules.yar", {target}, dir.file("gone")};
    const auto got = run_job(run);

    Expected expected(1);
    expected.target(target);
    expected.match("/x/a.exe", "R1");
    expected.target_end("1", 1);
    ASSERT_EQ(got.size(), expected.messages.size() + 2) << describe(got);
    EXPECT_TRUE(std::equal(expected.messages.begin(), expected.messages.end(), got.begin()))
        << describe(got);
    EXPECT_EQ(got[got.size() - 2].tag, MessageTag::warning);
    EXPECT_TRUE(got[got.size() - 2].text.starts_with("[!] Execution Error: "));
    EXPECT_NE(got[got.size() - 2].text.find("gone"), std::string::npos) << describe(got);
    EXPECT_TRUE(got.back().done);
    EXPECT_FALSE(fs::exists(dir.file("gone")));
}

TEST(ScanJob, FailureWhileTheScannerRunsEndsItAndTheJob) {
    TempDir dir;
    TempDir out;
    JobRun run;
    const std::string target = test::write_fake_yr_script(dir, "t.txt", {"hang"});
    run.cfg = {test::fake_yr_path(), "rules.yar", {target, target}, out.str()};
    run.state->before_process_store = [] { throw std::runtime_error("pipe went away"); };
    const auto got = run_job(run);  // returns only if the hanging scanner was ended

    Expected expected(2);
    expected.target(target);
    expected.add(MessageTag::warning, "[!] Execution Error: pipe went away");
    ASSERT_EQ(got.size(), expected.messages.size() + 1) << describe(got);
    EXPECT_TRUE(std::equal(expected.messages.begin(), expected.messages.end(), got.begin()))
        << describe(got);
    EXPECT_TRUE(got.back().done);
    EXPECT_EQ(files_in(out), 0u);
}

// Drops the user's abort line, wherever the race put it, and says how many there were.
std::size_t take_abort_lines(std::vector<ConsoleMessage>& got) {
    const ConsoleMessage abort_line = msg(MessageTag::warning, "[!] Scan aborted by user.");
    const auto count = static_cast<std::size_t>(std::count(got.begin(), got.end(), abort_line));
    got.erase(std::remove(got.begin(), got.end(), abort_line), got.end());
    return count;
}

TEST(ScanJob, StopDuringSecondOfThreeTargetsFinishesThatTargetAndReports) {
    TempDir dir;
    TempDir out;
    JobRun run;
    run.cfg = {test::fake_yr_path(),
               "rules.yar",
               {test::write_fake_yr_script(dir, "t1.txt", {"out R1 /a/1.exe"}),
                test::write_fake_yr_script(dir, "t2.txt",
                                           {"out [*] plain status", "out R2 /b/2.exe", "hang"}),
                test::write_fake_yr_script(dir, "t3.txt", {"out R3 /c/3.exe"})},
               out.str()};
    run.state->is_running = true;
    std::thread worker(run_scan_job, run.state, run.cfg, native_path_style());

    // The second match shows while its scanner still runs: output is read as it comes.
    std::vector<ConsoleMessage> got;
    collect_until(*run.state, got, [](const std::vector<ConsoleMessage>& so_far) {
        return std::any_of(so_far.begin(), so_far.end(),
                           [](const ConsoleMessage& m) { return m.text.starts_with("[2] "); });
    });
    stop_scan_job(*run.state);
    collect_until_done(*run.state, got);
    worker.join();

    EXPECT_EQ(take_abort_lines(got), 1u) << describe(got);
    Expected expected(3);
    expected.target(run.cfg.targets[0]);
    expected.match("/a/1.exe", "R1");
    expected.target_end("1", 1);
    expected.target(run.cfg.targets[1]);
    expected.match("/b/2.exe", "R2");
    expected.target_end("2", 1);
    check_finished_job(got, expected, "3", run.cfg);
    EXPECT_FALSE(run.state->is_running);
    EXPECT_EQ(run.state->process, nullptr);
}

TEST(ScanJob, StopBeforeTheFirstTargetStillReports) {
    TempDir dir;
    TempDir out;
    JobRun run;
    const std::string target = test::write_fake_yr_script(dir, "t.txt", {"out R1 /a/1.exe"});
    run.cfg = {test::fake_yr_path(), "rules.yar", {target, target}, out.str()};
    run.state->is_running = true;
    stop_scan_job(*run.state);  // no child yet: nothing to kill, nothing to say
    EXPECT_TRUE(run.state->queue.take_all().empty());

    run_scan_job(run.state, run.cfg);
    check_finished_job(run.state->queue.take_all(), Expected(2), "0", run.cfg);
}

// A scanner faster than its reader fills the queue and is held back there; Stop and the
// window's close still get through at once, and neither the abort line nor the done marker
// is lost behind the full queue.
TEST(ScanJob, AFullQueueHoldsTheScannerBackYetStopAndCloseGetThrough) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "stop");
        TempDir dir;
        TempDir out;
        JobRun run;
        const std::string target = test::write_fake_yr_script(
            dir, "t.txt", {"repeat 100000000 Flood_Rule /data/file_{i}.exe"});
        run.cfg = {test::fake_yr_path(), "rules.yar", {target, target}, out.str()};
        run.state->is_running = true;
        std::thread worker(run_scan_job, run.state, run.cfg, native_path_style());

        constexpr std::size_t kCapacity = MessageQueue::DEFAULT_CAPACITY;
        const auto deadline = std::chrono::steady_clock::now() + kPrompt;
        while (run.state->queue.size() < kCapacity && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(run.state->queue.size(), kCapacity);

        if (close) {
            end_scan_job_on_close(*run.state);
            run.state->queue.close();
            // Nobody reads any more; the worker still ends, without starting the second target.
            auto joined = std::async(std::launch::async, [&] { worker.join(); });
            ASSERT_EQ(joined.wait_for(kPrompt), std::future_status::ready);
            EXPECT_FALSE(run.state->is_running);
            EXPECT_EQ(run.state->process, nullptr);
            continue;
        }
        stop_scan_job(*run.state);  // returns at once although the queue is full
        std::vector<ConsoleMessage> got;
        collect_until_done(*run.state, got);
        worker.join();
        EXPECT_EQ(take_abort_lines(got), 1u);
        ASSERT_TRUE(!got.empty() && got.back().done);
        // The matches keep their order and numbers; the one target's summary follows them.
        std::size_t k = 0;
        for (const ConsoleMessage& m : got) {
            if (!m.text.starts_with("[")) continue;
            ++k;
            EXPECT_TRUE(m.text.starts_with("[" + std::to_string(k) + "] /data/file_" +
                                           std::to_string(k) + ".exe"))
                << m.text;
        }
        EXPECT_GE(k, kCapacity - 2);
        EXPECT_EQ(std::count_if(got.begin(), got.end(),
                                [](const auto& m) { return m.text.starts_with("Progress"); }),
                  1);
    }
}

// A Stop between the worker's is_running check and the storing of the new child finds no
// running child; the worker must still end that child and start nothing further.
TEST(ScanJob, StopBeforeTheNewChildIsStoredStillEndsIt) {
    struct Case {
        const char* name;
        int stop_at_target;  // 1-based
        std::size_t abort_lines;
    };
    const Case cases[] = {
        {"first target: no child to kill yet", 1, 0},
        // Stop finds the first target's finished child, "kills" it and says so.
        {"second target: previous child held", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TempDir out;
        JobRun run;
        run.cfg = {test::fake_yr_path(),
                   "rules.yar",
                   {test::write_fake_yr_script(dir, "t1.txt", {"out R1 /a/1.exe"}),
                    test::write_fake_yr_script(dir, "t2.txt", {"hang"}),
                    test::write_fake_yr_script(dir, "t3.txt", {"out R3 /c/3.exe"})},
                   out.str()};
        if (c.stop_at_target == 1) run.cfg.targets.front() = run.cfg.targets[1];
        int children = 0;
        JobState& state = *run.state;
        state.before_process_store = [&] {
            if (++children == c.stop_at_target) stop_scan_job(state);
        };
        run.state->is_running = true;
        std::thread worker(run_scan_job, run.state, run.cfg, native_path_style());
        std::vector<ConsoleMessage> got;
        collect_until_done(state, got);
        if (got.empty() || !got.back().done) stop_scan_job(state);  // unhang the worker
        worker.join();

        EXPECT_EQ(take_abort_lines(got), c.abort_lines) << describe(got);
        Expected expected(3);
        if (c.stop_at_target == 2) {
            expected.target(run.cfg.targets[0]);
            expected.match("/a/1.exe", "R1");
            expected.target_end("1", 1);
        }
        expected.target(run.cfg.targets[c.stop_at_target - 1]);
        expected.target_end("0", 0);
        check_finished_job(got, expected, c.stop_at_target == 2 ? "1" : "0", run.cfg);
        EXPECT_EQ(run.state->process, nullptr);
    }
}

TEST(ScanJob, HugeOutputIsCountedInBoundedMemory) {
    if (kUnderThreadSanitizer) {
        GTEST_SKIP() << "one thread only, so nothing for ThreadSanitizer to find, and it is "
                        "many times slower there; runs natively and under AddressSanitizer";
    }
    constexpr std::size_t kLongLine = 10 * 1024 * 1024;
    TempDir dir;
    TempDir out;
    JobRun run;
    // One 10 MB line, then a million lines of about 80 bytes: 90 MB through the pipe.
    const std::string target = test::write_fake_yr_script(
        dir, "t.txt",
        {"rawrepeat " + std::to_string(kLongLine / 8) + " aaaaaaaa", "out",
         "repeat 1000000 [*] Still scanning, this line is long enough to weigh, number {i}",
         "out Big_Line /x/done.exe"});
    run.cfg = {test::fake_yr_path(), "rules.yar", {target}, out.str()};

    g_heap_peak = g_heap_now.load();
    const std::size_t before = g_heap_now.load();
    const auto got = run_job(run);
    const std::size_t peak = g_heap_peak.load() - before;

    Expected expected(1);
    expected.target(target);
    expected.match("/x/done.exe", "Big_Line");
    expected.target_end("1,000,002", 1);
    check_finished_job(got, expected, "1,000,002", run.cfg);
    // Room for the long line while it grows (old and new buffer), far below the stream.
    EXPECT_LT(peak, 4 * kLongLine) << "peak heap " << peak << " bytes";
}

#ifndef _WIN32
TEST(ScanJob, RealYaraBehindAYrShim) {
    if (!fs::exists("/usr/bin/yara")) GTEST_SKIP() << "Debian's yara is not installed";
    TempDir dir;
    TempDir out;
    const std::string marker = "QVR_TEST_MARKER_7f3a";
    const std::string rules = test::write_file(
        dir, "rules.yar",
        "rule Test_Marker { strings: $m = \"" + marker +
            "\" condition: $m }\n"
            "rule Never_Matches { strings: $n = \"no such text 91c4\" condition: $n }\n");
    fs::create_directories(dir.path() / "target" / "sub");
    const std::string payload = "header " + marker + " trailer";
    const std::vector<std::string> hits = {"target/a.exe", "target/sub/b.dll",
                                           "target/my file.bin"};
    const std::vector<std::string> excluded = {"target/notes.txt", "target/sub/copy.yar",
                                               "target/log.JSON"};
    for (const auto& name : hits) test::write_file(dir, name, payload);
    for (const auto& name : excluded) test::write_file(dir, name, payload);
    test::write_file(dir, "target/clean.exe", "nothing to see");

    JobRun run;
    run.cfg = {YR_YARA_SHIM_PATH, rules, {dir.file("target")}, out.str()};
    const auto got = run_job(run);
    ASSERT_FALSE(got.empty());
    ASSERT_TRUE(got.back().done);

    std::set<std::string> matched;
    for (const auto& m : got) {
        if (m.tag != MessageTag::match || !m.text.starts_with("[")) continue;
        const auto lines = split_lines(m.text);
        ASSERT_EQ(lines.size(), 2u) << describe(m);
        EXPECT_EQ(lines[1], "    Rule : Test_Marker");
        matched.insert(lines[0].substr(lines[0].find("] ") + 2));
    }
    std::set<std::string> wanted;
    for (const auto& name : hits) wanted.insert(dir.file(name));
    EXPECT_EQ(matched, wanted) << describe(got);
    // yara prints one line per matching file, excluded ones included.
    EXPECT_NE(
        std::find(got.begin(), got.end(), msg(MessageTag::info, "Files.................... 6")),
        got.end())
        << describe(got);
    const Summary summary = check_summary(got[got.size() - 2], "6", 3, out.str());
    const std::string report = read_file_bytes(summary.report_file).value_or("");
    for (const auto& name : hits) {
        EXPECT_NE(report.find("Rule: Test_Marker | File: " + dir.file(name)), std::string::npos)
            << report;
    }
}
#endif

}  // namespace
}  // namespace qvr
