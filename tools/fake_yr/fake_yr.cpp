// fake_yr: a stand-in for the YARA-X scanner `yr` that plays back a script, so tests can
// make the scanner say and do exactly what they need.
//
// Command lines (as the application calls the scanner):
//     fake_yr compile <rules> --output <compiled>
// plays the script <rules>.compile when there is one (it may fail or hang, as a compile can),
// then writes a small <compiled> file and exits 0.
//     fake_yr scan [OPTIONS] <rules> <target>
// <target> names a script file, so each target of a multi-target job plays its own
// script. A target that is no readable file prints nothing and exits 0, like a scan of an
// empty folder. OPTIONS, in any order: --compiled-rules, --recursive, and yr's output
// options --output-format ndjson (or =ndjson), --print-namespace, --print-tags,
// --print-meta, --print-strings=N, which shape what `hit` and `clean` print; yr's limits
// --timeout=N, --skip-larger=N, --threads=N and --cpu-limit=N are taken and do nothing.
//     fake_yr --version
// plays the script named by argv[0] with ".version" added (tests copy fake_yr beside such a
// script), or, when there is none, prints "fake_yr 1.0 (scripted test scanner)" and exits 0.
// Any other command line prints a usage line on standard error and exits 2.
//
// Script: one command per line; the argument is everything after the first space, taken
// verbatim. Empty lines and lines starting with '#' are skipped; a CR ending a script line
// is dropped.
//     out TEXT             TEXT and a line feed on standard output
//     err TEXT             TEXT and a line feed on standard error
//     raw ESCAPED          bytes on standard output, no line feed added
//     rawerr ESCAPED       the same on standard error
//     repeat N TEXT        N lines of TEXT on standard output; "{i}" in TEXT becomes the
//                          line's number, counted from 1
//     rawrepeat N ESCAPED  the bytes of ESCAPED N times on standard output (no line feed
//                          added), e.g. for one very long line
//     hit RULE ESCAPED     a match of RULE in the file ESCAPED, as yr prints it: "RULE PATH"
//                          in text; in ndjson the file's record, with "namespace": "default"
//                          and empty "meta", "tags" and "strings" when they were asked for.
//                          A name that is no valid UTF-8 makes ndjson end as yr's does: its
//                          panic message on standard error, exit code 1
//     clean ESCAPED        a file scanned without a match: nothing in text, its record with
//                          no rules in ndjson
//     hitrepeat N RULE ESCAPED    N hits; "{i}" in ESCAPED becomes the hit's number from 1
//     cleanrepeat N ESCAPED       N files without a match, numbered the same way
//     sleep MS             pause for MS milliseconds
//     args FILE            write the arguments received (argv[0] included) to FILE, one
//                          per line
//     exit CODE            end now with exit code CODE (on Windows all 32 bits of it, so
//                          -1073741819 gives 0xC0000005)
//     abort                crash: end by abort(), SIGABRT on POSIX; on Windows exit code 3,
//                          abort()'s code there, without the C runtime's message box
//     hang                 sleep until killed
//     wait-file FILE       wait until FILE exists (a test says when the scanner may go on)
//     spawn-hang           start a grandchild that keeps standard output and standard error
//                          open and sleeps until killed, in the child's process group
//                          (POSIX) or job (Windows)
//     spawn-detached MS    start a grandchild that keeps standard output and standard error
//                          open for MS milliseconds, out of reach of a kill of the child:
//                          in a session of its own (POSIX), still in the job (Windows).
//                          Once it is there it prints "[*] detached PID" (its process id,
//                          a plain status line to the job) on standard output; the script
//                          goes on only after that line
//     spawn-writer MS      the same, but the grandchild writes "leftover" lines as fast as
//                          it can for MS milliseconds, or until nobody reads the pipe
//     spawn-late MS ESCAPED    the same, but the grandchild waits MS milliseconds (the
//                          scanner has ended by then), writes the bytes of ESCAPED and exits
// `fake_yr linger MS [write] [ready=EVENT]` (the grandchild on Windows) announces itself and
// sets EVENT when given, then sleeps, or writes, MS milliseconds and exits.
// ESCAPED understands \n \r \t \0 \\ and \xNN (two hex digits); any other byte is itself.
// An unknown or malformed command prints a message on standard error and exits 3.
// Both streams are flushed after every command, so when they share one pipe the reader
// sees them in the order the script wrote them.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace {

