#include "scan/line_splitter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "scan/line_classifier.h"

namespace qvr {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string expected;
};

// Test discovery puts this text into the test's name: the name alone keeps it plain ASCII.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeUtf8 : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8, ReplacesEachMaximalInvalidSubsequenceOnce) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.expected);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeUtf8,
    ::testing::Values(
        DecodeCase{"Empty", "", ""}, DecodeCase{"Ascii", "Rule C:\\x.exe", "Rule C:\\x.exe"},
        DecodeCase{"NulPassesThrough", std::string("a\0b", 3), std::string("a\0b", 3)},
        DecodeCase{"TwoThreeFourByteForms", "\xC3\xA9\xE2\x9C\xA8\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
                   "\xC3\xA9\xE2\x9C\xA8\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        DecodeCase{"OverlongThreeByteIsTwoSubparts", "\xE0\x80", R + R},
        DecodeCase{"OverlongTwoByteLead", "\xC0\xAF", R + R},
        DecodeCase{"TruncatedFourByteThenAscii",
                   "\xF0\x9F\x98"
                   "A",
                   R + "A"},
        DecodeCase{"SurrogateIsThreeSubparts", "\xED\xA0\x80", R + R + R},
        DecodeCase{"PastMaxCodePoint", "\xF4\x90\x80\x80", R + R + R + R},
        DecodeCase{"InvalidLeads", "\xF5\xFF\xFE", R + R + R},
        DecodeCase{"LoneContinuations", "\x80\xBF", R + R},
        DecodeCase{"TruncatedAtEnd", "abc\xE2\x82", "abc" + R},
        DecodeCase{"TruncatedBeforeValidLead", "\xE2\x82\xC3\xA9", R + "\xC3\xA9"},
        // Past the eight-byte ASCII stride, so the word-at-a-time path hands over correctly.
        DecodeCase{"InvalidAfterLongAsciiRun", "abcdefghij\x80klmnopqrstuvwxyz\xC3",
                   "abcdefghij" + R + "klmnopqrstuvwxyz" + R}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Feeds `blocks` in order and returns every line, the last one from finish().
std::vector<std::string> split(const std::vector<std::string>& blocks) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    const auto collect = [&](std::string_view line) { lines.emplace_back(line); };
    for (const std::string& block : blocks) splitter.feed(block, collect);
    splitter.finish(collect);
    return lines;
}

using Lines = std::vector<std::string>;

struct SplitCase {
    const char* name;
    std::string stream;
    Lines expected;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitLines : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLines, WholeStream) {
    EXPECT_EQ(split({GetParam().stream}), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitLines,
    ::testing::Values(SplitCase{"Empty", "", {}}, SplitCase{"Lf", "a\nb\n", {"a", "b"}},
                      SplitCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
                      // yr ends its lines with LF: a lone CR belongs to the line (a file name may
                      // hold it), so it can't forge a line of its own.
                      SplitCase{"LoneCrKept", "R /x/a\rForged /etc/x\n", {"R /x/a\rForged /etc/x"}},
                      SplitCase{"CrThenCrLf", "a\r\r\nb", {"a\r", "b"}},
                      SplitCase{"LfThenCr", "a\n\rb", {"a", "\rb"}},
                      SplitCase{"EmptyLines", "\n\n", {"", ""}},
                      SplitCase{"LastLineWithoutTerminator", "a\nlast", {"a", "last"}},
                      SplitCase{
                          "InvalidBytesDecoded", "x\xFFy\n\xE2\x82\nz", {"x" + R + "y", R, "z"}},
                      SplitCase{"NulKept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
                      // Over the cap: cut to one byte past it, the rest up to the break dropped.
                      SplitCase{"LongestLineWhole",
                                std::string(MAX_LINE_BYTES, 'a') + "\nb",
                                {std::string(MAX_LINE_BYTES, 'a'), "b"}},
                      SplitCase{"OverLongLineCut",
                                std::string(MAX_LINE_BYTES + 5000, 'a') + "z\r\nb",
                                {std::string(LineSplitter::KEPT_LINE_BYTES, 'a'), "b"}},
                      SplitCase{"OverLongLastLineCut",
                                "a\n" + std::string(3 * MAX_LINE_BYTES, 'x'),
                                {"a", std::string(LineSplitter::KEPT_LINE_BYTES, 'x')}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A short stream holding every break form, multi-byte and invalid characters, empty lines and
// a last line without terminator: each way of cutting it into three reads (empty reads
// included) must give the lines of the uncut stream.
TEST(LineSplitterCuts, EveryTwoCutGivesTheSameLines) {
    const std::string stream = "ab\r\n\r\n\xC3\xA9z\rq\r\r\n\n\xE2\x9C\xA8\xF0\x9F\x98\n\xFFtail";
    const Lines expected = {"ab", "", "\xC3\xA9z\rq\r", "", "\xE2\x9C\xA8" + R, R + "tail"};
    ASSERT_EQ(split({stream}), expected);
    for (std::size_t i = 0; i <= stream.size(); ++i) {
        for (std::size_t j = i; j <= stream.size(); ++j) {
            const Lines got =
                split({stream.substr(0, i), stream.substr(i, j - i), stream.substr(j)});
            ASSERT_EQ(got, expected) << "cuts at " << i << " and " << j;
        }
    }
}

// A longer stream built from known lines joined by random terminators, cut into random
// reads (fixed seed, so a failure repeats).
TEST(LineSplitterCuts, RandomCutsOfALongStreamGiveTheBuiltLines) {
    const std::vector<std::pair<std::string, std::string>> pool = {
        {"Rule_A C:\\Users\\x\\a.exe", "Rule_A C:\\Users\\x\\a.exe"},
        {"error: can not open C:\\x", "error: can not open C:\\x"},
        {"Jos\xC3\xA9 \xE3\x83\x95\xE3\x82\xA1", "Jos\xC3\xA9 \xE3\x83\x95\xE3\x82\xA1"},
        {"bad \xF0\x9F\x98 byte", "bad " + R + " byte"},
        {"\xED\xA0\x80", R + R + R},
        {std::string(300, 'w'), std::string(300, 'w')},
        {std::string("nul\0nul", 7), std::string("nul\0nul", 7)},
    };
    const std::vector<std::string> terminators = {"\n", "\r\n"};
    std::mt19937 rng(20250314);
    std::string stream;
    Lines expected;
    for (int i = 0; i < 5000; ++i) {
        const auto& [raw, decoded] = pool[rng() % pool.size()];
        stream += raw;
        stream += terminators[rng() % terminators.size()];
        expected.push_back(decoded);
    }
    stream += "no terminator";
    expected.push_back("no terminator");

    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> blocks;
        for (std::size_t pos = 0; pos < stream.size();) {
            const std::size_t len = std::min<std::size_t>(rng() % 40, stream.size() - pos);
            blocks.push_back(stream.substr(pos, len));
            pos += len;
        }
        ASSERT_EQ(split(blocks), expected) << "round " << round;
    }
}

// An over-long line arriving in pieces of every size, its break in a later piece: the cut
// is the same however the stream was read, and the next line is intact.
TEST(LineSplitterCuts, OverLongLineCutTheSameInEveryPieceSize) {
    const std::string head = "R C:\\" + std::string(MAX_LINE_BYTES, 'h');
    const std::string stream = head + "\xC3\xA9tail\r\nR2 /after.exe\r\n";
    const Lines expected = {head.substr(0, LineSplitter::KEPT_LINE_BYTES), "R2 /after.exe"};
    for (const std::size_t piece : {1000u, 4096u, 65536u, 65537u, 100000u}) {
        std::vector<std::string> blocks;
        for (std::size_t pos = 0; pos < stream.size(); pos += piece)
            blocks.push_back(stream.substr(pos, piece));
        EXPECT_EQ(split(blocks), expected) << "pieces of " << piece;
    }
}

// A million short lines and one 10 MB line, read in 64 KiB blocks like the pipe and
// classified as the job does: every line arrives and is classified; the long one, though
// shaped like a match, is counted once and not recorded.
TEST(LinePipelineBulk, MillionLinesAndATenMegabyteLine) {
    const std::string big_file = "C:\\" + std::string(10 * 1024 * 1024, 'x') + ".exe";
    std::string stream;
    stream.reserve(big_file.size() + 8'000'000);
    for (int i = 0; i < 500'000; ++i) stream += "R p\n";
    stream += "Big " + big_file + "\r\n";
    for (int i = 0; i < 500'000; ++i) stream += "error: q\r\n";

    LineSplitter splitter;
    std::size_t matches = 0;
    std::size_t errors = 0;
    std::size_t others = 0;
    std::size_t longest_line = 0;
    const auto on_line = [&](std::string_view line) {
        const LineClass c = classify_line(line);
        if (c.kind == LineKind::Match) ++matches;
        if (c.kind == LineKind::Error) ++errors;
        if (c.kind == LineKind::Other) ++others;
        longest_line = std::max(longest_line, line.size());
    };
    constexpr std::size_t kBlock = 64 * 1024;
    for (std::size_t pos = 0; pos < stream.size(); pos += kBlock)
        splitter.feed(std::string_view(stream).substr(pos, kBlock), on_line);
    splitter.finish(on_line);
    EXPECT_EQ(matches, 500'000u);
    EXPECT_EQ(errors, 500'000u);
    EXPECT_EQ(others, 1u);
    EXPECT_EQ(longest_line, LineSplitter::KEPT_LINE_BYTES);
}

}  // namespace
}  // namespace qvr
