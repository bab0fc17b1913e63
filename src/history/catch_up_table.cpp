// The catch-up's table: the entries of the last-caller file's records, looked up by their
// quick key in one pass over the history, and the choice of the callers it missed.
#include "history/history.h"
#include "history/search_pass.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {

std::size_t slot_of(std::uint64_t key, std::size_t mask)
{
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 20) & mask;
}
std::uint32_t key_tag(std::uint64_t key)
{
    return static_cast<std::uint32_t>((key * 0xFF51AFD7ED558CCDULL) >> 32);
}
// Asks for the slot of a key ahead of its look-up.
[[gnu::always_inline]] inline void prefetch_slot(const CatchUp& work, std::uint64_t key)
{
    __builtin_prefetch(&work.slots[slot_of(key, work.slot_mask)]);
}
// The first call whose slot's tag agrees with the key, or -1; its slot was asked for before.
std::int64_t first_tagged_call(const CatchUp& work, std::uint64_t key)
{
    const std::uint32_t tag = key_tag(key);
    for (std::size_t slot = slot_of(key, work.slot_mask); work.slots[slot].call != 0; slot = (slot + 1) & work.slot_mask) {
        if (work.slots[slot].tag == tag) {
            return static_cast<std::int64_t>((work.slots[slot].call & ~other_form_bit) - 1);
        }
    }
    return -1;
}
// Asks for the call of the first slot whose tag agrees with the key: with many calls, few of
// them are in the processor's cache.
[[gnu::always_inline]] inline void prefetch_call(const CatchUp& work, std::uint64_t key)
{
    const std::int64_t call = first_tagged_call(work, key);
    if (call >= 0) {
        __builtin_prefetch(&work.calls[static_cast<std::size_t>(call)]);
    }
}
// Callers' bytes are of much the same size: the places where they begin are spread by a hash.
std::size_t made_entry_place(const CatchUp& work, std::uint32_t caller)
{
    return static_cast<std::size_t>((caller * 0x9E3779B97F4A7C15ULL) >> 32) & work.made_mask;
}

// Asks for the bytes of that call's caller and the place its entry is made, ahead of the look-up
// that makes its entry from them; the call itself was asked for before. Each of these is always
// inlined: GCC takes a call that gives nothing back for pure, and drops it.
[[gnu::always_inline]] inline void prefetch_caller(const CatchUp& work, std::uint64_t key)
{
    const std::int64_t call = first_tagged_call(work, key);
    if (call >= 0) {
        const std::uint32_t caller = work.calls[static_cast<std::size_t>(call)].caller;
        // A caller's bytes are rarely more than two lines of the cache.
        const std::uint8_t* bytes = work.caller_bytes.data() + caller;
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + 64);
        // Each line of the place, for the writes that make the entry there.
        const auto* made = reinterpret_cast<const std::uint8_t*>(&work.made_entries[made_entry_place(work, caller)]);
        for (std::size_t at = 0; at < sizeof(CatchUp::MadeEntry); at += 64) {
            __builtin_prefetch(made + at, 1);
        }
        __builtin_prefetch(made + sizeof(CatchUp::MadeEntry) - 1, 1);
    }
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
[[gnu::always_inline]] inline void prefetch_filter(const CatchUp& work, std::uint64_t key)
{
    __builtin_prefetch(&work.filter[filter_bit(key, work.filter.size() * 64) / 64]);
}
enum : std::uint8_t { entry_missing = 0, entry_found = 1, entry_added = 2, entry_equal = 3 };

// A word at a time, the last one overlapping the word before: a call of memcmp costs more.
bool zeros_behind_the_flags(const std::uint8_t* entry)
{
    std::uint64_t bits = 0;
    const auto take = [&bits, entry](std::size_t at) {
        std::uint64_t word = 0;
        std::memcpy(&word, entry + at, sizeof word);
        bits |= word;
    };
    for (std::size_t at = entry_value_size; at + 8 <= history_entry_size; at += 8) {
        take(at);
    }
    take(history_entry_size - 8);
    return bits == 0;
}

