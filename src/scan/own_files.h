#pragma once
// Matches that are no threat: a rule file in use matching its own strings, and this
// program's own output (its reports, settings files and temporaries) quoting them. They are
// counted and listed in the report, never reported as threats. Everything else a rule
// matches is reported, whatever its name or extension.

#include <string>
#include <string_view>

#include "platform/paths.h"

namespace qvr {

class OwnFiles {
  public:
    // `rules_path` as configured: a rule file, or a folder of them.
    explicit OwnFiles(std::string_view rules_path, PathStyle style = native_path_style());

    // Whether the matched `file` (as the scanner printed it) is one of those.
    bool holds(std::string_view file) const;

    // A name this program gives its own files: "qvr_enterprise_report_YYYYMMDD_HHMMSS[_N]"
    // with ".txt" or ".json", the settings file (or its ".bad" copy), our temporaries.
    static bool is_own_file_name(std::string_view name);

  private:
    std::string comparable(std::string_view path) const;
    std::string comparable_name(std::string_view name) const;

    PathStyle style_;
    std::string rules_;  // absolute, normal form, comparable; empty when none
    bool rules_folder_ = false;
    std::string rules_name_;  // the rule file's name, as compared
};

}  // namespace qvr
