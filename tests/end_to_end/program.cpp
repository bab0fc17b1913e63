// Process plumbing for the end-to-end tests, for POSIX systems and for Windows.
#include "end_to_end/program.h"

#include "support/caller_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

// The link itself is looked at and not its target, so a dangling link counts as a file. A missing
// folder on the way gives not_found and so false; an error that leaves the type undecided, such as
// a folder that may not be searched, gives true.
bool file_exists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

// Only 1 takes the singular, so 0 gives "0 entries".
std::string counted(long long count, const std::string& one, const std::string& many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

namespace {

#ifdef _WIN32
// The C library joins the arguments into one command line, which the child splits again.
std::string command_line_word(const std::string& word)
{
    // An empty word needs its quotes, or it would vanish from the command line. A word without
    // blanks or quotes can go as it is, because backslashes are special only in front of a quote.
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) {
        return word;
    }
    std::string line = "\"";
    std::size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and one more escapes the quote: one backslash and
        // a quote become three backslashes and a quote. Before any other character they stay as
        // many as they were.
        line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        line += c;
        backslashes = 0;
    }
    line.append(backslashes * 2, '\\');
    return line + "\"";
}

bool overridden(const std::string& entry, const std::vector<std::string>& settings)
{
    // The = stays part of the name, so that a setting of PATHEXT does not count as one of PATH.
    // Windows does not tell capitals from small letters in these names, hence the comparison.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (const std::string& setting : settings) {
        if (_strnicmp(setting.c_str(), name.c_str(), name.size()) == 0) {
            return true;
        }
    }
    // The locale of the machine running the tests is left out even when no setting replaces it, so
    // it cannot change the program's output.
    return name == "LANG=" || name == "LC_ALL=" || name == "LC_CTYPE=";
}
#endif

// Builds the argument and environment arrays that execve and _spawnve take. On POSIX systems the
// program sees only the given settings and nothing of the tests' own environment; on Windows it
// gets the parent's too, except what overridden drops.
struct ArgumentVector {
    ArgumentVector(const std::vector<std::string>& arguments, const std::vector<std::string>& settings)
    {
        words.push_back(PROGRAM_UNDER_TEST);
        words.insert(words.end(), arguments.begin(), arguments.end());
#ifdef _WIN32
        for (std::string& word : words) {
            word = command_line_word(word);
        }
        for (char** entry = _environ; *entry != nullptr; ++entry) {
            if (!overridden(*entry, settings)) {
                entries.emplace_back(*entry);
            }
        }
#endif
        entries.insert(entries.end(), settings.begin(), settings.end());
        // The pointers are taken only after words and entries have their final contents: a later
        // insertion or change could move the characters and leave argv or envp pointing at
        // nothing.
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        for (std::string& entry : entries) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
    }
    // argv and envp point into these strings, so the object must live until the program has
    // started, and a copy of it would still point into the original.
    std::vector<std::string> words, entries;
    std::vector<char*> argv, envp;
};

#ifdef _WIN32
// Turns each CR LF into LF, so that the expected texts are the same on all systems. A CR anywhere
// else stays, and a line feed without a CR fails the test, since it shows that the program wrote
// past the text mode.
std::string from_console(const std::string& bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
            ADD_FAILURE() << "a line feed without its CR at byte " << i;
        }
        if (bytes[i] != '\r' || i + 1 == bytes.size() || bytes[i + 1] != '\n') {
            text += bytes[i];
        }
    }
    return text;
}

// Starts the program with its standard output and error on the given files: the child
// inherits the parent's, so they are swapped in around the start.
std::intptr_t spawn(int mode, const ArgumentVector& vector, const std::string& out_path, const std::string& err_path)
{
    // What the test has buffered must go out before the swap, or it would land in the program's
    // file.
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = _dup(1), saved_err = _dup(2);
    const int out = _open(out_path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    // Output and error in one file share one handle's position through _dup; two separate opens
    // would each begin at 0 and write over each other.
    const int err = err_path == out_path ? _dup(out)
                                         : _open(err_path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                                                 _S_IREAD | _S_IWRITE);
    _dup2(out, 1);
    _dup2(err, 2);
    _close(out);
    _close(err);
    // Under Wine, with many processes starting at once, a start now and then fails for no reason
    // of the program's ("No such file or directory"); it is the harness's to try again.
    std::intptr_t result = -1;
    // Up to 20 tries with 100 ms between them, so a start that never succeeds costs about two
    // seconds and gives -1.
    for (int attempt = 0; attempt < 20 && result == -1; ++attempt) {
        if (attempt > 0) {
            Sleep(100);
        }
        result = _spawnve(mode, PROGRAM_UNDER_TEST, vector.argv.data(), vector.envp.data());
    }
    // The parent's own output and error come back whether or not the start succeeded; otherwise
    // the test's messages would go on into the capture file.
    _dup2(saved_out, 1);
    _dup2(saved_err, 2);
    _close(saved_out);
    _close(saved_err);
    return result;
}
#else
// Called only in the child between fork and execve, so the test's own output stays where it is.
// The first descriptor is closed once it is duplicated, so the program does not inherit an extra
// one.
void redirect(int number, const std::string& path)
{
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, number);
    close(file);
}
#endif

} // namespace