// A call's own fields in its own form, or in the one made on the other clock.
CallFields fields_in_form(const CatchUp::Call& call, bool other_clock)
{
    CallFields fields = call.fields;
    fields.start = other_clock ? call.other_start : fields.start;
    return fields;
}

// The quick key of a call's entry in one of its forms: the start time and the duration, as the
// entry holds them; the caller's bytes take no part in it.
static_assert(quick_key_offset == entry_start_time_offset && entry_duration_offset == entry_start_time_offset + 4 &&
                  quick_key_size == 8,
              "the quick key is the start time and the duration");
std::uint64_t call_key(const CatchUp::Call& call, bool other_clock)
{
    const CallFields fields = fields_in_form(call, other_clock);
    std::array<std::uint8_t, quick_key_size> bytes{};
    put_u32_le(bytes.data(), fields.start);
    put_u32_le(bytes.data() + 4, fields.online);
    std::uint64_t key = 0;
    std::memcpy(&key, bytes.data(), sizeof key);
    return key;
}

void add_key(CatchUp& work, std::size_t call, bool other_clock)
{
    const std::uint64_t key = call_key(work.calls[call], other_clock);
    std::size_t slot = slot_of(key, work.slot_mask);
    while (work.slots[slot].call != 0) {
        slot = (slot + 1) & work.slot_mask;
    }
    work.slots[slot] = CatchUp::Slot{key_tag(key), static_cast<std::uint32_t>(call + 1) | (other_clock ? other_form_bit : 0)};
    const std::size_t bit = filter_bit(key, work.filter.size() * 64);
    work.filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
    const std::uint32_t start = fields_in_form(work.calls[call], other_clock).start;
    work.earliest_start = start < work.earliest_start ? start : work.earliest_start;
    work.latest_start = start > work.latest_start ? start : work.latest_start;
}

// A table of count zeroed items; where there is no memory for it, the run ends as where a
// vector finds none.
template <typename Item>
CatchUp::ZeroedTable<Item> zeroed_table(std::size_t count)
{
    CatchUp::ZeroedTable<Item> table{nullptr, std::free};
    for (;;) {
        table.reset(static_cast<Item*>(std::calloc(count, sizeof(Item))));
        if (table != nullptr || std::get_new_handler() == nullptr) {
            break;
        }
        std::get_new_handler()();
    }
    return table;
}

CatchUp::SlotTable empty_slots(std::size_t count)
{
    CatchUp::SlotTable table = zeroed_table<CatchUp::Slot>(count);
    ask_for_large_pages(table.get(), count * sizeof(CatchUp::Slot));
    return table;
}

std::size_t power_of_two_at_least(std::size_t value)
{
    std::size_t power = 1;
    while (power < value) {
        power *= 2;
    }
    return power;
}

// The eight bytes behind size are zero, and end the last word.
std::uint64_t hash_of(const std::uint8_t* bytes, std::size_t size)
{
    std::uint64_t hash = 0;
    for (std::size_t at = 0; at < size; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + at, sizeof word);
        hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
        hash ^= hash >> 29;
    }
    return hash * 0x9E3779B97F4A7C15ULL;
}

// Where the caller's bytes now begin, kept behind all others. Callers whose bytes take more
// than 4 GiB end the run as where memory runs out.
std::uint32_t keep_caller_bytes(CatchUp& work, const std::uint8_t* bytes, std::size_t size)
{
    const std::size_t start = work.caller_bytes.size();
    if (start + 1 + size >= std::numeric_limits<std::uint32_t>::max()) {
        const std::new_handler no_memory = std::get_new_handler();
        if (no_memory != nullptr) {
            no_memory();
        }
        std::abort();
    }
    work.caller_bytes.push_back(static_cast<std::uint8_t>(size));
    work.caller_bytes.insert(work.caller_bytes.end(), bytes, bytes + size);
    return static_cast<std::uint32_t>(start);
}