[[noreturn]] void fail(const std::string& message, int code) {
    std::fflush(stdout);
    std::fprintf(stderr, "fake_yr: %s\n", message.c_str());
    std::exit(code);
}

// A path given in UTF-8 (every argument is, see main), for the file API.
std::filesystem::path file_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void write(std::FILE* stream, std::string_view bytes) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char e = text[++i];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case '0':
                out += '\0';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x': {
                const int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
                const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
                if (high < 0 || low < 0) fail("bad \\x escape in: " + std::string(text), 3);
                out += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                out += '\\';
                out += e;
                break;
        }
    }
    return out;
}

long long to_number(std::string_view text, const std::string& line) {
    try {
        std::size_t used = 0;
        const long long value = std::stoll(std::string(text), &used);
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    fail("not a number in: " + line, 3);
}

// "N REST" -> N and REST.
std::pair<long long, std::string_view> count_and_rest(std::string_view arg,
                                                      const std::string& line) {
    const auto space = arg.find(' ');
    const std::string_view count = arg.substr(0, space);
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view() : arg.substr(space + 1);
    return {to_number(count, line), rest};
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
}

void sleep_ms(long long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

[[noreturn]] void sleep_forever() {
    for (;;) sleep_ms(60'000);
}

void repeat_lines(long long count, std::string_view text) {
    std::string buffer;
    const bool numbered = text.find("{i}") != std::string_view::npos;
    for (long long i = 1; i <= count; ++i) {
        if (numbered) {
            std::string line(text);
            replace_all(line, "{i}", std::to_string(i));
            buffer += line;
        } else {
            buffer += text;
        }
        buffer += '\n';
        if (buffer.size() >= 64 * 1024) {
            write(stdout, buffer);
            buffer.clear();
        }
    }
    write(stdout, buffer);
}

void repeat_bytes(long long count, const std::string& bytes) {
    std::string buffer;
    for (long long i = 0; i < count; ++i) {
        buffer += bytes;
        if (buffer.size() >= 64 * 1024) {
            write(stdout, buffer);
            buffer.clear();
        }
    }
    write(stdout, buffer);
}

void write_args(const std::string& file, int argc, char** argv) {
    std::ofstream out(file_path(file), std::ios::binary);
    for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
    if (!out) fail("can't write " + file, 3);
}

// What a grandchild does once started.
enum class Leftover { sleeps, writes, late };

// The grandchild's body: holds the output open for `ms` milliseconds, sleeping or writing
// "leftover" lines as fast as it can (a writer ends early once nobody reads any more), or
// writes `late` once they have passed.
[[noreturn]] void hold_output(long long ms, Leftover what, const std::string& late = {}) {
    if (what != Leftover::writes) {
        sleep_ms(ms);
        if (what == Leftover::late) {
            std::fwrite(late.data(), 1, late.size(), stdout);
            std::fflush(stdout);
        }
        std::exit(0);
    }
    // Blocks the size of a pipe's buffer, so that the pipe stays full as with `yes`: the
    // reader never has to wait for more.
    std::string block;
    for (int i = 0; i < 8192; ++i) block += "leftover\n";
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size() ||
            std::fflush(stdout) != 0) {
            std::exit(0);
        }
    }
    std::exit(0);
}

#ifdef _WIN32
// Starts `fake_yr linger MS [write] [ready=EVENT]` with this process's output handles,
// inside this process's job like everything it starts. With `announce`, the grandchild
// announces itself and then sets the inherited event, which this process waits for.
void spawn_grandchild(long long ms, Leftover what, bool announce, const std::string& late = {}) {
    wchar_t self[MAX_PATH];
    if (::GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) fail("no own path", 3);
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE ready = announce ? ::CreateEventW(&inherited, TRUE, FALSE, nullptr) : nullptr;
    if (announce && !ready) fail("can't make an event", 3);
    std::wstring command_line = L"fake_yr linger " + std::to_wstring(ms);
    if (what == Leftover::writes) command_line += L" write";
    if (what == Leftover::late) {
        // Its bytes in hex: any byte survives the command line.
        command_line += L" late=";
        for (const unsigned char c : late) {
            const wchar_t digits[] = L"0123456789abcdef";
            command_line += digits[c >> 4];
            command_line += digits[c & 15];
        }
    }
    if (ready)
        command_line += L" ready=" + std::to_wstring(reinterpret_cast<std::uintptr_t>(ready));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(self, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &startup, &info)) {
        fail("can't start the grandchild", 3);
    }
    if (ready) {
        // Its announcement, or its end.
        const HANDLE either[] = {ready, info.hProcess};
        ::WaitForMultipleObjects(2, either, FALSE, INFINITE);
        ::CloseHandle(ready);
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
}

// The grandchild's side of spawn_grandchild.
[[noreturn]] void run_grandchild(int argc, char** argv) {
    Leftover what = Leftover::sleeps;
    std::string late;
    HANDLE ready = nullptr;
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "write") {
            what = Leftover::writes;
        } else if (arg.starts_with("late=")) {
            what = Leftover::late;
            for (std::size_t at = 5; at + 1 < arg.size(); at += 2)
                late.push_back(
                    static_cast<char>(std::stoi(std::string(arg.substr(at, 2)), nullptr, 16)));
        } else if (arg.starts_with("ready=")) {
            ready = reinterpret_cast<HANDLE>(
                static_cast<std::uintptr_t>(to_number(arg.substr(6), argv[i])));
        }
    }
    if (ready) {
        std::printf("[*] detached %lu\n", static_cast<unsigned long>(::GetCurrentProcessId()));
        std::fflush(stdout);
        ::SetEvent(ready);
        ::CloseHandle(ready);
    }
    hold_output(to_number(argv[2], argv[2]), what, late);
}
#endif

