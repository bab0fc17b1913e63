// The mailer's call history: the 313-byte entry, the duplicate search and the append.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "lastcall/lastcall.h"
#include "run/run.h"

// One entry of the call-history file; entry i starts at byte i * 313. Little-endian, no gaps.
//   offset size field               offset size field
//      0    2  node number             86   26  city, NUL, zeros
//      2    3  0, 1, 0                112    2  rate x 100, modulo 65536
//      5    4  logon, seconds         114    4  age
//      9    4  online seconds         118   12  zeros
//     13    1  node again             130    1  flag bits
//     14   36  name, NUL, zeros       131  182  zeros
//     50   36  alias (+ attributes when it leaves room), NUL, zeros
constexpr std::size_t history_entry_size = 313;
constexpr std::size_t entry_node_number_offset = 0, entry_fixed_offset = 2,
                      entry_start_time_offset = 5, entry_duration_offset = 9,
                      entry_node_byte_offset = 13, entry_name_offset = 14,
                      entry_alias_offset = 50, entry_city_offset = 86, entry_rate_offset = 112,
                      entry_age_offset = 114, entry_flags_offset = 130;
constexpr std::size_t entry_alias_field_size = 36;

struct CallHistoryEntry {
    std::array<std::uint8_t, history_entry_size> bytes;
};

CallHistoryEntry build_history_entry(const CallerInfo& caller);

enum class SearchResult { not_opened, found, not_found };
struct SearchOutcome {
    SearchResult result;
    std::int64_t entries;   // found: the 1-based position; not found: whole entries compared
    int error;              // why the open or a read failed; 0 when neither did
};
// Prints the progress line once the file is open; the caller prints the result over it.
SearchOutcome search_history(const CallHistoryEntry& entry, const char* history_path);

enum class AppendResult { open_failed, write_failed, appended };
struct AppendOutcome {
    AppendResult result;
    int error;                 // why it failed; 0 when the write was only cut short
    std::int64_t written;      // how many of the entry's bytes reached the file
    // After a failed write: whether this run's bytes could be taken out again, why not, and
    // where those that stay begin.
    CutBack take_back;
    int take_back_error;
    std::int64_t kept_from;
};
// The entry counts as appended only when all of it is on disk; otherwise the bytes this
// run added are taken out again where that can be done safely.
AppendOutcome append_history_entry(const CallHistoryEntry& entry, const char* history_path);

// Searches, appends when no equal entry is found, and ends the run with 0, 3 or 4.
[[noreturn]] void update_history(const CallHistoryEntry& entry, const char* history_path);
