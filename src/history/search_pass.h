// The one pass over a history's whole entries that every search makes: from the front, in
// large blocks of whole entries, each compared where it was read.
#pragma once

#include "history/history.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// About 256 KiB, and always whole entries.
constexpr std::size_t entries_per_block = 837;
extern std::array<std::uint8_t, entries_per_block * history_entry_size> search_block;

// Entries of different calls almost always differ in their start time and duration, so those
// eight bytes are compared first, as one word, and the whole entry only when they agree.
constexpr std::size_t quick_key_offset = entry_start_time_offset;
inline std::uint64_t quick_key(const std::uint8_t* entry)
{
    std::uint64_t key = 0;
    std::memcpy(&key, entry + quick_key_offset, sizeof key);
    return key;
}

constexpr std::size_t quick_key_size = 8;

// The quick keys of both forms of a caller's entry, made once for a search.
struct CallerKeys {
    const std::uint8_t* entry;
    std::uint64_t key;
    std::uint64_t other_key;
};
inline CallerKeys caller_keys(const CallerEntry& caller)
{
    return {caller.entry.bytes.data(), quick_key(caller.entry.bytes.data()), quick_key(other_form(caller).bytes.data())};
}
// The two forms differ only in the start time, which the quick key holds with the duration:
// the key tells the form, and every other byte must agree.
inline bool is_callers_entry(const std::uint8_t* stored, std::uint64_t stored_key, const CallerKeys& caller)
{
    constexpr std::size_t behind_key = quick_key_offset + quick_key_size;
    return (stored_key == caller.key || stored_key == caller.other_key) &&
           std::memcmp(stored, caller.entry, quick_key_offset) == 0 &&
           std::memcmp(stored + behind_key, caller.entry + behind_key, history_entry_size - behind_key) == 0;
}

// What one pass over a file's whole entries read.
struct EntryPass {
    std::int64_t entries;   // whole entries handed on
    std::int64_t torn;      // bytes behind the last whole entry, when the pass read to the end
    int error;              // why a read failed; 0 when none did
    bool stopped;           // visit ended the pass
};

// Hands the whole entries of each block, from the handle's position on, to visit(entries, count),
// which returns 0 to go on, or how many of them it took when one of them ended the pass. A short
// block means the end of the file or a read error; both end the pass, and a remainder shorter
// than an entry is neither handed on nor counted.
template <typename Visit>
EntryPass read_entry_blocks(int handle, Visit visit)
{
    EntryPass pass{0, 0, 0, false};
    std::size_t block_bytes = search_block.size();
    while (block_bytes == search_block.size() && !pass.stopped) {
        // Straight from the file into the block, with no second copy.
        block_bytes = read_fully(handle, search_block.data(), search_block.size(), pass.error);
        const std::size_t count = block_bytes / history_entry_size;
        const std::size_t taken = visit(static_cast<const std::uint8_t*>(search_block.data()), count);
        pass.stopped = taken != 0;
        pass.entries += static_cast<std::int64_t>(pass.stopped ? taken : count);
        pass.torn = pass.stopped ? 0 : static_cast<std::int64_t>(block_bytes - count * history_entry_size);
    }
    return pass;
}

// The same pass an entry at a time: visit returns true to end the pass there.
template <typename Visit>
EntryPass read_entries(int handle, Visit visit)
{
    return read_entry_blocks(handle, [&visit](const std::uint8_t* entries, std::size_t count) -> std::size_t {
        for (std::size_t at = 0; at < count; ++at) {
            if (visit(entries + at * history_entry_size)) {
                return at + 1;
            }
        }
        return 0;
    });
}

// The search's pass over the held history, behind its progress line. visit(entries, count,
// high_bytes) is handed each block and returns 0 to go on, or how many of its entries it took
// when one of them ended the search; it ORs into high_bytes the high byte of the start time of
// every entry it looked at, at least.
template <typename VisitBlock>
SearchOutcome search_blocks(const HeldHistory& held, VisitBlock visit)
{
    // A file this run made holds nothing to search, unless another run came between the make
    // and the lock: then it is searched like any other.
    const bool made_empty = held.file.created && file_size(held.file.handle) == 0;
    if (made_empty || held.file.handle == -1) {
        return {SearchResult::not_opened, 0, made_empty ? ENOENT : held.file.error, false, 0, 0};
    }
    // Left open on a terminal, where the result is written over it; a file or pipe gets whole
    // lines, with no carriage return for a pager or an editor to show.
    print_console(standard_output_is_terminal() ? "\nSearching for dupe entries ..." : "\nSearching for dupe entries ...\n");
    log_message(3, "Searching for dupe entries");
    // The entries that stop the mailer are looked for only in a block whose high bytes tell that
    // one of them does: the visit reads the start times anyway, and a pass of its own over every
    // block would cost about as much as the comparisons. One behind the entry that ends the
    // search was not read.
    std::int64_t read = 0;
    std::int64_t stopping = 0;
    const EntryPass pass = read_entry_blocks(held.file.handle, [&](const std::uint8_t* entries, std::size_t count) {
        std::uint8_t high_bytes = 0;
        const std::size_t taken = visit(entries, count, high_bytes);
        const std::size_t looked_at = taken != 0 ? taken : count;
        for (std::size_t at = 0; stopping == 0 && high_bytes >= 0x80 && at < looked_at; ++at) {
            stopping = stops_the_mailer(entries + at * history_entry_size) ? read + static_cast<std::int64_t>(at) + 1 : 0;
        }
        read += static_cast<std::int64_t>(count);
        return taken;
    });
    return {pass.stopped ? SearchResult::found : SearchResult::not_found, pass.entries, pass.error, false, pass.entries,
            stopping};
}
