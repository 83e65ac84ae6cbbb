#pragma once
// Reads the scanner's machine channel: `yr scan --output-format ndjson` prints one JSON
// object a line for each file scanned ({"path": ..., "rules": [...]}), while its errors,
// warnings and console messages stay plain text lines in the same stream. Objects are parsed
// as they stream, never held whole: a line of a hundred megabytes (a file with a million
// pattern matches) costs the memory of one rule's kept evidence, and each rule is handed on
// as soon as its object closes.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/hit_evidence.h"

namespace qvr {

// Why a line that began as a record was not one.
enum class BadRecord {
    not_json,    // the object does not parse (cut by a crash, text in JSON's place)
    not_utf8,    // a string that is not valid UTF-8: no exact name can be read from it
    not_record,  // valid JSON, but not the shape of a scanned file's record
    too_long,    // one value far longer than any name or match text
};

// What the reader finds, in the order found.
class ChannelEvents {
  public:
    virtual ~ChannelEvents() = default;
    // A file scanned: its exact name, as the record gives it.
    virtual void on_file(std::string_view path) = 0;
    // One matching rule of the file named by the last on_file.
    virtual void on_rule(RuleHit&& hit) = 0;
    // The record of the file named by the last on_file has ended as it should.
    virtual void on_file_end() = 0;
    // A line that began as a record and is none; `head` holds its first bytes (lossily
    // decoded). When on_file was called for it, its rules so far were whole objects and
    // were passed on; on_file_end is not called.
    virtual void on_bad_record(BadRecord why, std::string_view head) = 0;
    // A text line (an error, a warning, a console message): without its line break, invalid
    // UTF-8 decoded lossily, cut to MAX_LINE_BYTES + 1 bytes as the text channel cuts it.
    virtual void on_text_line(std::string_view line) = 0;
};

class ChannelReader {
  public:
    // Reads up to `size` bytes into `buffer`; 0 at the end of the stream.
    using Source = std::function<std::size_t(char* buffer, std::size_t size)>;

    // Bytes of a bad line kept to show it.
    static constexpr std::size_t HEAD_BYTES = 200;
    // The longest single JSON value read (a name, a match text, a metadata string): far
    // above any real one, and what bounds the parser's memory.
    static constexpr std::size_t MAX_VALUE_BYTES = 1024 * 1024;

    explicit ChannelReader(Source source);

    // Reads the stream to its end, calling `events` for each line.
    void run(ChannelEvents& events);

    // For the tests and a benchmark: the same over bytes already read.
    static void read_all(std::string_view bytes, ChannelEvents& events);

    class Input;  // the line as the parser sees it

  private:
    Source source_;
};

}  // namespace qvr
