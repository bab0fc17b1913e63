// The command line: options first, then the file names and the level, checked before any
// file is opened, so that a slip never writes where or what it must not.
#include "driver/driver.h"
#include "run/run.h"

#include <cstring>

bool is_option(const char* argument, const char* short_name, const char* long_name)
{
    return std::strcmp(argument, short_name) == 0 || std::strcmp(argument, long_name) == 0;
}

namespace {

// "-" alone is a name like any other.
bool looks_like_option(const char* argument) { return argument[0] == '-' && argument[1] != '\0'; }

[[noreturn]] void refuse_command_line()
{
    show_usage();
    finish(exit_usage);
}

void refuse_option_in_place(const char* argument)
{
    print_error("velor: '%s' stands where a file name belongs; options go first, and -- before the file "
                "names lets one begin with -\n",
                argument);
    refuse_command_line();
}

// A mode that looks at a history shows the banner only with a slip.
void refuse_same_file(const char* first_role, const char* first, const char* second_role, const char* second,
                      bool banner = false)
{
    if (same_file(first, second)) {
        if (banner) {
            print_banner();
        }
        print_error("velor: the %s '%s' and the %s '%s' are the same file\n", first_role, first, second_role, second);
        refuse_command_line();
    }
}

} // namespace

CommandLine read_command_line(int argc, char** argv)
{
    CommandLine command{false, nullptr, nullptr, "", nullptr, 1};
    int first = 1;
    if (argc > 2 && (is_option(argv[1], "-h", "--help") || is_option(argv[1], "-V", "--version"))) {
        print_error("velor: '%s' stands alone, without other arguments\n", argv[1]);
        refuse_command_line();
    }
    if (argc > 1 && is_option(argv[1], "-c", "--catch-up")) {
        command.catch_up = true;
        first = 2;
    } else if (argc > 1 && looks_like_option(argv[1]) && std::strcmp(argv[1], "--") != 0 &&
               !is_option(argv[1], "-h", "--help") && !is_option(argv[1], "-V", "--version")) {
        print_error("velor: unknown option '%s'\n", argv[1]);
        refuse_command_line();
    }
    const bool options_ended = first < argc && std::strcmp(argv[first], "--") == 0;
    first += options_ended ? 1 : 0;
    // The last-caller file, the history and the log; the level may well begin with "-".
    constexpr int file_names = 3;
    for (int i = first; i < argc && i < first + file_names && !options_ended; ++i) {
        if (looks_like_option(argv[i])) {
            refuse_option_in_place(argv[i]);
        }
    }
    const int count = argc - first;
    if (count < 2) {
        refuse_command_line();
    }
    command.first_file = first;
    command.last_caller_path = argv[first];
    command.history_path = argv[first + 1];
    command.log_path = count > 2 ? argv[first + 2] : "";
    command.level = count > 3 ? argv[first + 3] : nullptr;
    refuse_same_file("last-caller file", command.last_caller_path, "history", command.history_path);
    // An empty log name means no log, which is no file at all.
    if (command.log_path[0] != '\0') {
        refuse_same_file("last-caller file", command.last_caller_path, "log", command.log_path);
        refuse_same_file("history", command.history_path, "log", command.log_path);
    }
    return command;
}

bool is_inspect_option(const char* argument)
{
    return is_option(argument, "-l", "--list") || is_option(argument, "-t", "--check") ||
           is_option(argument, "-m", "--mend");
}

InspectCommand read_inspect_command_line(int argc, char** argv)
{
    const InspectMode mode = is_option(argv[1], "-l", "--list")    ? InspectMode::list
                             : is_option(argv[1], "-t", "--check") ? InspectMode::check
                                                                   : InspectMode::mend;
    const bool options_ended = argc > 2 && std::strcmp(argv[2], "--") == 0;
    const int first = options_ended ? 3 : 2;
    const int count = argc - first;
    // The slips are said as a run says them, behind its banner; a mode that runs shows none.
    if (!options_ended) {
        for (int i = first; i < argc; ++i) {
            if (looks_like_option(argv[i])) {
                print_banner();
                refuse_option_in_place(argv[i]);
            }
        }
    }
    const bool names_fit = mode == InspectMode::list    ? count == 1
                           : mode == InspectMode::check ? count == 1 || count == 2
                                                        : count == 2;
    if (!names_fit) {
        print_banner();
        print_error("%s", mode == InspectMode::list    ? "velor: --list takes one file name, the history\n"
                          : mode == InspectMode::check ? "velor: --check takes the history, or the last-caller file and "
                                                         "the history\n"
                                                       : "velor: --mend takes the history and the name of the mended "
                                                         "copy\n");
        refuse_command_line();
    }
    if (mode == InspectMode::mend) {
        refuse_same_file("history", argv[first], "mended copy", argv[first + 1], true);
        return InspectCommand{mode, nullptr, argv[first], argv[first + 1]};
    }
    InspectCommand command{mode, count == 2 ? argv[first] : nullptr, argv[argc - 1], nullptr};
    if (command.last_caller_path != nullptr) {
        refuse_same_file("last-caller file", command.last_caller_path, "history", command.history_path, true);
    }
    return command;
}
