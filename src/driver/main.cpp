// The process entry and the driver: one run, in a fixed order, always ended by finish.
#include "boards/boards.h"
#include "driver/driver.h"
#include "history/history.h"
#include "inspect/inspect.h"
#include "lastcall/lastcall.h"
#include "run/run.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t run_separator_width = 55;

bool only_argument_is(int argc, char** argv, const char* short_name, const char* long_name)
{
    return argc == 2 && is_option(argv[1], short_name, long_name);
}

// The program's name and every argument up to the level, options included: the level is
// there whenever this is written, and with it every argument before it.
void log_command_line(char** argv, int first_file)
{
    // The options in front of the names are a few short words, the board's name checked already.
    std::array<char, 64> options{};
    std::size_t at = 0;
    for (int i = 1; i < first_file; ++i) {
        const int written = std::snprintf(options.data() + at, options.size() - at, " %s", argv[i]);
        at += written > 0 ? static_cast<std::size_t>(written) : 0;
        at = at < options.size() ? at : options.size() - 1;
    }
    log_message(5, "Commandline: %s%s %s %s %s %s", argv[0], options.data(), argv[first_file], argv[first_file + 1],
                argv[first_file + 2], argv[first_file + 3]);
}

} // namespace

int main(int argc, char** argv)
{
    prepare_standard_streams();
    // Only as the one argument: any other list of arguments keeps its usual meaning.
    if (only_argument_is(argc, argv, "-V", "--version")) {
        print_console("%s", "velor 0.8\n");
        finish(exit_help_shown);
    }
    // The modes that only look at a history print no banner, and log nothing.
    if (argc > 1 && is_inspect_option(argv[1])) {
        const InspectCommand command = read_inspect_command_line(argc, argv);
        last_caller_board = command.board;
        choose_entry_time(std::getenv("VELOR_ENTRY_TIME"));
        if (command.mode == InspectMode::list) {
            list_history(command.history_path);
        }
        if (command.mode == InspectMode::mend) {
            mend_history(command.history_path, command.copy_path);
        }
        check_history(command.last_caller_path, command.history_path);
    }
    print_banner();
    if (only_argument_is(argc, argv, "-h", "--help")) {
        show_usage();
        show_options();
        finish(exit_help_shown);
    }
    const CommandLine command = read_command_line(argc, argv);
    last_caller_board = command.board;
    log_file_name = command.log_path;
    log_level = command.level != nullptr ? parse_log_level(command.level) : 2;
    // Said before anything else goes to standard error: a run that logs nothing, or writes other
    // times than the sysop asked for, never goes unnoticed.
    if (command.level != nullptr && !level_is_number(command.level)) {
        print_error("velor: log level '%s' is no number; nothing is logged\n", command.level);
    }
    const char* unknown_entry_time = choose_entry_time(std::getenv("VELOR_ENTRY_TIME"));
    log_message(1, "BEGIN, VELOR/2 0.8");
    // Logoff scripts often throw standard error away: the log keeps the complaint.
    if (unknown_entry_time != nullptr) {
        log_message(2, "VELOR_ENTRY_TIME: unknown value '%s', keeping the board's times", unknown_entry_time);
    }
    if (log_level >= 5) {
        log_command_line(argv, command.first_file);
    }
    print_separator(run_separator_width);

    static NewestRecords newest;
    read_last_caller(command.last_caller_path, newest);
    if (command.catch_up) {
        catch_up_history(command.last_caller_path, command.history_path);
    }
    if (newest.cut_short) {
        fail_without_caller(command.last_caller_path, "its newest record was cut short");
    }
    const std::uint8_t* record = newest.record.bytes.data();
    const RecordFault fault = record_fault(record, newest.clock);
    if (fault != RecordFault::none) {
        fail_without_caller(command.last_caller_path, newest_record_fault_reason(fault));
    }
    const CallerInfo caller = read_caller(record, newest.clock);
    show_last_caller(caller);
    report_end_piece(command.last_caller_path, newest.end_bytes);
    static CallerBefore before;
    const std::uint8_t* record_before = newest.before.bytes.data();
    const bool before_holds_a_caller = holds_a_caller(record_before, newest.clock);
    if (before_holds_a_caller) {
        before.caller = read_caller(record_before, newest.clock);
        before.entry = build_caller_entry(before.caller, record_before);
    }
    update_history(build_caller_entry(caller, record), before_holds_a_caller ? &before : nullptr, command.history_path);
}
