// Building the entry image from the caller and its record, byte by byte, on any host.
#include "history/history.h"

#include <cstdio>
#include <cstring>
#include <ctime>

EntryName entry_caller_name(const std::uint8_t* entry)
{
    const bool kind_3 = entry[entry_call_kind_offset] == 3;
    const std::uint8_t* field = entry + (kind_3 ? kind_3_name_offset : entry_name_offset);
    const std::size_t size = kind_3 ? kind_3_name_size : entry_name_size;
    // The byte behind the field stays zero, so a name that fills its field ends there.
    EntryName name{};
    std::memcpy(name.data(), field, size);
    return name;
}

EntryTime entry_time = EntryTime::board;

const char* choose_entry_time(const char* setting)
{
    entry_time = EntryTime::board;
    if (setting == nullptr || setting[0] == '\0' || same_word_in_any_case(setting, "board")) {
        return nullptr;
    }
    if (same_word_in_any_case(setting, "local")) {
        entry_time = EntryTime::local;
        return nullptr;
    }
    print_error("velor: VELOR_ENTRY_TIME: unknown value '%s', keeping the board's times\n", setting);
    return setting;
}

std::uint32_t entry_start_time(const CallerInfo& caller) { return start_time_on(entry_time, caller); }

namespace {

// The zone's offset changes at most once in a quarter of an hour, and a catch-up asks it for a
// million logons, mostly minutes apart: where the offset is the same at both ends of a quarter,
// it holds throughout.
long offset_at(std::int64_t seconds)
{
    constexpr std::int64_t quarter_seconds = 900;
    static std::int64_t quarter = -1;
    static long offset = 0;
    static bool steady = false;
    if (seconds / quarter_seconds != quarter) {
        quarter = seconds / quarter_seconds;
        offset = local_offset_seconds(static_cast<std::time_t>(quarter * quarter_seconds));
        steady = offset == local_offset_seconds(static_cast<std::time_t>(quarter * quarter_seconds + quarter_seconds - 1));
    }
    return steady ? offset : local_offset_seconds(static_cast<std::time_t>(seconds));
}

} // namespace

std::uint32_t start_time_on(EntryTime clock, const CallerInfo& caller)
{
    if (clock == EntryTime::board) {
        return caller.logon_utc;
    }
    if (last_caller_board->clock_readings) {
        return caller.logon_time;
    }
    // Modulo 2^32, as every time here: the stored field has 32 bits.
    const long offset = offset_at(caller.logon_utc);
    return caller.logon_utc + static_cast<std::uint32_t>(offset);
}

void put_call_fields(std::uint8_t* entry, const CallFields& call)
{
    put_u16_le(entry + entry_node_number_offset, call.node);
    put_u32_le(entry + entry_start_time_offset, call.start);
    put_u32_le(entry + entry_duration_offset, call.online);
    entry[last_caller_board->entry_node_byte_offset] = static_cast<std::uint8_t>(call.node);
    std::uint8_t* speed = entry + last_caller_board->entry_speed_offset;
    switch (last_caller_board->entry_speed_size) {
    case 2:
        // The entry keeps only the low 16 bits.
        put_u16_le(speed, static_cast<std::uint16_t>(call.speed));
        break;
    case 4:
        put_u32_le(speed, call.speed);
        break;
    default:
        break;
    }
}

CallFields call_fields(const CallerInfo& caller)
{
    return {entry_start_time(caller), caller.online_seconds, caller.speed, caller.node};
}

void build_caller_part(const std::uint8_t* caller_bytes, std::uint8_t* entry)
{
    entry[entry_call_type_offset] = 1;
    last_caller_board->lay_out_entry(caller_bytes, entry);
}

CallHistoryEntry build_history_entry(const CallerInfo& caller, const std::uint8_t* record)
{
    std::array<std::uint8_t, largest_caller_bytes> caller_bytes{};
    copy_caller_bytes(record, caller_bytes.data());
    CallHistoryEntry entry{};
    build_caller_part(caller_bytes.data(), entry.bytes.data());
    put_call_fields(entry.bytes.data(), call_fields(caller));
    return entry;
}

std::uint32_t other_start_time(const CallerInfo& caller)
{
    return start_time_on(entry_time == EntryTime::board ? EntryTime::local : EntryTime::board, caller);
}

CallerEntry build_caller_entry(const CallerInfo& caller, const std::uint8_t* record)
{
    return {build_history_entry(caller, record), other_start_time(caller)};
}

CallHistoryEntry other_form(const CallerEntry& caller)
{
    CallHistoryEntry other = caller.entry;
    put_u32_le(other.bytes.data() + entry_start_time_offset, caller.other_start);
    return other;
}
