// The history step of a plain run: search, then append, and every outcome ends the run.
#include "history/history.h"
#include "history/history_lines.h"
#include "run/run.h"

#include <cstdio>
#include <cstring>

namespace {

// One plain run's bytes: room to complete a torn entry, then the entry.
std::array<std::uint8_t, 2 * history_entry_size> append_slots;

// Two nodes whose callers log off at once both read the newest record, and the first run adds
// it: the second finds it there, while its own caller, one record before, is added by nobody.
void report_caller_before(const CallerInfo& before, const char* history_path)
{
    const CallTimeText logon = format_board_time(before.logon_time);
    const unsigned node = before.node;
    print_console("The caller before, %s (logon %s, node %u), is not in '%s'; a board with several nodes runs "
                  "velor --catch-up after every call\n",
                  make_console_text(before.name.data(), console_code_page()).data(), logon.data(), node, history_path);
    log_message(2,
                "The caller before, %s (logon %s, node %u), is not in '%s'; a board with several nodes runs velor "
                "--catch-up after every call",
                make_log_text(before.name.data()).data(), logon.data(), node, history_path);
}

} // namespace

void update_history(const CallerEntry& caller, const CallerBefore* before, const char* history_path)
{
    HeldHistory held = hold_history(history_path);
    const SearchOutcome search = search_history(caller, before != nullptr ? &before->entry : nullptr, held);
    if (search.result == SearchResult::found) {
        release_history(held);
        const long long position = search.entries;
        print_result(history_path, "Lastcaller is already in '%s', entry %lld ... skipping", history_path, position);
        log_message(3, "Lastcaller is already in '%s' #%lld, skipping", history_path, position);
        if (search.before_missing) {
            report_caller_before(before->caller, history_path);
        }
        if (search.error != 0) {
            const long long read = search.read;
            report_event(2,
                         read == 1 ? "Reading history '%s' failed after %lld entry; whether the caller before is in it is "
                                     "not known"
                                   : "Reading history '%s' failed after %lld entries; whether the caller before is in it "
                                     "is not known",
                         history_path, read);
        }
        report_stopping_entry(search, nullptr, history_path);
        finish(exit_already_present);
    }
    report_search(search, held, history_path);

    AppendTarget target = begin_append(held, history_path);
    std::memcpy(append_slots.data() + history_entry_size, caller.entry.bytes.data(), history_entry_size);
    std::size_t count = 0;
    const std::uint8_t* bytes = lay_out_append(target, history_path, append_slots.data(), 1, count);
    complete_append(target, held, history_path, bytes, count);
    const int entry_bytes = static_cast<int>(history_entry_size);
    print_console("Done ... appended lastcaller info (%db) to '%s'\n", entry_bytes, history_path);
    log_message(3, "Appended info (%db) to '%s'", entry_bytes, history_path);
    report_stopping_entry(search, &target, history_path);
    finish(exit_appended);
}
