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
        finish(exit_help_shown);
    }
    if (argc <= 2) {
        show_usage();
        finish(exit_usage);
    }
    if (argc > 3) {
        log_file_name = argv[3];
    }
    log_level = argc > 4 ? parse_log_level(argv[4]) : 2;
    log_message(1, "BEGIN, VELOR/2 0.8");
    // Level 5 needs a fourth argument, so all five values exist whenever this line is written.
    if (log_level >= 5) {
        log_message(5, "Commandline: %s %s %s %s %s", argv[0], argv[1], argv[2], argv[3], argv[4]);
    }
    print_separator(run_separator_width);

    static LastCallerRecord record;
    read_last_caller(argv[1], record);
    const CallerInfo caller = decode_last_caller(record);
    show_last_caller(caller);
    update_history(build_history_entry(caller), argv[2]);
}
