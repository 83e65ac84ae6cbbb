// Throughput of the scanner-output pipeline (split + decode + classify) beside a plain memchr
// line count over the same bytes, first in memory, then through a real pipe from a child.
// Not part of the tests. Run from the repository root:
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQVR_BUILD_GUI=OFF
//   cmake --build build-bench -j2 --target qvr_bench_pipeline
//   build-bench/bench/qvr_bench_pipeline
//
// QVR_BENCH_STREAM_MB sets a smaller stream, e.g. for an instruction count under callgrind:
//   QVR_BENCH_STREAM_MB=5 valgrind --tool=callgrind build-bench/bench/qvr_bench_pipeline
//       --benchmark_filter=memory/pipeline --benchmark_min_time=0
//
// bytes_per_second is MB/s of scanner output; lines/s counts every line, blank ones included.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
#include "scan/line_classifier.h"
#include "scan/line_splitter.h"

namespace {

std::size_t stream_bytes() {
    const char* mb = std::getenv("QVR_BENCH_STREAM_MB");
    const std::size_t n = mb ? std::strtoull(mb, nullptr, 10) : 0;
    return (n ? n : 100) * 1000 * 1000;
}
constexpr std::size_t kBlock = 64 * 1024;  // what one pipe read returns at most

struct Stream {
    std::string bytes;
    std::size_t lines = 0;
};

// What a large scan prints: mostly match lines with deep Windows paths, now and then the
// scanner's errors, its multi-line rule warnings, non-ASCII folder names, excluded files
// and blank lines. Fixed seed, so every run measures the same bytes.
Stream make_stream() {
    const std::vector<std::string> rules = {
        "Suspicious_Loader",   "Packed_Binary",    "Win32_Ransom_Note", "APT_Backdoor_Generic",
        "CobaltStrike_Beacon", "Mimikatz_Strings", "UPX_Packed",        "Webshell_PHP_Eval"};
    const std::vector<std::string> users = {"x", "alice", "svc_backup", "Administrator"};
    const std::vector<std::string> folders = {
        "AppData\\Local\\Temp", "AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs",
        "Downloads",
        "AppData\\Local\\Packages\\Microsoft.Windows.Photos_8wekyb3d8bbwe\\LocalCache"};
    // One line in ten has a non-ASCII user or folder name.
    const std::vector<std::string> foreign_users = {
        "Jos\xC3\xA9", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "\xE7\x94\xB0\xE4\xB8\xAD"};
    const std::vector<std::string> foreign_folders = {
        "Documents\\\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB",
        "Desktop\\\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82\xD1\x8B", "Downloads"};
    const std::vector<std::string> extensions = {".exe", ".dll", ".bin", ".scr", ".ps1", ".js"};
    const std::string warning =
        "warning[slow_pattern]: slow pattern\n"
        " --> C:/rules/web.yar:5:5\n"
        "  |\n"
        "5 |     $a = /.*/\n"
        "  |     --------- this pattern may slow down the scan\n"
        "  = note: the whole rule `test` will be ignored\n";

    std::mt19937 rng(42);
    const auto pick = [&](const std::vector<std::string>& v) -> const std::string& {
        return v[rng() % v.size()];
    };
    Stream s;
    const std::size_t size = stream_bytes();
    s.bytes.reserve(size + 4096);
    while (s.bytes.size() < size) {
        const auto roll = rng() % 1000;
        const bool foreign = rng() % 10 == 0;
        const std::string path = "C:\\Users\\" + pick(foreign ? foreign_users : users) + "\\" +
                                 pick(foreign ? foreign_folders : folders) + "\\file" +
                                 std::to_string(rng() % 100000);
        if (roll < 20) {
            s.bytes += "error: can not open " + path + ".sys: Access is denied. (os error 5)\n";
            s.lines += 1;
        } else if (roll < 25) {
            s.bytes += warning;
            s.lines += 6;
        } else if (roll < 35) {
            s.bytes += pick(rules) + " " + path + ".log\n";
            s.lines += 1;
        } else if (roll < 40) {
            s.bytes += "\n";
            s.lines += 1;
        } else {
            s.bytes += pick(rules) + " " + path + pick(extensions) + "\n";
            s.lines += 1;
        }
    }
    return s;
}

const Stream& stream() {
    static const Stream s = make_stream();
    return s;
}

// The stream as a file for the child to print, removed at exit.
const std::string& stream_file() {
    struct TempFile {
        std::string path;
        TempFile() {
            path = (std::filesystem::temp_directory_path() /
                    ("qvr_bench_stream_" + std::to_string(std::random_device{}()) + ".txt"))
                       .string();
            std::ofstream(path, std::ios::binary) << stream().bytes;
        }
        ~TempFile() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    };
    static const TempFile file;
    return file.path;
}

// What the scan job does with each line, minus the console: count and classify.
struct Pipeline {
    qvr::LineSplitter splitter;
    std::size_t lines = 0;
    std::size_t counted = 0;
    std::size_t matches = 0;

