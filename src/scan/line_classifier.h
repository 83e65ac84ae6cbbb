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

}  // namespace qvr
