/*
 * Reads a scanner's output as a stream of lines and turns it into events: a line that begins with
 * '{' is parsed as one JSON record, and other lines go on as text. ChannelReader::run drives it
 * all, and Input hands the line's bytes to the JSON parser through LineIterator. The parser calls
 * RecordBuilder, which fires on_file and on_rule as soon as each part is complete, so a line is
 * never held whole. skip_line and then finish close each record line, and the outcome is either
 * on_file_end or on_bad_record. A listener may therefore have received a file and some rules
 * before it learns that the line was bad.
 */
#include "scan/ndjson_reader.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "scan/line_splitter.h"

namespace qvr {

// The stream, read in blocks, and the line being parsed. As the parser's input it ends at
// the line's break, at the end of the stream, or once one value runs past MAX_VALUE_BYTES
// (measured between quotes, so that a name, a number or a run of spaces all count).
class ChannelReader::Input {
  public:
    explicit Input(Source& source) : source_(source), block_(64 * 1024) {}

    // False at the end of the stream.
    bool fill() {
        // The source is asked only once every byte of the block has been used, so a line already
        // here is handled without waiting for more output. A refill overwrites block_, so pointers
        // into it hold only until then.
        if (pos_ < end_) return true;
        if (eof_) return false;
        pos_ = 0;
        end_ = source_(block_.data(), block_.size());
        // Zero bytes mean the end for good: eof_ stays set and the source is not called again.
        if (end_ == 0) eof_ = true;
        return end_ > 0;
    }
    // Valid only after fill() has returned true, since it reads block_ unchecked.
    char peek() const { return block_[pos_]; }

    // Clears what is kept per line. The position in the block stays, because the bytes after the
    // last break belong to this line.
    void begin_line() {
        head_.clear();
        since_quote_ = 0;
        too_long_ = false;
    }
    // The parser's view: the line's end.
    bool at_line_end() { return too_long_ || !fill() || block_[pos_] == '\n'; }
    // The check in at_line_end() must come first: it refills the block when pos_ has reached its
    // end.
    char current() const { return block_[pos_]; }
    // Steps over one byte of the line. The parser stops in front of the line feed and never passes
    // it through here, so skip_line still finds this line's own break and not the next one's.
    void next() {
        const char c = block_[pos_++];
        if (head_.size() < HEAD_BYTES) head_ += c;
        if (c == '"') {
            // In {"path":"ab"} the count runs to 1 at the brace, back to 0 at the quote, to 4 over
            // path, and to 0 again at the next quote. A value of exactly MAX_VALUE_BYTES still
            // passes; one byte more ends the input.
            since_quote_ = 0;
        } else if (++since_quote_ > MAX_VALUE_BYTES) {
            too_long_ = true;
        }
    }
    // Drops what is left of the line, its break included; the head is completed first, so
    // that a bad line shows its beginning however early the parser stopped.
    void skip_line() {
        // When the break turns up while the head is being filled, the line is finished and the
        // search below must not run, or it would swallow the next line.
        while (head_.size() < HEAD_BYTES && fill()) {
            const char c = block_[pos_++];
            if (c == '\n') {
                if (head_.ends_with('\r')) head_.pop_back();  // CR LF
                return;
            }
            head_ += c;
        }
        while (fill()) {
            const void* lf = std::memchr(block_.data() + pos_, '\n', end_ - pos_);
            if (lf) {
                // One past the line feed, so the next line begins at pos_.
                pos_ = static_cast<std::size_t>(static_cast<const char*>(lf) - block_.data()) + 1;
                return;
            }
            pos_ = end_;
        }
    }
    // Passes a text line on to `splitter`, its break included.
    void take_text_line(LineSplitter& splitter, ChannelEvents& events) {
        const auto on_line = [&](std::string_view line) { events.on_text_line(line); };
        while (fill()) {
            const char* from = block_.data() + pos_;
            const void* lf = std::memchr(from, '\n', end_ - pos_);
            const std::size_t n =
                lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1
                   : end_ - pos_;
            // The line goes on in pieces when it spans blocks. Its bytes are fed before fill() can
            // replace them.
            splitter.feed(std::string_view(from, n), on_line);
            pos_ += n;
            if (lf) return;
        }
        // Reached only at the end of the stream without a closing break: what the splitter still
        // holds has to be flushed as the last line.
        splitter.finish(on_line);
    }

    bool too_long() const { return too_long_; }
    const std::string& head() const { return head_; }

