// The duplicate search: the first whole entry that is the caller's, and whether the caller
// before is in the history too.
#include "history/search_pass.h"

std::array<std::uint8_t, entries_per_block * history_entry_size> search_block;

SearchOutcome search_history(const CallerEntry& caller, const CallerEntry* before, const HeldHistory& held)
{
    const CallerKeys wanted = caller_keys(caller);
    const CallerKeys before_wanted = before != nullptr ? caller_keys(*before) : wanted;
    std::int64_t read = 0;
    std::int64_t position = 0;
    bool before_found = before == nullptr;
    // A block at a time: almost every entry is another call's, which its key and four
    // comparisons tell.
    const std::uint64_t key = wanted.key;
    const std::uint64_t other_key = wanted.other_key;
    const std::uint64_t before_key = before_wanted.key;
    const std::uint64_t before_other_key = before_wanted.other_key;
    SearchOutcome outcome = search_blocks(held, [&](const std::uint8_t* entries, std::size_t count, std::uint8_t& high_bytes) {
        const std::uint8_t* end = entries + count * history_entry_size;
        std::uint8_t high = 0;
        // Four entries a turn: the loop's own test would cost as much as a comparison.
#pragma GCC unroll 4
        for (const std::uint8_t* stored = entries; stored != end; stored += history_entry_size) {
            const std::uint64_t stored_key = quick_key(stored);
            high |= start_high_byte(stored);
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
                high_bytes |= high;
                return at + 1;
            }
        }
        high_bytes |= high;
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