    void operator()(std::string_view line) {
        ++lines;
        const qvr::LineClass c = qvr::classify_line(line);
        if (c.kind != qvr::LineKind::Blank) ++counted;
        if (c.kind == qvr::LineKind::Match) {
            ++matches;
            benchmark::DoNotOptimize(c.threat.file.data());
        }
    }
    void feed(std::string_view block) { splitter.feed(block, *this); }
    void finish() { splitter.finish(*this); }
};

struct MemchrCount {
    std::size_t lines = 0;
    void feed(std::string_view block) {
        const char* p = block.data();
        const char* const end = p + block.size();
        while (const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
            ++lines;
            p = static_cast<const char*>(hit) + 1;
        }
    }
    void finish() {}
};

template <class Consumer>
std::size_t consume_memory(const std::string& bytes) {
    Consumer consumer;
    for (std::size_t pos = 0; pos < bytes.size(); pos += kBlock)
        consumer.feed(std::string_view(bytes).substr(pos, kBlock));
    consumer.finish();
    return consumer.lines;
}

template <class Consumer>
std::size_t consume_pipe(const std::string& file) {
    const auto child = qvr::ChildProcess::start({"/bin/cat", file});
    std::vector<char> buffer(kBlock);
    Consumer consumer;
    while (const std::size_t n = child->read(buffer.data(), buffer.size()))
        consumer.feed(std::string_view(buffer.data(), n));
    consumer.finish();
    child->wait();
    return consumer.lines;
}

void report(benchmark::State& state, std::size_t lines) {
    const Stream& s = stream();
    if (lines != s.lines) state.SkipWithError("line count differs from the generated stream");
    const auto iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(s.bytes.size()));
    state.counters["lines/s"] =
        benchmark::Counter(iterations * static_cast<double>(lines), benchmark::Counter::kIsRate);
}

template <class Consumer>
void BM_Memory(benchmark::State& state) {
    const Stream& s = stream();
    std::size_t lines = 0;
    for (auto _ : state) lines = consume_memory<Consumer>(s.bytes);
    report(state, lines);
}

template <class Consumer>
void BM_Pipe(benchmark::State& state) {
    const std::string& file = stream_file();
    std::size_t lines = 0;
    for (auto _ : state) lines = consume_pipe<Consumer>(file);
    report(state, lines);
}

// In memory all the work is on this thread, so CPU time is the fair measure on a busy
// machine; through the pipe a child writes while this thread reads, so wall-clock time.
BENCHMARK(BM_Memory<Pipeline>)->Name("memory/pipeline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory<MemchrCount>)->Name("memory/memchr_count")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipe<Pipeline>)->Name("pipe/pipeline")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pipe<MemchrCount>)
    ->Name("pipe/memchr_count")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
