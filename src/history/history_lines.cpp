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

// On a terminal the result goes over the progress line after a deliberate \r, and blanks
// then cover whatever of that line a shorter result would leave. A file or pipe got the
// progress line whole, and gets the result as a line of its own.
void print_result(const char* history_path, const char* format, ...)
{
    const bool terminal = standard_output_is_terminal();
    if (terminal) {
        print_console("\r");
    }
    std::va_list arguments;
    va_start(arguments, format);
    int width = vprint_console(stdout, format, arguments);
    va_end(arguments);
    if (terminal) {
        // A UTF-8 terminal shows several bytes of a name as one character.
        const bool utf8 = console_uses_utf8();
        for (const char* p = history_path; *p != '\0' && utf8; ++p) {
            width -= (static_cast<unsigned char>(*p) & 0xC0) == 0x80 ? 1 : 0;
        }
        print_console("%*s", width < progress_line_width ? progress_line_width - width : 0, "");
    }
    print_console("\n");
}

namespace {

// A read that failed before anything was appended: the entries behind it, or the piece it
// could not read, may hold the caller, who would then stand in the history twice. The line
// goes over the search's progress line where that is still open.
[[noreturn]] void fail_unread_history(HeldHistory& held, const char* history_path, long long entries, int error,
                                      bool over_progress)
{
    release_history(held);
    if (over_progress) {
        print_result(history_path,
                     entries == 1 ? "Reading history '%s' failed after %lld entry, so nothing is appended"
                                  : "Reading history '%s' failed after %lld entries, so nothing is appended",
                     history_path, entries);
    } else {
        print_console(entries == 1 ? "Reading history '%s' failed after %lld entry, so nothing is appended\n"
                                   : "Reading history '%s' failed after %lld entries, so nothing is appended\n",
                      history_path, entries);
    }
    log_message(2,
                entries == 1 ? "Reading history '%s' failed after %lld entry, so nothing is appended"
                             : "Reading history '%s' failed after %lld entries, so nothing is appended",
                history_path, entries);
    report_reason(history_path, "%s", std::strerror(error));
    finish(exit_output_failed);
}

} // namespace

void report_search(const SearchOutcome& search, HeldHistory& held, const char* history_path)
{
    if (search.result == SearchResult::not_opened) {
        print_console("\nBinkley/XE history doesn't exist ... creating '%s'\n", history_path);
        log_message(3, "History doesn't exist, creating '%s'", history_path);
        return;
    }
    const long long entries = search.entries;
    // The entries behind a bad block may well hold the caller: appended now, it would stand
    // in the history twice.
    if (search.error != 0) {
        fail_unread_history(held, history_path, entries, search.error, true);
    }
    print_result(history_path, entries == 1 ? "Searched %lld entry in '%s'" : "Searched %lld entries in '%s'", entries,
                 history_path);
    log_message(3, entries == 1 ? "Searched %lld entry in '%s'" : "Searched %lld entries in '%s'", entries, history_path);
}