#ifdef _WIN32
RunResult run_velor(const std::vector<std::string>& arguments, const RunOptions& options)
{
    const ScratchDir capture;
    const std::string out_path = options.standard_output.empty() ? capture.path("out") : options.standard_output;
    const std::string err_path = options.console == Console::one_file ? out_path : capture.path("err");
    // The program holds its waits' clock itself here: no library can be slipped into it.
    std::vector<std::string> environment = options.environment;
    if (options.held_clock) {
        environment.push_back("VELOR_HELD_CLOCK=" + capture.path("clock"));
    }
    const ArgumentVector vector(arguments, environment);
    RunResult result;
    const std::intptr_t code = spawn(_P_WAIT, vector, out_path, err_path);
    // With _P_WAIT spawn gives the program's exit code; a negative value becomes -1.
    result.exit_code = code < 0 ? -1 : static_cast<int>(code);
    if (options.held_clock) {
        const std::string waited = read_file(capture.path("clock"));
        // An empty report means the program wrote no waiting time, and -1 keeps that apart from a
        // wait of 0 ms.
        result.waited_ms = waited.empty() ? -1 : std::stoll(waited);
    }
    // Output sent to a file of the caller's choice stays there for the caller to read, and
    // result.out stays empty.
    if (options.standard_output.empty()) {
        result.out = from_console(read_file(out_path));
    }
    if (options.console != Console::one_file) {
        result.err = from_console(read_file(err_path));
    }
    return result;
}
#else
namespace {

// Everything the other end of a pipe or terminal gets until the last writer has gone: a
// terminal's master then reports EIO rather than the end of the file.
std::string read_until_closed(int handle)
{
    std::string bytes;
    char block[4096];
    for (;;) {
        // A read broken off by a signal is tried again; the end of the file or any other error
        // ends the loop with what has come so far.
        const ssize_t got = read(handle, block, sizeof block);
        if (got > 0) {
            bytes.append(block, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return bytes;
        }
    }
}

// The options' environment, with the fault-injection library and its settings where asked for.
std::vector<std::string> environment_of(const RunOptions& options, const std::string& clock_report = "")
{
    std::vector<std::string> environment = options.environment;
    // The library is loaded only when one of these options asks for it. A fixed time of 0 is a
    // real time, so a negative value stands for none.
    if (!options.faults.empty() || options.fixed_time >= 0 || options.held_clock) {
#ifdef FAULT_LIBRARY
        environment.push_back("LD_PRELOAD=" FAULT_LIBRARY);
        environment.push_back("VELOR_FAULT=" + options.faults);
        if (options.fixed_time >= 0) {
            environment.push_back("VELOR_FIXED_TIME=" + std::to_string(options.fixed_time));
        }
        if (options.held_clock) {
            environment.push_back("VELOR_HELD_CLOCK=" + clock_report);
        }
        // The sanitizers' runtime would insist on coming first.
        environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#else
        ADD_FAILURE() << "faults asked for where there is no fault-injection library";
#endif
    }
    return environment;
}

// A negative value leaves the limit alone. The soft and the hard limit are set together, so an
// ordinary program cannot raise it again. It is called in the child, as the test process would
// otherwise limit itself.
void limit(int resource, long long most)
{
    if (most >= 0) {
        const rlimit limit{static_cast<rlim_t>(most), static_cast<rlim_t>(most)};
        setrlimit(resource, &limit);
    }
}

// A pseudo-terminal whose slave passes bytes through unchanged, so the test sees exactly
// what the program wrote.
int open_raw_terminal(int& slave)
{
    // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal. On
    // failure the slave is left untouched, which is -1 at the caller.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master == -1 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return -1;
    }
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios settings{};
    tcgetattr(slave, &settings);
    // Without raw mode the terminal would turn each line feed into CR LF on its way to the master.
    cfmakeraw(&settings);
    tcsetattr(slave, TCSANOW, &settings);
    return master;
}

} // namespace

