// The command line: options first, then the file names and the level, checked before any
// file is opened, so that a slip never writes where or what it must not.
#include "boards/boards.h"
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

// A mode that looks at a history shows the banner in front of a slip; a run has shown it already.
void show_banner_for_slip(bool banner)
{
    if (banner) {
        print_banner();
    }
}

void refuse_same_file(const char* first_role, const char* first, const char* second_role, const char* second,
                      bool banner = false)
{
    if (same_file(first, second)) {
        show_banner_for_slip(banner);
        print_error("velor: the %s '%s' and the %s '%s' are the same file\n", first_role, first, second_role, second);
        refuse_command_line();
    }
}

constexpr const char* board_option_with_name = "--board=";

bool is_board_option(const char* argument)
{
    return is_option(argument, "-b", "--board") ||
           std::strncmp(argument, board_option_with_name, std::strlen(board_option_with_name)) == 0;
}

// The options in front of the names, each at most once, in any order. A slip with the board is
// said at once; another word that begins with "-" among them is left for the caller to refuse,
// after every board's slip.
struct OptionWords {
    bool catch_up;
    const Board* board;      // nullptr: none named
    const char* misplaced;   // the first other word there that begins with "-"
    int first_name;
    bool options_ended;      // "--" stands in front of the names
};

OptionWords read_option_words(int argc, char** argv, int first, bool catch_up_allowed, bool banner)
{
    OptionWords words{false, nullptr, nullptr, first, false};
    int at = first;
    while (at < argc && looks_like_option(argv[at]) && std::strcmp(argv[at], "--") != 0) {
        const char* word = argv[at++];
        if (catch_up_allowed && !words.catch_up && is_option(word, "-c", "--catch-up")) {
            words.catch_up = true;
            continue;
        }
        if (!is_board_option(word)) {
            words.misplaced = words.misplaced != nullptr ? words.misplaced : word;
            continue;
        }
        if (words.board != nullptr) {
            show_banner_for_slip(banner);
            print_error("velor: --board is given twice\n");
            refuse_command_line();
        }
        const bool joined = !is_option(word, "-b", "--board");
        const char* name = joined ? word + std::strlen(board_option_with_name) : at < argc ? argv[at++] : nullptr;
        if (name == nullptr || name[0] == '\0' || name[0] == '-') {
            show_banner_for_slip(banner);
            print_error("velor: --board needs the name of a board\n");
            refuse_command_line();
        }
        words.board = find_board(name);
        if (words.board == nullptr) {
            show_banner_for_slip(banner);
            print_error("velor: unknown board '%s'; the boards are %s\n", name, board_names);
            refuse_command_line();
        }
    }
    words.options_ended = at < argc && std::strcmp(argv[at], "--") == 0;
    words.first_name = at + (words.options_ended ? 1 : 0);
    return words;
}

// A word that begins with "-" among the options, or among the first names checked where no
// "--" stands in front of them.
void refuse_options_in_place(int argc, char** argv, const OptionWords& words, int names_checked, bool banner)
{
    if (words.misplaced != nullptr) {
        show_banner_for_slip(banner);
        refuse_option_in_place(words.misplaced);
    }
    for (int i = words.first_name; i < argc && i - words.first_name < names_checked && !words.options_ended; ++i) {
        if (looks_like_option(argv[i])) {
            show_banner_for_slip(banner);
            refuse_option_in_place(argv[i]);
        }
    }
}

} // namespace

CommandLine read_command_line(int argc, char** argv)
{
    CommandLine command{false, &cc_board, nullptr, nullptr, "", nullptr, 1};
    if (argc > 2 && (is_option(argv[1], "-h", "--help") || is_option(argv[1], "-V", "--version"))) {
        print_error("velor: '%s' stands alone, without other arguments\n", argv[1]);
        refuse_command_line();
    }
    if (argc > 1 && looks_like_option(argv[1]) && std::strcmp(argv[1], "--") != 0 &&
        !is_option(argv[1], "-c", "--catch-up") && !is_board_option(argv[1])) {
        print_error("velor: unknown option '%s'\n", argv[1]);
        refuse_command_line();
    }
    const OptionWords words = read_option_words(argc, argv, 1, true, false);
    // The last-caller file, the history and the log; the level may well begin with "-".
    constexpr int file_names = 3;
    refuse_options_in_place(argc, argv, words, file_names, false);
    command.catch_up = words.catch_up;
    command.board = words.board != nullptr ? words.board : &cc_board;
    const int first = words.first_name;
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
    // The slips are said as a run says them, behind its banner; a mode that runs shows none.
    const OptionWords words = read_option_words(argc, argv, 2, false, true);
    refuse_options_in_place(argc, argv, words, argc, true);
    const int first = words.first_name;
    const int count = argc - first;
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
    const bool reads_last_callers = mode == InspectMode::check && count == 2;
    if (words.board != nullptr && !reads_last_callers) {
        print_banner();
        print_error("velor: --board names the board of a last-caller file, and this run reads none\n");
        refuse_command_line();
    }
    const Board* board = words.board != nullptr ? words.board : &cc_board;
    if (mode == InspectMode::mend) {
        refuse_same_file("history", argv[first], "mended copy", argv[first + 1], true);
        return InspectCommand{mode, board, nullptr, argv[first], argv[first + 1]};
    }
    InspectCommand command{mode, board, reads_last_callers ? argv[first] : nullptr, argv[argc - 1], nullptr};
    if (command.last_caller_path != nullptr) {
        refuse_same_file("last-caller file", command.last_caller_path, "history", command.history_path, true);
    }
    return command;
}
