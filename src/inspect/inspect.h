// The modes that look at a history: a list of its BBS callers, a check for what the mailer
// cannot show right, and a mend that writes a copy without it. None opens a log, or changes or
// completes the history; the list and the check take no lock, so a sysop paging through them
// never holds up a logoff script.
#pragma once

#include "history/history.h"

#include <cstdint>
#include <vector>

// Lists every BBS caller of the history, one a line, and counts its entries by their kind.
[[noreturn]] void list_history(const char* history_path);
// Tells each record that the mailer cannot show right; with the last-caller file (nullptr:
// none), also what a catch-up would add. Exit code 0; 5 with a finding; 6 with none but a
// caller to add.
[[noreturn]] void check_history(const char* last_caller_path, const char* history_path);
// Writes a new file, copy_path, that holds the history's whole records as the check finds them:
// mended where a field can be set right, left out where the mailer cannot show the record or
// shows a call twice. The history itself is never changed. Exit code 0; 4 with nothing to mend.
[[noreturn]] void mend_history(const char* history_path, const char* copy_path);

// What the check finds in one record. Those that leave the record out of a mended copy come
// first; the others name a field that the mend sets right.
enum class FindingKind : std::uint8_t {
    zeros, call_type, bbs_kind, start_time, mail_of_nobody, copy, torn_call, piece,
    negative_length, text_end, status, bytes_in, bytes_out,
};
inline bool leaves_out(FindingKind kind) { return kind < FindingKind::negative_length; }
struct Finding {
    long long entry;        // 1-based
    long long other;        // a copy's or a torn call's other entry; the piece's bytes
    std::uint32_t value;    // the call type, kind, start time, status or bytes; a torn call's
                            // bytes; a text's field (see text_field_of)
    FindingKind kind;
};
// A text field as the mailer lays it out in one kind of record.
struct TextField {
    const char* name;
    std::size_t offset, size;
};
const TextField& text_field_of(const Finding& finding);

// The check of each record, in the order of the file. A copy of a call has the start time of
// its first: the calls that came in order of their start times are kept in that order, and the
// others by the hash of their start, duration and node; a copy is told from a call that only
// starts at the same second by reading the earlier entry back. Of those in order, each start is
// kept as its step from the one before, and the positions as a bit each among all entries. So a
// history of calls in order, rising or falling, costs a little over 2 bytes a call, and no
// look-up at all; the others cost at most 22 bytes each, and their look-ups are asked for
// ahead, so that they do not wait on memory. All of it grows with the entries kept, not with
// the file's size.
struct HistoryCheck {
    int handle;
    int read_error;     // why an earlier entry could not be read back; 0 while all could
    long long findings;
    // The findings kept to be told, in the order of the entries: the first most_kept of them.
    // A record found to be a piece of a later call's entry is told in its place too.
    std::vector<Finding> kept;
    std::size_t most_kept;
    bool told_late;                                 // a finding came for an entry of an earlier block
    long long block_first;                          // the first entry of the block being checked
    std::vector<std::uint32_t> torn_entries;        // those found to be pieces of another call, in order
    // The start times of those in order, rising or falling as the first two tell: each step from
    // the one before in 16 bits, or 0 where it takes more, with that start kept whole; and the
    // whole start of every 64th. Falling ones are kept inverted (flip), so that they rise too.
    std::uint32_t flip;
    std::vector<std::uint16_t> start_steps;         // given room for 64 at a time
    std::size_t ordered_count;                      // how many of them are in use
    std::vector<std::uint32_t> long_step_starts;
    std::vector<std::uint32_t> chunk_starts;
    std::vector<std::uint32_t> long_steps_before;   // how many long steps stand in front of each 64
    std::uint32_t latest_start;                     // inverted too, where they fall
    // The newest in order where a long step led to it, which leaves the order again when the
    // entry behind it lies between it and the one before: an entry far off at the front or in
    // the midst of calls in order would put every later call out of order.
    struct LongStep {
        std::uint32_t tag;
        std::uint32_t position;         // 0: none
        std::uint32_t before;           // the latest start before it
        bool first;                     // no start came before it
    } long_step;
    std::vector<std::uint32_t> table_ahead;         // the starts of those that left it, later than the
                                                    // latest, in their order: they may have copies too
    std::vector<std::uint64_t> ordered_marks;       // a bit for each entry: one of those in order
    std::vector<std::uint32_t> marks_before;        // how many in order stand in front of each 512 entries,
                                                    // counted when a look-up needs them
    // The others, by the hash of their copy key, in open addressing at most three quarters full,
    // grown by doubling.
    struct Slot {
        std::uint32_t tag;     // the hash's high half; its first bits are the slot's home
        std::uint32_t entry;   // its 1-based position; 0: an empty slot
    };
    std::vector<Slot> disordered;        // 2 ** disordered_bits slots, or none
    unsigned disordered_bits;
    std::size_t disordered_count;
};
// most_kept: how many findings are kept to be told; the others are only counted.
void begin_history_check(HistoryCheck& check, int handle, std::size_t most_kept = 100);
// Counts every finding of the entries from that 1-based position on, and keeps them to be told.
void check_entries(HistoryCheck& check, const std::uint8_t* entries, std::size_t count, long long position);
void note_finding(HistoryCheck& check, const Finding& finding);
// Prints one finding's line, as --check words it, followed by suffix.
void print_finding(const HistoryCheck& check, const Finding& finding, const char* suffix);
// From here on, memory that runs out, or an entry that cannot be read back to be named in a
// finding's line, ends the run with exit code 3 and the reason, the history's name in it; a
// copy in the making (nullptr: none) is removed first.
void end_run_on_failure(const char* history_path, const char* copy_path = nullptr);

// The history opened for reading only, or the run ended with exit code 3 and the reason.
int open_history_to_read(const char* history_path);
// A read that failed ends the run with exit code 3 and the reason.
void refuse_unread_history(const char* history_path, int error);
// "velor: NAME: REASON" on standard error, and exit code 3.
[[noreturn]] void refuse_history_file(const char* history_path, const char* reason);

// An entry's call type (byte 3) and its kind (byte 4) tell the mailer's records apart.
constexpr std::uint8_t call_type_mail = 0, call_type_bbs = 1, call_type_fax = 2, call_type_mail_out = 9;
// A mail session's system name, byte counts (signed), the other side's address and its status.
constexpr std::size_t mail_system_offset = 53, mail_bytes_in_offset = 206, mail_bytes_out_offset = 210,
                      mail_address_offset = 234, mail_address_size = 8, mail_status_offset = 247;
// A BBS caller as the board's importers write one: call type 1, kind 0.
inline bool is_bbs_caller(const std::uint8_t* entry)
{
    return entry[entry_call_type_offset] == call_type_bbs && entry[entry_call_kind_offset] == 0;
}
// The BBS calls the mailer lists: kinds 0, 2, 3 and 4, each the call of a board's caller.
inline bool is_listed_bbs_call(const std::uint8_t* entry)
{
    const std::uint8_t kind = entry[entry_call_kind_offset];
    return entry[entry_call_type_offset] == call_type_bbs && (kind == 0 || kind == 2 || kind == 3 || kind == 4);
}
// The start time as the Logon line shows a logon: a local clock reading (VELOR_ENTRY_TIME=local)
// is shown as it reads.
CallTimeText format_entry_start(const std::uint8_t* entry);