RunResult run_velor(const std::vector<std::string>& arguments, const RunOptions& options)
{
    const ScratchDir capture;
    const std::string out_path = options.standard_output.empty() ? capture.path("out") : options.standard_output;
    const std::string err_path = capture.path("err"), clock_report = capture.path("clock");
    // Everything that needs memory is built before the fork, so the child only makes system calls
    // until execve.
    const ArgumentVector vector(arguments, environment_of(options, clock_report));
    // -1 stands for an end that is not open, and the closing steps below rely on it. With output
    // to a file both stay -1.
    int reader = -1, writer = -1;
    if (options.console == Console::terminal) {
        reader = open_raw_terminal(writer);
    } else if (options.console != Console::file && options.console != Console::one_file) {
        int ends[2] = {-1, -1};
        if (pipe(ends) != 0) {
            ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        }
        reader = ends[0];
        writer = ends[1];
        if (options.console == Console::broken_pipe) {
            // The reading end is gone before the program starts, so its very first write already
            // meets a broken pipe.
            close(reader);
            reader = -1;
        }
    }
    RunResult result;
    const pid_t child = fork();
    if (child == 0) {
        if (options.console == Console::terminal) {
            // Only the leader of a session without a terminal can take one as its controlling
            // terminal, so setsid has to come before TIOCSCTTY.
            setsid();
            ioctl(writer, TIOCSCTTY, 0);
            dup2(writer, STDOUT_FILENO);
            dup2(writer, STDERR_FILENO);
        } else if (options.console == Console::one_file) {
            redirect(STDOUT_FILENO, out_path);
            // Duplicating the descriptor makes both streams share one position in the file, so
            // their lines stand in the order in which they were written.
            dup2(STDOUT_FILENO, STDERR_FILENO);
        } else if (options.console != Console::file) {
            // The two pipe modes: only the output goes through the pipe, while the errors get a
            // file and can still be read when the pipe is broken.
            dup2(writer, STDOUT_FILENO);
            redirect(STDERR_FILENO, err_path);
        } else {
            if (options.standard_output == "-") {
                // A standard output of "-" means that the program starts with none at all.
                close(STDOUT_FILENO);
            } else {
                redirect(STDOUT_FILENO, out_path);
            }
            redirect(STDERR_FILENO, err_path);
        }
        if (reader != -1) {
            close(reader);
        }
        if (writer != -1) {
            // The duplicates made above keep the terminal or pipe open; this extra descriptor
            // would otherwise be inherited and count among the program's open files.
            close(writer);
        }
        if (options.close_standard_error) {
            close(STDERR_FILENO);
        }
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) {
            _exit(126);
        }
        // The limits come last, when the files are open and the folder is changed, so that they
        // bear on the program and not on these preparations.
        limit(RLIMIT_FSIZE, options.file_size_limit);
        limit(RLIMIT_NOFILE, options.open_files_limit);
        limit(RLIMIT_AS, options.memory_limit);
        execve(vector.argv[0], vector.argv.data(), vector.envp.data());
        // execve returns only when it fails. _exit skips the cleanup of the test process and does
        // not write out its buffered output a second time; 127 then shows up as the exit code.
        _exit(127);
    }
    // The parent must let go of its writing end, or the read below would never see the last writer
    // go.
    if (writer != -1) {
        close(writer);
    }
    if (reader != -1) {
        // Reading comes before waiting: a program that fills the pipe blocks until someone reads,
        // and would never end if the parent waited for it first.
        result.out = read_until_closed(reader);
        close(reader);
    }
    result.exit_code = wait_for_exit(child);
    if (options.held_clock) {
        const std::string waited = read_file(clock_report);
        result.waited_ms = waited.empty() ? -1 : std::stoll(waited);
    }
    if ((options.console == Console::file || options.console == Console::one_file) && options.standard_output.empty()) {
        result.out = read_file(out_path);
    }
    // With one file or a terminal the errors came mixed into result.out, so result.err stays
    // empty.
    if (options.console == Console::file || options.console == Console::pipe || options.console == Console::broken_pipe) {
        result.err = read_file(err_path);
    }
    return result;
}
#endif

#ifdef _WIN32
// The result is a process handle for wait_for_exit, or -1 when the start failed. What the program
// prints is dropped unless a file is named for its output.
std::intptr_t start_velor(const std::vector<std::string>& arguments, const RunOptions& options)
{
    const std::string out_path = options.standard_output.empty() ? "NUL" : options.standard_output;
    return spawn(_P_NOWAIT, ArgumentVector(arguments, options.environment), out_path, "NUL");
}

