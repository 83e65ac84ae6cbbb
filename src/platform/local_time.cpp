#include "platform/local_time.h"

#include <cstdio>
#include <cstdlib>

namespace qvr {

LocalTime local_time(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const std::time_t t = system_clock::to_time_t(floor<seconds>(when));
    LocalTime out;
#ifdef _WIN32
    localtime_s(&out.fields, &t);
#else
    localtime_r(&t, &out.fields);
#endif
    // The offset is what the local fields, read as if they were UTC, lie ahead of the
    // moment itself; this needs no zone name and reads the same on every C library.
    const std::tm& f = out.fields;
    const sys_days date = year{f.tm_year + 1900} / month{static_cast<unsigned>(f.tm_mon + 1)} /
                          day{static_cast<unsigned>(f.tm_mday)};
    const sys_seconds as_utc = date + hours{f.tm_hour} + minutes{f.tm_min} + seconds{f.tm_sec};
    out.utc_offset_seconds =
        static_cast<int>((as_utc - floor<seconds>(system_clock::from_time_t(t))).count());
    return out;
}

std::string iso8601_text(const std::tm& fields, int utc_offset_seconds) {
    const int minutes_off = std::abs(utc_offset_seconds) / 60;
    char buf[128];
    const int n = std::snprintf(
        buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", fields.tm_year + 1900,
        fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
        utc_offset_seconds < 0 ? '-' : '+', minutes_off / 60, minutes_off % 60);
    return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string local_iso8601(std::chrono::system_clock::time_point when) {
    const LocalTime local = local_time(when);
    return iso8601_text(local.fields, local.utc_offset_seconds);
}

}  // namespace qvr
