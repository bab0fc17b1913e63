// --check: every record the mailer would stop on, mislead with, leave out or show twice, and
// with the last-caller file what a catch-up would add.
#include "history/search_pass.h"
#include "inspect/inspect.h"
#include "run/run.h"

namespace {

constexpr std::size_t most_finding_lines = 100;

} // namespace

void check_history(const char* last_caller_path, const char* history_path)
{
    static CatchUp work;
    static LastCallerRecord newest;
    // Read first, as a catch-up reads it: one that fails or holds no caller ends the run so.
    const CatchUpInput input =
        last_caller_path != nullptr ? read_catch_up_records(last_caller_path, work, newest) : CatchUpInput{};
    const int handle = open_history_to_read(history_path);
    static HistoryCheck check;
    end_run_on_failure(history_path);
    begin_history_check(check, handle, most_finding_lines);
    long long position = 0;
    const EntryPass pass = read_entry_blocks(handle, [&](const std::uint8_t* entries, std::size_t count) {
        check_entries(check, entries, count, position + 1);
        position += static_cast<long long>(count);
        if (last_caller_path != nullptr) {
            note_stored_entries(work, entries, count);
        }
        return std::size_t{0};
    });
    // An earlier entry that cannot be read back leaves a copy untold.
    refuse_unread_history(history_path, pass.error != 0 ? pass.error : check.read_error);
    if (pass.torn > 0) {
        note_finding(check, Finding{position + 1, pass.torn, 0, FindingKind::piece});
    }
    for (const Finding& finding : check.kept) {
        print_finding(check, finding, "");
    }
    close_handle(handle);
    const long long unshown = check.findings - static_cast<long long>(check.kept.size());
    if (unshown > 0) {
        print_console(unshown == 1 ? "%lld more finding is not shown\n" : "%lld more findings are not shown\n", unshown);
    }
    print_console("Entries: %lld, findings: %lld, in '%s'\n", position, check.findings, history_path);
    bool callers_to_add = false;
    if (last_caller_path != nullptr) {
        report_catch_up_front(input, last_caller_path);
        report_catch_up_choice(input, work, last_caller_path);
        report_new_callers(work);
        const auto callers = static_cast<long long>(work.new_entries.size());
        if (callers == 0) {
            print_console("A catch-up adds no caller of '%s'\n", last_caller_path);
        } else {
            print_console(callers == 1 ? "A catch-up adds %lld caller of '%s'\n" : "A catch-up adds %lld callers of '%s'\n",
                          callers, last_caller_path);
        }
        callers_to_add = callers > 0;
    }
    finish_shown_output(check.findings > 0 ? exit_findings : callers_to_add ? exit_catch_up_pending : exit_shown);
}
