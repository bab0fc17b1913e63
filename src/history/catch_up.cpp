// The catch-up: the callers of the last-caller file that the history missed, found in one
// pass over the history and appended together, oldest first.
#include "history/history.h"
#include "history/history_lines.h"
#include "history/search_pass.h"
#include "run/run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

namespace {

enum : std::uint8_t { entry_missing = 0, entry_found = 1, entry_added = 2 };

std::size_t slot_of(std::uint64_t key, std::size_t mask)
{
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 20) & mask;
}

// The filter's bit: most stored entries are no new caller's, and this tells so from a table
// small enough to stay in the processor's cache.
std::size_t filter_bit(std::uint64_t key, std::size_t bits)
{
    return static_cast<std::size_t>((key * 0xC2B2AE3D27D4EB4FULL) >> 32) & (bits - 1);
}

bool filter_has(const CatchUp& work, std::uint64_t key)
{
    const std::size_t bit = filter_bit(key, work.filter.size() * 64);
    return (work.filter[bit / 64] >> (bit % 64) & 1) != 0;
}

bool zeros_behind_the_flags(const std::uint8_t* entry)
{
    return std::all_of(entry + entry_value_size, entry + history_entry_size, [](std::uint8_t byte) { return byte == 0; });
}

// The first entry equal to the 313 bytes at entry, also in the form made on the other clock
// where either_form says so, or -1. A slot's key holds the start time and duration of its form,
// so the key and the other bytes tell it all.
std::int64_t find_entry(const CatchUp& work, const std::uint8_t* entry, bool either_form)
{
    constexpr std::size_t behind_key = quick_key_offset + quick_key_size;
    const std::uint64_t key = quick_key(entry);
    for (std::size_t slot = slot_of(key, work.slot_mask); work.slots[slot].entry != 0;
         slot = (slot + 1) & work.slot_mask) {
        const CatchUp::Slot& found = work.slots[slot];
        const std::uint8_t* known = work.entries[found.entry - 1].data();
        if (found.key == key && (either_form || !found.other_form) &&
            std::memcmp(known, entry, quick_key_offset) == 0 &&
            std::memcmp(known + behind_key, entry + behind_key, entry_value_size - behind_key) == 0 &&
            zeros_behind_the_flags(entry)) {
            return found.entry - 1;
        }
    }
    return -1;
}

void add_key(CatchUp& work, const std::uint8_t* entry, std::uint32_t index, bool other_form)
{
    const std::uint64_t key = quick_key(entry);
    std::size_t slot = slot_of(key, work.slot_mask);
    while (work.slots[slot].entry != 0) {
        slot = (slot + 1) & work.slot_mask;
    }
    work.slots[slot] = CatchUp::Slot{key, index + 1, other_form};
    ++work.slots_used;
    const std::size_t bit = filter_bit(key, work.filter.size() * 64);
    work.filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
    const std::uint32_t start = get_u32_le(entry + entry_start_time_offset);
    work.earliest_start = start < work.earliest_start ? start : work.earliest_start;
    work.latest_start = start > work.latest_start ? start : work.latest_start;
}

std::size_t power_of_two_at_least(std::size_t value)
{
    std::size_t power = 1;
    while (power < value) {
        power *= 2;
    }
    return power;
}

// "Adding NAME, logon TIME", both shown as the caller's Name and Logon lines show them.
void report_new_caller(const EntryHead& entry, std::uint32_t logon_time)
{
    std::array<char, name_capacity + 1> name{};
    std::memcpy(name.data(), entry.data() + entry_name_offset, name_capacity);
    const CallTimeText logon = format_call_time(logon_time);
    print_console("Adding %s, logon %s\n", make_console_text(name.data(), console_code_page()).data(), logon.data());
    log_message(3, "Adding %s, logon %s", make_log_text(name.data()).data(), logon.data());
}

} // namespace

void begin_catch_up(CatchUp& work, std::size_t most_records, std::int64_t now)
{
    work.entries.clear();
    work.entries.reserve(most_records);
    work.logons.clear();
    work.logons.reserve(most_records);
    work.first_equal.clear();
    work.first_equal.reserve(most_records);
    work.state.clear();
    work.state.reserve(most_records);
    work.new_entries.clear();
    work.new_entries.reserve(most_records);
    work.older_kept_out = 0;
    work.now = now;
    // Two keys a record, one for each clock's form; at most three quarters full, and small
    // enough to stay in the processor's cache.
    const std::size_t keys = 2 * most_records;
    const std::size_t slots = power_of_two_at_least(keys + keys / 3 + 2);
    work.slot_mask = slots - 1;
    work.slots_used = 0;
    work.slots.assign(slots, CatchUp::Slot{0, 0, false});
    work.filter.assign(power_of_two_at_least(16 * keys + 64) / 64, 0);
    work.earliest_start = std::numeric_limits<std::uint32_t>::max();
    work.latest_start = 0;
}