// Where the bytes of the caller whose bytes these are begin, kept now when it is the first call
// of it.
std::uint32_t caller_of(CatchUp& work, const std::uint8_t* bytes, std::size_t size, std::uint64_t hash)
{
    const std::uint32_t tag = key_tag(hash);
    std::size_t slot = slot_of(hash, work.caller_mask);
    for (; work.caller_slots[slot].call != 0; slot = (slot + 1) & work.caller_mask) {
        const std::uint32_t known = work.caller_slots[slot].call - 1;
        const std::uint8_t* known_bytes = work.caller_bytes.data() + known;
        if (work.caller_slots[slot].tag == tag && known_bytes[0] == size && std::memcmp(known_bytes + 1, bytes, size) == 0) {
            return known;
        }
    }
    const std::uint32_t start = keep_caller_bytes(work, bytes, size);
    work.caller_slots[slot] = CatchUp::Slot{tag, start + 1};
    ++work.callers;
    return start;
}

// Word by word, the loop unrolled: GCC clears the bytes with a string instruction otherwise,
// which takes longer to start than all these stores take.
void clear_entry_head(EntryHead& head)
{
    constexpr std::uint64_t zero = 0;
#pragma GCC unroll 20
    for (std::size_t at = 0; at + 8 < head.size(); at += 8) {
        std::memcpy(head.data() + at, &zero, sizeof zero);
    }
    std::memcpy(head.data() + head.size() - 8, &zero, sizeof zero);
}

// The caller's entry, made from its bytes: what the entry takes of its caller (texts, age,
// flags) comes from those alone, and the call's own fields are put in by the look-up.
EntryHead& caller_entry(CatchUp& work, std::uint32_t caller)
{
    CatchUp::MadeEntry& made = work.made_entries[made_entry_place(work, caller)];
    if (made.caller != caller + 1) {
        clear_entry_head(made.entry);
        build_caller_part(work.caller_bytes.data() + caller + 1, made.entry.data());
        made.caller = caller + 1;
    }
    return made.entry;
}

// The call's entry in one of its forms, in the place its caller's entry was made: for a look-up
// that compares it at once, before another look-up puts another call's fields there.
const EntryHead& entry_in_place(CatchUp& work, std::size_t call, bool other_clock)
{
    EntryHead& entry = caller_entry(work, work.calls[call].caller);
    put_call_fields(entry.data(), fields_in_form(work.calls[call], other_clock));
    return entry;
}

// The first call whose entry holds the bytes up to the flags at entry, also in the form made
// on the other clock where either_form says so, or -1.
std::int64_t find_entry(CatchUp& work, const std::uint8_t* entry, bool either_form)
{
    const std::uint64_t key = quick_key(entry);
    const std::uint32_t tag = key_tag(key);
    for (std::size_t slot = slot_of(key, work.slot_mask); work.slots[slot].call != 0;
         slot = (slot + 1) & work.slot_mask) {
        const CatchUp::Slot found = work.slots[slot];
        const bool other_clock = (found.call & other_form_bit) != 0;
        if (found.tag != tag || (other_clock && !either_form)) {
            continue;
        }
        const std::size_t call = (found.call & ~other_form_bit) - 1;
        if (std::memcmp(entry_in_place(work, call, other_clock).data(), entry, entry_value_size) == 0) {
            return static_cast<std::int64_t>(call);
        }
    }
    return -1;
}

// The oldest call equal to this one, in the entry it makes on the board's clock; -1: none is.
std::int64_t first_equal_call(CatchUp& work, std::size_t call)
{
    return find_entry(work, caught_entry(work, call).data(), false);
}

