// Showing the caller: up to ten lines on the console, the same in the log at level 4, and the
// attributes and times as the board keeps them.
#include "lastcall/lastcall.h"
#include "run/run.h"

#include <cstdio>

namespace {

CallTimeText format_broken_down_time(const std::tm& time)
{
    CallTimeText text{};
    std::snprintf(text.data(), text.size(), "%02u.%02u.%02u, %02u:%02u Uhr", two_digits(time.tm_mday),
                  two_digits(time.tm_mon + 1), two_digits(time.tm_year), two_digits(time.tm_hour),
                  two_digits(time.tm_min));
    return text;
}

} // namespace

CallTimeText format_call_time(std::uint32_t seconds)
{
    // Widened, never negative: stamps from 2^31 up are instants from 2038 to 2106.
    std::tm local{};
    to_local_time(static_cast<std::time_t>(seconds), local);
    return format_broken_down_time(local);
}

CallTimeText format_clock_reading(std::uint32_t seconds)
{
    std::tm reading{};
    to_utc_time(static_cast<std::time_t>(seconds), reading);
    return format_broken_down_time(reading);
}

CallTimeText format_board_time(std::uint32_t kept)
{
    return last_caller_board->clock_readings ? format_clock_reading(kept) : format_call_time(kept);
}

std::int64_t reading_seconds(const std::tm& reading)
{
    // Days from 1970-03-01 in the proleptic Gregorian calendar, with years that begin in March
    // so that a leap day ends its year.
    const std::int64_t year = std::int64_t{reading.tm_year} + 1900 - (reading.tm_mon < 2 ? 1 : 0);
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t month_from_march = (reading.tm_mon + 10) % 12;
    const std::int64_t day_of_year = (153 * month_from_march + 2) / 5 + reading.tm_mday - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    const std::int64_t days_since_1970 = era * 146097 + day_of_era - 719468;
    const std::int64_t second_of_day = std::int64_t{reading.tm_hour} * 3600 + std::int64_t{reading.tm_min} * 60 + reading.tm_sec;
    return days_since_1970 * 86400 + second_of_day;
}

namespace {

constexpr AttributeString attributes_of(std::uint8_t flags)
{
    constexpr char flag_letters[] = "DURWPNQC";
    AttributeString attributes{};
    attributes[0] = ' ';
    for (std::size_t bit = 0; bit < 8; ++bit) {
        attributes[bit + 1] = (flags >> bit & 1) != 0 ? flag_letters[bit] : '-';
    }
    return attributes;
}

constexpr std::array<AttributeString, 256> attributes_of_every_flag_byte()
{
    std::array<AttributeString, 256> table{};
    for (std::size_t flags = 0; flags < table.size(); ++flags) {
        table[flags] = attributes_of(static_cast<std::uint8_t>(flags));
    }
    return table;
}

// Made once for every flag byte: a catch-up makes them for each of its callers.
constexpr std::array<AttributeString, 256> attribute_table = attributes_of_every_flag_byte();

} // namespace

AttributeString make_attributes(std::uint8_t flags) { return attribute_table[flags]; }

namespace {

// "%d" shows 32-bit values as signed, also where they are stored unsigned.
std::int32_t as_signed(std::uint32_t value)
{
    return value <= 0x7FFFFFFFU ? static_cast<std::int32_t>(value)
                                : static_cast<std::int32_t>(static_cast<std::int64_t>(value) - 0x100000000);
}

// A caller's text goes to the console and the log each in its own harmless form.
void show_text(const char* label, const char* text, int code_page)
{
    print_console("%s%s\n", label, make_console_text(text, code_page).data());
    log_message(4, "%s%s", label, make_log_text(text).data());
}

} // namespace

void show_last_caller(const CallerInfo& caller)
{
    const std::uint8_t shown = last_caller_board->shown_lines;
    const std::int32_t rate = as_signed(caller.speed);
    const std::int32_t online_minutes = as_signed(caller.online_seconds / 60);
    const std::int32_t online_seconds = as_signed(caller.online_seconds);
    const CallTimeText logon = format_board_time(caller.logon_time);
    const CallTimeText logoff = format_board_time(caller.logoff_time);

    const int code_page = console_code_page();

    show_text("Name..: ", caller.name.data(), code_page);
    if ((shown & shows_alias) != 0) {
        show_text("Alias.: ", caller.alias.data(), code_page);
    }
    show_text("City..: ", caller.city.data(), code_page);
    if ((shown & shows_rate) != 0) {
        report_event(4, "Rate..: %d", rate);
    }
    if ((shown & shows_age) != 0) {
        report_event(4, "Age...: %d", caller.age);
    }
    report_event(4, "Node..: %d", caller.node);
    if ((shown & shows_attributes) != 0) {
        // No blank after the colon: the attributes begin with one.
        report_event(4, "Attr..:%s", caller.attributes.data());
    }
    report_event(4, "Online: %dmin (%ds)", online_minutes, online_seconds);
    report_event(4, "Logon.: %s", logon.data());
    report_event(4, "Logoff: %s", logoff.data());
}
