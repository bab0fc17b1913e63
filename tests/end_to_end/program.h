// Running the built program the way a board does, on files the test writes itself.
#pragma once

#include "support/files.h"
#include "support/scratch_dir.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Tests of what only a POSIX system has (links, devices, resource limits, mounts) say so when
// they are skipped elsewhere.
#ifdef _WIN32
#define SKIP_UNLESS_POSIX(why) GTEST_SKIP() << "POSIX only: " << (why)
#else
#define SKIP_UNLESS_POSIX(why) static_cast<void>(0)
#endif
// AddressSanitizer maps far more memory than any limit on a run's address space lets through.
#if defined(__SANITIZE_ADDRESS__)
#define VELOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELOR_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef VELOR_ADDRESS_SANITIZER
#define SKIP_UNDER_ADDRESS_SANITIZER() GTEST_SKIP() << "AddressSanitizer maps far more memory than any limit lets through"
#else
#define SKIP_UNDER_ADDRESS_SANITIZER() static_cast<void>(0)
#endif

bool file_exists(const std::string& path);
// "1 caller" or "2 callers": a count and the word for it.
std::string counted(long long count, const std::string& one, const std::string& many);

// Where the program's standard output goes; all but the files are POSIX only.
enum class Console {
    file,          // captured in a file
    one_file,      // captured in one file with standard error, as ">> file 2>&1" sends them
    pipe,          // captured through a pipe
    broken_pipe,   // a pipe whose reader has gone
    terminal,      // a pseudo-terminal in raw mode that takes standard error too
};

struct RunOptions {
    // Set over what the program inherits on Windows; the whole environment elsewhere.
    std::vector<std::string> environment = {"TZ=UTC0", "LC_ALL=C"};
    Console console = Console::file;
    // POSIX only:
    long long file_size_limit = -1;   // RLIMIT_FSIZE in bytes; -1: none
    std::string standard_output;      // a file to send it to instead of capturing; "-" closes it
    bool close_standard_error = false;
    std::string working_directory;    // the test's own when empty
    // Linux only: VELOR_FAULT for the fault-injection library, which is loaded when it is set,
    // and a moment for time() to tell (seconds since 1970; -1: the real time).
    std::string faults;
    long long fixed_time = -1;
    // The fault library holds the clock the program's waits are measured on: its pauses take
    // no time, and RunResult::waited_ms tells what they came to.
    bool held_clock = false;
    // The most files the program may have open at once, and the most memory it may map
    // (RLIMIT_AS, in bytes); -1: as inherited.
    long long open_files_limit = -1;
    long long memory_limit = -1;
};

// Tests that need the fault-injection library say so where it does not exist.
#ifdef FAULT_LIBRARY
#define SKIP_UNLESS_FAULTS() static_cast<void>(0)
#else
#define SKIP_UNLESS_FAULTS() GTEST_SKIP() << "the fault-injection library is built on Linux only"
#endif

struct RunResult {
    int exit_code = -1;               // -1 when the program did not exit normally
    // What the program wrote, with the console's CR LF turned back into LF where the platform
    // adds the CR, after checking that every line feed got one. On a terminal, out holds
    // both streams as the terminal got them.
    std::string out;
    std::string err;
    long long waited_ms = -1;         // with a held clock: the pauses the program made
};

// Runs the program with these arguments after its name.
RunResult run_velor(const std::vector<std::string>& arguments, const RunOptions& options = {});
// Starts it without waiting, with standard error on the null device and standard output in
// options.standard_output (the null device when empty). The environment, the file-size limit
// and the faults are taken from options too.
std::intptr_t start_velor(const std::vector<std::string>& arguments, const RunOptions& options = {});
int wait_for_exit(std::intptr_t process);
#ifdef _WIN32
// Runs it with these handles (HANDLEs; nullptr: none) as its standard output and error, and no
// standard input; returns its exit code.
int run_velor_with_handles(const std::vector<std::string>& arguments, void* out, void* err);
#endif

// What every run prints first, with the separator as raw PC code-page bytes.
std::string banner();
std::string separator(std::size_t width);
// The ten detail lines of the default test caller.
std::string default_caller_lines();
// Banner, separator and the default caller: what every run that reads the caller shows first.
std::string shown_caller();
// The console lines of the history step, as a file or a pipe gets them: the progress line
// and the result each a line of their own.
std::string created_line(const std::string& history);
std::string searched_line(long long entries, const std::string& history);
std::string found_line(long long entry, const std::string& history);
std::string done_line(const std::string& history);
// Said when bytes of the run's own complete a torn last entry of torn bytes, and when the
// piece begins the entry of the caller named.
std::string grid_line(long long torn, const std::string& history);
std::string completion_line(long long torn, const std::string& history, const std::string& name);
// Said after the last line for the first entry read whose start time stops the mailer.
std::string stopping_line(long long entry, const std::string& history);
// What completes a torn entry of torn bytes: zeros, but for the call type and start time of the
// entry after them.
std::string grid_bytes(std::size_t torn, const std::string& next_entry);
// The call-history entry of the default test caller, byte by byte, and one of another caller
// whose name begins with marker.
std::string default_entry();
std::string other_entry(char marker);
// Another caller's entry whose start time reads so.
std::string entry_starting(std::uint32_t start);
// A record of another kind than a BBS caller: the default entry with its call type and kind.
std::string record_of_type(std::uint8_t call_type, std::uint8_t kind, std::uint8_t byte_2 = 0);
struct RecordFields;
// The entry of any caller, laid out byte by byte at literal offsets.
std::string entry_of(const RecordFields& fields);
// How often each whole entry stands in a history.
std::map<std::string, int> count_entries(const std::string& stored);
