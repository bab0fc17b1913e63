// Any 140 bytes decode into a caller, and the entry built from it keeps every rule of the format.
#include "history/history.h"
#include "lastcall/lastcall.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void broken(const char* rule)
{
    std::fprintf(stderr, "entry rule broken: %s\n", rule);
    std::abort();
}

void require(bool holds, const char* rule)
{
    if (!holds) {
        broken(rule);
    }
}

// The text a length-prefixed field holds, worked out here independently of the decoder.
std::size_t expected_text(const std::uint8_t* field, std::size_t capacity, char* text)
{
    const std::size_t counted = field[0] < capacity ? field[0] : capacity;
    std::size_t length = 0;
    while (length < counted && field[1 + length] != 0) {
        text[length] = static_cast<char>(field[1 + length]);
        ++length;
    }
    return length;
}

// The field holds exactly these bytes, then a NUL, then zeros to its end.
void require_text_field(const std::uint8_t* field, std::size_t size, const char* text, std::size_t length,
                        const char* rule)
{
    require(length < size, rule);
    require(std::memcmp(field, text, length) == 0, rule);
    for (std::size_t i = length; i < size; ++i) {
        require(field[i] == 0, rule);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("TZ", "UTC0", 1);
    static_cast<void>(std::freopen("/dev/null", "w", stdout));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    LastCallerRecord record{};
    std::memcpy(record.bytes.data(), data, size < record.bytes.size() ? size : record.bytes.size());
    const LastCallerRecord original = record;
    const std::uint8_t* in = original.bytes.data();

    const CallerInfo caller = decode_last_caller(record);
    show_last_caller(caller);
    const CallHistoryEntry built = build_history_entry(caller);
    const std::uint8_t* entry = built.bytes.data();

    require(entry[0] == in[105] && entry[1] == 0 && entry[13] == in[105], "node fields agree, below 256");
    require(entry[2] == 0 && entry[3] == 1 && entry[4] == 0, "fixed bytes 0, 1, 0");
    require(std::memcmp(entry + 5, in + 106, 4) == 0, "start time is the logon time");
    const std::uint32_t logon = get_u32_le(in + 106);
    const std::uint32_t logoff = get_u32_le(in + 110);
    require(get_u32_le(entry + 9) == (logoff >= logon && logoff - logon <= 0x7FFFFFFFU ? logoff - logon : 0),
            "a logoff before the logon, or 2^31 seconds after it, lasted no time");

    char text[64];
    std::size_t length = expected_text(in + 4, 35, text);
    require_text_field(entry + 14, 36, text, length, "name field");
    length = expected_text(in + 40, 35, text);
    if (length <= 26) {
        text[length] = ' ';
        for (std::size_t bit = 0; bit < 8; ++bit) {
            text[length + 1 + bit] = (in[139] >> bit & 1) != 0 ? "DURWPNQC"[bit] : '-';
        }
        length += 9;
    }
    require_text_field(entry + 50, 36, text, length, "alias field, attributes agree with the flags");
    length = expected_text(in + 76, 25, text);
    require_text_field(entry + 86, 26, text, length, "city field");

    require(get_u16_le(entry + 112) == static_cast<std::uint16_t>(get_u16_le(in + 102) * 100u), "rate x 100");
    require(entry[114] == in[104], "age");
    require(entry[130] == in[139], "flag byte");
    require(entry[115] == 0 && entry[116] == 0 && entry[117] == 0, "age is widened with zeros");
    for (std::size_t at = 118; at < 313; ++at) {
        require(at == 130 || entry[at] == 0, "bytes that carry no value are zero");
    }
    require(build_history_entry(caller).bytes == built.bytes, "the same caller gives the same entry");
    return 0;
}
