// What goes to the console: the run's lines on standard output; on standard error why a
// data file failed, told where the sysop looks (there and in the log), and every other
// complaint.
#include "run/run.h"

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

void report_reason(const char* file_name, const char* format, ...)
{
    std::array<char, 160> reason{};
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason.data(), reason.size(), format, arguments);
    va_end(arguments);
    print_error("velor: %s: %s\n", file_name, reason.data());
    log_message(2, "%s: %s", file_name, reason.data());
}

void report_event(int level, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list log_arguments;
    va_copy(log_arguments, arguments);
    vprint_console(stdout, format, arguments);
    print_console("\n");
    log_vmessage(level, format, log_arguments);
    va_end(log_arguments);
    va_end(arguments);
}

namespace {

// Why standard output first failed to take a line; 0 while it took them all.
int first_output_error = 0;

void note_output_error()
{
    if (first_output_error == 0 && std::ferror(stdout) != 0) {
        first_output_error = errno != 0 ? errno : EIO;
    }
}

} // namespace

int print_console(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    errno = 0;
    const int printed = vprint_console(stdout, format, arguments);
    va_end(arguments);
    note_output_error();
    return printed;
}

void print_error(const char* format, ...)
{
    // Whatever standard output still holds goes first, so both streams sent to one file read
    // in the order of the run.
    std::fflush(stdout);
    std::va_list arguments;
    va_start(arguments, format);
    vprint_console(stderr, format, arguments);
    va_end(arguments);
}

bool shown_output_lost(int& error)
{
    if (standard_output_was_closed()) {
        error = EBADF;
        return true;
    }
    errno = 0;
    std::fflush(stdout);
    note_output_error();
    error = first_output_error;
    return error != 0;
}

void fail_shown_output(int error)
{
    if (error != EPIPE) {
        print_error("velor: standard output: %s\n", std::strerror(error));
    }
    finish(exit_output_failed);
}

void stop_if_output_lost()
{
    // Right behind the write that failed, errno still says why.
    note_output_error();
    if (first_output_error != 0) {
        fail_shown_output(first_output_error);
    }
}

void finish_shown_output(std::int16_t code)
{
    int error = 0;
    if (shown_output_lost(error)) {
        fail_shown_output(error);
    }
    finish(code);
}