  private:
    Source& source_;
    std::vector<char> block_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    std::string head_;
    std::size_t since_quote_ = 0;
    bool too_long_ = false;
};

namespace {

using Json = nlohmann::json;

// The parser's iterator over one line of Input. Equal to the end iterator once the line
// has ended.
class LineIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    // Without an input the iterator counts as ended, which makes it the end marker for the parse.
    LineIterator() = default;
    explicit LineIterator(ChannelReader::Input* input) : input_(input) {}
    char operator*() const { return input_->current(); }
    LineIterator& operator++() {
        input_->next();
        return *this;
    }
    LineIterator operator++(int) {
        LineIterator old = *this;
        input_->next();
        return old;
    }
    // Compares only whether both have ended, not where they stand, which is enough for a loop
    // against the end iterator. The comparison can read from the source, through at_line_end() and
    // fill().
    bool operator==(const LineIterator& other) const { return ended() == other.ended(); }

  private:
    bool ended() const { return input_ == nullptr || input_->at_line_end(); }
    ChannelReader::Input* input_ = nullptr;
};

// Keeps `text` within `max` bytes, cut where a UTF-8 character begins.
void cut_utf8(std::string& text, std::size_t max) {
    if (text.size() <= max) return;
    // text[n] is the first byte to be dropped; while it continues a character, the cut moves back.
    // With max 4, "abc" and a three-byte character make 6 bytes: text[4] is a continuation byte,
    // text[3] a leading one, so "abc" is left.
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
}

// The match text of SHOWN_MATCH_BYTES bytes, each escaped to at most four characters, and
// the scanner's note of the bytes left out.
constexpr std::size_t kMatchTextBytes = SHOWN_MATCH_BYTES * 4 + 40;

// Builds records from the parser's events. Where the record stands is a stack of places;
// a value under a key the record does not know is skipped whole.
class RecordBuilder {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit RecordBuilder(ChannelEvents& events) : events_(events) {}

