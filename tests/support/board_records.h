// Last-caller records of the boards besides cc, laid out byte by byte with literal offsets.
#pragma once

#include "support/caller_record.h"

#include <array>
#include <cstdint>
#include <string>

// A text of letters up to a zero byte, in a field of its own size.
inline void put_zero_text(std::string& bytes, std::size_t offset, const std::string& text)
{
    // The replaced span is as long as the text, so the record keeps its size as long as the text
    // fits inside it. No terminator is written: the zero after the text is the builder's own fill,
    // so a text must be shorter than its field.
    bytes.replace(offset, text.size(), text);
}

// RemoteAccess and EleBBS, 118 bytes.
struct RaFields {
    std::uint8_t node = 2;
    std::string name = "Ann Example";
    std::string handle = "Annie";
    std::string city = "Springfield";
    std::uint16_t speed = 28800;
    std::uint32_t calls = 42;
    std::string logon = "20:40";
    std::string logoff = "20:52";
    std::uint8_t attributes = 0;
};

// Each text starts with its length byte, so the name at 1 has room for 35 letters, in bytes 2 to
// 36, before the handle's length byte at 37. A longer name would be partly overwritten by the
// handle. The default argument lets a test change one field and keep the rest.
inline std::string make_ra_record(const RaFields& fields = {})
{
    std::string bytes(118, '\0');
    put_le(bytes, 0, fields.node, 1);
    put_text(bytes, 1, fields.name);
    put_text(bytes, 37, fields.handle);
    put_text(bytes, 73, fields.city);
    put_le(bytes, 99, fields.speed, 2);
    put_le(bytes, 101, fields.calls, 4);
    put_text(bytes, 105, fields.logon);
    put_text(bytes, 111, fields.logoff);
    put_le(bytes, 117, fields.attributes, 1);
    return bytes;
}

// ProBoard, 200 bytes.
struct ProBoardFields {
    std::array<std::uint8_t, 3> date = {9, 12, 97};   // day, month, year - 1900
    std::array<std::uint8_t, 3> logon = {20, 40, 0};
    std::array<std::uint8_t, 3> logoff = {20, 52, 34};
    std::string name = "Ann Example";
    std::string city = "Springfield";
    std::string country = "USA";
    std::uint32_t speed = 28800;
    std::uint16_t node = 2;
    std::string alias = "Annie";
};

inline std::string make_proboard_record(const ProBoardFields& fields = {})
{
    // The zero fill ends the texts put in below and also supplies bytes 103 to 118, which no later
    // line sets.
    std::string bytes(200, '\0');
    for (std::size_t i = 0; i < 3; ++i) {
        bytes[i] = static_cast<char>(fields.date[i]);
        bytes[3 + i] = static_cast<char>(fields.logon[i]);
        bytes[6 + i] = static_cast<char>(fields.logoff[i]);
    }
    put_zero_text(bytes, 9, fields.name);
    put_zero_text(bytes, 45, fields.city);
    put_zero_text(bytes, 71, fields.country);
    put_le(bytes, 97, fields.speed, 4);
    put_le(bytes, 101, fields.node, 2);
    put_zero_text(bytes, 119, fields.alias);
    return bytes;
}

// Maximus, 128 bytes. A DOS date and time: the day in bits 0-4, the month in 5-8, the year -
// 1980 in 9-15; the seconds / 2 in bits 0-4, the minutes in 5-10, the hours in 11-15.
constexpr std::uint16_t dos_date(int year, int month, int day)
{
    // The subtraction comes before the shifts, and the shifts before the ors: 9 December 1997
    // gives 17 << 9 | 12 << 5 | 9, or 8704 + 384 + 9 = 9097. The seven year bits hold 1980 to
    // 2107.
    return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}
constexpr std::uint16_t dos_time(int hours, int minutes, int seconds)
{
    // 20:52:34 gives 40960 + 1664 + 17 = 42641. Halving drops an odd second, so 34 and 35 store
    // the same value.
    return static_cast<std::uint16_t>(hours << 11 | minutes << 5 | seconds / 2);
}
struct MaximusFields {
    std::string name = "Ann Example";
    std::string city = "Springfield";
    std::uint16_t logon_date = dos_date(1997, 12, 9), logon_time = dos_time(20, 40, 0);
    std::uint16_t logoff_date = dos_date(1997, 12, 9), logoff_time = dos_time(20, 52, 34);
    std::uint16_t node = 2;
    // Files up and down, kB up and down, calls, messages read and posted.
    std::array<std::uint16_t, 7> counts = {1, 2, 300, 400, 42, 50, 6};
};

inline std::string make_maximus_record(const MaximusFields& fields = {})
{
    std::string bytes(128, '\0');
    put_zero_text(bytes, 0, fields.name);
    put_zero_text(bytes, 36, fields.city);
    put_le(bytes, 72, fields.logon_date, 2);
    put_le(bytes, 74, fields.logon_time, 2);
    put_le(bytes, 76, fields.logoff_date, 2);
    put_le(bytes, 78, fields.logoff_time, 2);
    put_le(bytes, 80, fields.node, 2);
    // Two bytes a count: the calls, at index 4, land at 104, and the last count ends at 109. Bytes
    // 82 to 95 before them stay zero.
    for (std::size_t i = 0; i < fields.counts.size(); ++i) {
        put_le(bytes, 96 + 2 * i, fields.counts[i], 2);
    }
    return bytes;
}

// Telegard, 145 bytes.
struct TelegardFields {
    std::uint32_t number = 1234;
    std::string name = "Ann Example";
    std::string handle = "Annie";
    std::string location = "Springfield";
    std::uint32_t speed = 28800;
    std::uint32_t logon = 881700000;    // 09.12.97, 20:40 UTC
    std::uint8_t new_user = 0;
    std::uint8_t hidden = 0;
    std::uint8_t node = 2;
    // 754 seconds after the logon, so 20:52:34, the same logoff time as in the ProBoard and
    // Maximus defaults.
    std::uint32_t logoff = 881700754;
    std::uint16_t uploads = 3, downloads = 4;
    std::uint32_t upload_kb = 500, download_kb = 600;
};

inline std::string make_telegard_record(const TelegardFields& fields = {})
{
    std::string bytes(145, '\0');
    put_le(bytes, 0, fields.number, 4);
    put_text(bytes, 4, fields.name);
    put_text(bytes, 41, fields.handle);
    // The length byte is at 78, which leaves 30 letters, 79 to 108, before the speed.
    put_text(bytes, 78, fields.location);
    put_le(bytes, 109, fields.speed, 4);
    put_le(bytes, 113, fields.logon, 4);
    put_le(bytes, 117, fields.new_user, 1);
    // Byte 118, between the two flags, keeps its zero.
    put_le(bytes, 119, fields.hidden, 1);
    put_le(bytes, 120, fields.node, 1);
    put_le(bytes, 121, fields.logoff, 4);
    put_le(bytes, 125, fields.uploads, 2);
    put_le(bytes, 127, fields.downloads, 2);
    put_le(bytes, 129, fields.upload_kb, 4);
    // This ends at byte 136; the last eight bytes stay zero and bring the record to its full size.
    put_le(bytes, 133, fields.download_kb, 4);
    return bytes;
}
