// The steps and the console and log lines that the plain run and the catch-up share.
#include "history/history_lines.h"
#include "run/run.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
constexpr int progress_line_width = 30;   // "Searching for dupe entries ..."
} // namespace

// The result begins with \r on purpose: it is written over the progress line. On a
// terminal, blanks then cover whatever of that line a shorter result would leave; elsewhere
// the bytes stay as they are.
void print_result(const char* history_path, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    int width = std::vprintf(format, arguments) - 1;
    va_end(arguments);
    if (standard_output_is_terminal()) {
        // A UTF-8 terminal shows several bytes of a name as one character.
        const bool utf8 = console_uses_utf8();
        for (const char* p = history_path; *p != '\0' && utf8; ++p) {
            width -= (static_cast<unsigned char>(*p) & 0xC0) == 0x80 ? 1 : 0;
        }
        std::printf("%*s", width < progress_line_width ? progress_line_width - width : 0, "");
    }
    std::fputc('\n', stdout);
}

void report_search(const SearchOutcome& search, const char* history_path)
{
    if (search.result == SearchResult::not_opened) {
        std::printf("\nBinkley/XE history doesn't exist ... creating '%s'\n", history_path);
        log_message(3, "History doesn't exist, creating '%s'", history_path);
        if (search.error != ENOENT) {
            report_reason(history_path, "%s", std::strerror(search.error));
        }
        return;
    }
    const long long entries = search.entries;
    print_result(history_path, "\rSearched %lld entries in '%s'", entries, history_path);
    log_message(3, "Searched %lld entries in '%s'", entries, history_path);
    // The search ends at a read error as at the end of the file, but says so.
    if (search.error != 0) {
        report_reason(history_path, "%s", std::strerror(search.error));
    }
}

namespace {

[[noreturn]] void fail_to_open(const AppendTarget& target, const char* history_path)
{
    std::printf("\nUnable to open output file '%s'\n", history_path);
    log_message(2, "Unable to open output file '%s'", history_path);
    report_reason(history_path, "%s", std::strerror(target.error));
    finish(exit_output_failed);
}

void report_padding(const AppendTarget& target, const char* history_path)
{
    if (target.padding == 0) {
        return;
    }
    const auto entry_size = static_cast<long long>(history_entry_size);
    const long long torn = entry_size - target.padding;
    const long long zeros = target.padding;
    std::printf("%lld bytes at the end of '%s' make no whole entry; %lld zero bytes complete it\n", torn,
                history_path, zeros);
    log_message(2, "%lld bytes at the end of '%s' make no whole entry; %lld zero bytes complete it", torn,
                history_path, zeros);
}

[[noreturn]] void fail_to_write(const AppendOutcome& appended, const char* history_path, std::size_t count)
{
    std::printf("\nWriting output file '%s' failed\n", history_path);
    log_message(2, "Writing output file '%s' failed", history_path);
    if (appended.error != 0) {
        report_reason(history_path, "%s", std::strerror(appended.error));
    } else if (count == history_entry_size) {
        report_reason(history_path, "only %lld of the entry's %d bytes were written",
                      static_cast<long long>(appended.written), static_cast<int>(history_entry_size));
    } else {
        report_reason(history_path, "only %lld of the %lld bytes were written",
                      static_cast<long long>(appended.written), static_cast<long long>(count));
    }
    if (appended.written > 0 && (!appended.take_back_tried || appended.take_back != CutBack::done)) {
        if (appended.take_back_tried && appended.take_back == CutBack::failed) {
            report_reason(history_path, "%s", std::strerror(appended.take_back_error));
        } else if (appended.take_back_tried) {
            report_reason(history_path, "another process has appended behind this run's bytes, so they stay");
        }
        // Every later entry now stands off the 313-byte grid; this says where to mend it.
        const long long kept = appended.written;
        const long long kept_from = appended.kept_from;
        if (kept_from >= 0) {
            std::printf("%lld bytes of the failed entry stay in '%s' from offset %lld\n", kept, history_path, kept_from);
            log_message(2, "%lld bytes of the failed entry stay in '%s' from offset %lld", kept, history_path, kept_from);
        } else {
            std::printf("%lld bytes of the failed entry stay in '%s' at an unknown offset\n", kept, history_path);
            log_message(2, "%lld bytes of the failed entry stay in '%s' at an unknown offset", kept, history_path);
        }
    }
    finish(exit_output_failed);
}

} // namespace

AppendTarget begin_append(HeldHistory& held, const char* history_path)
{
    AppendTarget target = open_history_for_append(history_path, held);
    if (target.handle == -1) {
        release_history(held);
        fail_to_open(target, history_path);
    }
    report_padding(target, history_path);
    return target;
}

void complete_append(AppendTarget& target, HeldHistory& held, const char* history_path, const std::uint8_t* bytes,
                     std::size_t count)
{
    const AppendOutcome appended = write_to_history(target, history_path, bytes, count, held.locked);
    release_history(held);
    if (appended.result == AppendResult::write_failed) {
        fail_to_write(appended, history_path, count);
    }
}
