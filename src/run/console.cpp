// What goes to the console: the run's lines on standard output; on standard error why a
// data file failed, told where the sysop looks (there and in the log), and every other
// complaint.
#include "run/run.h"

#include <array>
#include <cstdarg>
#include <cstdio>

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

int print_console(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    const int printed = vprint_console(stdout, format, arguments);
    va_end(arguments);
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
