#pragma once
// Matches that are no threat: a rule file in use matching its own strings, and this
// program's own output (its reports, settings files and temporaries) quoting them. They are
// counted and listed in both reports, never reported as threats. A file is one of ours by
// where it lies, never by its name alone: a file elsewhere that only bears one of our names
// is reported like any other.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace qvr {

// Why a matched file is one of ours.
enum class OwnFileKind { rule_file, report, temporary, settings };

// "rule file in use", "report of this program", ...: the JSON report's words.
std::string_view own_file_kind_text(OwnFileKind kind);

// Where this run's own files are.
struct OwnPlaces {
    std::string report_folder;  // this run's: its reports and temporaries
    std::string temp_folder;    // the system's: temporaries of ours
    // Where the program reads and writes its settings (each also with its ".bad" copy).
    std::vector<std::string> settings_files;
    // The rule files the run compiles, as listed before the compile.
    std::vector<std::string> rule_files;
    // This run's compiled rules (in a private folder of the run's own), or empty.
    std::string compiled_rules = {};
};

class OwnFiles {
  public:
    explicit OwnFiles(const OwnPlaces& places, PathStyle style = native_path_style());

    // What the matched `file` (as the scanner printed it: as given, relative or absolute
    // as the target was) is of ours, or nothing. Compared both as written (made absolute
    // against the working folder, which the scanner shares) and with links resolved, so a
    // linked folder moves no file across the line either way.
    std::optional<OwnFileKind> kind_of(std::string_view file) const;
    bool holds(std::string_view file) const { return kind_of(file).has_value(); }

    // A name this program gives its reports: "qvr_enterprise_report_YYYYMMDD_HHMMSS[_N]"
    // with ".txt" or ".json".
    static bool is_report_name(std::string_view name);

  private:
    // The forms a path is compared in: absolute in normal form, and with links resolved
    // when it can be; in one letter case on Windows.
    std::vector<std::string> forms(std::string_view path) const;
    std::string comparable(std::string_view path) const;
    bool in_folder(std::string_view file, const std::vector<std::string>& folder) const;
    bool any_shared(const std::vector<std::string>& a, const std::vector<std::string>& b) const;

    PathStyle style_;
    std::vector<std::string> report_folder_;  // its forms
    std::vector<std::string> temp_folder_;
    std::vector<std::vector<std::string>> settings_;  // each file's forms
    std::vector<std::vector<std::string>> rules_;
    std::vector<std::string> compiled_;  // its forms
    std::string compiled_name_;
    std::vector<std::string> settings_names_;  // the names alone, compared first
    std::vector<std::string> rule_names_;
};

}  // namespace qvr