// For tests that hand the program handles of their own. They have to be inheritable, since the
// child gets them by inheritance, and they stay the caller's to close. No environment is given, so
// the program gets the parent's.
int run_velor_with_handles(const std::vector<std::string>& arguments, void* out, void* err)
{
    std::string command = command_line_word(PROGRAM_UNDER_TEST);
    for (const std::string& argument : arguments) {
        command += " " + command_line_word(argument);
    }
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = out;
    start.hStdError = err;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process) == 0) {
        ADD_FAILURE() << "the program did not start: " << GetLastError();
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(exit_code);
}

int wait_for_exit(std::intptr_t process)
{
    // A failed start gives -1, which as a handle would be this process itself: never wait on it.
    if (process == -1) {
        ADD_FAILURE() << "the program did not start: " << std::strerror(errno);
        return -1;
    }
    int status = -1;
    // status is the exit code here as it is, while POSIX systems pack it with other facts.
    return _cwait(&status, process, 0) == -1 ? -1 : status;
}
#else
// Returns as soon as the child is forked, so the caller has to pass the result to wait_for_exit,
// which also clears away the ended process. Of the options' limits only the one on file size
// applies here.
std::intptr_t start_velor(const std::vector<std::string>& arguments, const RunOptions& options)
{
    const ArgumentVector vector(arguments, environment_of(options));
    const pid_t child = fork();
    if (child == 0) {
        redirect(STDOUT_FILENO, options.standard_output.empty() ? "/dev/null" : options.standard_output);
        redirect(STDERR_FILENO, "/dev/null");
        limit(RLIMIT_FSIZE, options.file_size_limit);
        execve(vector.argv[0], vector.argv.data(), vector.envp.data());
        _exit(127);
    }
    return child;
}

