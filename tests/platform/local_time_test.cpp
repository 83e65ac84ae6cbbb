#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace qvr {
namespace {

using namespace std::chrono;

std::tm fields(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(LocalTime, Iso8601TextWritesTheOffsetWithItsSign) {
    struct Case {
        int offset_seconds;
        const char* text;
    };
    const Case cases[] = {
        {3600, "2025-03-14T09:30:05+01:00"},
        {-5 * 3600, "2025-03-14T09:30:05-05:00"},
        {0, "2025-03-14T09:30:05+00:00"},
        {5 * 3600 + 45 * 60, "2025-03-14T09:30:05+05:45"},     // Nepal
        {-(9 * 3600 + 30 * 60), "2025-03-14T09:30:05-09:30"},  // Marquesas
        {14 * 3600, "2025-03-14T09:30:05+14:00"},
        {-30 * 60, "2025-03-14T09:30:05-00:30"},  // below an hour, still negative
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iso8601_text(fields(2025, 3, 14, 9, 30, 5), c.offset_seconds), c.text)
            << c.offset_seconds;
    }
    EXPECT_EQ(iso8601_text(fields(987, 1, 2, 3, 4, 5), 0), "0987-01-02T03:04:05+00:00");
    EXPECT_EQ(iso8601_text(fields(2024, 12, 31, 23, 59, 59), 0), "2024-12-31T23:59:59+00:00");
}

// Whatever the machine's zone: the local fields, read as UTC, lie exactly the offset ahead
// of the moment itself, and the offset is a real one.
TEST(LocalTime, OffsetAgreesWithTheLocalFields) {
    const system_clock::time_point moments[] = {
        floor<seconds>(system_clock::now()),
        sys_days{2025y / January / 15} + 12h,  // winter in the north
        sys_days{2025y / July / 15} + 12h,     // summer in the north
        sys_days{2000y / February / 29} + 23h + 59min + 59s,
    };
    for (const auto moment : moments) {
        const LocalTime local = local_time(moment);
        const std::tm& f = local.fields;
        const sys_seconds as_utc =
            sys_days{year{f.tm_year + 1900} / month{static_cast<unsigned>(f.tm_mon + 1)} /
                     day{static_cast<unsigned>(f.tm_mday)}} +
            hours{f.tm_hour} + minutes{f.tm_min} + seconds{f.tm_sec};
        EXPECT_EQ(as_utc - seconds{local.utc_offset_seconds}, floor<seconds>(moment));
        EXPECT_LE(std::abs(local.utc_offset_seconds), 15 * 3600);
        EXPECT_EQ(local_iso8601(moment), iso8601_text(f, local.utc_offset_seconds));
    }
}

// Sets the process's time zone for one test and puts the old one back.
class ZoneOverride {
  public:
    explicit ZoneOverride(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        set(tz);
    }
    ~ZoneOverride() { set(old_ ? old_->c_str() : nullptr); }
    ZoneOverride(const ZoneOverride&) = delete;
    ZoneOverride& operator=(const ZoneOverride&) = delete;

  private:
    static void set(const char* tz) {
#ifdef _WIN32
        _putenv_s("TZ", tz ? tz : "");
        _tzset();
#else
        if (tz) {
            setenv("TZ", tz, 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
#endif
    }
    std::optional<std::string> old_;
};

// The sign convention end to end, with zones set by the test (POSIX TZ rules, which the C
// runtime on Windows reads too: "EST5" is five hours behind UTC).
TEST(LocalTime, FixedZonesGiveTheirOffsets) {
    struct Case {
        const char* tz;
        const char* text;
    };
    const Case cases[] = {
        {"EST5", "2025-03-14T04:30:05-05:00"},
        {"CET-1", "2025-03-14T10:30:05+01:00"},
        {"UTC0", "2025-03-14T09:30:05+00:00"},
    };
    const auto moment = sys_days{2025y / March / 14} + 9h + 30min + 5s;
    for (const Case& c : cases) {
        ZoneOverride zone(c.tz);
        EXPECT_EQ(local_iso8601(moment), c.text) << c.tz;
    }
}

}  // namespace
}  // namespace qvr
