// Why a data file failed, told where the sysop looks: on standard error and in the log.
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
    std::fprintf(stderr, "velor: %s: %s\n", file_name, reason.data());
    log_message(2, "%s: %s", file_name, reason.data());
}
