// The boards whose last-caller files are read: the table the driver picks one from, and what
// each board's reader shares with the others.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "history/history.h"
#include "lastcall/lastcall.h"

// The board named so, in any case; nullptr for none.
const Board* find_board(const char* name);
// Every board's name, for the slip that names them.
constexpr const char* board_names = "cc, ra, proboard, maximus and telegard";
extern const Board cc_board, ra_board, proboard_board, maximus_board, telegard_board;

// A text stored as a length byte, then up to letters letters ("Pascal"), or as letters up to
// a zero byte within a field of size bytes ("C").
inline bool length_text_fits(const std::uint8_t* field, std::size_t letters) { return field[0] <= letters; }
inline bool zero_text_fits(const std::uint8_t* field, std::size_t size)
{
    return std::memchr(field, 0, size) != nullptr;
}
inline bool length_text_empty(const std::uint8_t* field) { return field[0] == 0 || field[1] == 0; }
// The letters from field up to a zero byte, at most count and at most what text holds behind
// them and its zero byte, which ends them there.
template <std::size_t size>
void read_text_letters(std::array<char, size>& text, const std::uint8_t* field, std::size_t count)
{
    text[copy_text(text.data(), field, count < size - 1 ? count : size - 1)] = '\0';
}
// A length past the field's letters means a damaged record: the text is cut to them, so nothing
// outside the field is read. A zero byte among the letters ends the text.
template <std::size_t size>
void read_length_text(std::array<char, size>& text, const std::uint8_t* field, std::size_t letters)
{
    read_text_letters(text, field + 1, field[0] < letters ? field[0] : letters);
}
template <std::size_t size>
void read_zero_text(std::array<char, size>& text, const std::uint8_t* field, std::size_t field_size)
{
    read_text_letters(text, field, field_size);
}
// Into an entry's field of size bytes, which is all zeros: at most size - 1 letters, so that a
// zero byte ends the text. Returns how many.
inline std::size_t put_entry_text(std::uint8_t* field, std::size_t size, const char* text)
{
    return copy_text(field, text, size - 1);
}
// A text of a caller's bytes: its count, then its letters, none of them zero.
struct KeptText {
    const std::uint8_t* letters;
    std::size_t count;
};
// The text at bytes, which then point behind it.
inline KeptText take_text(const std::uint8_t*& bytes)
{
    const KeptText text{bytes + 1, bytes[0]};
    bytes += 1 + text.count;
    return text;
}
// The same for a kept text, whose count tells where it ends.
inline std::size_t put_entry_text(std::uint8_t* field, std::size_t size, const KeptText& text)
{
    const std::size_t count = text.count < size - 1 ? text.count : size - 1;
    copy_bytes(field, text.letters, count);
    return count;
}

// The last test of a record of clock readings: a logon in UTC from 1970-01-02 up to a day ahead
// of the run's clock, the call read to have it.
using ReadCall = void (*)(const std::uint8_t* record, const RecordClock& clock, CallerInfo& caller);
RecordFault logon_fault(const std::uint8_t* record, const RecordClock& clock, ReadCall read_call);
// Every test of a record whose texts are length bytes and letters, the name first, and whose
// logon counts seconds since 1970.
struct LengthText {
    std::size_t offset;
    std::size_t letters;
};
RecordFault fault_of_length_texts(const std::uint8_t* record, const RecordClock& clock,
                                  const std::array<LengthText, 3>& texts, std::size_t logon_offset);
// The moment a local clock reading (counted as seconds since 1970) stands for in the zone of
// TZ; -1 when there is none.
std::int64_t utc_of_reading(std::int64_t reading);
// Whether the day is in its month of that year.
bool is_real_date(int year, int month, int day);
// A reading of that date and time of day, counted as seconds since 1970.
std::int64_t reading_of(int year, int month, int day, int hours, int minutes, int seconds);
// Sets the call's times, as the board keeps them and in UTC, and the time online: from two
// readings, or from two counts of seconds since 1970.
void set_reading_times(CallerInfo& caller, std::int64_t logon, std::int64_t logoff);
void set_second_times(CallerInfo& caller, std::uint32_t logon, std::uint32_t logoff);
