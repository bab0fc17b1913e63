// RemoteAccess 2 and EleBBS: LASTCALL.BBS, a record appended at each logoff, the file started
// anew each day.
#include "boards/boards.h"

#include <algorithm>

namespace {

// Numbers are little-endian; each text is a length byte followed by its letters.
//   offset size field                        offset size field
//      0     1  node                             101    4  the caller's calls so far
//      1    36  name (1 + 35)                    105    6  logon, "HH:MM" (1 + 5)
//     37    36  handle, the alias (1 + 35)       111    6  logoff, the same
//     73    26  city (1 + 25)                    117    1  attributes; bit 0: hidden
//     99     2  speed in bits/s (EleBBS: 11520 for 115,200)
// The times have no date: the records are of the day the file was last written.
constexpr std::size_t record_size = 118;
constexpr std::size_t node_offset = 0, name_offset = 1, handle_offset = 37, city_offset = 73, speed_offset = 99,
                      calls_offset = 101, logon_offset = 105, logoff_offset = 111, attributes_offset = 117;
constexpr std::size_t name_letters = 35, handle_letters = 35, city_letters = 25, clock_letters = 5;
// The entry's own fields, behind the texts that kind 0 keeps where the cc board's do.
constexpr std::size_t entry_calls_offset = 114, entry_logon_offset = 118, entry_logoff_offset = 124,
                      entry_attributes_offset = 130;
constexpr std::int64_t minutes_a_day = 1440, seconds_a_day = 86400;

int digit(std::uint8_t letter) { return letter >= '0' && letter <= '9' ? letter - '0' : -1; }

// "HH:MM" as minutes since midnight; -1 for any other text.
std::int64_t clock_minutes(const std::uint8_t* field)
{
    const std::uint8_t* letters = field + 1;
    const std::array<int, 4> digits = {digit(letters[0]), digit(letters[1]), digit(letters[3]), digit(letters[4])};
    if (field[0] != clock_letters || letters[2] != ':' || *std::min_element(digits.begin(), digits.end()) < 0) {
        return -1;
    }
    const int hours = digits[0] * 10 + digits[1];
    const int minutes = digits[2] * 10 + digits[3];
    return hours < 24 && minutes < 60 ? hours * 60 + minutes : -1;
}

// The logoff lies on the day the file was last written, or on the day before when its clock
// time is later than that; the logon lies as long before it as the clock times tell, over
// midnight too.
void read_times(const std::uint8_t* record, const RecordClock& clock, CallerInfo& caller)
{
    const std::int64_t logon_minutes = clock_minutes(record + logon_offset);
    const std::int64_t logoff_minutes = clock_minutes(record + logoff_offset);
    const std::int64_t into_day = (clock.file_changed % seconds_a_day + seconds_a_day) % seconds_a_day;
    const std::int64_t day = clock.file_changed - into_day;
    const std::int64_t changed_minutes = into_day / 60;
    const std::int64_t off = logoff_minutes < 0 ? 0 : logoff_minutes;
    const std::int64_t on = logon_minutes < 0 ? 0 : logon_minutes;
    const std::int64_t logoff = day + off * 60 - (off > changed_minutes ? seconds_a_day : 0);
    const std::int64_t logon = logoff - ((off - on) % minutes_a_day + minutes_a_day) % minutes_a_day * 60;
    set_reading_times(caller, logon, logoff);
}

RecordFault fault(const std::uint8_t* record, const RecordClock& clock)
{
    if (!length_text_fits(record + name_offset, name_letters) ||
        !length_text_fits(record + handle_offset, handle_letters) ||
        !length_text_fits(record + city_offset, city_letters) ||
        !length_text_fits(record + logon_offset, clock_letters) ||
        !length_text_fits(record + logoff_offset, clock_letters)) {
        return RecordFault::text_too_long;
    }
    if (length_text_empty(record + name_offset) || record[logon_offset] == 0 || record[logoff_offset] == 0) {
        return RecordFault::no_name_or_logon;
    }
    // EleBBS writes "Ele" and "WEB" for a session on its web server, which is no caller's.
    if (clock_minutes(record + logon_offset) < 0 || clock_minutes(record + logoff_offset) < 0) {
        return RecordFault::values_never_written;
    }
    return logon_fault(record, clock, read_times);
}

void read_call(const std::uint8_t* record, const RecordClock& clock, CallerInfo& caller)
{
    caller.speed = get_u16_le(record + speed_offset);
    caller.node = record[node_offset];
    read_times(record, clock, caller);
}

void read_texts(const std::uint8_t* record, CallerInfo& caller)
{
    read_length_text(caller.name, record + name_offset, name_letters);
    read_length_text(caller.alias, record + handle_offset, handle_letters);
    read_length_text(caller.city, record + city_offset, city_letters);
    const bool hidden = (record[attributes_offset] & 1) != 0;
    std::memcpy(caller.attributes.data(), hidden ? " hidden" : " -", hidden ? 8 : 3);
}

void put_clock_text(std::uint8_t* field, const std::uint8_t* stored)
{
    const std::size_t letters = std::min<std::size_t>(stored[0], clock_letters);
    for (std::size_t i = 0; i < letters && stored[1 + i] != 0; ++i) {
        field[i] = stored[1 + i];
    }
}

void lay_out_entry(const std::uint8_t* caller_bytes, std::uint8_t* entry)
{
    const std::uint8_t* bytes = caller_bytes;
    put_entry_text(entry + entry_name_offset, entry_name_size, take_text(bytes));
    put_entry_text(entry + entry_alias_offset, entry_alias_field_size, take_text(bytes));
    put_entry_text(entry + entry_city_offset, entry_city_size, take_text(bytes));
    // Then the record's bytes from the caller's calls on, as it holds them.
    const auto in_record = [bytes](std::size_t offset) { return bytes + (offset - calls_offset); };
    std::memcpy(entry + entry_calls_offset, in_record(calls_offset), 4);
    put_clock_text(entry + entry_logon_offset, in_record(logon_offset));
    put_clock_text(entry + entry_logoff_offset, in_record(logoff_offset));
    entry[entry_attributes_offset] = *in_record(attributes_offset);
}

} // namespace

const Board ra_board = {
    "ra", record_size, false, true, shows_alias | shows_rate | shows_attributes,
    entry_node_byte_offset, entry_rate_offset, 2,
    {{{name_offset, name_letters + 1, FieldKind::length_text},
      {handle_offset, handle_letters + 1, FieldKind::length_text},
      {city_offset, city_letters + 1, FieldKind::length_text},
      {calls_offset, record_size - calls_offset, FieldKind::bytes},
      {}}},
    fault, read_call, read_texts, lay_out_entry,
};
