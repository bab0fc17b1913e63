// What goes to standard error: why a data file failed, told where the sysop looks (on
// standard error and in the log), and every other complaint.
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

void print_error(const char* format, ...)
{
    // Whatever standard output still holds goes first, so both streams sent to one file read
    // in the order of the run.
    std::fflush(stdout);
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}
