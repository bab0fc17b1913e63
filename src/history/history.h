// The mailer's call history: the 313-byte entry, the duplicate search and the append.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "lastcall/lastcall.h"
#include "run/run.h"

// One entry of the call-history file; entry i starts at byte i * 313. Little-endian, no gaps.
// A BBS call of the cc board's kind 0:
//   offset size field               offset size field
//      0    2  node number             86   26  city, NUL, zeros
//      2    3  0, 1, kind             112    2  rate x 100, modulo 65536
//      5    4  logon, seconds         114    4  age
//      9    4  online seconds         118   12  zeros
//     13    1  node again             130    1  flag bits
//     14   36  name, NUL, zeros       131  182  zeros
//     50   36  alias (+ attributes when it leaves room), NUL, zeros
// Other boards keep other fields behind offset 13 (kinds 0, 2 and 3); a kind 3 keeps its
// texts at 17, 54 and 91.
constexpr std::size_t history_entry_size = 313;
constexpr std::size_t entry_node_number_offset = 0, entry_fixed_offset = 2, entry_call_type_offset = 3,
                      entry_call_kind_offset = 4,
                      entry_start_time_offset = 5, entry_duration_offset = 9,
                      entry_node_byte_offset = 13, entry_name_offset = 14,
                      entry_alias_offset = 50, entry_city_offset = 86, entry_rate_offset = 112,
                      entry_age_offset = 114, entry_flags_offset = 130;
constexpr std::size_t entry_alias_field_size = 36, entry_name_size = 36, entry_city_size = 26;
// A BBS call of kind 3 keeps its texts further on, each a byte longer.
constexpr std::size_t kind_3_name_offset = 17, kind_3_alias_offset = 54, kind_3_city_offset = 91,
                      kind_3_name_size = 37, kind_3_city_size = 31;
// Every byte from here on is zero in every entry this program builds: a kind 3's last field
// ends here.
constexpr std::size_t entry_value_size = 150;

// A BBS call's name field, where its kind keeps it, as a text up to its first zero byte.
using EntryName = std::array<char, kind_3_name_size + 1>;
EntryName entry_caller_name(const std::uint8_t* entry);

struct CallHistoryEntry {
    std::array<std::uint8_t, history_entry_size> bytes;
};

// Which clock the entry's start time is read on: the board's seconds as they are, or the local
// clock reading of the logon, which the mailer's own entries hold where it knows a zone.
enum class EntryTime { board, local };
extern EntryTime entry_time;
// From VELOR_ENTRY_TIME ("local" in any case; unset, empty or "board" keep the board's); any
// other value is said on standard error, keeps the board's times and is returned, so that the
// log can say it too; nullptr otherwise.
const char* choose_entry_time(const char* setting);
// The logon as seconds since 1970 UTC, or as the local clock reading counted so.
std::uint32_t start_time_on(EntryTime clock, const CallerInfo& caller);
std::uint32_t entry_start_time(const CallerInfo& caller);
// The caller's entry, from the caller and the record it was read from.
CallHistoryEntry build_history_entry(const CallerInfo& caller, const std::uint8_t* record);
// The same without the call's own fields (see CallFields), which stay zero, from the caller's
// bytes (see copy_caller_bytes): all it takes of the caller are its texts, age and flags. Into
// the first entry_value_size bytes of an entry, which are zero.
void build_caller_part(const std::uint8_t* caller_bytes, std::uint8_t* entry);
// What an entry holds of one call rather than of its caller: all that differs between two
// calls of one caller.
struct CallFields {
    std::uint32_t start;    // on the chosen clock
    std::uint32_t online;
    std::uint32_t speed;    // in bits/s, as the record holds it
    std::uint16_t node;
};
CallFields call_fields(const CallerInfo& caller);
void put_call_fields(std::uint8_t* entry, const CallFields& call);
// The start time of the logon on the clock not chosen.
std::uint32_t other_start_time(const CallerInfo& caller);
// A caller as a history may hold it: the entry this run writes, and the start time the same
// entry has when made on the other clock (the same where the zone's offset is 0). A history
// made with the other setting, or by the mailer's own importers, holds the caller so.
struct CallerEntry {
    CallHistoryEntry entry;
    std::uint32_t other_start;
};
CallerEntry build_caller_entry(const CallerInfo& caller, const std::uint8_t* record);
CallHistoryEntry other_form(const CallerEntry& caller);

// The history as one run holds it, from before the search reads it until the append or its
// take-back is over: one handle, which the search reads, the lock among runs is held on, and
// the append and the take-back are made from.
struct HeldHistory {
    SharedFile file;
    bool locked;
};
constexpr int lock_wait_seconds = 30;
// Only a history that is not there is missing; one that is there but cannot be read is refused.
inline bool history_missing(int error) { return error == ENOENT || error == ENOTDIR; }
// Refuses a history that is no regular file, cannot be read or could not be made (exit code 3),
// makes a missing one, and says so when the run has to wait for the lock or go on without it.
HeldHistory hold_history(const char* history_path);
// The same, but for the lock.
HeldHistory open_history(const char* history_path);
// Takes the lock among runs on a history held open, and says so when the run has to wait for it
// or go on without it.
void lock_history(HeldHistory& held, const char* history_path);
void release_history(HeldHistory& held);

