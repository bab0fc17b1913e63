// Call times in local time under TZ, up to 2106.
#include "lastcall/lastcall.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Sets TZ for one test and puts the old value back.
struct TimeZone {
    explicit TimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        had_old = old != nullptr;
        if (had_old) {
            old_zone = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone()
    {
        if (had_old) {
            setenv("TZ", old_zone.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    bool had_old = false;
    std::string old_zone;
};

} // namespace

TEST(FormatCallTime, ShowsDayMonthYearOfCenturyAndTime)
{
    struct Case { const char* zone; std::uint32_t seconds; const char* text; };
    constexpr Case cases[] = {
        {"UTC0", 0, "01.01.70, 00:00 Uhr"},
        {"UTC0", 881700000, "09.12.97, 20:40 Uhr"},
        {"UTC0", 946684800, "01.01.00, 00:00 Uhr"},
        {"UTC0", 2147483648u, "19.01.38, 03:14 Uhr"},   // past the signed 32-bit range
        {"UTC0", 4294967295u, "07.02.06, 06:28 Uhr"},   // the last instant, in 2106
        {"EST5", 0, "31.12.69, 19:00 Uhr"},             // local time, not UTC
        {"CET-1CEST,M3.5.0,M10.5.0/3", 900000000, "09.07.98, 18:00 Uhr"},   // summer time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TimeZone zone(c.zone);
        EXPECT_STREQ(c.text, format_call_time(c.seconds).data());
    }
}
