// The history step of a plain run: search, then append, and every outcome ends the run.
#include "history/history.h"
#include "history/history_lines.h"
#include "run/run.h"

#include <cstdio>
#include <cstring>

namespace {

// One plain run's bytes: room to complete a torn entry, then the entry.
std::array<std::uint8_t, 2 * history_entry_size> append_slots;

} // namespace

void update_history(const CallHistoryEntry& entry, const char* history_path)
{
    HeldHistory held = hold_history(history_path);
    const SearchOutcome search = search_history(entry, held);
    if (search.result == SearchResult::found) {
        release_history(held);
        const long long position = search.entries;
        print_result(history_path, "Lastcaller is already in '%s', entry %lld ... skipping", history_path, position);
        log_message(3, "Lastcaller is already in '%s' #%lld, skipping", history_path, position);
        finish(exit_already_present);
    }
    report_search(search, history_path);

    AppendTarget target = begin_append(held, history_path);
    std::memcpy(append_slots.data() + history_entry_size, entry.bytes.data(), history_entry_size);
    std::size_t count = 0;
    const std::uint8_t* bytes = lay_out_append(target, history_path, append_slots.data(), 1, count);
    complete_append(target, held, history_path, bytes, count);
    const int entry_bytes = static_cast<int>(history_entry_size);
    print_console("Done ... appended lastcaller info (%db) to '%s'\n", entry_bytes, history_path);
    log_message(3, "Appended info (%db) to '%s'", entry_bytes, history_path);
    finish(exit_appended);
}
