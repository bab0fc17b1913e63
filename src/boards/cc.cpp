// The cc board, the program's first: the last 140 bytes of LASTCALL.DAT.
#include "boards/boards.h"

namespace {

// Numbers are little-endian; each text is a length byte followed by its letters.
//   offset size field                    offset size field
//      4    36  name  (1 + 35)              104    1  age
//     40    36  alias (1 + 35)              105    1  node
//     76    26  city  (1 + 25)              106    4  logon, seconds since 1970 UTC
//    102     2  rate, in units of 100       110    4  logoff
//                                           139    1  flag bits, shown as DURWPNQC
constexpr std::size_t record_size = 140;
constexpr std::size_t name_offset = 4, alias_offset = 40, city_offset = 76, rate_offset = 102, age_offset = 104,
                      node_offset = 105, logon_offset = 106, logoff_offset = 110, flags_offset = 139;
constexpr std::size_t name_letters = 35, alias_letters = 35, city_letters = 25;

RecordFault fault(const std::uint8_t* record, const RecordClock& clock)
{
    return fault_of_length_texts(record, clock,
                                 {{{name_offset, name_letters}, {alias_offset, alias_letters}, {city_offset, city_letters}}},
                                 logon_offset);
}

void read_call(const std::uint8_t* record, const RecordClock& /*clock*/, CallerInfo& caller)
{
    caller.speed = std::uint32_t{get_u16_le(record + rate_offset)} * 100;
    caller.node = record[node_offset];
    set_second_times(caller, get_u32_le(record + logon_offset), get_u32_le(record + logoff_offset));
}

void read_texts(const std::uint8_t* record, CallerInfo& caller)
{
    read_length_text(caller.name, record + name_offset, name_letters);
    read_length_text(caller.alias, record + alias_offset, alias_letters);
    read_length_text(caller.city, record + city_offset, city_letters);
    caller.age = record[age_offset];
    caller.flags = record[flags_offset];
    caller.attributes = make_attributes(caller.flags);
}

void lay_out_entry(const std::uint8_t* caller_bytes, std::uint8_t* entry)
{
    const std::uint8_t* bytes = caller_bytes;
    put_entry_text(entry + entry_name_offset, entry_name_size, take_text(bytes));
    const std::size_t alias_length = put_entry_text(entry + entry_alias_offset, entry_alias_field_size, take_text(bytes));
    put_entry_text(entry + entry_city_offset, entry_city_size, take_text(bytes));
    const std::uint8_t age = bytes[0];
    const std::uint8_t flags = bytes[1];
    // Deliberate: a short alias carries the attributes behind it, as far as the field
    // leaves room for all nine and the NUL.
    if (alias_length + attribute_string_length < entry_alias_field_size) {
        put_entry_text(entry + entry_alias_offset + alias_length, attribute_string_length + 1,
                       make_attributes(flags).data());
    }
    put_u32_le(entry + entry_age_offset, age);
    entry[entry_flags_offset] = flags;
}

} // namespace

const Board cc_board = {
    "cc", record_size, false, false, shows_alias | shows_rate | shows_age | shows_attributes,
    entry_node_byte_offset, entry_rate_offset, 2,
    {{{name_offset, name_letters + 1, FieldKind::length_text},
      {alias_offset, alias_letters + 1, FieldKind::length_text},
      {city_offset, city_letters + 1, FieldKind::length_text},
      {age_offset, 1, FieldKind::bytes},
      {flags_offset, 1, FieldKind::bytes}}},
    fault, read_call, read_texts, lay_out_entry,
};
