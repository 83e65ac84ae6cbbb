#include "scan/scan_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "deadline.h"
#include "fake_yr_script.h"
#include "job_thread.h"
#include "platform/child_process.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "scan/job_session.h"
#include "scan/outcome_messages.h"
#include "scan/report.h"
#include "scan/scanner_version.h"
#include "scan/visible_text.h"

// Peak heap use, to show that the job's memory follows the longest line and not the size
// of the scanner's output. Every allocation carries its size in a header of its own.
namespace {
std::atomic<std::size_t> g_heap_now{0};
std::atomic<std::size_t> g_heap_peak{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);
}  // namespace

namespace {
// An allocation of exactly this size fails, once (0: none): memory running out at a point
// of the test's choosing.
std::atomic<std::size_t> g_refused_size{0};
}  // namespace

void* operator new(std::size_t size) {
    std::size_t refused = g_refused_size.load(std::memory_order_relaxed);
    if (refused != 0 && size == refused && g_refused_size.compare_exchange_strong(refused, 0))
        throw std::bad_alloc();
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

// The no-throw form as well (the standard algorithms' temporary buffers take it), so that
// every block the deletes above free carries the header.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    operator delete(pointer);
}

namespace qvr {
namespace {

namespace fs = std::filesystem;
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
        // Where the matched file lies travels with its message, for the console to reveal it.
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "[" + string.
        // Shown with the characters that deceive the eye written visibly, and then with the
        // exact name beside it.
        const std::string shown = visible_text(file);
        std::string text(1, '[');
        text.append(std::to_string(threats.size())).append("] ");
        const MatchedFile where{text.size(), shown.size()};
        text.append(shown).append("\n    Rule : ").append(rule);
        messages.push_back(
            {MessageTag::match, std::move(text), false, where, shown == file ? "" : file});
    }
    // `progress`: "100%" for a target the scanner went through, else "stopped" or "failed".
    void target_end(const std::string& files, std::size_t matches,
                    const std::string& progress = "100%") {
        add(progress == "100%" ? MessageTag::notice : MessageTag::warning,
            "Progress................. " + progress);
        add(MessageTag::info, "Files.................... " + files);
        add(matches > 0 ? MessageTag::match : MessageTag::notice,
            "Matches.................. " + std::to_string(matches));
    }
    void add(MessageTag tag, std::string text) { messages.push_back(msg(tag, std::move(text))); }
    // The rules were not compiled: "Loading Rules" says why, in the warning colour.
    void rules(const std::string& how) {
        messages.front() = msg(MessageTag::warning, "\nLoading Rules............. " + how);
    }

    // A target with scanner errors but no failure: its warning, and its line in the
    // report's section.
    void errors(const std::string& target, std::size_t count, const std::string& first) {
        add(MessageTag::warning, "[!] " + std::to_string(count) +
                                     " scanner error(s) on this target, the first:\n" + first);
        section.push_back("- " + target + ": " + std::to_string(count) +
                          " file(s) could not be scanned, the first: " + first);
    }
    // A target that was not there: it failed, and the scanner's line tells why.
    void missing(const std::string& target, const std::string& scanner_line) {
        add(MessageTag::warning,
            "[!] The target was not found; nothing was scanned there.\n" + scanner_line);
        section.push_back("- " + target +
                          ": missing: the target was not found; nothing was scanned there");
    }
    // A target whose output ended without a line break: its warning and its line in the
    // report's section.
    void unfinished(const std::string& target, const std::string& line) {
        add(MessageTag::warning, unfinished_line_message(line));
        section.push_back("- " + target +
                          ": the scanner's output ended in the middle of a line, not taken as a "
                          "match: " +
                          line);
    }
    // A job stopped with `begun` of its targets begun.
    void stopped(std::size_t begun, std::size_t total, bool last_in_part) {
        after_summary.push_back(
            msg(MessageTag::warning, "[!] Stopped by the user: " + std::to_string(begun) + " of " +
                                         std::to_string(total) + " targets begun" +
                                         (last_in_part ? "; the last one only in part." : ".")));
        section.insert(section.begin(), "- Stopped by the user: " + std::to_string(begun) + " of " +
                                            std::to_string(total) + " targets begun");
    }
    // After the summary, once the job knows it was incomplete.
    void incomplete() {
        after_summary.push_back(
            msg(MessageTag::warning,
                "[!] This scan is INCOMPLETE: see the warnings above and the end of the report."));
    }

    std::vector<ConsoleMessage> messages;  // up to the final summary
    std::vector<threat_info> threats;
    std::vector<ConsoleMessage> after_summary;
    std::vector<std::string> section;  // the report's "Scan Incomplete:" lines, heading aside
    // The report's lines after that section (rule warnings, matches that are no threats),
    // the empty line before each included.
    std::vector<std::string> end_lines;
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
    std::string files_matched;  // the number on its line, when there were matches
};

