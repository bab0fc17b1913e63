// The table of boards, and the pieces of a record every board's reader reads alike.
#include "boards/boards.h"
#include "run/run.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr std::array<const Board*, 5> boards = {&cc_board, &ra_board, &proboard_board, &maximus_board,
                                                &telegard_board};

} // namespace

const Board* find_board(const char* name)
{
    const auto* const found = std::find_if(boards.begin(), boards.end(),
                                    [name](const Board* board) { return same_word_in_any_case(name, board->name); });
    return found != boards.end() ? *found : nullptr;
}

namespace {

RecordFault logon_fault(std::int64_t logon_utc, const RecordClock& clock)
{
    const bool in_range = logon_utc >= earliest_logon && logon_utc <= clock.now + latest_logon_ahead;
    return in_range ? RecordFault::none : RecordFault::logon_out_of_range;
}

} // namespace

RecordFault logon_fault(const std::uint8_t* record, const RecordClock& clock, ReadCall read_call)
{
    CallerInfo times{};
    read_call(record, clock, times);
    return logon_fault(times.logon_utc, clock);
}

RecordFault fault_of_length_texts(const std::uint8_t* record, const RecordClock& clock,
                                  const std::array<LengthText, 3>& texts, std::size_t logon_offset)
{
    if (std::any_of(texts.begin(), texts.end(),
                    [record](const LengthText& text) { return !length_text_fits(record + text.offset, text.letters); })) {
        return RecordFault::text_too_long;
    }
    const std::int64_t logon = get_u32_le(record + logon_offset);
    if (length_text_empty(record + texts[0].offset) || logon == 0) {
        return RecordFault::no_name_or_logon;
    }
    return logon_fault(logon, clock);
}

namespace {

// Logoff minus logon in seconds: 0 when the logoff lies before the logon, or 2^31 seconds and
// more after it, which the mailer reads as negative.
std::uint32_t online_between(std::int64_t logon, std::int64_t logoff)
{
    // A clock put back during the call stamps the logoff before the logon: the call then lasted
    // no time at all, where a wrapped-round difference would give the mailer a negative duration.
    const std::int64_t online = logoff - logon;
    return online >= 0 && online <= std::int64_t{longest_online_seconds} ? static_cast<std::uint32_t>(online) : 0;
}

std::int64_t convert_reading(std::int64_t reading)
{
    std::tm fields{};
    std::int64_t seconds = -1;
    const bool known =
        to_utc_time(static_cast<std::time_t>(reading), fields) && time_of_local_reading(fields, seconds);
    return known ? seconds : -1;
}

} // namespace

std::int64_t utc_of_reading(std::int64_t reading)
{
    // A zone's offset changes at most once in a quarter of an hour, and a catch-up converts a
    // million readings, mostly minutes apart: where the offset is the same at both ends of a
    // quarter, it holds throughout.
    constexpr std::int64_t quarter_seconds = 900;
    static std::int64_t quarter = -1;
    static std::int64_t offset = 0;
    static bool steady = false;
    const std::int64_t this_quarter = reading >= 0 ? reading / quarter_seconds : -1;
    if (this_quarter != quarter && this_quarter >= 0) {
        quarter = this_quarter;
        const std::int64_t first = quarter * quarter_seconds;
        const std::int64_t last = first + quarter_seconds - 1;
        const std::int64_t first_utc = convert_reading(first);
        const std::int64_t last_utc = convert_reading(last);
        offset = first - first_utc;
        steady = first_utc != -1 && last_utc != -1 && last - last_utc == offset;
    }
    return this_quarter == quarter && steady ? reading - offset : convert_reading(reading);
}

bool is_real_date(int year, int month, int day)
{
    constexpr std::array<int, 12> days_in_month = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days_in_month[static_cast<std::size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
}

std::int64_t reading_of(int year, int month, int day, int hours, int minutes, int seconds)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hours;
    fields.tm_min = minutes;
    fields.tm_sec = seconds;
    return reading_seconds(fields);
}

void set_reading_times(CallerInfo& caller, std::int64_t logon, std::int64_t logoff)
{
    // Readings past 2106 fit no entry: such a logon lies far ahead of every clock, and holds no caller.
    caller.logon_time = static_cast<std::uint32_t>(logon);
    caller.logoff_time = static_cast<std::uint32_t>(logoff);
    const std::int64_t logon_utc = utc_of_reading(logon);
    caller.logon_utc = static_cast<std::uint32_t>(logon_utc);
    // The seconds that passed, also across a change of summer time.
    caller.online_seconds = online_between(logon_utc, utc_of_reading(logoff));
}

void set_second_times(CallerInfo& caller, std::uint32_t logon, std::uint32_t logoff)
{
    caller.logon_time = logon;
    caller.logoff_time = logoff;
    caller.logon_utc = logon;
    caller.online_seconds = online_between(logon, logoff);
}