enum class SearchResult { not_opened, found, not_found };
struct SearchOutcome {
    SearchResult result;
    std::int64_t entries;   // found: the 1-based position; not found: whole entries compared
    int error;              // why it could not be read, or why a read failed; 0 when neither did
    bool before_missing;    // the whole history was read and the caller before is not in it
    std::int64_t read;      // whole entries read, up to the end or a failed read
    std::int64_t stopping_entry;   // the first entry read that stops the mailer (see stops_the_mailer); 0: none
};
// The mailer's Windows build stops with a page fault on a record whose start time reads 2^31 or
// more, and shows no caller behind it.
inline std::uint8_t start_high_byte(const std::uint8_t* entry) { return entry[entry_start_time_offset + 3]; }
inline bool stops_the_mailer(const std::uint8_t* entry) { return start_high_byte(entry) >= 0x80; }
// Prints the progress line when there is a file to search; the caller prints the result over it.
// The caller is found in either form. Where the caller is found and before is given, the
// search goes on until it finds before's entry too, or reads the whole history.
SearchOutcome search_history(const CallerEntry& caller, const CallerEntry* before, const HeldHistory& held);

// The append, made from the held history. A torn last entry either begins one of the new
// entries, which then gets only its other bytes, or is completed to 313 bytes first: the mailer
// reads the file as whole 313-byte records from its start, and a part of an entry would shift
// every entry behind it.
struct AppendTarget {
    int handle;                 // -1: it may not be written; error says why
    int error;
    std::int64_t size_before;   // -1 when unknown
    std::int64_t torn;          // the bytes of a torn last entry; 0 on the grid
    std::array<std::uint8_t, history_entry_size> piece;   // what those bytes hold
    bool completion_stops_the_mailer;   // the append completes the piece to a record that does
    bool piece_unread;          // the piece could not be read (error says why): nothing is appended
};
AppendTarget open_history_for_append(const HeldHistory& held);
std::int64_t torn_bytes(std::int64_t file_size);
// Whether the torn piece is the first bytes of entry, whose bytes from entry_bytes on are zero.
bool piece_begins(const AppendTarget& target, const std::uint8_t* entry, std::size_t entry_bytes);
// The 313 - torn bytes that complete a torn entry: zeros, but for the call type and start time
// of the entry written after them, so that the mailer shows a BBS call it can date, not a mail
// session of nobody in 1970. Returns their count.
std::size_t fill_torn_entry(std::uint8_t* bytes, std::int64_t torn, const std::uint8_t* next_entry);

enum class AppendResult { write_failed, appended };
struct AppendOutcome {
    AppendResult result;
    int error;                 // why it failed; 0 when a write took nothing without a reason
    std::int64_t written;      // how many bytes the writes took
    // After a failed write: how many of this run's bytes stay and where they begin (-1:
    // unknown), whether they could be taken out again, and why not.
    std::int64_t kept;
    std::int64_t kept_from;
    bool end_moved;            // all were written, but another process moved the file's end meanwhile
    bool not_there;            // all were written, but read back they are no longer all there
    bool replaced;             // all were written, but another file now has the history's name
    bool take_back_tried;
    CutBack take_back;
    int take_back_error;
    bool not_own;              // the take-back found other bytes than this run's at its offset
};
// The bytes count as appended only when all are on disk and read back where they were written;
// otherwise, under the lock, this run's bytes are taken out again where that can be done
// without touching anyone else's.
AppendOutcome write_to_history(AppendTarget& target, const HeldHistory& held, const char* history_path,
                               const std::uint8_t* bytes, std::size_t count);

// The caller in front of the newest one, as the hint that names it needs them.
struct CallerBefore {
    CallerInfo caller;
    CallerEntry entry;
};
// Searches, appends when no equal entry is found, and ends the run with 0, 3 or 4. Where the
// caller is there already, says so when the caller before (nullptr: none) is not.
[[noreturn]] void update_history(const CallerEntry& caller, const CallerBefore* before, const char* history_path);

