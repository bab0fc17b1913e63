// The duplicate search: the first whole entry equal to the new one.
#include "history/search_pass.h"

std::array<std::uint8_t, entries_per_block * history_entry_size> search_block;

SearchOutcome search_history(const CallHistoryEntry& entry, const HeldHistory& held)
{
    const std::uint64_t wanted_key = quick_key(entry.bytes.data());
    return search_pass(held, [&](const std::uint8_t* stored) {
        return quick_key(stored) == wanted_key && std::memcmp(stored, entry.bytes.data(), history_entry_size) == 0;
    });
}
