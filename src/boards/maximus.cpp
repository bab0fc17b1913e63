// Maximus 3: CALLERS.BBS, the callers log, which keeps every call.
#include "boards/boards.h"

namespace {

// Numbers are little-endian; each text is letters up to a zero byte within its field.
//   offset size field                        offset size field
//      0    36  name                              96    2  files uploaded
//     36    36  city                              98    2  files downloaded
//     72     4  logon: a DOS date, a DOS time    100    2  kB uploaded
//     76     4  logoff, the same                 102    2  kB downloaded
//     80     2  node                             104    2  calls
//                                                106    2  messages read
//                                                108    2  messages posted
// A DOS date keeps the day in bits 0-4, the month in 5-8 and the year - 1980 in 9-15; a DOS
// time the seconds / 2 in bits 0-4, the minutes in 5-10 and the hours in 11-15. Local clock
// readings. The log keeps no alias and no speed.
constexpr std::size_t record_size = 128;
constexpr std::size_t name_offset = 0, city_offset = 36, logon_offset = 72, logoff_offset = 76, node_offset = 80,
                      counts_offset = 96;
constexpr std::size_t name_size = 36, city_size = 36;
// Where the entry keeps each count, in the record's order: the files up and down, the kB up
// and down, the calls, the messages read and posted. The entry keeps the calls first.
constexpr std::size_t counts = 7;
constexpr std::array<std::size_t, counts> count_in_entry = {116, 118, 120, 122, 114, 124, 126};
constexpr std::uint8_t entry_kind = 2;
constexpr std::size_t entry_city_letters = 25;

struct DosStamp {
    int year, month, day, hours, minutes, seconds;
};

DosStamp dos_stamp(const std::uint8_t* stamp)
{
    const unsigned date = get_u16_le(stamp);
    const unsigned time = get_u16_le(stamp + 2);
    return {1980 + static_cast<int>(date >> 9), static_cast<int>(date >> 5 & 0x0F), static_cast<int>(date & 0x1F),
            static_cast<int>(time >> 11), static_cast<int>(time >> 5 & 0x3F), 2 * static_cast<int>(time & 0x1F)};
}

bool is_real_stamp(const DosStamp& stamp)
{
    return is_real_date(stamp.year, stamp.month, stamp.day) && stamp.hours < 24 && stamp.minutes < 60 &&
           stamp.seconds < 60;
}

std::int64_t reading_at(const DosStamp& stamp)
{
    return reading_of(stamp.year, stamp.month, stamp.day, stamp.hours, stamp.minutes, stamp.seconds);
}

void read_call(const std::uint8_t* record, const RecordClock& /*clock*/, CallerInfo& caller)
{
    caller.speed = 0;
    caller.node = get_u16_le(record + node_offset);
    set_reading_times(caller, reading_at(dos_stamp(record + logon_offset)), reading_at(dos_stamp(record + logoff_offset)));
}

RecordFault fault(const std::uint8_t* record, const RecordClock& clock)
{
    if (!zero_text_fits(record + name_offset, name_size) || !zero_text_fits(record + city_offset, city_size)) {
        return RecordFault::text_too_long;
    }
    if (record[name_offset] == 0 || get_u16_le(record + logon_offset) == 0) {
        return RecordFault::no_name_or_logon;
    }
    if (!is_real_stamp(dos_stamp(record + logon_offset)) || !is_real_stamp(dos_stamp(record + logoff_offset))) {
        return RecordFault::values_never_written;
    }
    return logon_fault(record, clock, read_call);
}

void read_texts(const std::uint8_t* record, CallerInfo& caller)
{
    read_zero_text(caller.name, record + name_offset, name_size);
    read_zero_text(caller.city, record + city_offset, city_size);
}

void lay_out_entry(const std::uint8_t* caller_bytes, std::uint8_t* entry)
{
    const std::uint8_t* bytes = caller_bytes;
    entry[entry_call_kind_offset] = entry_kind;
    put_entry_text(entry + entry_name_offset, entry_name_size, take_text(bytes));
    // The console shows the whole city; the entry has room for its first letters.
    put_entry_text(entry + entry_city_offset, entry_city_letters + 1, take_text(bytes));
    for (std::size_t count = 0; count < counts; ++count) {
        std::memcpy(entry + count_in_entry[count], bytes + 2 * count, 2);
    }
}

} // namespace

const Board maximus_board = {
    "maximus", record_size, false, true, 0,
    entry_node_byte_offset, 0, 0,
    {{{name_offset, name_size, FieldKind::zero_text},
      {city_offset, city_size, FieldKind::zero_text},
      {counts_offset, 2 * counts, FieldKind::bytes},
      {},
      {}}},
    fault, read_call, read_texts, lay_out_entry,
};