bool add_catch_up_record(CatchUp& work, const LastCallerRecord& stored)
{
    // The table is sized for the records the file holds; it never fills beyond three quarters.
    if (!holds_a_caller(stored, work.now) || work.slots_used + 2 > work.slots.size() / 4 * 3) {
        return false;
    }
    LastCallerRecord record = stored;
    const CallerInfo caller = decode_last_caller(record);
    const CallerEntry made = build_caller_entry(caller);
    const std::uint8_t* bytes = made.entry.bytes.data();
    // Records are equal as the board wrote them, on one clock.
    const std::int64_t equal = find_entry(work, bytes, false);
    work.entries.emplace_back();
    std::memcpy(work.entries.back().data(), bytes, entry_value_size);
    work.logons.push_back(caller.logon_time);
    work.state.push_back(entry_missing);
    const auto index = static_cast<std::uint32_t>(work.entries.size() - 1);
    work.first_equal.push_back(equal >= 0 ? static_cast<std::uint32_t>(equal) : index);
    if (equal >= 0) {
        return true;
    }
    add_key(work, bytes, index, false);
    if (made.other_start != get_u32_le(bytes + entry_start_time_offset)) {
        add_key(work, other_form(made).bytes.data(), index, true);
    }
    return true;
}

SearchOutcome search_history_for_all(CatchUp& work, const HeldHistory& held)
{
    // Every entry is looked at: a caller may stand anywhere in the history. The last-caller file
    // holds recent calls, so most of a history's entries start outside their span, which one
    // comparison tells; the filter then tells most of the rest.
    const std::uint32_t earliest = work.earliest_start;
    const std::uint32_t span = work.latest_start - earliest;
    return search_pass(held, [&work, earliest, span](const std::uint8_t* stored) {
        const std::uint32_t start = get_u32_le(stored + entry_start_time_offset);
        if (start - earliest <= span && filter_has(work, quick_key(stored))) {
            const std::int64_t index = find_entry(work, stored, true);
            if (index >= 0) {
                work.state[static_cast<std::size_t>(index)] = entry_found;
            }
        }
        return false;
    });
}

void choose_new_callers(CatchUp& work)
{
    const std::size_t callers = work.entries.size();
    std::size_t mark = 0;
    while (mark < callers && work.state[work.first_equal[mark]] != entry_found) {
        ++mark;
    }
    // None of them is in the history (a new, empty or unrelated one): all are new.
    if (mark == callers) {
        mark = 0;
    }
    for (std::size_t i = mark; i < callers; ++i) {
        std::uint8_t& state = work.state[work.first_equal[i]];
        if (state == entry_missing) {
            state = entry_added;
            work.new_entries.push_back(static_cast<std::uint32_t>(i));
        }
    }
    for (std::size_t i = 0; i < mark; ++i) {
        work.older_kept_out += work.first_equal[i] == i && work.state[i] == entry_missing ? 1 : 0;
    }
}

namespace {

// What the catch-up's memory is for, for the one line said when it cannot be had.
const char* memory_for_path = "";
long long memory_for_records = 0;

// Called by operator new when it finds no memory: the run ends there, before anything of the
// history is written, rather than with an exception nobody catches.
[[noreturn]] void fail_for_memory()
{
    print_console("Reading input file '%s' failed\n", memory_for_path);
    log_message(2, "Reading input file '%s' failed", memory_for_path);
    report_reason(memory_for_path, "its %lld records need more memory than this run may have", memory_for_records);
    finish(exit_input_failed);
}

// Reads the records in blocks and hands each to take, oldest first.
template <typename Take>
void read_each_record(LastCallerFile& file, const char* path, Take take)
{
    static std::array<LastCallerRecord, 512> block;
    for (std::size_t got = block.size(); got == block.size();) {
        got = read_last_callers(file, path, block.data(), block.size());
        for (std::size_t i = 0; i < got; ++i) {
            take(block[i]);
        }
    }
}

// A file whose size is no multiple of a record may hold a piece of one anywhere, written by a
// board that crashed and then went on appending: every record in front of the piece is then
// read out of step, and some of their bytes may pass for callers. The records are trusted from
// the newest back to the first that holds no caller, and no further. Returns how many, and
// the newest record.
std::size_t count_trusted_records(LastCallerFile& file, const char* path, std::int64_t now, LastCallerRecord& newest)
{
    std::size_t trusted = 0;
    read_each_record(file, path, [&](const LastCallerRecord& record) {
        trusted = holds_a_caller(record, now) ? trusted + 1 : 0;
        newest = record;
    });
    keep_newest_records(file, path, trusted);
    return trusted;
}

void report_left_out_front(const LastCallerFile& file, std::size_t records, std::size_t trusted, const char* path)
{
    const long long front = file.front_bytes + static_cast<long long>((records - trusted) * last_caller_record_size);
    if (trusted == records) {
        print_console("%lld bytes at the start of '%s' make no whole record and stay out\n", front, path);
        log_message(2, "%lld bytes at the start of '%s' make no whole record and stay out", front, path);
        return;
    }
    const auto kept = static_cast<long long>(trusted);
    const char* noun = kept == 1 ? "record" : "records";
    print_console("%lld bytes of '%s' before its newest %lld %s stay out: a record was cut short among them\n", front,
                  path, kept, noun);
    log_message(2, "%lld bytes of '%s' before its newest %lld %s stay out: a record was cut short among them", front,
                path, kept, noun);
}

} // namespace

