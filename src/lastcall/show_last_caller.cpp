// Showing the caller: ten lines on the console, the same ten in the log at level 4.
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
    const std::int32_t rate = as_signed(std::uint32_t{caller.rate} * 100);
    const std::int32_t online_minutes = as_signed(caller.online_seconds / 60);
    const std::int32_t online_seconds = as_signed(caller.online_seconds);
    const CallTimeText logon = format_call_time(caller.logon_time);
    const CallTimeText logoff = format_call_time(caller.logoff_time);

    const int code_page = console_code_page();

    show_text("Name..: ", caller.name.data(), code_page);
    show_text("Alias.: ", caller.alias.data(), code_page);
    show_text("City..: ", caller.city.data(), code_page);
    report_event(4, "Rate..: %d", rate);
    report_event(4, "Age...: %d", caller.age);
    report_event(4, "Node..: %d", caller.node);
    // No blank after the colon: the attributes begin with one.
    report_event(4, "Attr..:%s", caller.attributes.data());
    report_event(4, "Online: %dmin (%ds)", online_minutes, online_seconds);
    report_event(4, "Logon.: %s", logon.data());
    report_event(4, "Logoff: %s", logoff.data());
}