// Checks the final summary, whose duration and report name vary, and returns those two.
Summary check_summary(const ConsoleMessage& m, const std::string& files, std::size_t matches,
                      const std::string& output_dir) {
    EXPECT_EQ(m.tag, MessageTag::header);
    EXPECT_FALSE(m.done);
    auto lines = split_lines(m.text);
    // With matches, "Files Matched" follows "Files Scanned"; the other lines stay.
    std::string files_matched;
    const std::string matched_label = "Files Matched : ";
    if (matches > 0 && lines.size() == 10 && lines[5].starts_with(matched_label)) {
        files_matched = lines[5].substr(matched_label.size());
        lines.erase(lines.begin() + 5);
    }
    if (lines.size() != 9 || (matches > 0 && files_matched.empty())) {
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
    return {lines[6].substr(saved.size()), path, files_matched};
}

// Everything up to the final summary as expected, then the summary, the warnings after it,
// the report it names, and the done marker.
void check_finished_job(const std::vector<ConsoleMessage>& got, const Expected& expected,
                        const std::string& files, const ScanConfig& cfg) {
    const std::size_t summary_at = expected.messages.size();
    ASSERT_EQ(got.size(), summary_at + 2 + expected.after_summary.size()) << describe(got);
    for (std::size_t i = 0; i < summary_at; ++i) {
        EXPECT_EQ(got[i], expected.messages[i]) << "message " << i << "\n" << describe(got);
    }
    const Summary summary =
        check_summary(got[summary_at], files, expected.threats.size(), cfg.output_dir);
    for (std::size_t i = 0; i < expected.after_summary.size(); ++i) {
        EXPECT_EQ(got[summary_at + 1 + i], expected.after_summary[i]) << describe(got);
    }
    EXPECT_TRUE(got.back().done);

    auto lines = split_lines(read_file_bytes(summary.report_file).value_or(""), line_separator());
    const bool threats = !expected.threats.empty();
    if (threats) {
        // The distinct files matched, in the report as in the summary, below the files
        // scanned; then the report's own lines as before.
        std::set<std::string> distinct;
        for (const threat_info& t : expected.threats) distinct.insert(t.file);
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[5], "Files Matched : " + std::to_string(distinct.size()));
        EXPECT_EQ(summary.files_matched, std::to_string(distinct.size()));
        lines.erase(lines.begin() + 5);
    }
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[3], "Targets       : " + std::to_string(cfg.targets.size()));
    EXPECT_EQ(lines[4], "Files Scanned : " + files);
    EXPECT_EQ(lines[5], "Total Threats : " + std::to_string(expected.threats.size()));
    EXPECT_EQ(lines[6], "Duration      : " + summary.duration);
    // Names that held bytes that are no text are said so after the matches, in three lines.
    const bool inexact = std::any_of(expected.threats.begin(), expected.threats.end(),
                                     [](const threat_info& t) { return is_inexact_name(t.file); });
    std::size_t report_lines = 10 + expected.threats.size() + (inexact ? 3 : 0);
    const std::size_t section_lines = expected.section.empty() ? 0 : expected.section.size() + 2;
    const std::size_t tail_lines = section_lines + expected.end_lines.size();
    ASSERT_GE(lines.size(), report_lines + tail_lines)
        << read_file_bytes(summary.report_file).value_or("");
    if (threats) {
        // After the threat list, an empty line and the Evidence section: each matched file
        // and under it its threats by number, in order.
        ASSERT_GE(lines.size(), report_lines + 2 + tail_lines);
        EXPECT_EQ(lines[report_lines], "");
        EXPECT_EQ(lines[report_lines + 1], "Evidence:");
        const std::size_t evidence_end = lines.size() - tail_lines;
        std::size_t next = 0;
        for (std::size_t at = report_lines + 2; at < evidence_end; ++at) {
            const std::string& line = lines[at];
            if (line.starts_with("File: ")) continue;
            if (line.starts_with("    Not read : ") || line.starts_with("    SHA-256  : ") ||
                line.starts_with("    Size     : ") || line.starts_with("    Modified : "))
                continue;
            ASSERT_LT(next, expected.threats.size()) << line;
            EXPECT_EQ(line, "  [" + std::to_string(next + 1) +
                                "] Rule: " + visible_text(expected.threats[next].rule));
            ++next;
        }
        EXPECT_EQ(next, expected.threats.size());
        report_lines = evidence_end;
    }
    ASSERT_EQ(lines.size(), report_lines + tail_lines)
        << read_file_bytes(summary.report_file).value_or("");
    for (std::size_t i = 0; i < expected.end_lines.size(); ++i)
        EXPECT_EQ(lines[report_lines + section_lines + i], expected.end_lines[i]);
    if (expected.threats.empty()) {
        // An incomplete scan never reads as clean.
        EXPECT_EQ(lines[9], expected.section.empty() ? std::string("No threats detected.")
                                                     : std::string(NO_THREATS_INCOMPLETE));
    } else {
        for (std::size_t i = 0; i < expected.threats.size(); ++i) {
            EXPECT_EQ(lines[10 + i], "[" + std::to_string(i + 1) +
                                         "] Rule: " + expected.threats[i].rule +
                                         " | File: " + visible_text(expected.threats[i].file));
        }
        if (inexact) {
            EXPECT_EQ(lines[11 + expected.threats.size()], "Names Not Shown Exactly:");
        }
    }
    if (section_lines > 0) {
        // After the report's last line: a line break, an empty line and the section.
        EXPECT_EQ(lines[report_lines], "");
        EXPECT_EQ(lines[report_lines + 1], "Scan Incomplete:");
        for (std::size_t i = 0; i < expected.section.size(); ++i) {
            EXPECT_EQ(lines[report_lines + 2 + i], expected.section[i]);
        }
    }
}

// The expected messages, then one "[!] Execution Error: <reason>" line and the done marker;
// returns the reason for the caller's own checks.
std::string check_failed_job(const std::vector<ConsoleMessage>& got, const Expected& expected) {
    const std::string opening = "[!] Execution Error: ";
    if (got.size() != expected.messages.size() + 2) {
        ADD_FAILURE() << "not a failed job:\n" << describe(got);
        return {};
    }
    for (std::size_t i = 0; i < expected.messages.size(); ++i) {
        EXPECT_EQ(got[i], expected.messages[i]) << "message " << i << "\n" << describe(got);
    }
    const ConsoleMessage& error = got[got.size() - 2];
    EXPECT_EQ(error.tag, MessageTag::warning) << describe(got);
    EXPECT_TRUE(error.text.starts_with(opening)) << describe(got);
    EXPECT_TRUE(got.back().done);
    return error.text.substr(std::min(opening.size(), error.text.size()));
}

TEST(ScanJob, OneTargetPostsTheWholeConversation) {
    TempDir dir;
    TempDir out;
    const std::string args_file = dir.file("args.txt");
    const std::string compile_args_file = dir.file("compile_args.txt");
    const std::string target = test::write_fake_yr_script(
        dir, "target.txt",
        {"args " + args_file, "out [*] Scanning with 3 rules", "out", "out    \t",
         "err error: can not open /data/locked.bin", "out Suspicious_Loader /data/a.exe"});
    fs::create_directories(dir.path() / "rules dir");
    test::write_fake_yr_script(dir, "rules dir/x.yar.compile", {"args " + compile_args_file});

    JobRun run;
    // The scanner path is handed over in normal form; rules and target stay as given.
    const fs::path yr = test::fake_yr_path();
    // The report folder with forward slashes and a trailing one: the summary gives its normal
    // form (backslashes on Windows).
    const std::string rules = dir.file("rules dir") + "/./x.yar";
    run.cfg = {yr.parent_path().string() + "//./" + yr.filename().string(),
               rules,
               {target},
               out.path().generic_string() + "/"};
    const auto got = run_job(run);

    Expected expected(1);
    expected.target(target);
    expected.match("/data/a.exe", "Suspicious_Loader");
    expected.target_end("1", 1);  // a file target: one file, however many lines
    expected.errors(target, 1, "error: can not open /data/locked.bin");
    expected.incomplete();
    check_finished_job(got, expected, "1", run.cfg);

    // The rules are compiled once, into a temporary of ours in the report folder, and the
    // target, a file, is scanned with them as a file; the compiled rules are gone after.
    const std::vector<std::string> compile_args =
        split_lines(read_file_bytes(compile_args_file).value_or(""));
    ASSERT_EQ(compile_args.size(), 6u) << describe(got);
    EXPECT_EQ(compile_args[0], normalize_path(run.cfg.yr_path));
    EXPECT_EQ(compile_args[1], "compile");
    EXPECT_EQ(compile_args[2], rules);
    EXPECT_EQ(compile_args[3], "--output");
    const std::string compiled = compile_args[4];
    EXPECT_TRUE(compiled.starts_with(join_path(normalize_path(out.str()), ".qvr-"))) << compiled;
    EXPECT_TRUE(compiled.ends_with(".yarc")) << compiled;
    EXPECT_EQ(read_file_bytes(args_file).value_or(""), normalize_path(run.cfg.yr_path) +
                                                           "\nscan\n--compiled-rules\n" + compiled +
                                                           "\n" + target + "\n");
    EXPECT_FALSE(fs::exists(compiled)) << "the compiled rules outlived the run";
    EXPECT_FALSE(run.state->is_running);
    EXPECT_EQ(run.state->process, nullptr);
}

