// Telegard 3: LASTON.DAT.
#include "boards/boards.h"

namespace {

// Numbers are little-endian; each text is a length byte followed by its letters.
//   offset size field                        offset size field
//      0     4  caller number                    117    1  new user
//      4    37  real name (1 + 36)               119    1  hidden
//     41    37  handle (1 + 36)                  120    1  node
//     78    31  location (1 + 30)                121    4  logoff, seconds since 1970 UTC
//    109     4  speed                            125    2  uploads
//    113     4  logon, seconds since 1970 UTC    127    2  downloads
//                                                129    4  upload kB
//                                                133    4  download kB
constexpr std::size_t record_size = 145;
constexpr std::size_t number_offset = 0, name_offset = 4, handle_offset = 41, location_offset = 78,
                      speed_offset = 109, logon_offset = 113, new_user_offset = 117, hidden_offset = 119,
                      node_offset = 120, logoff_offset = 121, uploads_offset = 125;
constexpr std::size_t name_letters = 36, handle_letters = 36, location_letters = 30;
// The entry of kind 3: its texts (a byte longer than kind 0's) and the record's numbers.
//   offset size field                        offset size field
//     13     4  caller number                    132    1  hidden
//     17    37  real name                        133    1  node
//     54    37  handle                           134    4  logoff, as the record keeps it
//     91    31  location                         138    2  uploads
//    122     4  speed                            140    2  downloads
//    126     4  logon, as the record keeps it    142    4  upload kB
//    130     1  new user                         146    4  download kB
constexpr std::uint8_t entry_kind = 3;
constexpr std::size_t entry_number_offset = 13, entry_speed_offset = 122, entry_logon_offset = 126,
                      entry_new_user_offset = 130, entry_hidden_offset = 132, entry_node_offset = 133,
                      entry_logoff_offset = 134, entry_uploads_offset = 138;
// The uploads, downloads and kilobytes, alike in record and entry.
constexpr std::size_t transfer_size = 12;
static_assert(entry_uploads_offset + transfer_size <= entry_value_size, "the entry's last field ends where all are zero");

RecordFault fault(const std::uint8_t* record, const RecordClock& clock)
{
    return fault_of_length_texts(
        record, clock,
        {{{name_offset, name_letters}, {handle_offset, handle_letters}, {location_offset, location_letters}}},
        logon_offset);
}

void read_call(const std::uint8_t* record, const RecordClock& /*clock*/, CallerInfo& caller)
{
    caller.speed = get_u32_le(record + speed_offset);
    caller.node = record[node_offset];
    set_second_times(caller, get_u32_le(record + logon_offset), get_u32_le(record + logoff_offset));
}

void read_texts(const std::uint8_t* record, CallerInfo& caller)
{
    read_length_text(caller.name, record + name_offset, name_letters);
    read_length_text(caller.alias, record + handle_offset, handle_letters);
    read_length_text(caller.city, record + location_offset, location_letters);
}

void lay_out_entry(const std::uint8_t* caller_bytes, std::uint8_t* entry)
{
    const std::uint8_t* bytes = caller_bytes;
    entry[entry_call_kind_offset] = entry_kind;
    std::memcpy(entry + entry_number_offset, bytes, 4);
    bytes += 4;
    put_entry_text(entry + kind_3_name_offset, kind_3_name_size, take_text(bytes));
    put_entry_text(entry + kind_3_alias_offset, kind_3_name_size, take_text(bytes));
    put_entry_text(entry + kind_3_city_offset, kind_3_city_size, take_text(bytes));
    // Then the record's bytes from the logon on, as it holds them.
    const auto in_record = [bytes](std::size_t offset) { return bytes + (offset - logon_offset); };
    std::memcpy(entry + entry_logon_offset, in_record(logon_offset), 4);
    entry[entry_new_user_offset] = *in_record(new_user_offset);
    entry[entry_hidden_offset] = *in_record(hidden_offset);
    std::memcpy(entry + entry_logoff_offset, in_record(logoff_offset), 4);
    std::memcpy(entry + entry_uploads_offset, in_record(uploads_offset), transfer_size);
}

} // namespace

const Board telegard_board = {
    "telegard", record_size, false, false, shows_alias | shows_rate,
    entry_node_offset, entry_speed_offset, 4,
    {{{number_offset, 4, FieldKind::bytes},
      {name_offset, name_letters + 1, FieldKind::length_text},
      {handle_offset, handle_letters + 1, FieldKind::length_text},
      {location_offset, location_letters + 1, FieldKind::length_text},
      {logon_offset, uploads_offset + transfer_size - logon_offset, FieldKind::bytes}}},
    fault, read_call, read_texts, lay_out_entry,
};
