// The duplicate search: the first whole entry that is the caller's, and whether the caller
// before is in the history too.
#include "history/search_pass.h"

std::array<std::uint8_t, entries_per_block * history_entry_size> search_block;

SearchOutcome search_history(const CallerEntry& caller, const CallerEntry* before, const HeldHistory& held)
{
    const CallerKeys wanted = caller_keys(caller);
    const CallerKeys before_wanted = before != nullptr ? caller_keys(*before) : wanted;
    std::int64_t seen = 0;
    std::int64_t position = 0;
    bool before_found = before == nullptr;
    SearchOutcome outcome = search_pass(held, [&](const std::uint8_t* stored) {
        ++seen;
        const std::uint64_t key = quick_key(stored);
        // Almost every entry is another call's: four comparisons tell so.
        if (key != wanted.key && key != wanted.other_key && key != before_wanted.key && key != before_wanted.other_key) {
            return false;
        }
        if (position == 0 && is_callers_entry(stored, key, wanted)) {
            position = seen;
        }
        if (!before_found && is_callers_entry(stored, key, before_wanted)) {
            before_found = true;
        }
        return position != 0 && before_found;
    });
    if (position != 0) {
        // Whole when the search read to the end of the file: a read error leaves it unknown.
        outcome.before_missing = !before_found && outcome.error == 0;
        outcome.result = SearchResult::found;
        outcome.entries = position;
    }
    return outcome;
}