namespace {

[[noreturn]] void fail_to_open(const AppendTarget& target, const char* history_path)
{
    print_console("\nUnable to open output file '%s'\n", history_path);
    log_message(2, "Unable to open output file '%s'", history_path);
    report_reason(history_path, "%s", describe_error(target.error));
    finish(exit_output_failed);
}

// Which of the run's bytes stay after a failed write, and why they were not taken out again.
void report_bytes_that_stay(const AppendOutcome& appended, const char* history_path)
{
    if (appended.not_own) {
        report_reason(history_path, "the bytes from this run's offset are not its own any more, so nothing is cut");
    }
    if ((appended.not_there || appended.not_own) && appended.kept == 0) {
        report_event(2, "None of the failed entry's bytes stay in '%s'", history_path);
    }
    if (appended.kept > 0 && (!appended.take_back_tried || appended.take_back != CutBack::done)) {
        if (appended.take_back_tried && appended.take_back == CutBack::failed) {
            report_reason(history_path, "%s", std::strerror(appended.take_back_error));
        } else if (appended.take_back_tried) {
            report_reason(history_path, "another process has appended behind this run's bytes, so they stay");
        }
        // Every later entry now stands off the 313-byte grid; this says where to mend it.
        const long long kept = appended.kept;
        const long long kept_from = appended.kept_from;
        if (kept_from >= 0) {
            report_event(2, kept == 1 ? "%lld byte of the failed entry stays in '%s' from offset %lld"
                                      : "%lld bytes of the failed entry stay in '%s' from offset %lld",
                         kept, history_path, kept_from);
        } else {
            report_event(2, kept == 1 ? "%lld byte of the failed entry stays in '%s' at an unknown offset"
                                      : "%lld bytes of the failed entry stay in '%s' at an unknown offset",
                         kept, history_path);
        }
    }
}

[[noreturn]] void fail_to_write(const AppendOutcome& appended, const char* history_path, std::size_t count)
{
    print_console("\nWriting output file '%s' failed\n", history_path);
    log_message(2, "Writing output file '%s' failed", history_path);
    if (appended.replaced) {
        report_reason(history_path, "another program put a new file in the place of the history while this run wrote; a "
                                    "catch-up adds the caller to it");
    } else if (appended.not_there) {
        report_reason(history_path,
                      "this run's bytes are no longer where it wrote them: another process changed the history meanwhile");
    } else if (appended.end_moved) {
        report_reason(history_path, "another process changed the end of the history while this run wrote");
    } else if (appended.error != 0) {
        report_reason(history_path, "%s", std::strerror(appended.error));
    } else if (count == history_entry_size) {
        report_reason(history_path,
                      appended.written == 1 ? "only %lld of the entry's %d bytes was written"
                                            : "only %lld of the entry's %d bytes were written",
                      static_cast<long long>(appended.written), static_cast<int>(history_entry_size));
    } else {
        report_reason(history_path,
                      appended.written == 1 ? "only %lld of the %lld bytes was written"
                                            : "only %lld of the %lld bytes were written",
                      static_cast<long long>(appended.written), static_cast<long long>(count));
    }
    report_bytes_that_stay(appended, history_path);
    finish(exit_output_failed);
}

// Says how the torn last entry is dealt with: completed by the entry it begins, or by bytes
// of its own.
void report_torn_entry(const AppendTarget& target, const char* history_path, const std::uint8_t* completed)
{
    const long long torn = target.torn;
    const long long rest = static_cast<long long>(history_entry_size) - torn;
    if (completed == nullptr) {
        report_event(2,
                     torn == 1   ? "%lld byte at the end of '%s' makes no whole entry; %lld bytes complete it"
                     : rest == 1 ? "%lld bytes at the end of '%s' make no whole entry; %lld byte completes it"
                                 : "%lld bytes at the end of '%s' make no whole entry; %lld bytes complete it",
                     torn, history_path, rest);
        return;
    }
    const EntryName caller = entry_caller_name(completed);
    const char* name = caller.data();
    print_console(torn == 1   ? "%lld byte at the end of '%s' begins the entry of %s; %lld more bytes complete it\n"
                  : rest == 1 ? "%lld bytes at the end of '%s' begin the entry of %s; %lld more byte completes it\n"
                              : "%lld bytes at the end of '%s' begin the entry of %s; %lld more bytes complete it\n",
                  torn, history_path, make_console_text(name, console_code_page()).data(), rest);
    log_message(2, torn == 1   ? "%lld byte at the end of '%s' begins the entry of %s; %lld more bytes complete it"
                   : rest == 1 ? "%lld bytes at the end of '%s' begin the entry of %s; %lld more byte completes it"
                               : "%lld bytes at the end of '%s' begin the entry of %s; %lld more bytes complete it",
                torn, history_path, make_log_text(name).data(), rest);
}

} // namespace

AppendTarget begin_append(HeldHistory& held, const char* history_path)
{
    AppendTarget target = open_history_for_append(held);
    if (target.piece_unread) {
        fail_unread_history(held, history_path, target.size_before / static_cast<std::int64_t>(history_entry_size),
                            target.error, false);
    }
    if (target.handle == -1) {
        release_history(held);
        fail_to_open(target, history_path);
    }
    return target;
}

const std::uint8_t* lay_out_append(AppendTarget& target, const char* history_path, std::uint8_t* slots,
                                   std::size_t entries, std::size_t& count)
{
    std::uint8_t* const first = slots + history_entry_size;
    count = entries * history_entry_size;
    if (target.torn == 0) {
        return first;
    }
    const auto torn = static_cast<std::size_t>(target.torn);
    for (std::size_t i = 0; i < entries; ++i) {
        std::uint8_t* const entry = first + i * history_entry_size;
        if (!piece_begins(target, entry, history_entry_size)) {
            continue;
        }
        // The entry that the piece begins goes first, and gets only its other bytes; the
        // older ones move up behind it.
        std::array<std::uint8_t, history_entry_size> begun{};
        std::memcpy(begun.data(), entry, history_entry_size);
        std::memmove(first + history_entry_size, first, i * history_entry_size);
        std::memcpy(first, begun.data(), history_entry_size);
        report_torn_entry(target, history_path, first);
        count -= torn;
        return first + torn;
    }
    report_torn_entry(target, history_path, nullptr);
    const std::size_t filled = fill_torn_entry(slots + torn, target.torn, first);
    count += filled;
    // The completed record keeps the piece's bytes, and the start time may lie among them.
    std::array<std::uint8_t, history_entry_size> completed{};
    std::memcpy(completed.data(), target.piece.data(), torn);
    std::memcpy(completed.data() + torn, slots + torn, filled);
    target.completion_stops_the_mailer = stops_the_mailer(completed.data());
    return slots + torn;
}

void report_stopping_entry(const SearchOutcome& search, const AppendTarget* target, const char* history_path)
{
    const long long entry = search.stopping_entry != 0 ? search.stopping_entry
                            : target != nullptr && target->completion_stops_the_mailer ? search.entries + 1
                                                                                       : 0;
    if (entry != 0) {
        report_event(2,
                     "Entry %lld of '%s' has a start time the mailer's Windows build stops on; it shows no caller "
                     "behind it until velor --mend makes a copy without it",
                     entry, history_path);
    }
}

void complete_append(AppendTarget& target, HeldHistory& held, const char* history_path, const std::uint8_t* bytes,
                     std::size_t count)
{
    const AppendOutcome appended = write_to_history(target, held, history_path, bytes, count);
    release_history(held);
    if (appended.result == AppendResult::write_failed) {
        fail_to_write(appended, history_path, count);
    }
}
