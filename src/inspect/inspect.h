// The modes that only read a history: a list of its BBS callers, and a check for what the mailer
// cannot show right. Neither opens a log, takes the lock among runs, or makes, changes or
// completes anything, so a sysop paging through them never holds up a logoff script.
#pragma once

#include "history/history.h"

#include <cstdint>
#include <vector>

// Lists every BBS caller of the history, one a line, and counts its entries by their kind.
[[noreturn]] void list_history(const char* history_path);
// Tells each record that the mailer cannot show right; with the last-caller file (nullptr:
// none), also what a catch-up would add. Exit code 0, or 5 with a finding or a caller to add.
[[noreturn]] void check_history(const char* last_caller_path, const char* history_path);

// The check of each record, in the order of the file. A copy of a BBS caller has the start
// time of its first: the callers that came in order of their start times are kept in that order,
// and the few that did not by their copy key, and a copy is told from a call that only starts at
// the same second by reading the earlier entry back. Of those in order, each start is kept as
// its step from the one before, and the positions as a bit each among all entries. So a history
// of calls in order costs a little over 2 bytes a BBS caller, and no look-up at all.
struct HistoryCheck {
    int handle;
    long long findings;
    // The start times of those in order: each step from the one before in 16 bits, or 0 where it
    // takes more, with that start kept whole; and the whole start of every 64th.
    std::vector<std::uint16_t> start_steps;         // given room for 64 at a time
    std::size_t ordered_count;                      // how many of them are in use
    std::vector<std::uint32_t> long_step_starts;
    std::vector<std::uint32_t> chunk_starts;
    std::vector<std::uint32_t> long_steps_before;   // how many long steps stand in front of each 64
    std::uint32_t latest_start;
    std::vector<std::uint64_t> ordered_marks;       // a bit for each entry: one of those in order
    std::vector<std::uint32_t> marks_before;        // how many in order stand in front of each 512 entries,
                                                    // counted when a look-up needs them
    struct Slot {
        std::uint32_t key_low, key_high;
        std::uint32_t entry;   // its 1-based position; 0: an empty slot
    };
    std::vector<Slot> disordered;        // open addressing, at most three fifths full
    std::size_t disordered_count;
};
void begin_history_check(HistoryCheck& check, int handle, std::int64_t history_bytes);
// Counts every finding of the entries from that 1-based position on, and prints the first 100.
void check_entries(HistoryCheck& check, const std::uint8_t* entries, std::size_t count, long long position);

// The history opened for reading only, or the run ended with exit code 3 and the reason.
int open_history_to_read(const char* history_path);
// A read that failed ends the run with exit code 3 and the reason.
void refuse_unread_history(const char* history_path, int error);

// An entry's call type (byte 3) and its kind (byte 4), as the mailer tells its records apart.
constexpr std::size_t entry_call_type_offset = 3, entry_call_kind_offset = 4;
constexpr std::uint8_t call_type_mail = 0, call_type_bbs = 1, call_type_fax = 2, call_type_mail_out = 9;
constexpr std::size_t entry_name_size = 36, entry_city_size = 26;
// A BBS caller as the board's importers write one: call type 1, kind 0.
inline bool is_bbs_caller(const std::uint8_t* entry)
{
    return entry[entry_call_type_offset] == call_type_bbs && entry[entry_call_kind_offset] == 0;
}
// A text field up to its first zero byte, or whole where it has none.
using EntryText = std::array<char, entry_name_size + 1>;
EntryText entry_text(const std::uint8_t* field, std::size_t size);
// The start time as the Logon line shows a logon: a local clock reading (VELOR_ENTRY_TIME=local)
// is shown as it reads.
CallTimeText format_entry_start(const std::uint8_t* entry);