// The entries whose start lies in the span of the calls' starts, into in_span; returns how many.
// The high bytes of all their starts are ORed into high_bytes.
std::size_t list_entries_in_span(const CatchUp& work, const std::uint8_t* entries, std::size_t count,
                                 const std::uint8_t** in_span, std::uint8_t& high_bytes)
{
    const std::uint32_t span = work.latest_start - work.earliest_start;
    std::size_t spanned = 0;
    std::uint32_t starts = 0;
    for (std::size_t at = 0; at < count; ++at) {
        const std::uint8_t* stored = entries + at * history_entry_size;
        const std::uint32_t start = get_u32_le(stored + entry_start_time_offset);
        starts |= start;
        in_span[spanned] = stored;
        spanned += start - work.earliest_start <= span ? 1U : 0U;
    }
    high_bytes |= static_cast<std::uint8_t>(starts >> 24);
    return spanned;
}

// Of the entries listed, those whose key the filter holds, kept in their order; returns how many.
std::size_t keep_filtered_entries(const CatchUp& work, const std::uint8_t** listed, std::size_t count)
{
    constexpr std::size_t filter_ahead = 32;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (k + filter_ahead < count) {
            prefetch_filter(work, quick_key(listed[k + filter_ahead]));
        }
        listed[kept] = listed[k];
        kept += filter_has(work, quick_key(listed[k])) ? 1U : 0U;
    }
    return kept;
}

void note_stored_entry(CatchUp& work, const std::uint8_t* stored)
{
    if (zeros_behind_the_flags(stored)) {
        const std::int64_t call = find_entry(work, stored, true);
        if (call >= 0) {
            work.states[static_cast<std::size_t>(call)] = entry_found;
        }
    }
}

} // namespace

EntryHead caught_entry(CatchUp& work, std::size_t call, bool other_clock)
{
    return entry_in_place(work, call, other_clock);
}

std::uint32_t caught_logon(const CatchUp& work, std::size_t call)
{
    // A board that keeps clock readings keeps the logon on the local clock.
    const CatchUp::Call& caught = work.calls[call];
    const bool kept_local = last_caller_board->clock_readings;
    return kept_local == (entry_time == EntryTime::local) ? caught.fields.start : caught.other_start;
}

void begin_catch_up(CatchUp& work, std::size_t most_records, const RecordClock& clock)
{
    // Reserved, not touched: only the memory the records take is ever written.
    work.calls.clear();
    work.calls.reserve(most_records);
    ask_for_large_pages(work.calls.data(), work.calls.capacity() * sizeof(CatchUp::Call));
    work.states.clear();
    work.caller_bytes.clear();
    work.caller_bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
        std::uint64_t{most_records} * (1 + most_caller_bytes()), std::numeric_limits<std::uint32_t>::max())));
    ask_for_large_pages(work.caller_bytes.data(), work.caller_bytes.capacity());
    const std::size_t caller_slots = power_of_two_at_least(most_records + most_records / 3 + 2);
    work.caller_mask = caller_slots - 1;
    work.caller_slots = empty_slots(caller_slots);
    work.callers = 0;
    work.look_up_callers = true;
    // Enough for the callers of a board that has thousands, and never more than the records.
    constexpr std::size_t most_made_entries = 8192;
    const std::size_t made_entries = std::min(most_made_entries, power_of_two_at_least(most_records));
    work.made_mask = made_entries - 1;
    work.made_entries = zeroed_table<CatchUp::MadeEntry>(made_entries);
    work.new_entries.clear();
    work.older_kept_out = 0;
    work.clock = clock;
    work.slots.reset();
}

