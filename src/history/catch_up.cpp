// The catch-up: the callers of the last-caller file that the history missed, found in one
// pass over the history and appended together, oldest first.
#include "history/history.h"
#include "history/history_lines.h"
#include "history/search_pass.h"
#include "run/run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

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

// The first entry equal to the 313 bytes at entry, or -1.
std::int64_t find_entry(const CatchUp& work, const std::uint8_t* entry)
{
    const std::uint64_t key = quick_key(entry);
    for (std::size_t slot = slot_of(key, work.slot_mask); work.slots[slot].entry != 0;
         slot = (slot + 1) & work.slot_mask) {
        const std::uint32_t index = work.slots[slot].entry - 1;
        if (work.slots[slot].key == key && std::memcmp(work.entries[index].data(), entry, entry_value_size) == 0 &&
            zeros_behind_the_flags(entry)) {
            return index;
        }
    }
    return -1;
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

void begin_catch_up(CatchUp& work, std::size_t most_records)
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
    // At most three quarters full, and small enough to stay in the processor's cache.
    const std::size_t slots = power_of_two_at_least(most_records + most_records / 3 + 2);
    work.slot_mask = slots - 1;
    work.slots.assign(slots, CatchUp::Slot{0, 0});
    work.filter.assign(power_of_two_at_least(16 * most_records + 64) / 64, 0);
    work.earliest_start = std::numeric_limits<std::uint32_t>::max();
    work.latest_start = 0;
}

bool add_catch_up_record(CatchUp& work, const LastCallerRecord& stored)
{
    // The table is sized for the records the file holds; it never fills beyond three quarters.
    if (!holds_a_caller(stored) || work.entries.size() >= work.slots.size() / 4 * 3) {
        return false;
    }
    LastCallerRecord record = stored;
    const CallerInfo caller = decode_last_caller(record);
    const CallHistoryEntry entry = build_history_entry(caller);
    const std::uint8_t* bytes = entry.bytes.data();
    const std::int64_t equal = find_entry(work, bytes);
    work.entries.emplace_back();
    std::memcpy(work.entries.back().data(), bytes, entry_value_size);
    work.logons.push_back(caller.logon_time);
    work.state.push_back(entry_missing);
    const auto index = static_cast<std::uint32_t>(work.entries.size() - 1);
    work.first_equal.push_back(equal >= 0 ? static_cast<std::uint32_t>(equal) : index);
    if (equal >= 0) {
        return true;
    }
    const std::uint64_t key = quick_key(bytes);
    std::size_t slot = slot_of(key, work.slot_mask);
    while (work.slots[slot].entry != 0) {
        slot = (slot + 1) & work.slot_mask;
    }
    work.slots[slot] = CatchUp::Slot{key, index + 1};
    const std::size_t bit = filter_bit(key, work.filter.size() * 64);
    work.filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
    const std::uint32_t start = get_u32_le(bytes + entry_start_time_offset);
    work.earliest_start = start < work.earliest_start ? start : work.earliest_start;
    work.latest_start = start > work.latest_start ? start : work.latest_start;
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
            const std::int64_t index = find_entry(work, stored);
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

void catch_up_history(const char* last_caller_path, const char* history_path)
{
    static CatchUp work;
    static std::array<LastCallerRecord, 512> block;
    static LastCallerRecord newest;
    LastCallerFile file = open_last_callers(last_caller_path);
    const std::int64_t front_bytes = file.front_bytes;
    begin_catch_up(work, file.records);
    long long without_caller = 0;
    for (std::size_t got = block.size(); got == block.size();) {
        got = read_last_callers(file, last_caller_path, block.data(), block.size());
        for (std::size_t i = 0; i < got; ++i) {
            if (add_catch_up_record(work, block[i])) {
                newest = block[i];
            } else {
                ++without_caller;
            }
        }
    }
    close_last_callers(file);
    if (work.entries.empty()) {
        fail_without_caller(last_caller_path, "none of its records has a name and a logon time");
    }
    show_last_caller(decode_last_caller(newest));
    // A board that crashed while it wrote a record leaves a piece of one at the front.
    if (front_bytes > 0) {
        const long long piece = front_bytes;
        print_console("%lld bytes at the start of '%s' make no whole record and stay out\n", piece, last_caller_path);
        log_message(2, "%lld bytes at the start of '%s' make no whole record and stay out", piece, last_caller_path);
    }

    HeldHistory held = hold_history(history_path);
    const SearchOutcome search = search_history_for_all(work, held);
    report_search(search, history_path);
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
