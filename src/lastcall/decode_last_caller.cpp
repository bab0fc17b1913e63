// Decoding the record into the caller: texts, numbers, attributes and online time.
#include "lastcall/lastcall.h"

#include <cstring>

char* unprefix_string(std::uint8_t* field, std::size_t capacity)
{
    // A length past the field's capacity means a damaged record; cut it so nothing
    // outside the field is touched.
    const std::size_t length = field[0] < capacity ? field[0] : capacity;
    std::memmove(field, field + 1, length);
    field[length] = 0;
    return reinterpret_cast<char*>(field);
}

AttributeString make_attributes(std::uint8_t flags)
{
    constexpr char flag_letters[] = "DURWPNQC";
    AttributeString attributes{};
    attributes[0] = ' ';
    for (std::size_t bit = 0; bit < 8; ++bit) {
        attributes[bit + 1] = (flags >> bit & 1) != 0 ? flag_letters[bit] : '-';
    }
    return attributes;
}

namespace {

// A zero byte among the counted characters ends the text there. The target is all zeros
// already, so only the characters are copied.
template <std::size_t size>
void copy_text(std::array<char, size>& target, const char* text)
{
    for (std::size_t i = 0; i + 1 < size && text[i] != '\0'; ++i) {
        target[i] = text[i];
    }
}

} // namespace

void decode_call_numbers(const LastCallerRecord& record, CallerInfo& caller)
{
    const std::uint8_t* bytes = record.bytes.data();
    caller.rate = get_u16_le(bytes + rate_offset);
    caller.age = bytes[age_offset];
    caller.node = bytes[node_offset];
    caller.logon_time = get_u32_le(bytes + logon_offset);
    caller.logoff_time = get_u32_le(bytes + logoff_offset);
    caller.flags = bytes[flags_offset];
    // A clock put back during the call stamps the logoff before the logon: the call then lasted
    // no time at all, where a wrapped-round difference would give the mailer a negative duration.
    // So does a logoff 68 years or more after the logon, which the mailer reads as negative too.
    const std::uint32_t online = caller.logoff_time - caller.logon_time;
    caller.online_seconds = caller.logoff_time >= caller.logon_time && online <= longest_online_seconds ? online : 0;
}

CallerInfo decode_last_caller(LastCallerRecord& record)
{
    std::uint8_t* bytes = record.bytes.data();
    CallerInfo caller{};
    copy_text(caller.name, unprefix_string(bytes + name_offset, name_capacity));
    copy_text(caller.alias, unprefix_string(bytes + alias_offset, alias_capacity));
    copy_text(caller.city, unprefix_string(bytes + city_offset, city_capacity));
    decode_call_numbers(record, caller);
    caller.attributes = make_attributes(caller.flags);
    return caller;
}
