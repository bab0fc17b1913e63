// The driver on top of every step: what it reads from the command line.
#pragma once

struct Board;

struct CommandLine {
    bool catch_up;
    const Board* board;         // the board of the last-caller file
    const char* last_caller_path;
    const char* history_path;
    const char* log_path;       // "" when no log is named
    const char* level;          // nullptr when no level is given
    int first_file;             // the argument that names the last-caller file, behind the options
};

bool is_option(const char* argument, const char* short_name, const char* long_name);

// Checks the command line before any file is opened. A slip (an unknown option, an option
// where a file name belongs, two roles for one file) is said on standard error and, like too
// few file names, ends the run with the usage text and exit code 1.
CommandLine read_command_line(int argc, char** argv);

// --list HISTORY, --check HISTORY, --check LASTCALL HISTORY or --mend HISTORY COPY, only as
// the first argument.
enum class InspectMode { list, check, mend };
struct InspectCommand {
    InspectMode mode;
    const Board* board;
    const char* last_caller_path;   // nullptr when not given
    const char* history_path;
    const char* copy_path;          // --mend's new file; nullptr otherwise
};
bool is_inspect_option(const char* argument);
// Checks the names as read_command_line does; a slip shows the banner, the line and the usage
// text, and ends the run with exit code 1.
InspectCommand read_inspect_command_line(int argc, char** argv);
