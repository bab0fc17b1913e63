// Call times in local time under TZ, up to 2106.
#include "lastcall/lastcall.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

void set_time_zone(const char* zone)
{
#ifdef _WIN32
    _putenv_s("TZ", zone);
    _tzset();
#else
    if (zone[0] == '\0') {
        unsetenv("TZ");
    } else {
        setenv("TZ", zone, 1);
    }
    tzset();
#endif
}

// Sets TZ for one test and puts the old value back.
struct TimeZone {
    explicit TimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        old_zone = old != nullptr ? old : "";
        set_time_zone(zone);
    }
    ~TimeZone() { set_time_zone(old_zone.c_str()); }
    std::string old_zone;
};

} // namespace

TEST(FormatCallTime, ShowsDayMonthYearOfCenturyAndTime)
{
    struct Case { const char* zone; std::uint32_t seconds; const char* text; bool posix_rules = false; };
    constexpr Case cases[] = {
        {"UTC0", 0, "01.01.70, 00:00 Uhr"},
        {"UTC0", 881700000, "09.12.97, 20:40 Uhr"},
        {"UTC0", 946684800, "01.01.00, 00:00 Uhr"},
        {"UTC0", 2147483648u, "19.01.38, 03:14 Uhr"},   // past the signed 32-bit range
        {"UTC0", 4294967295u, "07.02.06, 06:28 Uhr"},   // the last instant, in 2106
        {"EST5", 0, "31.12.69, 19:00 Uhr"},             // local time, not UTC
        {"CET-1CEST,M3.5.0,M10.5.0/3", 900000000, "09.07.98, 18:00 Uhr", true},   // summer time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
#ifdef _WIN32
        if (c.posix_rules) {
            continue;   // the Windows C library knows no daylight rules after a comma
        }
#endif
        const TimeZone zone(c.zone);
        EXPECT_STREQ(c.text, format_call_time(c.seconds).data());
    }
}