    bool null() { return scalar(std::monostate{}); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(number_integer_t value) { return scalar(static_cast<std::int64_t>(value)); }
    bool number_unsigned(number_unsigned_t value) {
        return scalar(static_cast<std::uint64_t>(value));
    }
    bool number_float(number_float_t value, const string_t&) { return scalar(value); }
    bool string(string_t& value) { return scalar(std::move(value)); }
    // The parser's interface requires this handler, though JSON text has no binary values.
    bool binary(binary_t&) { return fail(BadRecord::not_record); }

    // One key is enough for all depths: after a nested value closes, the parser gives either the
    // parent's next key or its end, so the parent's old key is not needed again.
    bool key(string_t& name) {
        key_ = std::move(name);
        return true;
    }

    bool start_object(std::size_t) {
        if (stack_.empty()) return enter(Place::record);
        switch (stack_.back()) {
            case Place::rules:
                // Rules are built one at a time in rule_, so it and the per-pattern counts start
                // afresh here.
                rule_ = RuleHit{};
                shown_.clear();
                return enter(Place::rule);
            case Place::strings:
                match_ = PatternMatch{};
                return enter(Place::match);
            default:
                return enter_unread();
        }
    }

    bool end_object() {
        // The parser reports only balanced brackets, so there is a place to pop whenever an end
        // arrives.
        const Place place = stack_.back();
        stack_.pop_back();
        switch (place) {
            case Place::record:
                // A record must have named its file: {} is valid JSON but ends here as not_record.
                if (!file_open_) return fail(BadRecord::not_record);
                finished_ = true;
                return true;
            case Place::rule:
                if (!has_rule_id_) return fail(BadRecord::not_record);
                // Reset for the next rule, which must bring an identifier of its own; start_object
                // does not clear this flag.
                has_rule_id_ = false;
                events_.on_rule(std::move(rule_));
                return true;
            case Place::match:
                keep_match();
                return true;
            default:
                return true;
        }
    }

    bool start_array(std::size_t) {
        if (stack_.empty()) return fail(BadRecord::not_record);
        switch (stack_.back()) {
            case Place::record:
                if (key_ == "rules") {
                    // The path has to come before the rules, because each on_rule belongs to the
                    // file that the last on_file named.
                    if (!file_open_) return fail(BadRecord::not_record);
                    return enter(Place::rules);
                }
                return enter_unread();
            case Place::rule:
                if (key_ == "tags") return enter(Place::tags);
                if (key_ == "meta") return enter(Place::meta);
                if (key_ == "strings") return enter(Place::strings);
                return enter_unread();
            case Place::meta:
                meta_ = MetaEntry{};
                meta_items_ = 0;
                return enter(Place::meta_pair);
            case Place::meta_pair:
                // An array may stand only as the second item of a pair, as its value. As the key,
                // or as a third item, it makes the line no record.
                if (meta_items_ != 1) return fail(BadRecord::not_record);
                bytes_.clear();
                return enter(Place::meta_bytes);
            default:
                return enter_unread();
        }
    }

    bool end_array() {
        const Place place = stack_.back();
        stack_.pop_back();
        if (place == Place::meta_pair) {
            // For ["k",[72,105]] the key makes the count 1, the closing byte array makes it 2, and
            // the pair is accepted with the bytes "Hi". A pair of one item fails here.
            if (meta_items_ != 2) return fail(BadRecord::not_record);
            // Entries past the limit are still checked for their form, then dropped.
            if (rule_.meta.size() < KEPT_META_ENTRIES) rule_.meta.push_back(std::move(meta_));
        } else if (place == Place::meta_bytes) {
            cut_bytes(bytes_);
            meta_.value = MetaBytes{std::move(bytes_)};
            bytes_.clear();
            // The byte array counts as the pair's second item only once it is complete.
            ++meta_items_;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        // A reason is kept if there is one already. A handler that returned false ends the parse
        // without this call, so its own reason stands.
        if (!why_) {
            const std::string_view what = error.what();
            // The kind of error is told from the library's message text, so a change of its
            // wording would turn not_utf8 into not_json.
            const bool encoding = what.find("UTF-8") != std::string_view::npos ||
                                  what.find("surrogate") != std::string_view::npos;
            why_ = encoding ? BadRecord::not_utf8 : BadRecord::not_json;
        }
        return false;
    }

    // After the parse: the record's end, or why the line is none.
    void finish(bool parsed, bool too_long, std::string_view head) {
        // All three are needed: the JSON was well formed to the end of the line, the record's
        // object closed, and nothing was refused on the way.
        if (parsed && finished_ && !why_) {
            events_.on_file_end();
            return;
        }
        // No reason is recorded when the parser threw, so not_json stands in for it.
        BadRecord why = why_.value_or(BadRecord::not_json);
        // A line cut short looks to the parser like broken JSON; the length is the real cause and
        // takes precedence.
        if (too_long) why = BadRecord::too_long;
        // The head may hold bytes that are not UTF-8, or stop in the middle of a character, hence
        // the lossy decoding.
        events_.on_bad_record(why, decode_utf8_lossy(head));
    }

  private:
    // Nesting runs record, rules, rule, and below a rule either tags, or meta with meta_pair and
    // meta_bytes, or strings with match. Unread containers are skip, at whatever depth they open.
    enum class Place {
        record,
        rules,
        rule,
        tags,
        meta,
        meta_pair,
        meta_bytes,
        strings,
        match,
        skip
    };

    using Scalar =
        std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string>;

    bool enter(Place place) {
        stack_.push_back(place);
        return true;
    }

    // Returns false so that a handler can pass it straight on, which makes the parser stop. The
    // first reason wins.
    bool fail(BadRecord why) {
        if (!why_) why_ = why;
        return false;
    }

    // An object or array the record does not read: skipped whole, unless it stands under a
    // key the record reads (a value of the wrong kind) or where no container belongs.
    bool enter_unread() {
        switch (stack_.back()) {
            case Place::record:
            case Place::rule:
            case Place::match:
                if (known_key()) return fail(BadRecord::not_record);
                return enter(Place::skip);
            case Place::skip:
                // Each nested level is pushed too, so that every closing bracket pops its own. For
                // "x":{"y":[1]} two skips go on and come off, and the record is on top again.
                return enter(Place::skip);
            default:
                return fail(BadRecord::not_record);
        }
    }

    // Keys whose values the record reads, so a value of the wrong kind under them is no
    // record rather than something skipped.
    bool known_key() const {
        switch (stack_.back()) {
            case Place::record:
                return key_ == "path" || key_ == "rules";
            case Place::rule:
                return key_ == "identifier" || key_ == "namespace" || key_ == "tags" ||
                       key_ == "meta" || key_ == "strings";
            case Place::match:
                return key_ == "identifier" || key_ == "offset" || key_ == "start" ||
                       key_ == "match" || key_ == "data" || key_ == "xor_key" ||
                       key_ == "plaintext";
            default:
                return false;
        }
    }

    // Points into `value`, so a caller can move the text out; null for any other kind.
    static std::string* as_string(Scalar& value) { return std::get_if<std::string>(&value); }

    static std::optional<std::uint64_t> as_unsigned(const Scalar& value) {
        if (const auto* u = std::get_if<std::uint64_t>(&value)) return *u;
        // The parser gives plain non-negative integers as unsigned, so this serves the rest, such
        // as -0. Negative numbers, fractions and strings yield none.
        if (const auto* i = std::get_if<std::int64_t>(&value); i && *i >= 0)
            return static_cast<std::uint64_t>(*i);
        return std::nullopt;
    }

    bool scalar(Scalar value) {
        if (stack_.empty()) return fail(BadRecord::not_record);
        switch (stack_.back()) {
            case Place::record:
                if (key_ == "path") {
                    std::string* path = as_string(value);
                    // A name holds no NUL: one that did would open another file.
                    if (!path || file_open_ || path->find('\0') != std::string::npos)
                        return fail(BadRecord::not_record);
                    // Also makes a second path in the same record fail, so on_file fires at most
                    // once per line.
                    file_open_ = true;
                    events_.on_file(*path);
                    return true;
                }
                // An unknown key's value is ignored. The known key left here is rules, and a plain
                // value under it, even null, is refused.
                return !known_key() || fail(BadRecord::not_record);
            case Place::rule:
                if (key_ == "identifier") {
                    std::string* text = as_string(value);
                    if (!text) return fail(BadRecord::not_record);
                    rule_.rule = std::move(*text);
                    has_rule_id_ = true;
                    return true;
                }
                if (key_ == "namespace") {
                    std::string* text = as_string(value);
                    if (!text) return fail(BadRecord::not_record);
                    rule_.rule_namespace = std::move(*text);
                    return true;
                }
                return !known_key() || fail(BadRecord::not_record);
            case Place::tags: {
                std::string* text = as_string(value);
                if (!text) return fail(BadRecord::not_record);
                if (rule_.tags.size() < KEPT_TAGS) rule_.tags.push_back(std::move(*text));
                return true;
            }
            case Place::meta_pair:
                return meta_item(std::move(value));
            case Place::meta_bytes: {
                const std::optional<std::uint64_t> byte = as_unsigned(value);
                if (!byte || *byte > 255) return fail(BadRecord::not_record);
                // Stops growing one byte past the limit, so a long array costs no memory;
                // end_array trims that byte. Later numbers are still checked for 0 to 255.
                if (bytes_.size() <= KEPT_META_BYTES) bytes_ += static_cast<char>(*byte);
                return true;
            }
            case Place::match:
                return match_item(std::move(value));
            case Place::skip:
                return true;
            default:
                return fail(BadRecord::not_record);
        }
    }

    bool meta_item(Scalar value) {
        // Counted before the checks, so a third plain value sees item 2 and is refused.
        const int item = meta_items_++;
        if (item == 0) {
            std::string* key = as_string(value);
            if (!key) return fail(BadRecord::not_record);
            meta_.key = std::move(*key);
            return true;
        }
        if (item != 1) return fail(BadRecord::not_record);
        if (std::holds_alternative<std::monostate>(value)) {
            meta_.value = std::monostate{};
        } else if (const auto* b = std::get_if<bool>(&value)) {
            meta_.value = *b;
        } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
            meta_.value = *i;
        } else if (const auto* u = std::get_if<std::uint64_t>(&value)) {
            // The scanner's integers are signed 64-bit; the parser gives the positive ones
            // as unsigned.
            if (*u > static_cast<std::uint64_t>(INT64_MAX)) return fail(BadRecord::not_record);
            meta_.value = static_cast<std::int64_t>(*u);
        } else if (const auto* d = std::get_if<double>(&value)) {
            meta_.value = *d;
        } else if (std::string* s = as_string(value)) {
            cut_utf8(*s, KEPT_META_BYTES);
            meta_.value = std::move(*s);
        }
        return true;
    }

    bool match_item(Scalar value) {
        if (key_ == "identifier") {
            std::string* text = as_string(value);
            if (!text) return fail(BadRecord::not_record);
            match_.identifier = std::move(*text);
        } else if (key_ == "offset" || key_ == "start") {
            // Either key fills the same field, and the later one wins if both are present; match
            // and data below work the same way.
            const std::optional<std::uint64_t> offset = as_unsigned(value);
            if (!offset) return fail(BadRecord::not_record);
            match_.offset = *offset;
        } else if (key_ == "match" || key_ == "data") {
            std::string* text = as_string(value);
            if (!text) return fail(BadRecord::not_record);
            cut_utf8(*text, kMatchTextBytes);
            match_.data = std::move(*text);
        } else if (key_ == "xor_key") {
            const std::optional<std::uint64_t> xor_key = as_unsigned(value);
            if (!xor_key || *xor_key > 255) return fail(BadRecord::not_record);
            match_.xor_key = static_cast<std::uint8_t>(*xor_key);
        } else if (key_ == "plaintext") {
            std::string* text = as_string(value);
            if (!text) return fail(BadRecord::not_record);
            cut_utf8(*text, kMatchTextBytes);
            match_.plaintext = std::move(*text);
        }
        return true;
    }

    // A match is shown while its pattern has shown fewer than SHOWN_MATCHES_PER_PATTERN and
    // the rule fewer than SHOWN_MATCHES_PER_RULE; else it is only counted.
    void keep_match() {
        // The rule's limit is tested first, so once it is reached no pattern is looked up or added
        // to shown_.
        if (rule_.strings.size() < SHOWN_MATCHES_PER_RULE) {
            auto it = std::find_if(shown_.begin(), shown_.end(),
                                   [&](const auto& s) { return s.first == match_.identifier; });
            // The identifier is copied, since match_ is moved away below and the count must
            // outlive it.
            if (it == shown_.end()) it = shown_.insert(shown_.end(), {match_.identifier, 0});
            if (it->second < SHOWN_MATCHES_PER_PATTERN) {
                ++it->second;
                rule_.strings.push_back(std::move(match_));
                return;
            }
        }
        // Each match either joins rule_.strings or raises this count, never both. Once one pattern
        // has used up its share, its next match lands here while another pattern's first can still
        // be shown.
        ++rule_.strings_not_shown;
    }

    static void cut_bytes(std::string& bytes) {
        if (bytes.size() > KEPT_META_BYTES) bytes.resize(KEPT_META_BYTES);
    }

    ChannelEvents& events_;
    // The innermost open container is last; empty before the record opens and after it closes.
    std::vector<Place> stack_;
    std::string key_;
    bool file_open_ = false;
    bool finished_ = false;
    // Why the line was refused; none while nothing has gone wrong.
    std::optional<BadRecord> why_;
    RuleHit rule_;
    bool has_rule_id_ = false;
    std::vector<std::pair<std::string, std::size_t>> shown_;  // per pattern of rule_
    PatternMatch match_;
    MetaEntry meta_;
    // Items of the current meta pair so far; the next item is the key at 0 and the value at 1.
    int meta_items_ = 0;
    std::string bytes_;
};

}  // namespace

ChannelReader::ChannelReader(Source source) : source_(std::move(source)) {}

void ChannelReader::run(ChannelEvents& events) {
    // One Input serves the whole run, because its block usually holds the start of lines still to
    // come.
    Input input(source_);
    LineSplitter text;
    while (input.fill()) {
        // The first byte alone decides. An empty line or one indented before its brace is text,
        // while a line that merely starts with a brace is reported as a bad record if it does not
        // parse.
        if (input.peek() != '{') {
            input.take_text_line(text, events);
            continue;
        }
        input.begin_line();
        // A new builder per line, so nothing of a refused record reaches the next.
        RecordBuilder builder(events);
        bool parsed = false;
        try {
            // The final true makes the parser insist on the end of input after the object, so a
            // second value on the same line is an error.
            parsed = Json::sax_parse(LineIterator(&input), LineIterator(), &builder,
                                     Json::input_format_t::json, true);
        } catch (const std::exception&) {
            parsed = false;  // the parser's own limits (depth, memory): no record
        }
        // Needed after success as well, since the parser leaves the break unread. It must come
        // before finish, which reports the head completed here.
        input.skip_line();
        builder.finish(parsed, input.too_long(), input.head());
    }
}

void ChannelReader::read_all(std::string_view bytes, ChannelEvents& events) {
    std::size_t at = 0;
    ChannelReader reader([&](char* buffer, std::size_t size) {
        // Once all bytes are handed out this is 0, which the reader takes as the end of the
        // stream.
        const std::size_t n = std::min(size, bytes.size() - at);
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return n;
    });
    reader.run(events);
}

}  // namespace qvr
