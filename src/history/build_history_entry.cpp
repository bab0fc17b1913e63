// Building the entry image from the decoded caller, byte by byte, on any host.
#include "history/history.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

void put_u16_le(std::uint8_t* p, std::uint16_t value)
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32_le(std::uint8_t* p, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The texts fit their fields with their NUL, and the zero fill behind it is already there.
std::size_t put_text(std::uint8_t* field, const char* text)
{
    const std::size_t length = std::strlen(text);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the zero fill is the terminator.
    std::memcpy(field, text, length);
    return length;
}

} // namespace

EntryTime entry_time = EntryTime::board;

namespace {

bool same_word_in_any_case(const char* text, const char* word)
{
    for (; *text != '\0' && *word != '\0'; ++text, ++word) {
        if (std::tolower(static_cast<unsigned char>(*text)) != *word) {
            return false;
        }
    }
    return *text == *word;
}

} // namespace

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

std::uint32_t entry_start_time(std::uint32_t logon_time) { return start_time_on(entry_time, logon_time); }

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

std::uint32_t start_time_on(EntryTime clock, std::uint32_t logon_time)
{
    if (clock == EntryTime::board) {
        return logon_time;
    }
    // Modulo 2^32, as every time here: the stored field has 32 bits.
    const long offset = offset_at(logon_time);
    return logon_time + static_cast<std::uint32_t>(offset);
}

void put_call_fields(std::uint8_t* entry, const CallFields& call)
{
    put_u16_le(entry + entry_node_number_offset, call.node);
    put_u32_le(entry + entry_start_time_offset, call.start);
    put_u32_le(entry + entry_duration_offset, call.online);
    entry[entry_node_byte_offset] = call.node;
    // The product keeps only its low 16 bits.
    put_u16_le(entry + entry_rate_offset, static_cast<std::uint16_t>(std::uint32_t{call.rate} * 100));
}

CallFields call_fields(const CallerInfo& caller)
{
    return {entry_start_time(caller.logon_time), caller.online_seconds, caller.rate, caller.node};
}

CallHistoryEntry build_history_entry(const CallerInfo& caller)
{
    CallHistoryEntry entry{};
    std::uint8_t* bytes = entry.bytes.data();
    bytes[entry_fixed_offset + 1] = 1;
    put_call_fields(bytes, call_fields(caller));
    put_text(bytes + entry_name_offset, caller.name.data());
    const std::size_t alias_length = put_text(bytes + entry_alias_offset, caller.alias.data());
    // Deliberate: a short alias carries the attributes behind it, as far as the field
    // leaves room for all nine and the NUL.
    if (alias_length + attribute_string_length < entry_alias_field_size) {
        put_text(bytes + entry_alias_offset + alias_length, caller.attributes.data());
    }
    put_text(bytes + entry_city_offset, caller.city.data());
    put_u32_le(bytes + entry_age_offset, caller.age);
    bytes[entry_flags_offset] = caller.flags;
    return entry;
}

std::uint32_t other_start_time(std::uint32_t logon_time)
{
    return start_time_on(entry_time == EntryTime::board ? EntryTime::local : EntryTime::board, logon_time);
}

CallerEntry build_caller_entry(const CallerInfo& caller)
{
    return {build_history_entry(caller), other_start_time(caller.logon_time)};
}

CallHistoryEntry other_form(const CallerEntry& caller)
{
    CallHistoryEntry other = caller.entry;
    put_u32_le(other.bytes.data() + entry_start_time_offset, caller.other_start);
    return other;
}
