/*
 * Feeds the same messages to two line stores, one with very small limits and one with the
 * defaults, and checks both against a list of lines worked out by plain string splitting. The
 * stores are read back by line number for text, size, tag and file, then as one run of bytes
 * through a snapshot. Neither store is the reference for the other, so an error they share still
 * shows.
 */
#include "ui/console/console_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvr {
namespace {

// The file range is an offset and a size in bytes within the text, so {4, 10} in "[1] /srv/a.exe"
// skips "[1] " and names "/srv/a.exe".
struct Message {
    std::string text;
    MessageTag tag;
    MatchedFile file;
};

struct Expected {
    std::string text;
    MessageTag tag;
    std::string file;
};

// Messages of every kind, repeated past the store's marks (every 256 lines) and, with tiny
// blocks, mostly on disk: each line reads back with its tag and its message's file.
TEST(ConsoleLines, EveryLineReadsBackWithItsTagAndFile) {
    const std::string long_line(300, 'L');  // past the one-byte length
    const std::string broken = "/srv/two\nlines.bin";
    const std::vector<Message> messages = {
        {"[1] /srv/a.exe\n    Rule : R1", MessageTag::match, {4, 10}},
        {"[2] " + broken + "\n    Rule : R2", MessageTag::match, {4, broken.size()}},
        {"plain " + long_line + "\n\nafter an empty line", MessageTag::warning, {}},
        {"[3] /srv/b\n    Rule : R3", MessageTag::match, {4, 100}},  // runs past: ignored
        {"[4] /srv/c.bin trailing\n    Rule : R4", MessageTag::match, {4, 10}},  // ends mid-line
        {"", MessageTag::header, {}},
    };
    std::vector<Expected> expected;
    ConsoleLines tiny(ByteLog::Limits{32, 2, 1});
    ConsoleLines usual;
    std::string whole;
    for (int round = 0; round < 60; ++round) {
        for (const Message& m : messages) {
            tiny.append(m.text, m.tag, m.file);
            usual.append(m.text, m.tag, m.file);
            whole += m.text + "\n";
            // A range that is empty or ends past the text names no file: {4, 100} would end at 104
            // in a message of 24 bytes.
            const bool named = m.file.size > 0 && m.file.offset + m.file.size <= m.text.size();
            const std::string file = named ? m.text.substr(m.file.offset, m.file.size) : "";
            std::size_t start = 0;
            for (;;) {
                // Without a further break, find gives npos and the minimum turns it into the
                // text's size, which ends the loop. An empty message thus still counts as one
                // empty line.
                const std::size_t end = std::min(m.text.find('\n', start), m.text.size());
                expected.push_back({m.text.substr(start, end - start), m.tag, file});
                if (end == m.text.size()) break;
                start = end + 1;
            }
        }
    }
    for (const ConsoleLines* lines : {&tiny, &usual}) {
        ASSERT_EQ(lines->size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(lines->text(i), expected[i].text) << i;
            ASSERT_EQ(lines->line_size(i), expected[i].text.size()) << i;
            ASSERT_EQ(lines->tag(i), expected[i].tag) << i;
            ASSERT_EQ(lines->matched_file(i), expected[i].file) << i;
        }
        const ByteLog::Snapshot text = lines->snapshot();
        std::string read(text.size(), '\0');
        ASSERT_TRUE(text.read(0, read.data(), read.size()));
        EXPECT_EQ(read, whole);
    }
    // The first four messages take 2 + 3 + 3 + 2 lines, the second having a break inside its path,
    // so index 10 begins the fifth.
    EXPECT_EQ(expected[10].file, "/srv/c.bin");  // the fifth message's first line
    usual.clear();
    EXPECT_TRUE(usual.empty());
    EXPECT_EQ(usual.snapshot().size(), 0u);
}

}  // namespace
}  // namespace qvr
