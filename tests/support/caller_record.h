// Last-caller records for tests, laid out byte by byte with literal offsets.
#pragma once

#include <cstdint>
#include <string>

struct RecordFields {
    std::string name = "Ann Example";
    std::string alias = "Annie";
    std::string city = "Springfield";
    std::uint16_t rate = 288;
    std::uint8_t age = 27;
    std::uint8_t node = 1;
    std::uint32_t logon = 881700000;    // 09.12.97, 20:40 UTC
    std::uint32_t logoff = 881700754;   // 12 minutes 34 seconds later
    std::uint8_t flags = 0x05;
};

inline void put_le(std::string& bytes, std::size_t offset, std::uint32_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        bytes[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
    }
}

// The text's length byte says text.size(); pass length to store another count.
inline void put_text(std::string& bytes, std::size_t offset, const std::string& text,
                     int length = -1)
{
    bytes[offset] = static_cast<char>(length < 0 ? text.size() : static_cast<std::size_t>(length));
    bytes.replace(offset + 1, text.size(), text);
}

inline std::string make_record(const RecordFields& fields = {})
{
    std::string bytes(140, '\0');
    put_text(bytes, 4, fields.name);
    put_text(bytes, 40, fields.alias);
    put_text(bytes, 76, fields.city);
    put_le(bytes, 102, fields.rate, 2);
    put_le(bytes, 104, fields.age, 1);
    put_le(bytes, 105, fields.node, 1);
    put_le(bytes, 106, fields.logon, 4);
    put_le(bytes, 110, fields.logoff, 4);
    put_le(bytes, 139, fields.flags, 1);
    return bytes;
}
