// --list: the history's BBS callers, one a line, in the order of the file, as the mailer lists them.
#include "history/search_pass.h"
#include "inspect/inspect.h"
#include "run/run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A history holds millions of calls, mostly minutes apart: the local time of each quarter of an
// hour is worked out once, and a quarter in which the clock changes, or the day, each time.
constexpr std::int64_t quarter_seconds = 900;
struct LogonClock {
    std::int64_t quarter = -1;
    int begin_second = 0;                 // of its day
    std::array<char, 10> day{};           // "DD.MM.YY, "
    bool steady = false;
};

int second_of_day(const std::tm& time) { return time.tm_hour * 3600 + time.tm_min * 60 + time.tm_sec; }

void to_shown_time(std::int64_t seconds, std::tm& shown)
{
    const auto moment = static_cast<std::time_t>(seconds);
    if (entry_time == EntryTime::local) {
        to_utc_time(moment, shown);
    } else {
        to_local_time(moment, shown);
    }
}

char* put_two_digits(char* at, unsigned value)
{
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
    return at + 2;
}

// The same text as format_entry_start gives.
void put_logon(LogonClock& clock, const std::uint8_t* entry, char* at)
{
    const std::int64_t start = get_u32_le(entry + entry_start_time_offset);
    const std::int64_t quarter = start / quarter_seconds;
    if (quarter != clock.quarter) {
        std::tm begin{};
        std::tm end{};
        clock.quarter = quarter;
        to_shown_time(quarter * quarter_seconds, begin);
        to_shown_time(quarter * quarter_seconds + quarter_seconds - 1, end);
        // A change of the clock or of the day within the quarter breaks this.
        clock.begin_second = second_of_day(begin);
        clock.steady = second_of_day(end) - clock.begin_second == quarter_seconds - 1;
        char* day = put_two_digits(clock.day.data(), two_digits(begin.tm_mday));
        *day++ = '.';
        day = put_two_digits(day, two_digits(begin.tm_mon + 1));
        *day++ = '.';
        day = put_two_digits(day, two_digits(begin.tm_year));
        std::copy_n(", ", 2, day);
    }
    if (!clock.steady) {
        const CallTimeText text = format_entry_start(entry);
        std::copy_n(text.data(), call_time_length, at);
        return;
    }
    const auto second = static_cast<unsigned>(clock.begin_second + (start - quarter * quarter_seconds));
    at = std::copy_n(clock.day.data(), clock.day.size(), at);
    at = put_two_digits(at, second / 3600);
    *at++ = ':';
    at = put_two_digits(at, second / 60 % 60);
    std::copy_n(" Uhr", 4, at);
}

// A number right-aligned in width (at most 8), as %*u prints it: blanks over the whole width
// first, then the digits from its right end, or further on where they take more room.
constexpr std::size_t widest_number_field = 8;
char* put_number(char* at, unsigned value, std::size_t width)
{
    std::memset(at, ' ', widest_number_field);
    std::size_t count = 1;
    for (unsigned rest = value / 10; rest != 0; rest /= 10) {
        ++count;
    }
    char* const end = at + std::max(width, count);
    for (char* digit = end; digit != end - count; value /= 10) {
        *--digit = static_cast<char>('0' + value % 10);
    }
    return end;
}

// The number of the entry read last, counted as text so that each line copies it: blanks, then
// its digits, right-aligned.
struct EntryNumber {
    std::array<char, 20> text;
    std::size_t digits;
};

void count_entry(EntryNumber& number)
{
    std::size_t at = number.text.size() - 1;
    for (; number.text[at] == '9'; --at) {
        number.text[at] = '0';
    }
    if (number.text[at] == ' ') {
        number.text[at] = '1';
        number.digits = number.text.size() - at;
    } else {
        ++number.text[at];
    }
}

// As %8lld prints it.
char* put_entry_number(char* at, const EntryNumber& number)
{
    constexpr std::size_t width = 8;
    if (number.digits <= width) {
        std::memcpy(at, number.text.data() + number.text.size() - width, width);
        return at + width;
    }
    return std::copy_n(number.text.data() + number.text.size() - number.digits, number.digits, at);
}

char* put_text(char* at, const char* text)
{
    return std::copy_n(text, std::strlen(text), at);
}

// A board's callers call again and again: the text of a name and city is made once and kept for
// the next call whose fields hold the same bytes, in one of a few hundred places. A place not yet
// used holds zeros, which are the fields of a caller without name and city, whose text is empty.
// The fields are kept as a kind 3 keeps them, the longest: zeros behind a shorter field's bytes
// end its text where its own end does.
struct ShownCaller {
    std::array<std::uint8_t, kind_3_name_size + kind_3_city_size> fields;   // the name's bytes, then the city's
    std::size_t length;
    std::array<char, 2 * sizeof(ConsoleText) + 2> text;                     // "NAME" or "NAME, CITY"
};
constexpr std::size_t shown_callers_kept = 256;
using ShownCallers = std::array<ShownCaller, shown_callers_kept>;

