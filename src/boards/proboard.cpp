// ProBoard: BINLOG.PB, each record written at its place from the front of the file.
#include "boards/boards.h"

namespace {

// Numbers are little-endian; each text is letters up to a zero byte within its field.
//   offset size field                        offset size field
//      0     3  logon date: day, month,          45    26  city
//               year - 1900                      71    26  country
//      3     3  logon time: hour, minute,        97     4  speed in bits/s, 0 for a local call
//               second                          101     2  node
//      6     3  logoff time, the same           119    36  alias
//      9    36  name
// The times are local clock readings; the logoff lies on the logon's day, or on the next.
constexpr std::size_t record_size = 200;
constexpr std::size_t date_offset = 0, logon_offset = 3, logoff_offset = 6, name_offset = 9, city_offset = 45,
                      country_offset = 71, speed_offset = 97, node_offset = 101, alias_offset = 119;
constexpr std::size_t name_size = 36, city_size = 26, country_size = 26, alias_size = 36;
// The board's own check takes no other values.
constexpr std::int64_t fastest_speed = 115200;
constexpr int first_year_byte = 70, last_year_byte = 199, most_nodes = 255;

bool is_clock_time(const std::uint8_t* time) { return time[0] < 24 && time[1] < 60 && time[2] < 60; }

std::int64_t reading_at(const std::uint8_t* date, const std::uint8_t* time)
{
    return reading_of(1900 + date[2], date[1], date[0], time[0], time[1], time[2]);
}

void read_call(const std::uint8_t* record, const RecordClock& /*clock*/, CallerInfo& caller)
{
    caller.speed = get_u32_le(record + speed_offset);
    caller.node = get_u16_le(record + node_offset);
    const std::int64_t logon = reading_at(record + date_offset, record + logon_offset);
    const std::int64_t logoff_that_day = reading_at(record + date_offset, record + logoff_offset);
    set_reading_times(caller, logon, logoff_that_day < logon ? logoff_that_day + 86400 : logoff_that_day);
}

RecordFault fault(const std::uint8_t* record, const RecordClock& clock)
{
    if (!zero_text_fits(record + name_offset, name_size) || !zero_text_fits(record + city_offset, city_size) ||
        !zero_text_fits(record + country_offset, country_size) || !zero_text_fits(record + alias_offset, alias_size)) {
        return RecordFault::text_too_long;
    }
    const std::uint8_t* date = record + date_offset;
    if (record[name_offset] == 0 || (date[0] | date[1] | date[2]) == 0) {
        return RecordFault::no_name_or_logon;
    }
    const auto speed = static_cast<std::int32_t>(get_u32_le(record + speed_offset));
    const int node = get_u16_le(record + node_offset);
    if (date[2] < first_year_byte || date[2] > last_year_byte || !is_real_date(1900 + date[2], date[1], date[0]) ||
        !is_clock_time(record + logon_offset) || !is_clock_time(record + logoff_offset) || speed < 0 ||
        speed > fastest_speed || node < 1 || node > most_nodes) {
        return RecordFault::values_never_written;
    }
    return logon_fault(record, clock, read_call);
}

void read_texts(const std::uint8_t* record, CallerInfo& caller)
{
    read_zero_text(caller.name, record + name_offset, name_size);
    read_zero_text(caller.alias, record + alias_offset, alias_size);
    read_zero_text(caller.city, record + city_offset, city_size);
}

void lay_out_entry(const std::uint8_t* caller_bytes, std::uint8_t* entry)
{
    // In the order of the board's table of fields.
    const std::uint8_t* bytes = caller_bytes;
    const KeptText name = take_text(bytes);
    const KeptText city = take_text(bytes);
    const KeptText alias = take_text(bytes);
    put_entry_text(entry + entry_name_offset, entry_name_size, name);
    put_entry_text(entry + entry_alias_offset, entry_alias_field_size, alias);
    put_entry_text(entry + entry_city_offset, entry_city_size, city);
}

} // namespace

const Board proboard_board = {
    "proboard", record_size, true, true, shows_alias | shows_rate,
    entry_node_byte_offset, entry_rate_offset, 2,
    {{{name_offset, name_size, FieldKind::zero_text},
      {city_offset, city_size, FieldKind::zero_text},
      {alias_offset, alias_size, FieldKind::zero_text},
      {},
      {}}},
    fault, read_call, read_texts, lay_out_entry,
};