CatchUpBlock add_catch_up_records(CatchUp& work, const std::uint8_t* records, std::size_t count)
{
    // The callers' bytes and their hashes first, so that each caller's slot can be asked for a
    // few records ahead of its look-up: with many callers, few slots are in the processor's cache.
    // A caller's bytes take at most its record's, and a count for each text; eight zeros
    // behind them end the last word the hash takes.
    constexpr std::size_t place = largest_caller_bytes + 8;
    static_assert(largest_caller_bytes <= 255, "the size of a caller's bytes fits a byte");
    static std::array<std::uint8_t, catch_up_block_records * place> callers;
    static std::array<std::uint64_t, catch_up_block_records> hashes;
    static std::array<std::uint8_t, catch_up_block_records> sizes;
    // Where nearly every one of the many calls read so far was of a caller not seen before, the
    // look-up would find almost none of the later ones: each is then kept as a caller of its own.
    constexpr std::size_t callers_sample_calls = 65536;
    if (work.look_up_callers && work.calls.size() >= callers_sample_calls) {
        work.look_up_callers = work.callers <= work.calls.size() / 8 * 7;
    }
    const bool look_up = work.look_up_callers;
    const std::size_t record_size = last_caller_board->record_size;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* bytes = callers.data() + i * place;
        sizes[i] = static_cast<std::uint8_t>(copy_caller_bytes(records + i * record_size, bytes));
        std::memset(bytes + sizes[i], 0, 8);
        hashes[i] = look_up ? hash_of(bytes, sizes[i]) : 0;
    }
    constexpr std::size_t ahead = 8;
    for (std::size_t i = 0; look_up && i < std::min(count, ahead); ++i) {
        __builtin_prefetch(&work.caller_slots[slot_of(hashes[i], work.caller_mask)]);
    }
    CatchUpBlock taken{nullptr, 0};
    for (std::size_t i = 0; i < count; ++i) {
        if (look_up && i + ahead < count) {
            __builtin_prefetch(&work.caller_slots[slot_of(hashes[i + ahead], work.caller_mask)]);
        }
        const std::uint8_t* stored = records + i * record_size;
        if (!holds_a_caller(stored, work.clock) || work.calls.size() == work.calls.capacity()) {
            ++taken.without_caller;
            continue;
        }
        // Only its numbers are set and read: its texts would take longer to clear than all the rest.
        CallerInfo numbers;
        last_caller_board->read_call(stored, work.clock, numbers);
        const std::uint8_t* bytes = callers.data() + i * place;
        const std::uint32_t caller =
            look_up ? caller_of(work, bytes, sizes[i], hashes[i]) : keep_caller_bytes(work, bytes, sizes[i]);
        // Its members written in place: a copy of the whole would wait for their stores.
        CatchUp::Call& call = work.calls.emplace_back();
        call.fields = call_fields(numbers);
        call.other_start = other_start_time(numbers);
        call.caller = caller;
        taken.newest = stored;
    }
    return taken;
}

void index_catch_up(CatchUp& work)
{
    const std::size_t calls = work.calls.size();
    const std::size_t keys = calls + static_cast<std::size_t>(std::count_if(
                                         work.calls.begin(), work.calls.end(),
                                         [](const CatchUp::Call& call) { return call.other_start != call.fields.start; }));
    // At most three quarters full; the filter small enough to stay in the processor's cache.
    const std::size_t slots = power_of_two_at_least(keys + keys / 3 + 2);
    work.slot_mask = slots - 1;
    if (slots <= work.caller_mask + 1) {
        // The callers are all known: their table's memory, much of it touched already, holds the calls'.
        std::memset(work.caller_slots.get(), 0, slots * sizeof(CatchUp::Slot));
        work.slots = std::move(work.caller_slots);
    } else {
        work.caller_slots.reset();
        work.slots = empty_slots(slots);
    }
    work.filter.assign(power_of_two_at_least(16 * keys + 64) / 64, 0);
    work.earliest_start = std::numeric_limits<std::uint32_t>::max();
    work.latest_start = 0;
    work.new_entries.reserve(calls);
    work.states.assign(calls, entry_missing);
    constexpr std::size_t ahead = 16;
    for (std::size_t i = 0; i < calls; ++i) {
        // The filter's words and the slots are far apart in memory: asked for a few calls
        // ahead, they have come when needed.
        if (i + ahead < calls) {
            const std::uint64_t key = call_key(work.calls[i + ahead], false);
            prefetch_filter(work, key);
            prefetch_slot(work, key);
        }
        // Records are equal as the board wrote them, on one clock. A key the filter lacks has
        // not been added yet.
        if (filter_has(work, call_key(work.calls[i], false)) && first_equal_call(work, i) >= 0) {
            work.states[i] = entry_equal;
            continue;
        }
        add_key(work, i, false);
        if (work.calls[i].other_start != work.calls[i].fields.start) {
            add_key(work, i, true);
        }
    }
}

