// The duplicate search: one pass from the front in large blocks of whole entries.
#include "history/history.h"
#include "run/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// About 256 KiB, and always whole entries, so entries are compared where they were read.
constexpr std::size_t entries_per_block = 837;
std::array<std::uint8_t, entries_per_block * history_entry_size> search_block;

// Entries of different calls almost always differ in their start time and duration, so those
// eight bytes are compared first, as one word, and the whole entry only when they agree.
constexpr std::size_t quick_key_offset = entry_start_time_offset;
std::uint64_t quick_key(const std::uint8_t* entry)
{
    std::uint64_t key = 0;
    std::memcpy(&key, entry + quick_key_offset, sizeof key);
    return key;
}

} // namespace

SearchOutcome search_history(const CallHistoryEntry& entry, const char* history_path)
{
    const int handle = open_for_reading(history_path);
    if (handle == -1) {
        return {SearchResult::not_opened, 0, errno};
    }
    std::printf("\nSearching for dupe entries ...");
    log_message(3, "Searching for dupe entries");

    const std::uint64_t wanted_key = quick_key(entry.bytes.data());
    SearchOutcome outcome{SearchResult::not_found, 0, 0};
    std::size_t block_bytes = search_block.size();
    // A short block means the end of the file or a read error; both end the search, and a
    // remainder shorter than an entry is neither compared nor counted.
    while (block_bytes == search_block.size() && outcome.result == SearchResult::not_found) {
        // Straight from the file into the block, with no second copy.
        block_bytes = read_fully(handle, search_block.data(), search_block.size(), outcome.error);
        for (std::size_t at = 0; at + history_entry_size <= block_bytes; at += history_entry_size) {
            ++outcome.entries;
            const std::uint8_t* stored = search_block.data() + at;
            if (quick_key(stored) == wanted_key &&
                std::memcmp(stored, entry.bytes.data(), history_entry_size) == 0) {
                outcome.result = SearchResult::found;
                break;
            }
        }
    }
    close_handle(handle);
    return outcome;
}