// Each target is a file (a script), so it counts one file scanned however many lines its
// scanner prints.
TEST(ScanJob, CountsFilesAndNumbersMatchesAcrossTargets) {
    struct Target {
        std::vector<std::string> script;
        std::vector<threat_info> matches;  // as recorded, in order
        std::string files;
        std::string first_error = {};  // its scanner errors: all one in these cases
        std::string unfinished = {};   // its last line, when no LF ended it
    };
    struct Case {
        const char* name;
        std::vector<Target> targets;
        std::string total_files;
    };
    const std::vector<Case> cases = {
        {"no output", {{{}, {}, "1"}}, "1"},
        {"two targets, two matches each",
         {{{"out R1 /a/one.exe", "out [+] 2 rules", "err error: x", "out R2 /a/two.dll"},
           {{"R1", "/a/one.exe"}, {"R2", "/a/two.dll"}},
           "1",
           "error: x"},
          {{"out R3 /b/three.exe", "out R1 /b/notes.txt", "out R4 /b/four bin.exe"},
           {{"R3", "/b/three.exe"}, {"R1", "/b/notes.txt"}, {"R4", "/b/four bin.exe"}},
           "1"}},
         "2"},
        {"lines are no files",
         {{{"repeat 1500 Scanning file {i}"}, {}, "1"}, {{"repeat 999 x"}, {}, "1"}},
         "2"},
        // Invalid UTF-8 becomes U+FFFD, NUL stays, CR LF and LF end a line, a lone CR is part
        // of a name, blank lines don't count, and a last line without a break is named but
        // never taken as a match (it may be cut short).
        // An over-long line, though shaped like a match, is counted once and not recorded;
        // the lines after it are read as usual.
        {"over-long line",
         {{{"raw Long_Rule /x/", "rawrepeat 20000 aaaaaaaaaa", "raw .exe\\r\\n",
            "out R1 /x/after.exe"},
           {{"R1", "/x/after.exe"}},
           "1"}},
         "1"},
        {"bytes and line breaks",
         {{{R"(raw Rule_A /x/\xFFa.exe\r\nRule_B /x/b\0c.exe\r\r\n   \t\r\nline4\n\nRule_C /x/c.exe)"},
           {{"Rule_A",
             "/x/\xEF\xBF\xBD"
             "a.exe"},
            {"Rule_B", std::string("/x/b\0c.exe\r", 11)}},
           "1",
           "",
           "Rule_C /x/c.exe"}},
         "1"},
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
            run.cfg.targets.push_back(test::write_file(
                dir, std::string(1, 't').append(std::to_string(i)).append(".txt"), script));
        }
        for (std::size_t i = 0; i < c.targets.size(); ++i) {
            expected.target(run.cfg.targets[i]);
            for (const auto& t : c.targets[i].matches) expected.match(t.file, t.rule);
            expected.target_end(c.targets[i].files, c.targets[i].matches.size());
            if (!c.targets[i].first_error.empty())
                expected.errors(run.cfg.targets[i], 1, c.targets[i].first_error);
            if (!c.targets[i].unfinished.empty())
                expected.unfinished(run.cfg.targets[i], c.targets[i].unfinished);
        }
        if (!expected.section.empty()) expected.incomplete();
        check_finished_job(run_job(run), expected, c.total_files, run.cfg);
    }
}

// A rules or target path that begins with '-' reaches the scanner as a path, not as an
// option: it gets the current-folder prefix; the console shows it as given.
TEST(ScanJob, LeadingDashPathsReachTheScannerAsPaths) {
    TempDir dir;
    TempDir out;
    const std::string args_file = dir.file("args.txt");
    const std::string compile_args_file = dir.file("compile_args.txt");
    test::write_fake_yr_script(dir, "-t.txt", {"args " + args_file, "out R1 /a/1.exe"});
    test::write_fake_yr_script(dir, "--help.compile", {"args " + compile_args_file});
    // Absolute before the folder changes: on Windows "\\x" names a folder of the current drive.
    const std::string yr = fs::absolute(fs::path(test::fake_yr_path())).string();
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir.path());
    JobRun run;
    run.cfg = {yr, "--help", {"-t.txt"}, out.str()};
    const auto got = run_job(run);
    fs::current_path(old_cwd);

    Expected expected(1);
    expected.target("-t.txt");
    expected.match("/a/1.exe", "R1");
    expected.target_end("1", 1);
    check_finished_job(got, expected, "1", run.cfg);
    const std::string here = native_path_style() == PathStyle::windows ? ".\\" : "./";
    const std::vector<std::string> compile_args =
        split_lines(read_file_bytes(compile_args_file).value_or(""));
    ASSERT_EQ(compile_args.size(), 6u);
    EXPECT_EQ(compile_args[2], here + "--help");
    EXPECT_EQ(read_file_bytes(args_file).value_or(""),
              normalize_path(run.cfg.yr_path) + "\nscan\n--compiled-rules\n" + compile_args[4] +
                  "\n" + here + "-t.txt\n");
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

        // The rules' compile is the scanner's first run: nothing before the error line.
        Expected expected(2);
        expected.messages.clear();
        // The path and the operating system's reason.
        const std::string reason = check_failed_job(got, expected);
        EXPECT_NE(reason.find(c.yr_path), std::string::npos) << reason;
        EXPECT_GT(reason.size(), c.yr_path.size() + 5) << reason;
        EXPECT_EQ(out.entries(), 0u) << "no report after a failure";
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
    EXPECT_NE(check_failed_job(got, expected).find("gone"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.file("gone")));
}

