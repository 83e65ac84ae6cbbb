/*
 * Pulls the matched files out of a JSON report with a streaming parse, so that no document tree is
 * built. hit_files_of_report reads the bytes under the size cap and feeds them to HitFiles, whose
 * callbacks track the nesting in stack_ and the latest key in key_. A callback that returns false
 * ends the parse, with the reason left in problem. After a full parse two checks on the counters
 * decide whether the list is handed over; on any failure the result carries a problem and no
 * files.
 */
#include "scan/rescan_report.h"

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "platform/text_file.h"

namespace qvr {

namespace {

using Json = nlohmann::json;

// Walks the document without building it: keeps the text of "file" in each object of the
// top-level "matches" array, refuses nesting deeper than any report has.
class HitFiles : public nlohmann::json_sax<Json> {
  public:
    // With 32 objects and arrays open, the next one to open is refused.
    static constexpr std::size_t kMaxDepth = 32;

    std::vector<std::string> files;
    std::string problem;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool string(string_t& text) override {
        // A string value directly in an object comes right after its key, so key_ names it here.
        // Strings nested deeper in a match fail in_match(), whatever their key.
        if (in_match() && key_ == "file") {
            if (text.empty() || text.find('\0') != std::string::npos) {
                problem = "a match's file is empty or holds a NUL";
                return false;
            }
            // seen_ finds repeats while files keeps the order of first appearance. The cap counts
            // distinct files: the 100,001st new one fails, a repeat of a listed one does not.
            if (seen_.insert(text).second) {
                if (files.size() == MAX_RESCAN_FILES) {
                    problem =
                        "the hits are in more than " + std::to_string(MAX_RESCAN_FILES) + " files";
                    return false;
                }
                files.push_back(text);
            }
            // Counted for repeats too, since the total is compared with the number of match
            // objects, not with the number of files.
            ++file_keys_;
        }
        return value();
    }
    bool start_object(std::size_t) override { return open('{'); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open('['); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        key_ = name;
        if (stack_.size() == 1 && name == "matches") matches_seen_ = true;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception&) override {
        // A reason set earlier is more exact and is kept.
        if (problem.empty())
            problem = "it is not valid JSON (at byte " + std::to_string(position) + ")";
        return false;
    }

    bool had_matches() const { return matches_seen_; }
    std::size_t file_keys() const { return file_keys_; }
    std::size_t match_objects() const { return match_objects_; }

  private:
    // Inside one object of the top-level "matches" array.
    bool in_match() const { return in_matches_ && stack_.size() == 3; }

    bool value() {
        if (stack_.size() == 2 && in_matches_) {
            problem = "an entry of \"matches\" is no object";
            return false;
        }
        return true;
    }
    bool open(char kind) {
        if (stack_.empty() && kind != '{') {
            problem = "its top level is no object";
            return false;
        }
        // Set before the push, while the depth is still 1, so a "matches" array deeper in the
        // document does not count.
        if (stack_.size() == 1 && kind == '[' && key_ == "matches") in_matches_ = true;
        if (stack_.size() == 2 && in_matches_) {
            if (kind != '{') {
                problem = "an entry of \"matches\" is no object";
                return false;
            }
            ++match_objects_;
        }
        if (stack_.size() >= kMaxDepth) {
            problem = "it is nested deeper than a report is";
            return false;
        }
        stack_.push_back(kind);
        return true;
    }
    bool close() {
        stack_.pop_back();
        // Back at depth 1 the array has ended; closing a single match leaves depth 2 and the flag
        // stays.
        if (stack_.size() == 1) in_matches_ = false;
        return true;
    }

    std::vector<char> stack_;
    std::string key_;
    bool in_matches_ = false;
    bool matches_seen_ = false;
    std::size_t file_keys_ = 0;
    std::size_t match_objects_ = 0;
    std::unordered_set<std::string> seen_;
};

}  // namespace

RescanFiles hit_files_of_report(const std::string& report_path, std::size_t max_bytes) {
    RescanFiles result;
    const std::optional<std::string> bytes = read_regular_file(report_path, max_bytes);
    if (!bytes) {
        result.problem =
            "it can't be read as a regular file of at most " + std::to_string(max_bytes) + " bytes";
        return result;
    }
    HitFiles hits;
    bool parsed = false;
    try {
        // The last argument makes the parse strict: anything but whitespace after the top-level
        // value is an error.
        parsed = Json::sax_parse(*bytes, &hits, nlohmann::detail::input_format_t::json, true);
    } catch (const Json::exception& e) {
        hits.problem = std::string("it is not valid JSON: ") + e.what();
    }
    if (!parsed) {
        result.problem = hits.problem.empty() ? "it is not valid JSON" : hits.problem;
        return result;
    }
    if (!hits.had_matches()) {
        result.problem = "it has no \"matches\": no report of this program";
        return result;
    }
    // Three matches in two files give 3 and 3 and pass; if one "file" were a number, it would be 2
    // against 3. An empty "matches" array passes as 0 and 0, giving no files and no problem.
    if (hits.file_keys() != hits.match_objects()) {
        result.problem = "a match has no file given as text";
        return result;
    }
    result.files = std::move(hits.files);
    return result;
}

}  // namespace qvr
