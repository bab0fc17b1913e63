// The catch-up's table: the entries of the last-caller file's records, looked up by their
// quick key in one pass over the history, and the choice of the callers it missed.
#include "history/history.h"
#include "history/search_pass.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

enum : std::uint8_t { entry_missing = 0, entry_found = 1, entry_added = 2 };

bool zeros_behind_the_flags(const std::uint8_t* entry)
{
    return std::all_of(entry + entry_value_size, entry + history_entry_size, [](std::uint8_t byte) { return byte == 0; });
}

// The first entry equal to the bytes up to the flags at entry, also in the form made on the
// other clock where either_form says so, or -1. A slot's key holds the start time and duration
// of its form, so the key and the other bytes tell it all.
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
            std::memcmp(known + behind_key, entry + behind_key, entry_value_size - behind_key) == 0) {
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

} // namespace

void begin_catch_up(CatchUp& work, std::size_t most_records, std::int64_t now)
{
    work.entries.clear();
    work.entries.reserve(most_records);
    ask_for_large_pages(work.entries.data(), work.entries.capacity() * sizeof(EntryHead));
    work.logons.clear();
    work.logons.reserve(most_records);
    work.other_starts.clear();
    work.other_starts.reserve(most_records);
    work.first_equal.clear();
    work.state.clear();
    work.new_entries.clear();
    work.older_kept_out = 0;
    work.now = now;
    work.slots.clear();
}

bool add_catch_up_record(CatchUp& work, const LastCallerRecord& stored)
{
    if (!holds_a_caller(stored, work.now) || work.entries.size() == work.entries.capacity()) {
        return false;
    }
    LastCallerRecord record = stored;
    const CallerInfo caller = decode_last_caller(record);
    const CallerEntry made = build_caller_entry(caller);
    work.entries.emplace_back();
    std::memcpy(work.entries.back().data(), made.entry.bytes.data(), entry_value_size);
    work.logons.push_back(caller.logon_time);
    work.other_starts.push_back(made.other_start);
    return true;
}

void index_catch_up(CatchUp& work)
{
    const std::size_t callers = work.entries.size();
    std::size_t keys = 0;
    for (std::size_t i = 0; i < callers; ++i) {
        keys += work.other_starts[i] != get_u32_le(work.entries[i].data() + entry_start_time_offset) ? 2U : 1U;
    }
    // At most three quarters full; the filter small enough to stay in the processor's cache.
    const std::size_t slots = power_of_two_at_least(keys + keys / 3 + 2);
    work.slot_mask = slots - 1;
    work.slots.clear();
    work.slots.reserve(slots);
    ask_for_large_pages(work.slots.data(), work.slots.capacity() * sizeof(CatchUp::Slot));
    work.slots.assign(slots, CatchUp::Slot{0, 0, false});
    work.filter.assign(power_of_two_at_least(16 * keys + 64) / 64, 0);
    work.earliest_start = std::numeric_limits<std::uint32_t>::max();
    work.latest_start = 0;
    work.state.assign(callers, entry_missing);
    work.first_equal.resize(callers);
    work.new_entries.reserve(callers);
    constexpr std::size_t ahead = 16;
    for (std::size_t i = 0; i < callers; ++i) {
        // The slots are far apart in memory: asked for a few entries ahead, they have come when needed.
        if (i + ahead < callers) {
            prefetch_slot(work, quick_key(work.entries[i + ahead].data()));
        }
        const auto index = static_cast<std::uint32_t>(i);
        const std::uint8_t* bytes = work.entries[i].data();
        // Records are equal as the board wrote them, on one clock.
        const std::int64_t equal = find_entry(work, bytes, false);
        work.first_equal[i] = equal >= 0 ? static_cast<std::uint32_t>(equal) : index;
        if (equal >= 0) {
            continue;
        }
        add_key(work, bytes, index, false);
        if (work.other_starts[i] != get_u32_le(bytes + entry_start_time_offset)) {
            CallerEntry made{};
            std::memcpy(made.entry.bytes.data(), bytes, entry_value_size);
            made.other_start = work.other_starts[i];
            add_key(work, other_form(made).bytes.data(), index, true);
        }
    }
}

SearchOutcome search_history_for_all(CatchUp& work, const HeldHistory& held)
{
    // Every entry is looked at: a caller may stand anywhere in the history. The last-caller file
    // holds recent calls, so most of a history's entries start outside their span, which one
    // comparison tells; the filter then tells most of the rest.
    return search_pass(held, [&work](const std::uint8_t* stored) {
        note_stored_entry(work, stored);
        return false;
    });
}

void note_entry_in_span(CatchUp& work, const std::uint8_t* stored)
{
    if (filter_has(work, quick_key(stored)) && zeros_behind_the_flags(stored)) {
        const std::int64_t index = find_entry(work, stored, true);
        if (index >= 0) {
            work.state[static_cast<std::size_t>(index)] = entry_found;
        }
    }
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