// Memory running out while the scanner runs: the failure ends the job, and the scanner too.
TEST(ScanJob, FailureWhileTheScannerRunsEndsItAndTheJob) {
    TempDir dir;
    TempDir out;
    JobRun run;
    // The match's console message is the one allocation of its size: it fails, while the
    // scanner waits for nothing but its kill.
    const std::string file = "/a/" + std::string(40'000, 'x');
    const std::string target = test::write_fake_yr_script(dir, "t.txt", {"out R1 " + file, "hang"});
    run.cfg = {test::fake_yr_path(), "rules.yar", {target, target}, out.str()};
    g_refused_size =
        std::string("[1] ").size() + file.size() + std::string("\n    Rule : R1").size() + 1;
    test::JobThread job(run.state, run.cfg);
    ASSERT_TRUE(job.join());  // ends only if the scanner that hangs was ended
    const std::vector<ConsoleMessage>& got = job.messages();
    const bool refused = g_refused_size.exchange(0) == 0;
    ASSERT_TRUE(refused) << "the match's message was never made:\n" << describe(got);

    Expected expected(2);
    expected.target(target);
    EXPECT_EQ(check_failed_job(got, expected), std::bad_alloc().what());
    EXPECT_EQ(out.entries(), 0u);
}

// A scanner deleted or quarantined mid-run fails the targets after it, as an exit code
// would; the report of what was scanned is still written, marked incomplete.
TEST(ScanJob, AScannerGoneMidRunFailsTheRestAndStillReports) {
    TempDir dir;
    TempDir out;
    const fs::path yr = dir.path() / fs::path(test::fake_yr_path()).filename();
    fs::copy_file(test::fake_yr_path(), yr);
    JobRun run;
    run.cfg = {yr.string(),
               "rules.yar",
               {test::write_fake_yr_script(dir, "t1.txt",
                                           {"out R1 /a/1.exe", "wait-file " + dir.file("go")}),
                test::write_fake_yr_script(dir, "t2.txt", {"out R2 /b/2.exe"})},
               out.str()};
    test::JobThread job(run.state, run.cfg);
    // Moved away while it scans t1, as a quarantine does: also possible while it runs on
    // Windows.
    ASSERT_TRUE(job.collect_until_match(1));
    fs::rename(yr, dir.path() / "quarantined");
    test::write_file(dir, "go", "");
    job.collect_until_done();
    ASSERT_TRUE(job.join());
    const auto got = job.messages();

    Expected expected(2);
    expected.target(run.cfg.targets[0]);
    expected.match("/a/1.exe", "R1");
    expected.target_end("1", 1);
    expected.target(run.cfg.targets[1]);
    expected.target_end("at least 0", 0, "failed");
    ASSERT_GT(got.size(), expected.messages.size()) << describe(got);
    const ConsoleMessage& why = got[expected.messages.size()];
    EXPECT_EQ(why.tag, MessageTag::warning);
    EXPECT_TRUE(why.text.starts_with("[!] The scanner could not be started on this target: "))
        << why.text;
    EXPECT_NE(why.text.find(yr.string()), std::string::npos) << why.text;
    const std::string reason = why.text.substr(
        std::string("[!] The scanner could not be started on this target: ").size());
    expected.add(MessageTag::warning, why.text);
    expected.section.push_back("- " + run.cfg.targets[1] +
                               ": the scanner could not be started: " + reason);
    expected.incomplete();
    check_finished_job(got, expected, "at least 1", run.cfg);
}

// Drops the user's abort line, wherever the race put it, and says how many there were.
std::size_t take_abort_lines(std::vector<ConsoleMessage>& got) {
    const ConsoleMessage abort_line = msg(MessageTag::warning, "[!] Scan aborted by user.");
    const auto count = static_cast<std::size_t>(std::count(got.begin(), got.end(), abort_line));
    got.erase(std::remove(got.begin(), got.end(), abort_line), got.end());
    return count;
}

// A process the scanner started out of reach of a kill (a session of its own on POSIX; on
// Windows it stays in the job) holds the pipe for half a minute: the job still ends, with its
// report, within the drain limit after the scanner exits, or the kill's after a Stop. The
// match comes after the helper has left the scanner's group, so the Stop can't end it.
TEST(ScanJob, AGrandchildHoldingThePipeDoesNotKeepTheJobAlive) {
    const auto script = [](bool writer, const std::string& leftover, bool stop) {
        const std::string match = "out R1 /a/1.exe\n";
        return (writer ? match + leftover + "\n" : leftover + "\n" + match) +
               (stop ? "hang\n" : "exit 0\n");
    };
    // Far below the half minute, so that a longer limit, or none, fails.
    constexpr std::chrono::seconds kMargin{10};
    struct Case {
        const char* name;
        const char* leftover;  // the fake scanner's verb
        bool stop;
    };
    const Case cases[] = {
        {"sleeping leftover, scanner exits", "spawn-detached 30000", false},
        {"sleeping leftover, stopped", "spawn-detached 30000", true},
        // One that keeps the pipe full: its output after the scanner's end is not the
        // scanner's, and the target says so.
        {"writing leftover, scanner exits", "spawn-writer 30000", false},
        {"writing leftover, stopped", "spawn-writer 30000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool stop = c.stop;
        const bool writer = std::string_view(c.leftover).starts_with("spawn-writer");
        TempDir dir;
        TempDir out;
        JobRun run;
        run.cfg = {test::fake_yr_path(),
                   "rules.yar",
                   // A writer's lines may cut into the scanner's own, as a real one's would:
                   // it starts after the match.
                   {test::write_file(dir, "t.txt", script(writer, c.leftover, stop))},
                   out.str()};
        auto begin = std::chrono::steady_clock::now();
        test::JobThread job(run.state, run.cfg);
        if (stop) {
            job.collect_until_match(1);
            // Time for the writer to fill the pipe; without it the case is only weaker.
            if (writer) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            begin = std::chrono::steady_clock::now();
            job.stop();
        }
        if (!job.collect_until_done()) continue;  // a hang: failed; the helper ends the job
        EXPECT_LT(
            std::chrono::steady_clock::now() - begin,
            (stop ? ChildProcess::KILL_DRAIN_LIMIT : ChildOptions::DEFAULT_OUTPUT_DRAIN_LIMIT) +
                kMargin);
        job.join();
        std::vector<ConsoleMessage> got = job.messages();

        EXPECT_EQ(take_abort_lines(got), stop ? 1u : 0u);
        Expected expected(1);
        expected.target(run.cfg.targets[0]);
        expected.match("/a/1.exe", "R1");
        // Stopped, only the file it reported is known to have been scanned.
        const std::string files = stop ? "at least 1" : "1";
        expected.target_end(files, 1, stop ? "stopped" : "100%");
        if (writer && !stop) {
            // Its lines after the scanner's end, as many as it wrote in the drain's time, are
            // counted apart; the rest is not read.
            const std::string said = "[!] A process left by the scanner wrote ";
            const auto it = std::find_if(got.begin(), got.end(), [&](const ConsoleMessage& m) {
                return m.text.starts_with(said);
            });
            ASSERT_NE(it, got.end()) << describe(got);
            const std::string lines =
                it->text.substr(said.size(), it->text.find(' ', said.size()) - said.size());
            expected.add(MessageTag::warning,
                         said + lines +
                             " line(s) after the scanner ended: not taken as its matches; what it "
                             "wrote after that was not read.");
            expected.section.push_back("- " + run.cfg.targets[0] +
                                       ": a process left by the scanner wrote " + lines +
                                       " line(s) after the scanner ended, not taken as matches; "
                                       "the rest was not read");
            expected.incomplete();
        }
        if (stop) {
            expected.stopped(1, 1, true);
            expected.incomplete();
        }
        check_finished_job(got, expected, files, run.cfg);
    }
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
    test::JobThread job(run.state, run.cfg);

    // The second match shows while its scanner still runs: output is read as it comes.
    job.collect_until_match(2);
    EXPECT_EQ(run.state->targets_started, 2u) << "the second target runs";
    job.stop();
    job.collect_until_done();
    ASSERT_TRUE(job.join());
    std::vector<ConsoleMessage> got = job.messages();
    EXPECT_EQ(run.state->targets_started, 2u) << "the third target never started";

    EXPECT_EQ(take_abort_lines(got), 1u) << describe(got);
    Expected expected(3);
    expected.target(run.cfg.targets[0]);
    expected.match("/a/1.exe", "R1");
    expected.target_end("1", 1);
    expected.target(run.cfg.targets[1]);
    expected.match("/b/2.exe", "R2");
    expected.target_end("at least 1", 1, "stopped");
    expected.stopped(2, 3, true);
    expected.incomplete();
    check_finished_job(got, expected, "at least 2", run.cfg);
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
    stop_scan_job(*run.state);  // no child yet, but a running job was ended: said once
    EXPECT_EQ(run.state->queue.take_all(),
              std::vector<ConsoleMessage>{msg(MessageTag::warning, "[!] Scan aborted by user.")});
    stop_scan_job(*run.state);  // nothing running any more: nothing to say
    EXPECT_TRUE(run.state->queue.take_all().empty());

    run_scan_job(run.state, run.cfg);
    Expected expected(2);
    expected.rules("STOPPED");  // not even compiled
    expected.stopped(0, 2, false);
    expected.incomplete();
    check_finished_job(run.state->queue.take_all(), expected, "0", run.cfg);
    EXPECT_EQ(run.state->targets_started, 0u);
}

// A scanner stuck at start-up: Stop while its version query hangs kills the query at once,
// rather than the job waiting out the query's own limit, and the run ends stopped.
TEST(ScanJob, StopEndsAHangingVersionQueryAtOnce) {
    TempDir dir;
    TempDir out;
    const fs::path original = test::fake_yr_path();
    const fs::path scanner = dir.path() / original.filename();
    fs::copy_file(original, scanner);
    const std::string started = dir.file("version-started");
    test::write_file(dir, original.filename().string() + ".version",
                     "args " + started + "\nhang\n");
    const std::string target = test::write_fake_yr_script(dir, "t.txt", {"out R1 /a/1.exe"});
    JobRun run;
    run.cfg = {scanner.string(), "rules.yar", {target}, out.str()};
    test::JobThread job(run.state, run.cfg);
    ASSERT_TRUE(test::eventually([&] { return fs::exists(started); }))
        << "the version query never started";

    const auto stopped_at = std::chrono::steady_clock::now();
    job.stop();
    job.collect_until_done();
    const auto took = std::chrono::steady_clock::now() - stopped_at;
    ASSERT_TRUE(job.join());
    const std::vector<ConsoleMessage>& got = job.messages();
    // Far below the query's own limit, which a missed kill would have waited out.
    EXPECT_LT(took, SCANNER_VERSION_LIMIT - std::chrono::seconds(1)) << describe(got);
    EXPECT_EQ(run.state->targets_started, 0u);
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const ConsoleMessage& m) {
        return m.text == "[!] Scan aborted by user.";
    })) << describe(got);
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
        test::JobThread job(run.state, run.cfg);

        constexpr std::size_t kCapacity = MessageQueue::DEFAULT_CAPACITY;
        EXPECT_TRUE(test::eventually([&] { return run.state->queue.size() >= kCapacity; }));
        // A while of nothing more: the queue holds the scanner back at its capacity.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(run.state->queue.size(), kCapacity);

        if (close) {
            job.close();
            // Nobody reads any more; the worker still ends, without starting the second target.
            ASSERT_TRUE(job.join());
            EXPECT_FALSE(run.state->is_running);
            EXPECT_EQ(run.state->process, nullptr);
            continue;
        }
        job.stop();  // returns at once although the queue is full
        job.collect_until_done();
        ASSERT_TRUE(job.join());
        std::vector<ConsoleMessage> got = job.messages();
        EXPECT_EQ(take_abort_lines(got), 1u);
        ASSERT_TRUE(!got.empty() && got.back().done);
        // The matches keep their order and numbers; the one target's summary follows them.
        std::size_t k = 0;
        for (const ConsoleMessage& m : got) {
            if (m.tag != MessageTag::match || !m.text.starts_with("[")) continue;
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

// A Stop between the worker's look at is_running and the storing of the new child finds no
// running child; the worker must still end that child and start nothing further. A queue
// that is full once the target's first header line is in it holds the worker right there.
TEST(ScanJob, StopBeforeTheNewChildIsStoredStillEndsIt) {
    struct Case {
        const char* name;
        std::size_t stop_at_target;  // 1-based
    };
    // Stop finds the child before (the rules' compile, or the first target's), already
    // ended: the job it ends was running, and it says so either way.
    const Case cases[] = {
        {"first target", 1},
        {"second target", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TempDir out;
        // The two opening lines, six for each target before (two headers, the match, three
        // summary lines), then the header line posted right after the look at is_running.
        const std::size_t held_at = 2 + 6 * (c.stop_at_target - 1) + 1;
        JobRun run{std::make_shared<JobState>(held_at), {}};
        run.cfg = {test::fake_yr_path(),
                   "rules.yar",
                   {test::write_fake_yr_script(dir, "t1.txt", {"out R1 /a/1.exe"}),
                    test::write_fake_yr_script(dir, "t2.txt", {"hang"}),
                    test::write_fake_yr_script(dir, "t3.txt", {"out R3 /c/3.exe"})},
                   out.str()};
        if (c.stop_at_target == 1) run.cfg.targets.front() = run.cfg.targets[1];
        test::JobThread job(run.state, run.cfg);
        // The worker waits for room for the target's second header line; its scanner is
        // started only after that.
        ASSERT_TRUE(test::eventually([&] { return run.state->queue.size() == held_at; }));
        job.stop();
        job.collect_until_done();  // ends only if the scanner that hangs was ended
        ASSERT_TRUE(job.join());
        std::vector<ConsoleMessage> got = job.messages();

        EXPECT_EQ(take_abort_lines(got), 1u) << describe(got);
        Expected expected(3);
        if (c.stop_at_target == 2) {
            expected.target(run.cfg.targets[0]);
            expected.match("/a/1.exe", "R1");
            expected.target_end("1", 1);
        }
        expected.target(run.cfg.targets[c.stop_at_target - 1]);
        expected.target_end("at least 0", 0, "stopped");
        expected.stopped(c.stop_at_target, 3, true);
        expected.incomplete();
        check_finished_job(got, expected, c.stop_at_target == 2 ? "at least 1" : "at least 0",
                           run.cfg);
        EXPECT_EQ(run.state->process, nullptr);
        EXPECT_EQ(run.state->targets_started, c.stop_at_target);
    }
}

// How the scanner ended and what it said decide the warnings after a target and the
// report's section; a clean run has neither.
// One story per run: a Stop that comes once the reports are begun changes nothing in them,
// and the console does not say the scan was aborted. The worker is held at the closing
// summary by a queue of one message that the test does not empty.
TEST(ScanJob, AStopWhileTheReportsAreWrittenLeavesTheRunAsItEnded) {
    TempDir dir;
    TempDir out;
    JobRun run{std::make_shared<JobState>(1), {}};
    run.cfg = {test::fake_yr_path(),
               "rules.yar",
               {test::write_fake_yr_script(dir, "t.txt", {"out R1 /a/1.exe"})},
               out.str()};
    JobSession session;
    session.start(run.state, run.cfg);
    std::vector<ConsoleMessage> got;
    const auto deadline = std::chrono::steady_clock::now() + test::kPrompt;
    while ((got.empty() || !got.back().text.starts_with("Files....")) &&
           std::chrono::steady_clock::now() < deadline)
        session.take(got, 1, test::kPrompt);
    ASSERT_TRUE(test::eventually([&] { return run.state->phase != JobPhase::scanning; }));
    session.stop();
    while (!session.done() && std::chrono::steady_clock::now() < deadline)
        session.take(got, 100, test::kPrompt);
    session.join();
    session.take(got, 100);

    EXPECT_EQ(take_abort_lines(got), 0u) << describe(got);
    EXPECT_EQ(session.result().status, RunStatus::completed);
    Expected expected(1);
    expected.target(run.cfg.targets[0]);
    expected.match("/a/1.exe", "R1");
    expected.target_end("1", 1);
    check_finished_job(got, expected, "1", run.cfg);
}

TEST(ScanJob, FailuresAndErrorsAreShownAfterTheTargetAndMarkTheReport) {
#ifdef _WIN32
    const std::string crash = "exit code 3";
#else
    const std::string crash = "signal 6";
#endif
    std::vector<std::string> many_lines;
    for (int i = 1; i <= 43; ++i) many_lines.push_back("note: line " + std::to_string(i));
    std::string capped = "[!] The scanner failed on this target (exit code 2):";
    for (int i = 1; i <= 40; ++i) capped += "\nnote: line " + std::to_string(i);
    capped += "\n    ... and 3 more lines";

    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::string files;
        std::vector<threat_info> matches;
        std::string warning;       // after the summary lines; "" for none
        std::string section_line;  // "@" stands for the target
    };
    const std::vector<Case> cases = {
        {"compile error: the whole report, caret line included",
         {"err error[E014]: invalid regular expression", "err  --> rules/x.yar:1:19", "err   |",
          "err 1 | rule x { strings: $a = /a[/ condition: $a }",
          "err   |                   ^ unclosed character class", "err error: 1 error(s) found",
          "exit 1"},
         "at least 0",
         {},
         "[!] The scanner failed on this target (exit code 1):\n"
         "error[E014]: invalid regular expression\n"
         " --> rules/x.yar:1:19\n"
         "  |\n"
         "1 | rule x { strings: $a = /a[/ condition: $a }\n"
         "  |                   ^ unclosed character class\n"
         "error: 1 error(s) found",
         "- @: the scanner failed (exit code 1): error[E014]: invalid regular expression"},
        {"a crash after a match: the match stands, no lines to show",
         {"out R1 /x/a.exe", "out Other_Rule /x/notes.md", "abort"},
         "at least 2",
         {{"R1", "/x/a.exe"}, {"Other_Rule", "/x/notes.md"}},
         "[!] The scanner failed on this target (" + crash + ").",
         "- @: the scanner failed (" + crash + ")"},
        {"a crash after two rules matched one file: one file known to be scanned",
         {"out R1 /x/a.exe", "out R2 /x/a.exe", "abort"},
         "at least 1",
         {{"R1", "/x/a.exe"}, {"R2", "/x/a.exe"}},
         "[!] The scanner failed on this target (" + crash + ").",
         "- @: the scanner failed (" + crash + ")"},
        {"long diagnostics are cut at 40 lines",
         {},
         "at least 0",
         {},
         capped,
         "- @: the scanner failed (exit code 2): note: line 1"},
        {"unreadable files with exit 0: one line however many",
         {"out R1 /d/ok.exe",
          R"(repeat 10000 error: scanning "/d/f{i}.db": can not open `/d/f{i}.db`: Permission denied (os error 13))"},
         "0",  // its one file among those it could not open
         {{"R1", "/d/ok.exe"}},
         "[!] 10,000 scanner error(s) on this target, the first:\n"
         R"(error: scanning "/d/f1.db": can not open `/d/f1.db`: Permission denied (os error 13))",
         R"(- @: 10,000 file(s) could not be scanned, the first: error: scanning "/d/f1.db": can not open `/d/f1.db`: Permission denied (os error 13))"},
        {"a missing target: the scanner says so and exits 0",
         {"err error: can't open `/gone`: No such file or directory (os error 2)"},
         "1",  // the script itself is there
         {},
         "[!] 1 scanner error(s) on this target, the first:\n"
         "error: can't open `/gone`: No such file or directory (os error 2)",
         "- @: 1 file(s) could not be scanned, the first: error: can't open `/gone`: No such "
         "file or directory (os error 2)"},
        {"clean: status chatter only",
         {"out [*] 2 files", "out R1 /a/b.exe"},
         "1",
         {{"R1", "/a/b.exe"}},
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TempDir out;
        std::vector<std::string> script = c.script;
        if (script.empty()) {
            for (const auto& line : many_lines) script.push_back("err " + line);
            script.push_back("exit 2");
        }
        std::string text;
        for (const auto& line : script) text += line + "\n";
        const std::string target = test::write_file(dir, "t.txt", text);
        JobRun run;
        run.cfg = {test::fake_yr_path(), "rules.yar", {target}, out.str()};

        Expected expected(1);
        expected.target(target);
        for (const auto& t : c.matches) expected.match(t.file, t.rule);
        expected.target_end(c.files, c.matches.size(),
                            c.files.starts_with("at least") ? "failed" : "100%");
        if (!c.warning.empty()) {
            expected.add(MessageTag::warning, c.warning);
            std::string line = c.section_line;
            line.replace(line.find('@'), 1, target);
            expected.section.push_back(line);
            expected.incomplete();
        }
        check_finished_job(run_job(run), expected, c.files, run.cfg);
    }
}

TEST(ScanJob, RuleWarningsAreShownOnceAndAreNeverThreats) {
    TempDir dir;
    TempDir out;
    const std::vector<std::string> slow = {
        "err warning[slow_pattern]: slow pattern", "err  --> rules/x.yar:1:22", "err   |",
        "err 1 | rule test { strings: $a = /a.*/ condition: $a }",
        "err   |                      ---------- this pattern may slow down the scan",
        // Shaped like a match, but inside the block.
        "err   = note rule_shaped /x/y.exe"};
    auto script = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> lines = slow;
        lines.insert(lines.end(), extra.begin(), extra.end());
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return test::write_file(dir, name, text);
    };
    JobRun run;
    run.cfg = {
        test::fake_yr_path(),
        "rules",
        {script("t1.txt", {"out test /t1/a.exe"}), script("t2.txt", {"out test /t2/b.exe"}),
         // Other warnings: shown again.
         script("t3.txt", {"err warning[slow_pattern]: slow pattern", "err  --> rules/y.yar:2:1"})},
        out.str()};
    std::string shown = "[!] The scanner warned about the rules:";
    for (const auto& line : slow) shown.append(1, '\n').append(line, 4);

    Expected expected(3);
    expected.target(run.cfg.targets[0]);
    expected.match("/t1/a.exe", "test");
    expected.target_end("1", 1);
    expected.add(MessageTag::warning, shown);
    expected.target(run.cfg.targets[1]);
    expected.match("/t2/b.exe", "test");
    expected.target_end("1", 1);
    expected.target(run.cfg.targets[2]);
    expected.target_end("1", 0);
    expected.add(MessageTag::warning,
                 shown + "\nwarning[slow_pattern]: slow pattern\n --> rules/y.yar:2:1");
    // Warnings alone leave the scan complete: no section, no INCOMPLETE line; the report
    // keeps the first warnings whole.
    expected.end_lines = {"", "Rule Warnings:"};
    for (const auto& line : slow) expected.end_lines.push_back(line.substr(4));
    check_finished_job(run_job(run), expected, "3", run.cfg);
}

// After a kill the scanner's last words may be cut mid-path: counted, never recorded. The
// same unfinished line from a scanner that ended by itself is a match (see the byte cases).
TEST(ScanJob, StopNeverRecordsTheKilledScannersUnfinishedLine) {
    TempDir dir;
    TempDir out;
    JobRun run;
    run.cfg = {
        test::fake_yr_path(),
        "rules.yar",
        // One write: the match and the fragment arrive together, before the kill.
        {test::write_fake_yr_script(dir, "t1.txt", {R"(raw R1 /x/a.exe\nELF_Binary /us)", "hang"}),
         test::write_fake_yr_script(dir, "t2.txt", {"out R2 /y/b.exe"})},
        out.str()};
    test::JobThread job(run.state, run.cfg);
    job.collect_until_match(1);
    job.stop();
    job.collect_until_done();
    ASSERT_TRUE(job.join());
    std::vector<ConsoleMessage> got = job.messages();

    EXPECT_EQ(take_abort_lines(got), 1u) << describe(got);
    Expected expected(2);
    expected.target(run.cfg.targets[0]);
    expected.match("/x/a.exe", "R1");
    expected.target_end("at least 1", 1, "stopped");
    expected.unfinished(run.cfg.targets[0], "ELF_Binary /us");
    expected.stopped(1, 2, true);
    expected.incomplete();
    check_finished_job(got, expected, "at least 1", run.cfg);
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
    expected.target_end("1", 1);
    check_finished_job(got, expected, "1", run.cfg);
    // Bounded by the line cap, not by the long line nor by the stream.
    EXPECT_LT(peak, 16 * MAX_LINE_BYTES) << "peak heap " << peak << " bytes";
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
    const std::vector<std::string> other_kinds = {"target/notes.txt", "target/sub/copy.yar",
                                                  "target/log.JSON"};
    for (const auto& name : hits) test::write_file(dir, name, payload);
    for (const auto& name : other_kinds) test::write_file(dir, name, payload);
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
    // Every file the rule matched is a threat, whatever its extension.
    std::set<std::string> wanted;
    for (const auto& name : hits) wanted.insert(dir.file(name));
    for (const auto& name : other_kinds) wanted.insert(dir.file(name));
    EXPECT_EQ(matched, wanted) << describe(got);
    // Every regular file of the folder was scanned, matching or not.
    EXPECT_NE(
        std::find(got.begin(), got.end(), msg(MessageTag::info, "Files.................... 7")),
        got.end())
        << describe(got);
    const Summary summary = check_summary(got[got.size() - 2], "7", 6, out.str());
    const std::string report = read_file_bytes(summary.report_file).value_or("");
    for (const auto& name : hits) {
        EXPECT_NE(report.find("Rule: Test_Marker | File: " + dir.file(name)), std::string::npos)
            << report;
    }
}

// The real YARA-X engine behind yr's command line (tools/yr_yarax): its own compiler reports,
// yr's own error lines and its own walk.
class YaraXScan : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string_view(YR_YARAX_PATH).empty()) {
            GTEST_SKIP() << "node is not installed, so the YARA-X stand-in for yr can't run";
        }
        ASSERT_TRUE(fs::exists(YR_YARAX_ENGINE))
            << "the YARA-X engine for the stand-in is not installed: build the target "
               "yr_yarax_modules (./test does)";
        // The scanner as the job runs it, each command line noted first.
        yr = test::write_file(dir, "yr",
                              "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + dir.file("calls.log") +
                                  "'\nexec '" + YR_YARAX_PATH + "' \"$@\"\n");
        fs::permissions(yr, fs::perms::owner_all);
    }

    // Runs one job over the targets with the rules; the scanner prints the files of a
    // target under the target as given, the rule files under their canonical folder.
    std::vector<ConsoleMessage> scan(const std::string& rules,
                                     const std::vector<std::string>& targets) {
        run.cfg = {yr, rules, targets, out.str()};
        return run_job(run);
    }
    std::string canonical(const std::string& name) const {
        const std::u8string p =
            fs::canonical(dir.path() / fs::path(std::u8string(name.begin(), name.end())))
                .u8string();
        return {p.begin(), p.end()};
    }
    // The scanner's command lines, without the program, in the order run.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines =
            split_lines(read_file_bytes(dir.file("calls.log")).value_or(""));
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }

    TempDir dir;
    TempDir out;
    JobRun run;
    std::string yr;
};

