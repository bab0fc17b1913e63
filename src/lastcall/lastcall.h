// The board's last-caller file: reading its records, and the caller they hold, and showing the caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

// A board's record is read into the front of this; the bytes behind its own size are zero.
constexpr std::size_t largest_record_size = 200;
struct LastCallerRecord {
    std::array<std::uint8_t, largest_record_size> bytes;
};

// Copies the letters at from up to a zero byte, at most count, to to, and returns how many;
// to has room for count bytes, and may get zeros behind the letters. Eight at a time: a
// catch-up of many callers copies texts for each of them, and a call of memchr and one of
// memcpy cost more than the copy of a name.
inline std::size_t copy_text(void* to, const void* from, std::size_t count)
{
    auto* out = static_cast<std::uint8_t*>(to);
    const auto* in = static_cast<const std::uint8_t*>(from);
    std::size_t at = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Copies the word there with the bytes from its first zero byte on made zero, and returns
    // the letters before that byte. The lowest high bit of zeros is the first zero byte's: one
    // behind a zero byte may be set too, as a borrow carries on.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto copy_word = [in, out](std::size_t from_at) {
        std::uint64_t word = 0;
        std::memcpy(&word, in + from_at, sizeof word);
        const std::uint64_t zeros = (word - ones) & ~word & highs;
        const unsigned letters = zeros != 0 ? static_cast<unsigned>(__builtin_ctzll(zeros)) / 8 : 8;
        word &= letters < 8 ? (std::uint64_t{1} << (8 * letters)) - 1 : ~std::uint64_t{0};
        std::memcpy(out + from_at, &word, sizeof word);
        return letters;
    };
    for (; at + 8 <= count; at += 8) {
        const unsigned letters = copy_word(at);
        if (letters < 8) {
            return at + letters;
        }
    }
    if (at < count && count >= 8) {
        // The last eight bytes, of which the first were copied already: letters, which set no bit.
        return count - 8 + copy_word(count - 8);
    }
#endif
    for (; at < count && in[at] != 0; ++at) {
        out[at] = in[at];
    }
    return at;
}

// Copies count bytes; a word at a time, where a call of memcpy or a string instruction would
// cost more than a few words of a text. Fewer than eight are copied as two pieces that may
// overlap: a loop of bytes the compiler makes a call of memcpy.
inline void copy_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count)
{
    if (count < 8) {
        const auto copy_ends = [to, from, count](auto piece) {
            std::memcpy(&piece, from, sizeof piece);
            std::memcpy(to, &piece, sizeof piece);
            std::memcpy(&piece, from + count - sizeof piece, sizeof piece);
            std::memcpy(to + count - sizeof piece, &piece, sizeof piece);
        };
        if (count >= 4) {
            copy_ends(std::uint32_t{0});
        } else if (count >= 2) {
            copy_ends(std::uint16_t{0});
        } else if (count == 1) {
            to[0] = from[0];
        }
        return;
    }
    for (std::size_t at = 0; at + 8 < count; at += 8) {
        std::memcpy(to + at, from + at, 8);
    }
    // The last eight, which may overlap the word before.
    std::memcpy(to + count - 8, from + count - 8, 8);
}

// A blank, then the caller's attributes as the board shows them: the cc board's flag bits as
// DURWPNQC, "hidden" or "-".
constexpr std::size_t attribute_string_length = 9;
using AttributeString = std::array<char, attribute_string_length + 1>;

// The mailer reads a call's length as a signed 32-bit number.
constexpr std::uint32_t longest_online_seconds = 0x7FFFFFFF;

// The longest texts any board keeps: a name of 36 letters, a city of 35.
constexpr std::size_t longest_name_letters = 36, longest_city_letters = 35;
struct CallerInfo {
    std::array<char, longest_name_letters + 1> name;
    std::array<char, longest_name_letters + 1> alias;
    std::array<char, longest_city_letters + 1> city;
    std::uint32_t speed;           // in bits/s, as the board keeps it
    std::uint8_t age;
    std::uint16_t node;
    // As the board keeps them: seconds since 1970 UTC, or a local clock reading counted as
    // seconds since 1970 where the board keeps those.
    std::uint32_t logon_time;
    std::uint32_t logoff_time;
    std::uint32_t logon_utc;       // the logon in seconds since 1970 UTC, a reading converted with TZ
    std::uint8_t flags;
    AttributeString attributes;
    std::uint32_t online_seconds;  // logoff minus logon; 0 when the logoff is stamped before it, or 2^31 s after
};

