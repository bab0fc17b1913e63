// The log writer: one open, one line and one close per message, so the log is whole
// however the run ends.
#include "run/run.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

const char* log_file_name = "";
std::int32_t log_level = 0;
bool first_log_write = true;

namespace {

constexpr int log_open_attempts = 10;
// "M DD Mon HH:MM:SS VELR ": mark, blank, stamp, blank, tag, blank.
constexpr std::size_t line_prefix_length = 1 + 1 + log_stamp_length + 1 + 4 + 1;

// Most lines fit these; a longer one, with a very long file name, gets buffers of its own.
constexpr std::size_t usual_line_size = 4096;
std::array<char, usual_line_size> usual_text;
std::array<char, 2 * usual_line_size> usual_line;

// The line as the file keeps it: every line feed as CR LF, as the DOS-family tools that
// share the log expect. Returns its length.
std::size_t store_line_feeds_as_crlf(const char* text, std::size_t length, char* line)
{
    std::size_t stored = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\n') {
            line[stored++] = '\r';
        }
        line[stored++] = text[i];
    }
    return stored;
}

// A log that cannot be opened or written fails the same way for every line: each different
// complaint is said once a run, not once a line.
constexpr std::size_t most_complaints = 16;
std::array<std::uint64_t, most_complaints> complaints_made;
std::size_t complaint_count = 0;

[[gnu::format(printf, 1, 2)]] void complain_once(const char* format, ...)
{
    std::array<char, 8192> complaint{};
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(complaint.data(), complaint.size(), format, arguments);
    va_end(arguments);
    std::uint64_t hash = 14695981039346656037ULL;   // FNV-1a
    for (const char* p = complaint.data(); *p != '\0'; ++p) {
        hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ULL;
    }
    for (std::size_t i = 0; i < complaint_count; ++i) {
        if (complaints_made[i] == hash) {
            return;
        }
    }
    if (complaint_count < most_complaints) {
        complaints_made[complaint_count++] = hash;
    }
    print_error("%s", complaint.data());
}

// One write for the whole line, however long: lines of runs at the same time never mix.
void write_line(int log, const char* line, std::size_t length)
{
    const std::int64_t written = write_once(log, reinterpret_cast<const std::uint8_t*>(line), length);
    if (written == -1) {
        complain_once("Cannot write %s: %s!\n", log_file_name, std::strerror(errno));
    } else if (written != static_cast<std::int64_t>(length)) {
        complain_once(written == 1 ? "Cannot write %s: only %lld of the line's %lld bytes was written!\n"
                                   : "Cannot write %s: only %lld of the line's %lld bytes were written!\n",
                      log_file_name, static_cast<long long>(written), static_cast<long long>(length));
    }
}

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
    int log = -1;
    for (int attempt = 0; attempt < log_open_attempts && log == -1; ++attempt) {
        log = open_log_for_append(log_file_name);
    }
    if (log == -1) {
        complain_once("Cannot open %s: %s!\n", log_file_name, std::strerror(errno));
        return;
    }
    // An empty line goes ahead of the first line of each process, so every run's lines stand
    // as one block.
    const std::size_t empty_line = first_log_write ? 1 : 0;
    first_log_write = false;
    std::va_list measuring;
    va_copy(measuring, arguments);
    const int counted = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    const std::size_t message_length = counted > 0 ? static_cast<std::size_t>(counted) : 0;
    // The empty line, the prefix, the message and its line feed, then a zero byte for vsnprintf.
    const std::size_t text_length = empty_line + line_prefix_length + message_length + 1;
    std::vector<char> long_text;
    std::vector<char> long_line;
    char* text = usual_text.data();
    char* line = usual_line.data();
    std::size_t text_room = usual_text.size();
    if (text_length + 1 > text_room) {
        long_text.resize(text_length + 1);
        long_line.resize(2 * text_length);
        text = long_text.data();
        line = long_line.data();
        text_room = long_text.size();
    }
    // The text's writes are bounded by its buffer, so a text that somehow outgrew it would
    // come out short rather than run over memory. The line, at most twice the text, fits its own.
    text[0] = '\n';
    char* message = text + empty_line + line_prefix_length;
    std::snprintf(text + empty_line, line_prefix_length + 1, "%c %s VELR ", level_mark(level),
                  format_log_stamp(local).data());
    const std::size_t message_room = text_room - empty_line - line_prefix_length - 1;
    std::vsnprintf(message, message_room, format, arguments);
    const std::size_t kept = message_length < message_room ? message_length : message_room - 1;
    message[kept] = '\n';
    write_line(log, line, store_line_feeds_as_crlf(text, empty_line + line_prefix_length + kept + 1, line));
    close_handle(log);
}
