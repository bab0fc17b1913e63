// The duplicate search: the first whole entry that is the caller's, and whether the caller
// before is in the history too.
#include "history/search_pass.h"

#include <algorithm>
#include <iterator>

std::array<std::uint8_t, entries_per_block * history_entry_size> search_block;

namespace {

std::uint32_t start_of(const CallerEntry& caller) { return get_u32_le(caller.entry.bytes.data() + entry_start_time_offset); }

} // namespace

SearchOutcome search_history(const CallerEntry& caller, const CallerEntry* before, const HeldHistory& held)
{
    const CallerKeys wanted = caller_keys(caller);
    const CallerEntry& before_or_caller = before != nullptr ? *before : caller;
    const CallerKeys before_wanted = caller_keys(before_or_caller);
    std::int64_t read = 0;
    std::int64_t position = 0;
    bool before_found = before == nullptr;
    // A block at a time: almost every entry is another call's, and most start outside the span
    // of the wanted entries' starts, which one comparison tells; the rest, their keys and four
    // comparisons.
    const std::uint32_t starts[] = {start_of(caller), caller.other_start, start_of(before_or_caller),
                                    before_or_caller.other_start};
    const std::uint32_t earliest = *std::min_element(std::begin(starts), std::end(starts));
    const std::uint32_t span = *std::max_element(std::begin(starts), std::end(starts)) - earliest;
    const std::uint64_t key = wanted.key;
    const std::uint64_t other_key = wanted.other_key;
    const std::uint64_t before_key = before_wanted.key;
    const std::uint64_t before_other_key = before_wanted.other_key;
    SearchOutcome outcome = search_blocks(held, [&](const std::uint8_t* entries, std::size_t count, std::uint8_t& high_bytes) {
        const std::uint8_t* end = entries + count * history_entry_size;
        std::uint32_t stored_starts = 0;
        // Four entries a turn: the loop's own test would cost as much as a comparison.
#pragma GCC unroll 4
        for (const std::uint8_t* stored = entries; stored != end; stored += history_entry_size) {
            const std::uint32_t start = get_u32_le(stored + entry_start_time_offset);
            stored_starts |= start;
            if (start - earliest > span) {
                continue;
            }
            const std::uint64_t stored_key = quick_key(stored);
            if (stored_key != key && stored_key != other_key && stored_key != before_key && stored_key != before_other_key) {
                continue;
            }
            const auto at = static_cast<std::size_t>(stored - entries) / history_entry_size;
            if (position == 0 && is_callers_entry(stored, stored_key, wanted)) {
                position = read + static_cast<std::int64_t>(at) + 1;
            }
            if (!before_found && is_callers_entry(stored, stored_key, before_wanted)) {
                before_found = true;
            }
            if (position != 0 && before_found) {
                high_bytes |= static_cast<std::uint8_t>(stored_starts >> 24);
                return at + 1;
            }
        }
        high_bytes |= static_cast<std::uint8_t>(stored_starts >> 24);
        read += static_cast<std::int64_t>(count);
        return std::size_t{0};
    });
    if (position != 0) {
        // Whole when the search read to the end of the file: a read error leaves it unknown.
        outcome.before_missing = !before_found && outcome.error == 0;
        outcome.result = SearchResult::found;
        outcome.entries = position;
    }
    return outcome;
}
