// The history step of a plain run: search, then append, and every outcome ends the run.
#include "history/history.h"
#include "history/history_lines.h"
#include "run/run.h"

#include <cstdio>
#include <cstring>

namespace {

// One plain run's bytes: at most a torn entry's zeros, then the entry.
std::array<std::uint8_t, 2 * history_entry_size> append_bytes;

std::size_t fill_append(std::uint8_t* bytes, std::int64_t padding, const std::uint8_t* entries, std::size_t count)
{
    const auto zeros = static_cast<std::size_t>(padding);
    std::memset(bytes, 0, zeros);
    std::memcpy(bytes + zeros, entries, count);
    return zeros + count;
}

} // namespace

void update_history(const CallHistoryEntry& entry, const char* history_path)
{
    HeldHistory held = hold_history(history_path, true);
    const SearchOutcome search = search_history(entry, held);
    if (search.result == SearchResult::found) {
        release_history(held);
        const long long position = search.entries;
        print_result(history_path, "\rLastcaller is already in '%s', entry %lld ... skipping", history_path, position);
        log_message(3, "Lastcaller is already in '%s' #%lld, skipping", history_path, position);
        finish(exit_already_present);
    }
    report_search(search, history_path);

    AppendTarget target = open_history_for_append(history_path, held);
    if (target.handle == -1) {
        release_history(held);
        fail_to_open(target, history_path);
    }
    report_padding(target, history_path);
    const std::size_t count = fill_append(append_bytes.data(), target.padding, entry.bytes.data(), entry.bytes.size());
    const AppendOutcome appended = write_to_history(target, history_path, append_bytes.data(), count, held.locked);
    release_history(held);
    if (appended.result == AppendResult::write_failed) {
        fail_to_write(appended, history_path, count);
    }
    const int entry_bytes = static_cast<int>(history_entry_size);
    std::printf("Done ... appended lastcaller info (%db) to '%s'\n", entry_bytes, history_path);
    log_message(3, "Appended info (%db) to '%s'", entry_bytes, history_path);
    finish(exit_appended);
}