int wait_for_exit(std::intptr_t process)
{
    int status = 0;
    waitpid(static_cast<pid_t>(process), &status, 0);
    // A program ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

std::string banner() { return "\nVELOR/2 lastcaller converter v0.8, 9.12.97 by The VELOR project, 0:0/0\n"; }

// C4 is the horizontal line of the DOS character set (code page 437), a single byte, so width
// counts bytes and columns alike.
std::string separator(std::size_t width) { return std::string(width, '\xC4') + "\n"; }

// The same call as default_entry, as the program shows it: 754 seconds are 12 minutes and 34
// seconds, of which the minutes are shown, and 20:40 plus that time gives the logoff at 20:52.
std::string default_caller_lines()
{
    return "Name..: Ann Example\n"
           "Alias.: Annie\n"
           "City..: Springfield\n"
           "Rate..: 28800\n"
           "Age...: 27\n"
           "Node..: 1\n"
           "Attr..: D-R-----\n"
           "Online: 12min (754s)\n"
           "Logon.: 09.12.97, 20:40 Uhr\n"
           "Logoff: 09.12.97, 20:52 Uhr\n";
}

std::string shown_caller() { return banner() + separator(55) + default_caller_lines(); }

std::string created_line(const std::string& history)
{
    return "\nBinkley/XE history doesn't exist ... creating '" + history + "'\n";
}

std::string searched_line(long long entries, const std::string& history)
{
    return "\nSearching for dupe entries ...\nSearched " + counted(entries, "entry", "entries") + " in '" + history + "'\n";
}

std::string found_line(long long entry, const std::string& history)
{
    return "\nSearching for dupe entries ...\nLastcaller is already in '" + history + "', entry " +
           std::to_string(entry) + " ... skipping\n";
}

std::string done_line(const std::string& history)
{
    return "Done ... appended lastcaller info (313b) to '" + history + "'\n";
}

std::string stopping_line(long long entry, const std::string& history)
{
    return "Entry " + std::to_string(entry) + " of '" + history +
           "' has a start time the mailer's Windows build stops on; it shows no caller behind it until velor --mend "
           "makes a copy without it\n";
}

// torn is the size of the incomplete end, from 1 to 312 bytes. With 312 the second half reads "1
// byte completes", with 1 it reads "312 bytes complete".
std::string grid_line(long long torn, const std::string& history)
{
    return counted(torn, "byte", "bytes") + " at the end of '" + history + "' " +
           (torn == 1 ? "makes" : "make") + " no whole entry; " + counted(313 - torn, "byte completes", "bytes complete") +
           " it\n";
}

std::string completion_line(long long torn, const std::string& history, const std::string& name)
{
    return counted(torn, "byte", "bytes") + " at the end of '" + history + "' " + (torn == 1 ? "begins" : "begin") +
           " the entry of " + name + "; " + counted(313 - torn, "more byte completes", "more bytes complete") + " it\n";
}

// The bytes that fill up a torn end of torn bytes: zeros, except that bytes 2 to 8 (byte 2, call
// type, kind and start time) come from the next entry. With torn at 100 that is 213 zeros; with
// torn at 4 it is the kind and the start time, then 304 zeros.
std::string grid_bytes(std::size_t torn, const std::string& next_entry)
{
    std::string bytes = std::string(313, '\0');
    bytes.replace(2, 7, next_entry.substr(2, 7));
    return bytes.substr(torn);
}

// Counts equal entries without regard to their order, for histories where the order is not fixed.
// An incomplete end of fewer than 313 bytes is not counted.
std::map<std::string, int> count_entries(const std::string& stored)
{
    std::map<std::string, int> counts;
    for (std::size_t at = 0; at + 313 <= stored.size(); at += 313) {
        ++counts[stored.substr(at, 313)];
    }
    return counts;
}

// The marker replaces the first letter of the name, so any marker but 'A' makes a call that is no
// duplicate of the default one.
std::string other_entry(char marker)
{
    std::string entry = default_entry();
    entry[14] = marker;
    return entry;
}

std::string entry_starting(std::uint32_t start)
{
    std::string entry = other_entry('S');
    put_le(entry, 5, start, 4);
    return entry;
}

// Only bytes 2 to 4 change; start time, length and name stay those of default_entry, so two
// records with the same arguments are duplicates.
std::string record_of_type(std::uint8_t call_type, std::uint8_t kind, std::uint8_t byte_2)
{
    std::string entry = default_entry();
    entry[2] = static_cast<char>(byte_2);
    entry[3] = static_cast<char>(call_type);
    entry[4] = static_cast<char>(kind);
    return entry;
}

namespace {

// A text field as an entry stores it: zero bytes fill it up.
std::string padded(const std::string& text, std::size_t size)
{
    // The text must not be longer than the field, as the unsigned difference would wrap around. A
    // text that fills the field gets no zero byte at its end.
    return text + std::string(size - text.size(), '\0');
}

} // namespace

// Builds the entry expected for a caller's fields, working it out apart from the program so that
// the two can be compared. Bytes not set here stay zero.
std::string entry_of(const RecordFields& fields)
{
    std::string attributes = " ";
    for (int bit = 0; bit < 8; ++bit) {
        // Bit 0 is the first letter: flags of 5 have bits 0 and 2 set and give "D-R-----".
        attributes += (fields.flags >> bit & 1) != 0 ? "DURWPNQC"[bit] : '-';
    }
    std::string entry(313, '\0');
    put_le(entry, 0, fields.node, 2);
    entry[3] = 1;
    put_le(entry, 5, fields.logon, 4);
    const std::uint32_t online = fields.logoff - fields.logon;
    // A logoff before the logon makes the unsigned difference wrap around, so it is checked first;
    // such a call, or one too long for a signed 32-bit length, is stored with length 0.
    put_le(entry, 9, fields.logoff >= fields.logon && online <= 2147483647u ? online : 0, 4);
    put_le(entry, 13, fields.node, 1);
    entry.replace(14, 36, padded(fields.name, 36));
    // The attributes take 9 bytes with their blank, so an alias of 26 letters makes 35 and leaves
    // one zero byte to end the field. A longer alias is stored without them.
    entry.replace(50, 36, padded(fields.alias.size() <= 26 ? fields.alias + attributes : fields.alias, 36));
    entry.replace(86, 26, padded(fields.city, 26));
    // The field has two bytes, so only the remainder fits: a rate of 288 gives 28800, while 1152
    // gives 115200 and is stored as 49664.
    put_le(entry, 112, std::uint32_t{fields.rate} * 100 % 65536, 2);
    put_le(entry, 114, fields.age, 4);
    entry[130] = static_cast<char>(fields.flags);
    return entry;
}

std::string default_entry()
{
    // The lengths 14 and 6 are given because these literals hold zero bytes, at which a plain
    // conversion to a string would stop. The parts add up to 14 + 36 + 36 + 26 + 6 + 12 + 1 + 182
    // = 313 bytes, and a change to one has to keep that sum.
    return std::string("\x01\x00" "\x00\x01\x00" "\xA0\xAC\x8D\x34" "\xF2\x02\x00\x00" "\x01", 14) +
           padded("Ann Example", 36) + padded("Annie D-R-----", 36) + padded("Springfield", 26) +
           std::string("\x80\x70" "\x1B\x00\x00\x00", 6) + std::string(12, '\0') + "\x05" +
           std::string(182, '\0');
}