const std::string kSlowRule = "rule test { strings: $a = /a.*/ condition: $a }\n";

// The engine's warning about kSlowRule in `file`, line by line.
std::vector<std::string> slow_warning(const std::string& file) {
    return {"warning[slow_pattern]: slow pattern", " --> " + file + ":1:22", "  |",
            "1 | rule test { strings: $a = /a.*/ condition: $a }",
            "  |                      ---------- this pattern may slow down the scan"};
}

// The report's "Rule Warnings:" section with these lines, after its empty line.
std::vector<std::string> warnings_section(const std::vector<std::string>& lines) {
    std::vector<std::string> out = {"", "Rule Warnings:"};
    out.insert(out.end(), lines.begin(), lines.end());
    return out;
}
const std::string kMarkerRule = "rule Marker { strings: $m = \"QVRMARK\" condition: $m }\n";

TEST_F(YaraXScan, RulesAreCompiledOnceAndTheirWarningsShownOnceAsNoThreats) {
    fs::create_directories(dir.path() / "rules");
    test::write_file(dir, "rules/slow.yar", kSlowRule);
    test::write_file(dir, "rules/marker.yara", kMarkerRule);
    test::write_file(dir, "rules/readme.md", "not a rule file");
    fs::create_directories(dir.path() / "t1");
    fs::create_directories(dir.path() / "t2");
    test::write_file(dir, "t1/x.bin", "QVRMARK");
    test::write_file(dir, "t2/y.bin", "QVRMARK");
    test::write_file(dir, "t2/clean.bin", "nothing");
    const auto got = scan(dir.file("rules"), {dir.file("t1"), dir.file("t2")});

    Expected expected(2);
    expected.add(MessageTag::warning,
                 "[!] The scanner warned about the rules:\n"
                 "warning[slow_pattern]: slow pattern\n"
                 " --> " +
                     canonical("rules") +
                     "/slow.yar:1:22\n"
                     "  |\n"
                     "1 | rule test { strings: $a = /a.*/ condition: $a }\n"
                     "  |                      ---------- this pattern may slow down the scan");
    expected.target(dir.file("t1"));
    expected.match(dir.file("t1") + "/x.bin", "Marker");
    expected.target_end("1", 1);
    expected.target(dir.file("t2"));
    expected.match(dir.file("t2") + "/y.bin", "Marker");
    expected.target_end("2", 1);
    expected.end_lines = warnings_section(slow_warning(canonical("rules") + "/slow.yar"));
    check_finished_job(got, expected, "3", run.cfg);

    const auto lines = calls();
    ASSERT_EQ(lines.size(), 4u) << describe(got);  // the version, one compile, two scans
    EXPECT_EQ(lines[0], "--version");
    EXPECT_TRUE(lines[1].starts_with("compile " + dir.file("rules") + " --output ")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("scan --compiled-rules --recursive ")) << lines[2];
    EXPECT_TRUE(lines[3].ends_with(" " + dir.file("t2"))) << lines[3];
}

