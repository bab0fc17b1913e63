// Run control shared by every step: exit codes, the log settings, the log writer and finish.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <ctime>

#include "platform/platform.h"

constexpr std::int16_t exit_appended = 0, exit_help_shown = 0, exit_shown = 0, exit_usage = 1, exit_input_failed = 2,
                       exit_output_failed = 3, exit_already_present = 4,
                       exit_findings = 5,           // --check found what the mailer cannot show right
                       exit_catch_up_pending = 6;   // --check found nothing, but a caller a catch-up would add

// Set by the driver before the first log call and never changed after.
// The name is the command-line argument itself, so a name of any length is used whole.
extern const char* log_file_name;   // empty: nothing is logged
extern std::int32_t log_level;      // the highest level written; 0 or less writes nothing
extern bool first_log_write;        // an empty line still has to go ahead of the first line

// Logs the end line and ends the process; normal exit flushes standard output.
[[noreturn]] void finish(std::int16_t code);

// Appends "M DD Mon HH:MM:SS VELR message" to the log when level <= log_level.
// Never fails towards the caller: trouble with the log is reported on standard error.
[[gnu::format(printf, 2, 3)]] void log_message(int level, const char* format, ...);
[[gnu::format(printf, 2, 0)]] void log_vmessage(int level, const char* format, std::va_list arguments);

// After a failure's own lines, says why: "velor: NAME: REASON" on standard error and
// "NAME: REASON" in the log at level 2, since logoff scripts often throw standard error away.
[[gnu::format(printf, 2, 3)]] void report_reason(const char* file_name, const char* format, ...);

// An event of the run: its line on the console, then the same words in the log at level.
[[gnu::format(printf, 2, 3)]] void report_event(int level, const char* format, ...);
// Standard output, in the console's own letters where it is a Windows console (see
// vprint_console); returns the count of bytes formatted.
[[gnu::format(printf, 1, 2)]] int print_console(const char* format, ...);
// Standard error, behind everything standard output has taken so far.
[[gnu::format(printf, 1, 2)]] void print_error(const char* format, ...);
// The modes whose output is their result: output that standard output could not take is no
// success. A reader that went away has seen what it wanted, and is not told; anything else
// is said as "velor: standard output: REASON". Both end the run with exit code 3.
bool shown_output_lost(int& error);   // sets error to why
[[noreturn]] void fail_shown_output(int error);
// Ends the run at once when a write to standard output has failed.
void stop_if_output_lost();
// Ends the run with code once all that was shown reached standard output, else as above.
[[noreturn]] void finish_shown_output(std::int16_t code);

char level_mark(int level);

// "%d %b %H:%M:%S" with English month names, whatever the locale.
constexpr std::size_t log_stamp_length = 15;
using LogStamp = std::array<char, log_stamp_length + 1>;
LogStamp format_log_stamp(const std::tm& local);

// A field of a broken-down time as two digits; the year of the century for tm_year.
constexpr unsigned two_digits(int field) { return static_cast<unsigned>(field) % 100; }

// The fixed console texts.
void print_banner();
void show_usage();
// The options, one line each, after the usage text that --help shows.
void show_options();
// The separator lines of the console: width bytes of the PC code page's horizontal line.
void print_separator(std::size_t width);

// Decimal with leading blanks and tabs, an optional sign and digits up to the first
// other character; no digits gives 0, and values past the 32-bit range saturate.
std::int32_t parse_log_level(const char* text);
// Whether a digit follows the leading blanks and the sign, so that the level is a number at all.
bool level_is_number(const char* text);
// Whether text is word, a word in lower case, in any case.
bool same_word_in_any_case(const char* text, const char* word);