SearchOutcome search_history_for_all(CatchUp& work, const HeldHistory& held)
{
    // Every entry is looked at: a caller may stand anywhere in the history.
    return search_blocks(held, [&work](const std::uint8_t* entries, std::size_t count, std::uint8_t& high_bytes) {
        high_bytes = note_stored_entries(work, entries, count);
        return std::size_t{0};
    });
}

std::uint8_t note_stored_entries(CatchUp& work, const std::uint8_t* entries, std::size_t count)
{
    // The last-caller file holds recent calls, so most of a history's entries start outside
    // their span, which one comparison tells; the filter then tells most of the rest. Neither
    // the filter nor the slots nor the calls stay in the processor's cache: the filter's words
    // are asked for far ahead, and for the entries it keeps, the slot of one some way ahead, its
    // call nearer, and nearer still its caller's bytes and the place its entry is made, so that
    // each has come from memory when the next step needs it.
    constexpr std::size_t slot_ahead = 12;
    constexpr std::size_t call_ahead = 6;
    constexpr std::size_t caller_ahead = 3;
    static std::array<const std::uint8_t*, entries_per_block> listed;
    std::uint8_t high_bytes = 0;
    for (std::size_t first = 0; first < count; first += listed.size()) {
        const std::size_t spanned = list_entries_in_span(work, entries + first * history_entry_size,
                                                         std::min(count - first, listed.size()), listed.data(), high_bytes);
        const std::size_t kept = keep_filtered_entries(work, listed.data(), spanned);
        for (std::size_t k = 0; k < kept; ++k) {
            if (k + slot_ahead < kept) {
                prefetch_slot(work, quick_key(listed[k + slot_ahead]));
            }
            if (k + call_ahead < kept) {
                prefetch_call(work, quick_key(listed[k + call_ahead]));
            }
            if (k + caller_ahead < kept) {
                prefetch_caller(work, quick_key(listed[k + caller_ahead]));
            }
            note_stored_entry(work, listed[k]);
        }
    }
    return high_bytes;
}

void choose_new_callers(CatchUp& work)
{
    const std::size_t calls = work.calls.size();
    // Few calls are equal to an older one; the state of that one is theirs.
    const auto state_of_first_equal = [&work](std::size_t call) -> std::uint8_t& {
        const std::size_t first = work.states[call] == entry_equal ? static_cast<std::size_t>(first_equal_call(work, call))
                                                                     : call;
        return work.states[first];
    };
    std::size_t mark = 0;
    while (mark < calls && state_of_first_equal(mark) != entry_found) {
        ++mark;
    }
    // None of them is in the history (a new, empty or unrelated one): all are new.
    if (mark == calls) {
        mark = 0;
    }
    for (std::size_t i = mark; i < calls; ++i) {
        std::uint8_t& state = state_of_first_equal(i);
        if (state == entry_missing) {
            state = entry_added;
            work.new_entries.push_back(static_cast<std::uint32_t>(i));
        }
    }
    work.older_kept_out += std::count(work.states.begin(), work.states.begin() + static_cast<std::ptrdiff_t>(mark),
                                      entry_missing);
}