void catch_up_history(const char* last_caller_path, const char* history_path)
{
    static CatchUp work;
    static LastCallerRecord newest;
    const std::int64_t now = std::time(nullptr);
    LastCallerFile file = open_last_callers(last_caller_path);
    const std::size_t records = file.records;
    const std::size_t trusted =
        file.front_bytes > 0 ? count_trusted_records(file, last_caller_path, now, newest) : records;
    if (trusted == 0) {
        // Not even the newest record holds a caller: the run ends as a plain run does.
        close_last_callers(file);
        fail_without_caller(last_caller_path, newest_record_fault_reason(record_fault(newest, now)));
    }
    memory_for_path = last_caller_path;
    memory_for_records = static_cast<long long>(trusted);
    std::set_new_handler(fail_for_memory);
    begin_catch_up(work, trusted, now);
    long long without_caller = 0;
    read_each_record(file, last_caller_path, [&](const LastCallerRecord& record) {
        if (add_catch_up_record(work, record)) {
            newest = record;
        } else {
            ++without_caller;
        }
    });
    close_last_callers(file);
    if (work.entries.empty()) {
        fail_without_caller(last_caller_path, "none of its records holds a caller");
    }
    show_last_caller(decode_last_caller(newest));
    // A board that crashed while it wrote a record leaves a piece of one at the front.
    if (file.front_bytes > 0) {
        report_left_out_front(file, records, trusted, last_caller_path);
    }

    HeldHistory held = hold_history(history_path);
    const SearchOutcome search = search_history_for_all(work, held);
    report_search(search, held, history_path);
    if (without_caller > 0) {
        print_console("%lld records of '%s' hold no caller and stay out\n", without_caller, last_caller_path);
        log_message(3, "%lld records of '%s' hold no caller and stay out", without_caller, last_caller_path);
    }
    choose_new_callers(work);
    if (work.older_kept_out > 0) {
        const long long kept_out = work.older_kept_out;
        print_console("%lld older callers of '%s' stay out of the history\n", kept_out, last_caller_path);
        log_message(3, "%lld older callers of '%s' stay out of the history", kept_out, last_caller_path);
    }
    if (work.new_entries.empty()) {
        release_history(held);
        print_console("No new caller in '%s' ... skipping\n", last_caller_path);
        log_message(3, "No new caller in '%s', skipping", last_caller_path);
        finish(exit_already_present);
    }
    for (const std::uint32_t index : work.new_entries) {
        report_new_caller(work.entries[index], work.logons[index]);
    }

    AppendTarget target = begin_append(held, history_path);
    // Room to complete a torn entry, then every new entry, oldest first.
    std::vector<std::uint8_t> slots((work.new_entries.size() + 1) * history_entry_size);
    std::size_t at = history_entry_size;
    for (const std::uint32_t index : work.new_entries) {
        std::memcpy(slots.data() + at, work.entries[index].data(), entry_value_size);
        at += history_entry_size;
    }
    std::size_t count = 0;
    const std::uint8_t* bytes = lay_out_append(target, history_path, slots.data(), work.new_entries.size(), count);
    complete_append(target, held, history_path, bytes, count);
    const auto callers = static_cast<long long>(work.new_entries.size());
    const auto appended_bytes = callers * static_cast<long long>(history_entry_size);
    print_console("Done ... appended %lld callers (%lldb) to '%s'\n", callers, appended_bytes, history_path);
    log_message(3, "Appended %lld callers (%lldb) to '%s'", callers, appended_bytes, history_path);
    finish(exit_appended);
}
