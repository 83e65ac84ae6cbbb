#pragma once
// Tells match lines of the scanner's merged output from errors and status chatter.

#include <string_view>

#include "scan/scan_types.h"

namespace qvr {

enum class LineKind { Blank, Error, Other, Excluded, Match };

struct LineClass {
    LineKind kind = LineKind::Blank;
    threat_info threat;  // set for Match only
};

// Pure: one decoded (UTF-8) line, with or without its terminator.
LineClass classify_line(std::string_view line);

// The same for a line of the scan of `target` (as given to the scanner): a rule and the
// target itself is a match whatever the rule is called, also when the target is a bare file
// name ("ScanBox_Keylogger svchost.exe"), which holds no separator to tell it by.
LineClass classify_line(std::string_view line, std::string_view target);

}  // namespace qvr
