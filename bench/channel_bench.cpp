// Throughput of the machine channel's reader (ndjson records parsed as they stream) beside
// the text channel's pipeline (split + decode + classify) over the same scan, in memory:
//   - matches: 1,000,000 matches, one rule each in files with deep paths, as text lines and
//     as records with namespace, tags, metadata and one matched string;
//   - clean: 100,000 files without a match, which the text channel never sees (yr prints
//     nothing for them) and the machine channel reads as one short record each;
//   - flood line: one file whose pattern matched 1,000,000 times, on one line.
// Not part of the tests. Run from the repository root:
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQVR_BUILD_GUI=OFF
//   cmake --build build-bench -j2 --target qvr_bench_channel
//   build-bench/bench/qvr_bench_channel
//
// bytes_per_second is MB/s of scanner output; items_per_second counts files (records).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "scan/line_classifier.h"
#include "scan/line_splitter.h"
#include "scan/ndjson_reader.h"

namespace {

constexpr std::size_t kMatches = 1'000'000;
constexpr std::size_t kCleanFiles = 100'000;
constexpr std::size_t kBlock = 64 * 1024;

std::string path_of(std::size_t i) {
    return "C:\\Users\\alice\\AppData\\Local\\Temp\\build_" + std::to_string(i % 977) +
           "\\payload_" + std::to_string(i) + ".dll";
}

std::string json_path(const std::string& path) {
    std::string out;
    for (const char c : path) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

const std::string& text_matches() {
    static const std::string bytes = [] {
        std::string out;
        for (std::size_t i = 0; i < kMatches; ++i) out += "Packed_Binary " + path_of(i) + "\n";
        return out;
    }();
    return bytes;
}

const std::string& record_matches() {
    static const std::string bytes = [] {
        std::string out;
        for (std::size_t i = 0; i < kMatches; ++i) {
            out += R"({"path":")" + json_path(path_of(i)) +
                   R"(","rules":[{"identifier":"Packed_Binary","namespace":"default",)"
                   R"("meta":[["description","UPX-packed DLL"],["score",40]],"tags":["packer"],)"
                   R"("strings":[{"identifier":"$upx","offset":512,"match":"UPX0\x00\x00"}]}]})"
                   "\n";
        }
        return out;
    }();
    return bytes;
}

const std::string& clean_records() {
    static const std::string bytes = [] {
        std::string out;
        for (std::size_t i = 0; i < kCleanFiles; ++i)
            out += R"({"path":")" + json_path(path_of(i)) + R"(","rules":[]})" + "\n";
        return out;
    }();
    return bytes;
}

const std::string& flood_line() {
    static const std::string bytes = [] {
        std::string out =
            R"({"path":"/srv/images/disk.img","rules":[{"identifier":"MZ_Anywhere","strings":[)";
        for (std::size_t i = 0; i < kMatches; ++i) {
            if (i > 0) out += ',';
            out += R"({"identifier":"$mz","offset":)" + std::to_string(i * 64) +
                   R"(,"match":"MZ\\x90\\x00"})";
        }
        out += "]}]}\n";
        return out;
    }();
    return bytes;
}

struct Counter : qvr::ChannelEvents {
    std::size_t files = 0, rules = 0, strings = 0, text = 0;
    void on_file(std::string_view) override { ++files; }
    void on_rule(qvr::RuleHit&& hit) override {
        ++rules;
        strings += hit.strings.size() + hit.strings_not_shown;
    }
    void on_file_end() override {}
    void on_bad_record(qvr::BadRecord, std::string_view) override {}
    void on_text_line(std::string_view) override { ++text; }
};

void read_channel(benchmark::State& state, const std::string& bytes, std::size_t files) {
    for (auto _ : state) {
        Counter counter;
        std::size_t at = 0;
        qvr::ChannelReader reader([&](char* buffer, std::size_t size) {
            const std::size_t n = std::min({size, kBlock, bytes.size() - at});
            std::memcpy(buffer, bytes.data() + at, n);
            at += n;
            return n;
        });
        reader.run(counter);
        benchmark::DoNotOptimize(counter);
        if (counter.files != files) state.SkipWithError("records lost");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files));
}

void BM_TextMatches(benchmark::State& state) {
    const std::string& bytes = text_matches();
    for (auto _ : state) {
        qvr::LineSplitter splitter;
        std::size_t matches = 0;
        const auto on_line = [&](std::string_view line) {
            if (qvr::classify_line(line).kind == qvr::LineKind::Match) ++matches;
        };
        for (std::size_t at = 0; at < bytes.size(); at += kBlock)
            splitter.feed(std::string_view(bytes).substr(at, kBlock), on_line);
        splitter.finish(on_line);
        benchmark::DoNotOptimize(matches);
        if (matches != kMatches) state.SkipWithError("matches lost");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMatches));
}
BENCHMARK(BM_TextMatches)->Unit(benchmark::kMillisecond);

void BM_RecordMatches(benchmark::State& state) {
    read_channel(state, record_matches(), kMatches);
}
BENCHMARK(BM_RecordMatches)->Unit(benchmark::kMillisecond);

void BM_CleanRecords(benchmark::State& state) {
    read_channel(state, clean_records(), kCleanFiles);
}
BENCHMARK(BM_CleanRecords)->Unit(benchmark::kMillisecond);

void BM_FloodLine(benchmark::State& state) {
    read_channel(state, flood_line(), 1);
}
BENCHMARK(BM_FloodLine)->Unit(benchmark::kMillisecond);

}  // namespace