std::size_t shown_caller_place(const std::uint8_t* name, const std::uint8_t* city)
{
    std::uint64_t front = 0;
    std::uint64_t back = 0;
    std::uint64_t place = 0;
    std::memcpy(&front, name, sizeof front);
    std::memcpy(&back, name + sizeof front, sizeof back);
    std::memcpy(&place, city, sizeof place);
    place = (place ^ front * 0x9E3779B97F4A7C15ULL ^ back) * 0xBF58476D1CE4E5B9ULL;
    return static_cast<std::size_t>(place >> 32) % shown_callers_kept;
}

char* put_caller(ShownCallers& shown, const std::uint8_t* entry, char* at, int code_page)
{
    const bool kind_3 = entry[entry_call_kind_offset] == 3;
    std::array<std::uint8_t, kind_3_name_size + kind_3_city_size> fields{};
    std::copy_n(entry + (kind_3 ? kind_3_name_offset : entry_name_offset), kind_3 ? kind_3_name_size : entry_name_size,
                fields.data());
    std::copy_n(entry + (kind_3 ? kind_3_city_offset : entry_city_offset), kind_3 ? kind_3_city_size : entry_city_size,
                fields.data() + kind_3_name_size);
    const std::uint8_t* name = fields.data();
    const std::uint8_t* city = fields.data() + kind_3_name_size;
    ShownCaller& caller = shown[shown_caller_place(name, city)];
    if (caller.fields != fields) {
        caller.fields = fields;
        char* end = put_console_field(caller.text.data(), reinterpret_cast<const char*>(name), kind_3_name_size, code_page);
        if (city[0] != 0) {
            end = put_text(end, ", ");
            end = put_console_field(end, reinterpret_cast<const char*>(city), kind_3_city_size, code_page);
        }
        caller.length = static_cast<std::size_t>(end - caller.text.data());
    }
    return std::copy_n(caller.text.data(), caller.length, at);
}

} // namespace

void list_history(const char* history_path)
{
    const int handle = open_history_to_read(history_path);
    const int code_page = console_code_page();
    print_console("%8s  %-19s  %9s  %4s  %s\n", "Entry", "Logon", "Online", "Node", "Caller");
    long long bbs_callers = 0;
    long long mail_sessions = 0;
    long long others = 0;
    LogonClock clock;
    // "%8lld  %s  %6umin  %4u  %s%s%s\n", made by hand: printf would take ten times as long.
    // The lines go out a few hundred at a time.
    constexpr std::size_t longest_line = 20 + 2 + call_time_length + 2 + 10 + 5 + 5 + 2 + 2 * sizeof(ConsoleText) + 3;
    static std::array<char, std::size_t{64} * 1024> lines;
    char* line = lines.data();
    EntryNumber number{};
    number.text.fill(' ');
    static ShownCallers shown_callers;
    const EntryPass pass = read_entries(handle, [&](const std::uint8_t* entry) {
        count_entry(number);
        const std::uint8_t call_type = entry[entry_call_type_offset];
        if (call_type == call_type_mail || call_type == call_type_mail_out) {
            ++mail_sessions;
            return false;
        }
        if (!is_listed_bbs_call(entry)) {
            ++others;
            return false;
        }
        ++bbs_callers;
        if (line + longest_line > lines.data() + lines.size()) {
            write_console_text(stdout, lines.data(), static_cast<std::size_t>(line - lines.data()));
            stop_if_output_lost();
            line = lines.data();
        }
        char* at = put_entry_number(line, number);
        at = put_text(at, "  ");
        put_logon(clock, entry, at);
        at = put_text(at + call_time_length, "  ");
        at = put_number(at, get_u32_le(entry + entry_duration_offset) / 60, 6);
        at = put_text(at, "min  ");
        at = put_number(at, get_u16_le(entry + entry_node_number_offset), 4);
        at = put_text(at, "  ");
        at = put_caller(shown_callers, entry, at, code_page);
        *at++ = '\n';
        line = at;
        return false;
    });
    write_console_text(stdout, lines.data(), static_cast<std::size_t>(line - lines.data()));
    stop_if_output_lost();
    close_handle(handle);
    refuse_unread_history(history_path, pass.error);
    if (pass.torn > 0) {
        const long long torn = pass.torn;
        print_console(torn == 1 ? "%lld byte at the end of '%s' makes no whole entry\n"
                                : "%lld bytes at the end of '%s' make no whole entry\n",
                      torn, history_path);
    }
    const long long entries = pass.entries;
    print_console("Entries: %lld, BBS callers: %lld, mail sessions: %lld, others: %lld, in '%s'\n", entries,
                  bbs_callers, mail_sessions, others, history_path);
    finish_shown_output(exit_shown);
}