void spawn_hang() {
#ifdef _WIN32
    // In the job from its start, as a forked child is in the group.
    spawn_grandchild(24LL * 3600 * 1000, Leftover::sleeps, false);
#else
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork failed", 3);
    if (pid == 0) sleep_forever();
#endif
}

// The grandchild announces itself ("[*] detached PID") once it is out of reach of a kill of
// this process, and this process goes on only after that line: a test that reads it can
// kill without ending the grandchild by mistake.
void spawn_detached(long long ms, Leftover what, const std::string& late = {}) {
#ifdef _WIN32
    spawn_grandchild(ms, what, true, late);
#else
    int sync[2];
    if (::pipe(sync) != 0) fail("pipe failed", 3);
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork failed", 3);
    if (pid == 0) {
        ::close(sync[0]);
        ::setsid();
        std::printf("[*] detached %ld\n", static_cast<long>(::getpid()));
        std::fflush(stdout);
        ::close(sync[1]);
        hold_output(ms, what, late);
    }
    ::close(sync[1]);
    char byte = 0;
    // The end of the sync pipe: the grandchild has announced itself (or died).
    for (;;) {
        const ssize_t n = ::read(sync[0], &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    ::close(sync[0]);
#endif
}

// yr's output options from the command line.
struct Output {
    bool ndjson = false;
    bool print_namespace = false;
    bool print_tags = false;
    bool print_meta = false;
    bool print_strings = false;
};
bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
        if (n == 0 || i + n > text.size()) return false;
        std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

// A JSON string as serde_json writes it: quote, backslash and control characters escaped,
// the rest as is.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

// What yr prints for one scanned file, matched by `rule` or by nothing.
std::string file_output(std::string_view path, std::string_view rule, const Output& output) {
    if (!output.ndjson) {
        if (rule.empty()) return {};
        std::string line(rule);
        line += ' ';
        line += path;
        line += '\n';
        return line;
    }
    if (!valid_utf8(path)) {
        // yr's ndjson takes every name as UTF-8, unwrapped: its walker thread panics, and
        // its panic hook ends the process.
        std::fflush(stdout);
        std::fputs(
            "thread '<unnamed>' panicked at cli/src/commands/scan.rs:931:43:\n"
            "called `Option::unwrap()` on a `None` value\n"
            "note: run with `RUST_BACKTRACE=1` environment variable to display a "
            "backtrace\n",
            stderr);
        std::fflush(stderr);
        std::exit(1);
    }
    std::string line = "{\"path\":" + json_string(path) + ",\"rules\":[";
    if (!rule.empty()) {
        line += "{\"identifier\":" + json_string(rule);
        if (output.print_namespace) line += ",\"namespace\":\"default\"";
        if (output.print_meta) line += ",\"meta\":[]";
        if (output.print_tags) line += ",\"tags\":[]";
        if (output.print_strings) line += ",\"strings\":[]";
        line += '}';
    }
    line += "]}\n";
    return line;
}

// "RULE ESCAPED" -> RULE and the unescaped name.
std::pair<std::string, std::string> rule_and_path(std::string_view arg, const std::string& line) {
    const auto space = arg.find(' ');
    if (space == std::string_view::npos || space == 0) fail("need RULE and PATH in: " + line, 3);
    return {std::string(arg.substr(0, space)), unescape(arg.substr(space + 1))};
}

void repeat_files(long long count, std::string_view rule, const std::string& path,
                  const Output& output) {
    std::string buffer;
    for (long long i = 1; i <= count; ++i) {
        std::string name = path;
        replace_all(name, "{i}", std::to_string(i));
        buffer += file_output(name, rule, output);
        if (buffer.size() >= 64 * 1024) {
            write(stdout, buffer);
            buffer.clear();
        }
    }
    write(stdout, buffer);
}

void run_command(const std::string& line, int argc, char** argv, const Output& output) {
    const auto space = line.find(' ');
    const std::string_view command = std::string_view(line).substr(0, space);
    const std::string_view arg =
        space == std::string::npos ? std::string_view() : std::string_view(line).substr(space + 1);

    if (command == "out") {
        write(stdout, arg);
        write(stdout, "\n");
    } else if (command == "err") {
        write(stderr, arg);
        write(stderr, "\n");
    } else if (command == "raw") {
        write(stdout, unescape(arg));
    } else if (command == "rawerr") {
        write(stderr, unescape(arg));
    } else if (command == "repeat") {
        const auto [count, text] = count_and_rest(arg, line);
        repeat_lines(count, text);
    } else if (command == "rawrepeat") {
        const auto [count, text] = count_and_rest(arg, line);
        repeat_bytes(count, unescape(text));
    } else if (command == "hit") {
        const auto [rule, path] = rule_and_path(arg, line);
        write(stdout, file_output(path, rule, output));
    } else if (command == "clean") {
        write(stdout, file_output(unescape(arg), {}, output));
    } else if (command == "hitrepeat") {
        const auto [count, rest] = count_and_rest(arg, line);
        const auto [rule, path] = rule_and_path(rest, line);
        repeat_files(count, rule, path, output);
    } else if (command == "cleanrepeat") {
        const auto [count, rest] = count_and_rest(arg, line);
        repeat_files(count, {}, unescape(rest), output);
    } else if (command == "sleep") {
        sleep_ms(to_number(arg, line));
    } else if (command == "args") {
        write_args(std::string(arg), argc, argv);
    } else if (command == "exit") {
        const long long code = to_number(arg, line);
        std::fflush(stdout);
        std::fflush(stderr);
        std::exit(static_cast<int>(code));
    } else if (command == "abort") {
        std::fflush(stdout);
        std::fflush(stderr);
#ifdef _WIN32
        std::_Exit(3);
#else
        std::abort();
#endif
    } else if (command == "hang") {
        std::fflush(stdout);
        std::fflush(stderr);
        sleep_forever();
    } else if (command == "wait-file") {
        std::fflush(stdout);
        std::fflush(stderr);
        while (!std::ifstream(file_path(arg)).good()) sleep_ms(10);
    } else if (command == "spawn-hang") {
        std::fflush(stdout);
        std::fflush(stderr);
        spawn_hang();
    } else if (command == "spawn-detached") {
        std::fflush(stdout);
        std::fflush(stderr);
        spawn_detached(to_number(arg, line), Leftover::sleeps);
    } else if (command == "spawn-writer") {
        std::fflush(stdout);
        std::fflush(stderr);
        spawn_detached(to_number(arg, line), Leftover::writes);
    } else if (command == "spawn-late") {
        std::fflush(stdout);
        std::fflush(stderr);
        const std::size_t gap = arg.find(' ');
        if (gap == std::string_view::npos) fail("spawn-late needs MS and ESCAPED: " + line, 3);
        spawn_detached(to_number(arg.substr(0, gap), line), Leftover::late,
                       unescape(arg.substr(gap + 1)));
    } else {
        fail("unknown command: " + line, 3);
    }
    std::fflush(stdout);
    std::fflush(stderr);
}

std::optional<std::string> read_script(const std::string& path) {
    std::ifstream in(file_path(path), std::ios::binary);
    if (!in) return std::nullopt;
    try {
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return std::nullopt;  // a folder, for one
    }
}

void play(const std::string& script, int argc, char** argv, const Output& output = {}) {
    std::size_t start = 0;
    while (start < script.size()) {
        auto end = script.find('\n', start);
        if (end == std::string::npos) end = script.size();
        std::string line = script.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        run_command(line, argc, argv, output);
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Bytes exactly as scripted: no LF to CR LF translation.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The arguments in UTF-8, as yr takes them: the C runtime's argv is in the ANSI code
    // page, where a name in another script arrives as question marks.
    std::vector<std::string> utf8_args;
    std::vector<char*> utf8_argv;
    int wide_count = 0;
    if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &wide_count)) {
        for (int i = 0; i < wide_count; ++i) {
            const std::wstring_view arg(wide[i]);
            const auto size = static_cast<int>(arg.size());
            std::string utf8(static_cast<std::size_t>(::WideCharToMultiByte(
                                 CP_UTF8, 0, arg.data(), size, nullptr, 0, nullptr, nullptr)),
                             '\0');
            ::WideCharToMultiByte(CP_UTF8, 0, arg.data(), size, utf8.data(),
                                  static_cast<int>(utf8.size()), nullptr, nullptr);
            utf8_args.push_back(std::move(utf8));
        }
        ::LocalFree(wide);
        for (std::string& arg : utf8_args) utf8_argv.push_back(arg.data());
        utf8_argv.push_back(nullptr);
        argc = wide_count;
        argv = utf8_argv.data();
    }
#endif
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        const std::string version_script = std::string(argv[0]) + ".version";
        const std::optional<std::string> script = read_script(version_script);
        if (!script) {
            std::printf("fake_yr 1.0 (scripted test scanner)\n");
            return 0;
        }
        play(*script, argc, argv);
        return 0;
    }
#ifdef _WIN32
    if (argc >= 3 && std::string_view(argv[1]) == "linger") run_grandchild(argc, argv);
#endif
    if (argc == 5 && std::string_view(argv[1]) == "compile" &&
        std::string_view(argv[3]) == "--output") {
        const std::string compile_script = std::string(argv[2]) + ".compile";
        if (const std::optional<std::string> script = read_script(compile_script))
            play(*script, argc, argv);
        std::ofstream out(file_path(argv[4]), std::ios::binary);
        out << "fake_yr compiled rules: " << argv[2] << '\n';
        return out.flush() ? 0 : 1;
    }
    // scan [OPTIONS] <rules> <script>
    int next = 2;
    Output output;
    if (argc > 1 && std::string_view(argv[1]) == "scan") {
        for (; next < argc; ++next) {
            const std::string_view option = argv[next];
            if (option == "--compiled-rules" || option == "--recursive") continue;
            // The scan options of yr that only limit a scan: taken and left alone.
            if (option.starts_with("--timeout=") || option.starts_with("--skip-larger=") ||
                option.starts_with("--threads=") || option.starts_with("--cpu-limit="))
                continue;
            if (option == "--output-format=ndjson") {
                output.ndjson = true;
            } else if (option == "--output-format" && next + 1 < argc &&
                       std::string_view(argv[next + 1]) == "ndjson") {
                output.ndjson = true;
                ++next;
            } else if (option == "--print-namespace") {
                output.print_namespace = true;
            } else if (option == "--print-tags") {
                output.print_tags = true;
            } else if (option == "--print-meta") {
                output.print_meta = true;
            } else if (option == "--print-strings" || option.starts_with("--print-strings=")) {
                output.print_strings = true;
            } else {
                break;
            }
        }
    }
    if (argc < 2 || std::string_view(argv[1]) != "scan" || argc != next + 2) {
        fail("usage: fake_yr scan [OPTIONS] <rules> <script>", 2);
    }

    const std::optional<std::string> script = read_script(argv[next + 1]);
    if (script) play(*script, argc, argv, output);
    return 0;
}