// A rule set that does not compile is shown once, its errors first, and no target runs.
TEST_F(YaraXScan, ACompileErrorIsShownOnceAndNoTargetRuns) {
    fs::create_directories(dir.path() / "rules");
    test::write_file(dir, "rules/a_slow.yar", kSlowRule);
    const std::string bad =
        test::write_file(dir, "rules/bad.yar", "rule x { strings: $a = /a[/ condition: $a }\n");
    fs::create_directories(dir.path() / "t");
    test::write_file(dir, "t/x.bin", "a[");
    const std::vector<std::string> targets = {dir.file("t"), dir.file("t/x.bin"), dir.file("gone")};
    const auto got = scan(dir.file("rules"), targets);

    const std::string rules_root = canonical("rules");
    Expected expected(3);
    expected.rules("FAILED");
    expected.add(MessageTag::warning,
                 "[!] The rules could not be compiled (exit code 1); no target was scanned:\n"
                 "error[E014]: invalid regular expression\n"
                 " --> " +
                     rules_root +
                     "/bad.yar:1:26\n"
                     "  |\n"
                     "1 | rule x { strings: $a = /a[/ condition: $a }\n"
                     "  |                          ^ unclosed character class\n"
                     "error: 1 error(s) found\n"
                     "warning[slow_pattern]: slow pattern\n"
                     " --> " +
                     rules_root +
                     "/a_slow.yar:1:22\n"
                     "  |\n"
                     "1 | rule test { strings: $a = /a.*/ condition: $a }\n"
                     "  |                      ---------- this pattern may slow down the scan");
    expected.section.push_back(
        "- The rules could not be compiled (exit code 1); no target was scanned: error[E014]: "
        "invalid regular expression");
    expected.incomplete();
    expected.end_lines = warnings_section(slow_warning(rules_root + "/a_slow.yar"));
    check_finished_job(got, expected, "0", run.cfg);

    const auto lines = calls();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("compile ")) << lines[1];
}

