// The process entry and the driver: one run, in a fixed order, always ended by finish.
#include "history/history.h"
#include "lastcall/lastcall.h"
#include "run/driver.h"
#include "run/run.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr std::size_t run_separator_width = 55;

bool is_option(const char* argument, const char* short_name, const char* long_name)
{
    return std::strcmp(argument, short_name) == 0 || std::strcmp(argument, long_name) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    prepare_standard_streams();
    // Only as the one argument: any other list of arguments keeps its usual meaning.
    const bool one_argument = argc == 2;
    if (one_argument && is_option(argv[1], "-V", "--version")) {
        std::fputs("velor 0.8\n", stdout);
        finish(exit_help_shown);
    }
    print_banner();
    if (one_argument && is_option(argv[1], "-h", "--help")) {
        show_usage();
        show_options();
        finish(exit_help_shown);
    }
    // The catch-up is asked for only by the first argument; the others keep their positions
    // behind it.
    const bool catch_up = argc > 1 && is_option(argv[1], "-c", "--catch-up");
    const int shift = catch_up ? 1 : 0;
    char** const arguments = argv + shift;
    const int count = argc - shift;
    if (count <= 2) {
        show_usage();
        finish(exit_usage);
    }
    if (count > 3) {
        log_file_name = arguments[3];
    }
    log_level = count > 4 ? parse_log_level(arguments[4]) : 2;
    log_message(1, "BEGIN, VELOR/2 0.8");
    // Level 5 needs the level argument, so every argument up to it exists whenever this is written.
    if (log_level >= 5 && catch_up) {
        log_message(5, "Commandline: %s %s %s %s %s %s", argv[0], argv[1], argv[2], argv[3], argv[4], argv[5]);
    } else if (log_level >= 5) {
        log_message(5, "Commandline: %s %s %s %s %s", argv[0], argv[1], argv[2], argv[3], argv[4]);
    }
    print_separator(run_separator_width);

    static LastCallerRecord record;
    read_last_caller(arguments[1], record);
    const CallerInfo caller = decode_last_caller(record);
    show_last_caller(caller);
    if (catch_up) {
        catch_up_history(arguments[1], arguments[2]);
    }
    update_history(build_history_entry(caller), arguments[2]);
}
