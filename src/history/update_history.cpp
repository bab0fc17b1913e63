// The history step: search, then append, and every outcome ends the run.
#include "history/history.h"
#include "run/run.h"

#include <cstdio>

void update_history(const CallHistoryEntry& entry, const char* history_path)
{
    const SearchOutcome search = search_history(entry, history_path);
    const long long entries = search.entries;
    // The result lines begin with \r on purpose: they are written over the progress line.
    if (search.result == SearchResult::not_opened) {
        std::printf("\nBinkley/XE history doesn't exist ... creating '%s'\n", history_path);
        log_message(3, "History doesn't exist, creating '%s'", history_path);
    } else if (search.result == SearchResult::found) {
        std::printf("\rLastcaller is already in '%s', entry %lld ... skipping\n", history_path, entries);
        log_message(3, "Lastcaller is already in '%s' #%lld, skipping", history_path, entries);
        finish(exit_already_present);
    } else {
        std::printf("\rSearched %lld entries in '%s'\n", entries, history_path);
        log_message(3, "Searched %lld entries in '%s'", entries, history_path);
    }

    const AppendResult appended = append_history_entry(entry, history_path);
    if (appended == AppendResult::open_failed) {
        std::printf("\nUnable to open output file '%s'\n", history_path);
        log_message(2, "Unable to open output file '%s'", history_path);
        finish(exit_output_failed);
    }
    if (appended == AppendResult::write_failed) {
        std::printf("\nWriting output file '%s' failed\n", history_path);
        log_message(2, "Writing output file '%s' failed", history_path);
        finish(exit_output_failed);
    }
    const int entry_bytes = static_cast<int>(history_entry_size);
    std::printf("Done ... appended lastcaller info (%db) to '%s'\n", entry_bytes, history_path);
    log_message(3, "Appended info (%db) to '%s'", entry_bytes, history_path);
    finish(exit_appended);
}