// The catch-up: every caller of the last-caller file that the history missed. Its working data
// grows with the number of records only, and is sized once from it. A board's callers call
// again and again: the record's fields an entry takes of its caller are kept once for each
// caller, and of each call only its own fields: a record takes some forty bytes, its slots
// included, and each caller the letters of its texts and its other caller fields; a file whose
// first many calls were nearly all of different callers keeps each later call's caller on its
// own, unlooked-for. The entries are made from those bytes when a look-up needs them, and the
// latest few thousand are kept.
using EntryHead = std::array<std::uint8_t, entry_value_size>;   // all bytes behind them are zero
struct CatchUp {
    struct Call {
        CallFields fields;
        std::uint32_t other_start;            // the start time on the other clock
        std::uint32_t caller;                 // where its caller's bytes begin in caller_bytes
    };
    std::vector<Call> calls;                  // of every record that holds a caller, oldest first
    // Each call's state: missing, found or added; or equal to an older call, which alone counts.
    std::vector<std::uint8_t> states;
    // Each caller's bytes, one behind the other, each behind a byte that counts them: its board's
    // caller fields, each text as the count of its letters and those letters, so that a caller
    // takes little more than its texts. At most 4 GiB, so that a call can tell where in 4 bytes.
    std::vector<std::uint8_t> caller_bytes;
    struct Slot {
        std::uint32_t tag;                    // a hash of the key, which the call's fields or the caller's bytes tell in full
        std::uint32_t call;                   // 1 + the index of a call, other_form_bit for its other form; 0: empty.
                                              // Among the callers: 1 + where a caller's bytes begin
    };
    // Tables in memory the system gives as zeros when first touched.
    template <typename Item>
    using ZeroedTable = std::unique_ptr<Item[], void (*)(void*)>;
    using SlotTable = ZeroedTable<Slot>;
    // The callers by the hash of their bytes: a board of a few hundred callers touches a few
    // pages of it. Once all records are added, its memory holds the calls' table.
    SlotTable caller_slots{nullptr, std::free};
    std::size_t caller_mask;
    std::size_t callers;                      // how many it holds
    bool look_up_callers;                     // false: each later call's caller is kept as one of its own
    // Callers' entries made from their bytes, each at the place a hash of where they begin gives
    // (a power of two): a board's few callers touch a few pages of it.
    struct MadeEntry {
        std::uint32_t caller;                 // 1 + where its bytes begin; 0: none made here yet
        EntryHead entry;                      // with the own fields of the call last looked up
    };
    ZeroedTable<MadeEntry> made_entries{nullptr, std::free};
    std::size_t made_mask;
    // The calls by the quick key of their entries: the span of their start times, a filter of
    // one bit a key, then open addressing.
    std::uint32_t earliest_start;
    std::uint32_t latest_start;
    std::vector<std::uint64_t> filter;
    SlotTable slots{nullptr, std::free};
    std::size_t slot_mask;
    RecordClock clock;                        // what the records are read against
    // What the search decides: the new calls, oldest first, and how many older callers stay out.
    std::vector<std::uint32_t> new_entries;
    std::int64_t older_kept_out;
};
constexpr std::uint32_t other_form_bit = 0x80000000U;
// At most this many records are taken, so that an index and its bit fit a slot.
constexpr std::size_t most_catch_up_records = other_form_bit - 2;
// The bytes up to the flags of a call's entry, in its own form or the one made on the other clock.
EntryHead caught_entry(CatchUp& work, std::size_t call, bool other_clock = false);
// The logon as the board keeps it.
std::uint32_t caught_logon(const CatchUp& work, std::size_t call);
// Sized for at most that many records; then each record is added in the order of the file,
// and one that holds no caller is left out. Once all are added, the table is made, sized for
// just their keys.
void begin_catch_up(CatchUp& work, std::size_t most_records, const RecordClock& clock);
// The records are added in blocks of at most this many.
constexpr std::size_t catch_up_block_records = 512;
struct CatchUpBlock {
    const std::uint8_t* newest;    // the block's newest record that holds a caller; nullptr: none
    long long without_caller;      // how many of its records are left out
};
CatchUpBlock add_catch_up_records(CatchUp& work, const std::uint8_t* records, std::size_t count);
void index_catch_up(CatchUp& work);
// One pass over the whole history, marking every entry of the catch-up that it holds in either form.
SearchOutcome search_history_for_all(CatchUp& work, const HeldHistory& held);
// The pass's look at a block of stored entries; returns the high bytes of their start times,
// ORed together.
std::uint8_t note_stored_entries(CatchUp& work, const std::uint8_t* entries, std::size_t count);
// The oldest record whose entry is in the history marks where the history begins: every
// later one that is missing is new; older ones stay out, since the mailer may have pruned them.
void choose_new_callers(CatchUp& work);
// What reading the last-caller file for a catch-up found, for the lines that tell it.
struct CatchUpInput {
    std::size_t records;         // the file's whole records
    std::size_t taken;           // those taken: all, or those clear of a piece of a record
    PieceBounds piece;           // where such a piece may lie, and the records taken around it
    bool has_piece;
    std::int64_t end_bytes;      // the piece behind the whole records of a board that writes in place
    long long without_caller;    // records that hold none, taken or between the readings of a piece
    RecordClock clock;           // what the records were read against
};
// Reads the records into work, and the newest that holds a caller into newest; a file that
// fails, or holds no caller, ends the run with exit code 2.
CatchUpInput read_catch_up_records(const char* last_caller_path, CatchUp& work, LastCallerRecord& newest);
// The lines about a piece of a record, said right after the caller.
void report_catch_up_front(const CatchUpInput& input, const char* last_caller_path);
// After the search: the records without a caller; then chooses the new callers, and says how
// many older ones stay out.
void report_catch_up_choice(const CatchUpInput& input, CatchUp& work, const char* last_caller_path);
// "New caller: NAME, logon TIME" for each, oldest first.
void report_new_callers(CatchUp& work);
// The whole step of a catch-up run; ends it with 0, 3 or 4.
[[noreturn]] void catch_up_history(const char* last_caller_path, const char* history_path);
