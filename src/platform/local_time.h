#pragma once
// Local date and time with the zone's offset from UTC at that moment, and their ISO 8601
// text. The text rule is pure, with the offset as a parameter, so it is tested for every
// zone whatever the machine's own.

#include <chrono>
#include <ctime>
#include <string>

namespace qvr {

struct LocalTime {
    std::tm fields{};            // broken-down local time
    int utc_offset_seconds = 0;  // local minus UTC: +3600 for UTC+01:00
};

// `when` in the machine's time zone (daylight-saving time included).
LocalTime local_time(std::chrono::system_clock::time_point when);

// "2025-03-14T09:30:05+01:00": the fields as given, then the offset as +hh:mm or -hh:mm
// (UTC itself is "+00:00"); seconds of the offset are dropped.
std::string iso8601_text(const std::tm& fields, int utc_offset_seconds);

// Both of the above: `when` as local ISO 8601 text.
std::string local_iso8601(std::chrono::system_clock::time_point when);

}  // namespace qvr