// "Files" counts what yr walks: regular files, symbolic links neither followed nor counted,
// nothing for a FIFO; a file target is scanned as a file and counts one, a missing one none.
TEST_F(YaraXScan, CountsTheFilesTheScannerTakesIn) {
    const std::string rules = test::write_file(dir, "m.yar", kMarkerRule);
    fs::create_directories(dir.path() / "t/sub dir/deeper");
    test::write_file(dir, "t/a.bin", "QVRMARK");
    test::write_file(dir, "t/empty", "");
    test::write_file(dir, "t/sub dir/b c.bin", "xx QVRMARK");
    test::write_file(dir, "t/sub dir/deeper/d.bin", "clean");
    fs::create_symlink(dir.path() / "t/a.bin", dir.path() / "t/link to file");
    fs::create_directory_symlink(dir.path() / "t/sub dir", dir.path() / "t/link to folder");
    ASSERT_EQ(::mkfifo(dir.file("t/fifo").c_str(), 0600), 0);
    const std::string file = dir.file("t/sub dir/b c.bin");
    const std::string gone = dir.file("gone");
    const auto got = scan(rules, {dir.file("t"), file, gone});

    const std::string root = dir.file("t");
    Expected expected(3);
    expected.target(dir.file("t"));
    expected.match(root + "/a.bin", "Marker");
    expected.match(root + "/sub dir/b c.bin", "Marker");
    expected.target_end("4", 2);
    expected.target(file);
    expected.match(file, "Marker");
    expected.target_end("1", 1);
    expected.target(gone);
    expected.target_end("0", 0, "failed");  // never "100%" of nothing
    expected.missing(gone,
                     "error: can't open `" + gone + "`: No such file or directory (os error 2)");
    expected.incomplete();
    check_finished_job(got, expected, "5", run.cfg);

    const auto lines = calls();
    ASSERT_EQ(lines.size(), 5u) << describe(got);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("compile "); }),
              1);
    EXPECT_TRUE(lines[2].starts_with("scan --compiled-rules --recursive ")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("scan --compiled-rules ") &&
                lines[3].find("--recursive") == std::string::npos)
        << "a file is scanned as a file: " << lines[3];
}

