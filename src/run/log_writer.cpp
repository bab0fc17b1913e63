// The log writer: one open, one line and one close per message, so the log is whole
// however the run ends.
#include "run/run.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

const char* log_file_name = "";
std::int32_t log_level = 0;
bool first_log_write = true;

namespace {
constexpr int log_open_attempts = 10;
} // namespace

LogStamp format_log_stamp(const std::tm& local)
{
    // Spelled out rather than left to strftime, so the months stay English in any locale.
    constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int month = (local.tm_mon >= 0 && local.tm_mon < 12) ? local.tm_mon : 0;
    LogStamp stamp{};
    std::snprintf(stamp.data(), stamp.size(), "%02u %s %02u:%02u:%02u", two_digits(local.tm_mday),
                  month_names[month], two_digits(local.tm_hour), two_digits(local.tm_min),
                  two_digits(local.tm_sec));
    return stamp;
}

void log_message(int level, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    log_vmessage(level, format, arguments);
    va_end(arguments);
}

void log_vmessage(int level, const char* format, std::va_list arguments)
{
    if (log_level < level) {
        return;
    }
    // The stamp is the moment of the call, taken before the file is opened.
    std::tm local{};
    to_local_time(std::time(nullptr), local);
    if (log_file_name[0] == '\0') {
        return;
    }
    std::FILE* log = nullptr;
    for (int attempt = 0; attempt < log_open_attempts && log == nullptr; ++attempt) {
        log = open_text_for_append(log_file_name);
    }
    if (log == nullptr) {
        std::fprintf(stderr, "Cannot open %s: %s!\n", log_file_name, std::strerror(errno));
        return;
    }
    if (first_log_write) {
        std::fputc('\n', log);
        first_log_write = false;
    }
    std::fprintf(log, "%c %s VELR ", level_mark(level), format_log_stamp(local).data());
    std::vfprintf(log, format, arguments);
    std::fputc('\n', log);
    std::fclose(log);
}
