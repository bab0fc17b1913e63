// The history step: search, then append, and every outcome ends the run.
#include "history/history.h"
#include "run/run.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int progress_line_width = 30;   // "Searching for dupe entries ..."

// The result begins with \r on purpose: it is written over the progress line. On a
// terminal, blanks then cover whatever of that line a shorter result would leave; elsewhere
// the bytes stay as they are.
[[gnu::format(printf, 2, 3)]] void print_result(const char* history_path, const char* format, ...)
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

// Why the append failed, and what of it stays in the file when it could not be taken out.
void explain_failed_append(const AppendOutcome& appended, const char* history_path)
{
    if (appended.error != 0) {
        report_reason(history_path, "%s", std::strerror(appended.error));
    } else {
        report_reason(history_path, "only %lld of the entry's %d bytes were written",
                      static_cast<long long>(appended.written), static_cast<int>(history_entry_size));
    }
    if (appended.take_back != CutBack::done) {
        if (appended.take_back == CutBack::failed) {
            report_reason(history_path, "%s", std::strerror(appended.take_back_error));
        } else {
            report_reason(history_path, "another process has appended behind this run's bytes, so they stay");
        }
        // Every later entry now stands off the 313-byte grid; this says where to mend it.
        const long long kept = appended.written;
        const long long kept_from = appended.kept_from;
        std::printf("%lld bytes of the failed entry stay in '%s' from offset %lld\n", kept, history_path, kept_from);
        log_message(2, "%lld bytes of the failed entry stay in '%s' from offset %lld", kept, history_path, kept_from);
    }
}

} // namespace

void update_history(const CallHistoryEntry& entry, const char* history_path)
{
    const SearchOutcome search = search_history(entry, history_path);
    const long long entries = search.entries;
    if (search.result == SearchResult::not_opened) {
        std::printf("\nBinkley/XE history doesn't exist ... creating '%s'\n", history_path);
        log_message(3, "History doesn't exist, creating '%s'", history_path);
        if (search.error != ENOENT) {
            report_reason(history_path, "%s", std::strerror(search.error));
        }
    } else if (search.result == SearchResult::found) {
        print_result(history_path, "\rLastcaller is already in '%s', entry %lld ... skipping", history_path, entries);
        log_message(3, "Lastcaller is already in '%s' #%lld, skipping", history_path, entries);
        finish(exit_already_present);
    } else {
        print_result(history_path, "\rSearched %lld entries in '%s'", entries, history_path);
        log_message(3, "Searched %lld entries in '%s'", entries, history_path);
        // The search ends at a read error as at the end of the file, but says so.
        if (search.error != 0) {
            report_reason(history_path, "%s", std::strerror(search.error));
        }
    }

    const AppendOutcome appended = append_history_entry(entry, history_path);
    if (appended.result == AppendResult::open_failed) {
        std::printf("\nUnable to open output file '%s'\n", history_path);
        log_message(2, "Unable to open output file '%s'", history_path);
        report_reason(history_path, "%s", std::strerror(appended.error));
        finish(exit_output_failed);
    }
    if (appended.result == AppendResult::write_failed) {
        std::printf("\nWriting output file '%s' failed\n", history_path);
        log_message(2, "Writing output file '%s' failed", history_path);
        explain_failed_append(appended, history_path);
        finish(exit_output_failed);
    }
    const int entry_bytes = static_cast<int>(history_entry_size);
    std::printf("Done ... appended lastcaller info (%db) to '%s'\n", entry_bytes, history_path);
    log_message(3, "Appended info (%db) to '%s'", entry_bytes, history_path);
    finish(exit_appended);
}