// Fields sit at odd offsets: numbers are built from bytes, never read through a cast.
constexpr std::uint16_t get_u16_le(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
constexpr std::uint32_t get_u32_le(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
inline void put_u16_le(std::uint8_t* p, std::uint16_t value)
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}
inline void put_u32_le(std::uint8_t* p, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// What a record is read against: the run's own clock, where a logon may lie at most a day
// ahead of it, and for a board that keeps clock times without a date, the day they lie on.
struct RecordClock {
    std::int64_t now;
    std::int64_t file_changed;   // the file's last change, as a local clock reading counted as seconds
};
// Why a record holds no caller, in the order a sysop is told; none when it holds one. A record
// of zeros is a board's record made ahead, and one whose lengths, fields or times cannot be a
// caller's is the tail of one record and the start of the next, written by a board that crashed.
enum class RecordFault { none, text_too_long, no_name_or_logon, values_never_written, logon_out_of_range };
// No board has ever stamped a logon before 1970-01-02.
constexpr std::int64_t earliest_logon = 86400, latest_logon_ahead = 86400;

// The lines a caller is shown in besides Name, City, Node, Online, Logon and Logoff.
enum ShownLines : std::uint8_t { shows_alias = 1, shows_rate = 2, shows_age = 4, shows_attributes = 8 };
// A field of a record that the caller's part of an entry is made of: bytes taken as they stand,
// or a text as the board reads it: a length byte and letters, or letters up to a zero byte.
enum class FieldKind : std::uint8_t { bytes, length_text, zero_text };
constexpr std::size_t most_caller_fields = 5;
struct CallerField {
    std::uint16_t offset;
    std::uint16_t size;       // a length text's: its length byte and its letters
    FieldKind kind;
};

// A board's last-caller file: one row of the table of boards. Its records all have one size,
// the newest last.
struct Board {
    const char* name;
    std::size_t record_size;
    bool written_in_place;   // each record at its place from the front, so a piece of one lies only at the end
    bool clock_readings;     // its logon and logoff are local clock readings
    std::uint8_t shown_lines;
    // Where the entry keeps the call's node byte and speed (a speed of 0 bytes: nowhere).
    std::size_t entry_node_byte_offset, entry_speed_offset, entry_speed_size;
    // The record's fields that the caller's part of an entry is made of, all but its node, start,
    // duration and speed: two records alike in them give entries alike but for those. A text's
    // bytes behind its end are no part of it. Fields of size 0 are none.
    std::array<CallerField, most_caller_fields> caller_fields;
    RecordFault (*fault)(const std::uint8_t* record, const RecordClock& clock);
    // The call's numbers (node, speed, times); then the texts and all else the console shows.
    void (*read_call)(const std::uint8_t* record, const RecordClock& clock, CallerInfo& caller);
    void (*read_texts)(const std::uint8_t* record, CallerInfo& caller);
    // The caller's part of the entry, from its kind at offset 4 on, laid out from the caller's
    // bytes alone (see copy_caller_bytes); the call's own fields are the history's to put.
    void (*lay_out_entry)(const std::uint8_t* caller_bytes, std::uint8_t* entry);
};
// The board of the last-caller file, chosen by the driver before any file is read.
extern const Board* last_caller_board;

// The newest record of the file and the one in front of it, where the file has one (else
// zeros, which hold no caller): on a board with several nodes that is often another node's
// caller. A board that writes in place has them at the end of its whole records.
struct NewestRecords {
    LastCallerRecord record;
    LastCallerRecord before;    // zeros where it is not known to be a whole record
    RecordClock clock;
    std::int64_t end_bytes;     // a board that writes in place: the piece behind its whole records
    bool cut_short;             // a piece of a record may lie where the newest is read
};
// Reads them, or ends the run with exit code 2.
void read_last_caller(const char* path, NewestRecords& newest);
// Says the piece behind a board's whole records, which stays out.
void report_end_piece(const char* path, std::int64_t bytes);
// Every whole record of the file, oldest first. They are counted back from its end so that
// its last bytes are the newest record; from its front where the board writes in place, with
// the piece at the end.
struct LastCallerFile {
    int handle;
    std::size_t records;
    std::int64_t front_bytes;   // a board that appends: the bytes in front of the records counted
                                // back from the end, a piece of a record somewhere among them
    std::int64_t end_bytes;     // a board that writes in place: the piece behind its whole records
    RecordClock clock;
    std::int64_t size;
};
// Opened at its oldest whole record, or the run ends with exit code 2.
LastCallerFile open_last_callers(const char* path);
// Puts the file at that offset, from where so many records are read.
void seek_last_callers(LastCallerFile& file, const char* path, std::int64_t offset, std::size_t records);

// A board that crashed while it appended, and then went on appending, leaves a piece of a
// record in its file: the records in front of it are aligned with the file's start, those
// behind it with its end, and a window of a record's size read out of step may pass every test
// of a record. So the records are read from the front up to the first that holds no caller,
// and from the end back to the first that holds none, and the piece lies where the two
// readings meet; where they overlap, neither is trusted there.
struct PieceBounds {
    std::size_t front;      // the records taken from the front
    std::size_t end;        // the records taken from the end
    std::int64_t offset;    // where the bytes that stay out begin
    std::int64_t bytes;     // how many stay out
    bool exact;             // the readings meet: the bytes are the piece
    std::size_t between;    // whole records between the readings, none of them taken
};
// From the file's whole records, its piece's bytes (size modulo record), and how many records
// read from its front and from its end hold a caller before the first that holds none.
PieceBounds bound_piece(std::size_t records, std::int64_t piece, std::size_t front_callers, std::size_t end_callers);
// How many records read from the file's front, aligned with its start, hold a caller before the
// first that holds none, up to most; a failed read ends the run with exit code 2.
std::size_t count_front_callers(int handle, std::int64_t size, const char* path, const RecordClock& clock,
                                std::size_t most);
// Reads up to most records into bytes, one behind the other, fewer only at the end; a failed
// read ends the run with exit code 2.
std::size_t read_last_callers(LastCallerFile& file, const char* path, std::uint8_t* bytes, std::size_t most);
void close_last_callers(LastCallerFile& file);

RecordFault record_fault(const std::uint8_t* record, const RecordClock& clock);
inline bool holds_a_caller(const std::uint8_t* record, const RecordClock& clock)
{
    return record_fault(record, clock) == RecordFault::none;
}
// The reason given when the newest record holds no caller.
const char* newest_record_fault_reason(RecordFault fault);
// Ends the run with exit code 2 when the file gives no caller to show, and says why.
[[noreturn]] void fail_without_caller(const char* path, const char* reason);

CallerInfo read_caller(const std::uint8_t* record, const RecordClock& clock);
AttributeString make_attributes(std::uint8_t flags);

// The caller's bytes of a record: the board's caller fields one behind the other, each text as
// the count of its letters and those letters (none of them zero), the other fields as they
// stand. Two records alike in them make entries alike but for the call's own fields.
// Returns how many; bytes has room for largest_caller_bytes.
constexpr std::size_t largest_caller_bytes = largest_record_size + most_caller_fields;
std::size_t copy_caller_bytes(const std::uint8_t* record, std::uint8_t* bytes);
// The most of them a record of this board gives.
std::size_t most_caller_bytes();

// "DD.MM.YY, HH:MM Uhr" in local time.
constexpr std::size_t call_time_length = 19;
using CallTimeText = std::array<char, call_time_length + 1>;
CallTimeText format_call_time(std::uint32_t seconds);
// The same for a local clock reading stored as seconds, which is shown as it reads.
CallTimeText format_clock_reading(std::uint32_t seconds);
// A time as the board keeps it, shown as the board's sysop reads it.
CallTimeText format_board_time(std::uint32_t kept);
// A local clock reading, counted as seconds since 1970.
std::int64_t reading_seconds(const std::tm& reading);

// The code page whose letters a UTF-8 or Windows console gets the caller's texts in
// (VELOR_CODEPAGE, 437 when unset or unknown); 0 when the console is neither and they are
// shown as stored.
// Worked out, and an unknown setting complained of, once.
int console_code_page();
// A caller's text for the log: control bytes shown as '?', all else as stored. The longest is a
// history entry's name field that lacks its zero byte: 37 bytes in a BBS call of kind 3.
constexpr std::size_t longest_shown_text = longest_name_letters + 1;
using LogText = std::array<char, longest_shown_text + 1>;
LogText make_log_text(const char* text);
// The same for the console, then converted to UTF-8 unless code_page is 0, and marked as such
// for a Windows console. Each byte of a single-byte code page takes at most 3 bytes of UTF-8.
using ConsoleText = std::array<char, longest_shown_text * 3 + 3>;
ConsoleText make_console_text(const char* text, int code_page);
// The same written at at, from a field of size bytes (at most longest_shown_text) up to its
// first zero byte or its end, with room for sizeof(ConsoleText); returns where the zero byte
// was written.
char* put_console_field(char* at, const char* field, std::size_t size, int code_page);

void show_last_caller(const CallerInfo& caller);
