// Showing the caller: ten lines on the console, the same ten in the log at level 4.
#include "lastcall/lastcall.h"
#include "run/run.h"

#include <cstdarg>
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

// Each detail is one console line and the same words as a level-4 log line.
[[gnu::format(printf, 1, 2)]] void show_detail(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list log_arguments;
    va_copy(log_arguments, arguments);
    vprint_console(stdout, format, arguments);
    print_console("\n");
    log_vmessage(4, format, log_arguments);
    va_end(log_arguments);
    va_end(arguments);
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
    show_detail("Rate..: %d", rate);
    show_detail("Age...: %d", caller.age);
    show_detail("Node..: %d", caller.node);
    // No blank after the colon: the attributes begin with one.
    show_detail("Attr..:%s", caller.attributes.data());
    show_detail("Online: %dmin (%ds)", online_minutes, online_seconds);
    show_detail("Logon.: %s", logon.data());
    show_detail("Logoff: %s", logoff.data());
}