// yr reads "a:b" as namespace "a" and path "b": a rules folder holding ':' still works.
TEST_F(YaraXScan, ARulesFolderWithAColonInItsPathWorks) {
    fs::create_directories(dir.path() / "rules:2024");
    test::write_file(dir, "rules:2024/m.yar", kMarkerRule);
    fs::create_directories(dir.path() / "t");
    test::write_file(dir, "t/x.bin", "QVRMARK");
    const auto got = scan(dir.file("rules:2024"), {dir.file("t")});

    Expected expected(1);
    expected.target(dir.file("t"));
    expected.match(dir.file("t") + "/x.bin", "Marker");
    expected.target_end("1", 1);
    check_finished_job(got, expected, "1", run.cfg);
    EXPECT_TRUE(calls().at(1).starts_with("compile default:" + dir.file("rules:2024")))
        << calls().at(1);
}

// Nothing hidden: text files, logs and notes are threats like any file; a rule named
// "ScanBox_..." is a rule; a name is taken whole (a trailing space is another file) and shown
// as the eye can trust it; only the rule files in use matching themselves are no threats,
// and they are counted and listed.
TEST_F(YaraXScan, EveryRealMatchIsReportedUnderItsTrueName) {
    fs::create_directories(dir.path() / "t/rules");
    test::write_file(dir, "t/rules/r.yar",
                     "rule ScanBox_Malware_Generic { strings: $m = \"QVRMARK\" condition: $m }\n");
    const std::string rlo =
        "invoice_\xE2\x80\xAE"
        "fdp.exe";  // U+202E
    for (const std::string name : {"HOW_TO_DECRYPT.txt", "config.json", "deploy notes.md",
                                   "dropper.exe ", "session 2024-05-02.log"})
        test::write_file(dir, "t/" + name, "xx QVRMARK");
    test::write_file(dir, "t/" + rlo, "QVRMARK");
    test::write_file(dir, "t/dropper.exe", "harmless");
    const std::string target = dir.file("t");
    const auto got = scan(dir.file("t/rules"), {target});

    const std::string root = dir.file("t");
    const std::string rule = "ScanBox_Malware_Generic";
    Expected expected(1);
    expected.target(target);
    for (const std::string name :
         {"HOW_TO_DECRYPT.txt", "config.json", "deploy notes.md", "dropper.exe "})
        expected.match(root + "/" + name, rule);
    expected.match(root + "/" + rlo, rule);
    expected.match(root + "/session 2024-05-02.log", rule);
    expected.target_end("8", 6);
    expected.add(MessageTag::notice,
                 "[i] 1 match(es) in the rule files in use or in this program's own files: not "
                 "counted as threats (listed at the end of the report).");
    expected.end_lines = {"", "Not Counted As Threats:",
                          "- " + target +
                              ": 1 match(es) in the rule files in use or in this program's own "
                              "files",
                          "  Rule: " + rule + " | File: " + root + "/rules/r.yar"};
    check_finished_job(got, expected, "8", run.cfg);
    // The name that reads backwards is shown with its control written out.
    EXPECT_NE(describe(got).find("invoice_<U+202E>fdp.exe"), std::string::npos) << describe(got);
}

TEST_F(YaraXScan, RealMatchesKeepSpacesAndNonAsciiLettersInTheirPaths) {
    const std::string rules = test::write_file(dir, "m.yar", kMarkerRule);
    for (const char* folder : {"t/dir \xC3\xBC", "t/sub", "t/\xE6\x97\xA5\xE6\x9C\xAC"})
        fs::create_directories(dir.path() /
                               fs::path(std::u8string(folder, folder + std::strlen(folder))));
    test::write_file(dir, "t/dir \xC3\xBC/my file.exe", "xx QVRMARK yy");
    test::write_file(dir, "t/sub/b.dll", "QVRMARK");
    test::write_file(dir, "t/\xE6\x97\xA5\xE6\x9C\xAC/r\xC3\xA9sum\xC3\xA9 2.pdf.exe", "QVRMARK");
    test::write_file(dir, "t/sub/notes.txt", "QVRMARK");  // a text file is no less a threat
    test::write_file(dir, "t/clean.bin", "nothing");
    const std::string target = dir.file("t");
    const auto got = scan(rules, {target});

    const std::string root = dir.file("t");
    Expected expected(1);
    expected.target(target);
    // The stand-in walks in name order (yr itself in no set order).
    expected.match(root + "/dir \xC3\xBC/my file.exe", "Marker");
    expected.match(root + "/sub/b.dll", "Marker");
    expected.match(root + "/sub/notes.txt", "Marker");
    expected.match(root + "/\xE6\x97\xA5\xE6\x9C\xAC/r\xC3\xA9sum\xC3\xA9 2.pdf.exe", "Marker");
    expected.target_end("5", 4);
    check_finished_job(got, expected, "5", run.cfg);
}
#endif

}  // namespace
}  // namespace qvr
