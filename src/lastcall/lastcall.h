// The board's last-caller record: reading it, decoding it and showing the caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The last 140 bytes of the last-caller file. Numbers are little-endian;
// each text is a length byte followed by its character positions.
//   offset size field                    offset size field
//      4    36  name  (1 + 35)              104    1  age
//     40    36  alias (1 + 35)              105    1  node
//     76    26  city  (1 + 25)              106    4  logon, seconds since 1970 UTC
//    102     2  rate, in units of 100       110    4  logoff
//                                           139    1  flag bits, shown as DURWPNQC
constexpr std::size_t last_caller_record_size = 140;
constexpr std::size_t name_offset = 4, alias_offset = 40, city_offset = 76, rate_offset = 102,
                      age_offset = 104, node_offset = 105, logon_offset = 106,
                      logoff_offset = 110, flags_offset = 139;
constexpr std::size_t name_capacity = 35, alias_capacity = 35, city_capacity = 25;

struct LastCallerRecord {
    std::array<std::uint8_t, last_caller_record_size> bytes;
};

// A blank, then one letter or "-" for each flag bit from bit 0 to bit 7.
constexpr std::size_t attribute_string_length = 9;
using AttributeString = std::array<char, attribute_string_length + 1>;

// The mailer reads a call's length as a signed 32-bit number.
constexpr std::uint32_t longest_online_seconds = 0x7FFFFFFF;

struct CallerInfo {
    std::array<char, name_capacity + 1> name;
    std::array<char, alias_capacity + 1> alias;
    std::array<char, city_capacity + 1> city;
    std::uint16_t rate;            // in units of 100
    std::uint8_t age;
    std::uint8_t node;
    std::uint32_t logon_time;      // seconds since 1970 UTC, never negative
    std::uint32_t logoff_time;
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

// Fills the record from the last 140 bytes of the file, or ends the run with exit code 2, and
// before from the 140 bytes in front of them where the file has them (else with zeros, which
// hold no caller): on a board with several nodes that is often another node's caller.
void read_last_caller(const char* path, LastCallerRecord& record, LastCallerRecord& before);
// Every whole record of the file, oldest first, counted back from its end so that the last
// 140 bytes are the newest; a piece of fewer than 140 bytes at the front is no record.
struct LastCallerFile {
    int handle;
    std::size_t records;
    std::int64_t front_bytes;   // the piece at the front, which makes no whole record
};
// Opened at its oldest whole record, or the run ends with exit code 2.
LastCallerFile open_last_callers(const char* path);
// Reads up to most records, fewer only at the end; a failed read ends the run with exit code 2.
static_assert(sizeof(LastCallerRecord) == last_caller_record_size, "records are read straight into an array");
std::size_t read_last_callers(LastCallerFile& file, const char* path, LastCallerRecord* records, std::size_t most);
// Puts the file at the first of its newest records, which are then all that is read.
void keep_newest_records(LastCallerFile& file, const char* path, std::size_t newest);
void close_last_callers(LastCallerFile& file);
// Why a record holds no caller, in the order a sysop is told; none when it holds one. A record
// of zeros is a board's record made ahead, and one whose lengths or times cannot be a caller's
// is the tail of one record and the start of the next, written by a board that crashed.
enum class RecordFault { none, text_too_long, no_name_or_logon, logon_out_of_range };
// now is the run's own clock: a logon may lie at most a day ahead of it, and not before
// 1970-01-02, which no board has ever stamped.
constexpr std::int64_t earliest_logon = 86400, latest_logon_ahead = 86400;
RecordFault record_fault(const LastCallerRecord& record, std::int64_t now);
inline bool holds_a_caller(const LastCallerRecord& record, std::int64_t now)
{
    return record_fault(record, now) == RecordFault::none;
}
// The reason given when the newest record holds no caller.
const char* newest_record_fault_reason(RecordFault fault);
// Ends the run with exit code 2 when the file gives no caller to show, and says why.
[[noreturn]] void fail_without_caller(const char* path, const char* reason);

// Turns a length-prefixed field into a zero-terminated text in place, where the length was.
char* unprefix_string(std::uint8_t* field, std::size_t capacity);

CallerInfo decode_last_caller(LastCallerRecord& record);
// Only the numbers, which the texts leave untouched: all that changes from call to call.
void decode_call_numbers(const LastCallerRecord& record, CallerInfo& caller);
AttributeString make_attributes(std::uint8_t flags);

// "DD.MM.YY, HH:MM Uhr" in local time.
constexpr std::size_t call_time_length = 19;
using CallTimeText = std::array<char, call_time_length + 1>;
CallTimeText format_call_time(std::uint32_t seconds);
// The same for a local clock reading stored as seconds, which is shown as it reads.
CallTimeText format_clock_reading(std::uint32_t seconds);

// The code page whose letters a UTF-8 or Windows console gets the caller's texts in
// (VELOR_CODEPAGE, 437 when unset or unknown); 0 when the console is neither and they are
// shown as stored.
// Worked out, and an unknown setting complained of, once.
int console_code_page();
// A caller's text for the log: control bytes shown as '?', all else as stored. The longest is a
// history entry's name field that lacks its zero byte: 37 bytes in a BBS call of kind 3.
constexpr std::size_t longest_shown_text = name_capacity + 2;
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
