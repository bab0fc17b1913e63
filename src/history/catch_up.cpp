// The catch-up: the callers of the last-caller file that the history missed, found in one
// pass over the history and appended together, oldest first.
#include "history/history.h"
#include "history/history_lines.h"
#include "run/run.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace {

// What the catch-up's memory is for, for the one line said when it cannot be had.
const char* memory_for_path = "";
// Set together with the path before fail_for_memory is installed: a new-handler takes no
// arguments, so these two are all it has to name the file and count its records.
long long memory_for_records = 0;

// Called by operator new when it finds no memory: the run ends there, before anything of the
// history is written, rather than with an exception nobody catches.
[[noreturn]] void fail_for_memory()
{
    print_console("Reading input file '%s' failed\n", memory_for_path);
    log_message(2, "Reading input file '%s' failed", memory_for_path);
    report_reason(memory_for_path,
                  memory_for_records == 1 ? "its %lld record needs more memory than this run may have"
                                          : "its %lld records need more memory than this run may have",
                  memory_for_records);
    // operator new calls its handler again for as long as the handler returns, so the run has to
    // end here.
    finish(exit_input_failed);
}

// Reads the records in blocks and hands each block to take, oldest first.
template <typename Take>
void read_each_block(LastCallerFile& file, const char* path, Take take)
{
    // The next read overwrites these bytes, so take must copy whatever it wants to keep beyond its
    // own call.
    static std::array<std::uint8_t, catch_up_block_records * largest_record_size> block;
    // Only a block that comes back less than full ends the loop. Records that fill their blocks
    // exactly cost one more read, and take is then called with a count of 0.
    for (std::size_t got = catch_up_block_records; got == catch_up_block_records;) {
        got = read_last_callers(file, path, block.data(), catch_up_block_records);
        take(static_cast<const std::uint8_t*>(block.data()), got);
    }
}

// The same, a record at a time.
template <typename Take>
void read_each_record(LastCallerFile& file, const char* path, Take take)
{
    read_each_block(file, path, [&take](const std::uint8_t* records, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            // The block has room for the largest record size, but the records lie packed at the
            // board's own size, so that is the stride.
            take(records + i * last_caller_board->record_size);
        }
    });
}

// The record at bytes, kept: the bytes behind the board's record size stay zero.
void keep_record(LastCallerRecord& kept, const std::uint8_t* bytes)
{
    // Nothing here clears the bytes behind: they stay zero because the kept record starts out
    // zeroed and each copy has the same size.
    std::memcpy(kept.bytes.data(), bytes, last_caller_board->record_size);
}

// The records read from the end, aligned with it, that hold a caller behind the last that
// holds none; newest gets the last record.
std::size_t count_end_callers(LastCallerFile& file, const char* path, LastCallerRecord& newest)
{
    std::size_t callers = 0;
    read_each_record(file, path, [&](const std::uint8_t* record) {
        // A record without a caller starts the count again: caller, none, caller, caller counts 1,
        // 0, 1, 2 and gives 2.
        callers = holds_a_caller(record, file.clock) ? callers + 1 : 0;
        keep_record(newest, record);
    });
    return callers;
}

} // namespace

// Without a piece, the whole file is read once into the table. With one, the records are first
// counted from both ends to bound the piece, and only those clear of it are then read. On return,
// work is indexed and ready for the search, and newest holds the last record taken that has a
// caller.
CatchUpInput read_catch_up_records(const char* last_caller_path, CatchUp& work, LastCallerRecord& newest)
{
    LastCallerFile file = open_last_callers(last_caller_path);
    CatchUpInput input{file.records, file.records, {}, false, file.end_bytes, 0, file.clock};
    if (file.front_bytes > 0) {
        const std::size_t front = count_front_callers(file.handle, file.size, last_caller_path, file.clock, input.records);
        // This second count starts front_bytes into the file, so its records end where the file
        // does: with 128-byte records and 40 front bytes they begin at 40, 168, 296 and so on, not
        // at 0, 128, 256.
        seek_last_callers(file, last_caller_path, file.front_bytes, input.records);
        const std::size_t end = count_end_callers(file, last_caller_path, newest);
        input.piece = bound_piece(input.records, file.front_bytes, front, end);
        input.has_piece = true;
        input.taken = input.piece.front + input.piece.end;
        input.without_caller = static_cast<long long>(input.piece.between);
        if (input.taken == 0) {
            // No record lies surely clear of the piece: the run ends as a plain run does.
            close_last_callers(file);
            fail_without_caller(last_caller_path, "its newest record was cut short");
        }
    }
    memory_for_path = last_caller_path;
    memory_for_records = static_cast<long long>(input.taken);
    // Installed before the first reservation and left in place: the table's own code also calls
    // it, when calloc fails or the callers' bytes outgrow their 32-bit offsets.
    std::set_new_handler(fail_for_memory);
    if (input.taken > most_catch_up_records) {
        fail_for_memory();
    }
    // The room reserved here is also a limit: add_catch_up_records takes no call beyond it and
    // counts further records as without a caller.
    begin_catch_up(work, input.taken, file.clock);
    const auto take = [&](const std::uint8_t* records, std::size_t count) {
        const CatchUpBlock taken = add_catch_up_records(work, records, count);
        if (taken.newest != nullptr) {
            // taken.newest points into the block, so it is copied before the next read. It is null
            // for a block without callers, and the newest from an earlier block then stays.
            keep_record(newest, taken.newest);
        }
        input.without_caller += taken.without_caller;
    };
    if (input.has_piece) {
        // Those in front of the piece, then those behind it.
        const auto record = static_cast<std::int64_t>(last_caller_board->record_size);
        seek_last_callers(file, last_caller_path, 0, input.piece.front);
        read_each_block(file, last_caller_path, take);
        // Counted back from the file's end, as the front's record grid does not hold behind the
        // piece: a size of 1000 with 3 records of 128 bytes gives 1000 - 384 = 616.
        seek_last_callers(file, last_caller_path, file.size - static_cast<std::int64_t>(input.piece.end) * record,
                          input.piece.end);
    }
    read_each_block(file, last_caller_path, take);
    close_last_callers(file);
    if (work.calls.empty()) {
        fail_without_caller(last_caller_path, "none of its records holds a caller");
    }
    // Only after the last record: indexing may hand the memory of the callers' table over to the
    // calls, so no record can be added afterwards.
    index_catch_up(work);
    return input;
}

void report_catch_up_front(const CatchUpInput& input, const char* path)
{
    report_end_piece(path, input.end_bytes);
    if (!input.has_piece) {
        return;
    }
    const long long bytes = input.piece.bytes;
    const long long offset = input.piece.offset;
    if (!input.piece.exact) {
        report_event(2, "%lld bytes from offset %lld of '%s' stay out: a record was cut short among them", bytes,
                     offset, path);
        return;
    }
    report_event(2, bytes == 1 ? "%lld byte at offset %lld of '%s' makes no whole record and stays out"
                               : "%lld bytes at offset %lld of '%s' make no whole record and stay out",
                 bytes, offset, path);
}

void report_catch_up_choice(const CatchUpInput& input, CatchUp& work, const char* path)
{
    const long long without_caller = input.without_caller;
    if (without_caller > 0) {
        report_event(3, without_caller == 1 ? "%lld record of '%s' holds no caller and stays out"
                                            : "%lld records of '%s' hold no caller and stay out",
                     without_caller, path);
    }
    // More than a report: this fills work.new_entries from the states the search left, so it must
    // run after the search and before the list is used. It runs once, as it changes those states
    // and adds to older_kept_out.
    choose_new_callers(work);
    const long long kept_out = work.older_kept_out;
    if (kept_out > 0) {
        report_event(3, kept_out == 1 ? "%lld older caller of '%s' stays out of the history"
                                      : "%lld older callers of '%s' stay out of the history",
                     kept_out, path);
    }
}

void report_new_callers(CatchUp& work)
{
    for (const std::uint32_t index : work.new_entries) {
        const EntryName name = entry_caller_name(caught_entry(work, index).data());
        // caught_logon picks the start on the clock the board keeps, whichever clock the entries
        // are written on.
        const CallTimeText logon = format_board_time(caught_logon(work, index));
        print_console("New caller: %s, logon %s\n", make_console_text(name.data(), console_code_page()).data(),
                      logon.data());
        log_message(3, "New caller: %s, logon %s", make_log_text(name.data()).data(), logon.data());
    }
}

void catch_up_history(const char* last_caller_path, const char* history_path)
{
    static CatchUp work;
    static LastCallerRecord newest;
    const CatchUpInput input = read_catch_up_records(last_caller_path, work, newest);
    show_last_caller(read_caller(newest.bytes.data(), input.clock));
    report_catch_up_front(input, last_caller_path);

    // Held from before the search until the append, so that no other run that takes the lock can
    // add one of these callers in between.
    HeldHistory held = hold_history(history_path);
    const SearchOutcome search = search_history_for_all(work, held);
    report_search(search, held, history_path);
    report_catch_up_choice(input, work, last_caller_path);
    if (work.new_entries.empty()) {
        release_history(held);
        print_console("No new caller in '%s' ... skipping\n", last_caller_path);
        log_message(3, "No new caller in '%s', skipping", last_caller_path);
        report_stopping_entry(search, nullptr, history_path);
        finish(exit_already_present);
    }
    report_new_callers(work);

    AppendTarget target = begin_append(held, history_path);
    // Room to complete a torn entry, then every new entry, oldest first.
    std::vector<std::uint8_t> slots((work.new_entries.size() + 1) * history_entry_size);
    std::size_t at = history_entry_size;
    for (const std::uint32_t index : work.new_entries) {
        // Only the bytes up to the flags are copied. The vector's zeros behind them matter: a
        // later catch-up recognises a stored entry only if they are zero.
        std::memcpy(slots.data() + at, caught_entry(work, index).data(), entry_value_size);
        at += history_entry_size;
    }
    std::size_t count = 0;
    const std::uint8_t* bytes = lay_out_append(target, history_path, slots.data(), work.new_entries.size(), count);
    complete_append(target, held, history_path, bytes, count);
    const auto callers = static_cast<long long>(work.new_entries.size());
    // Counts the new entries alone, not any bytes that complete a torn one, so it can differ from
    // count.
    const auto appended_bytes = callers * static_cast<long long>(history_entry_size);
    print_console(callers == 1 ? "Done ... appended %lld caller (%lldb) to '%s'\n"
                               : "Done ... appended %lld callers (%lldb) to '%s'\n",
                  callers, appended_bytes, history_path);
    log_message(3, callers == 1 ? "Appended %lld caller (%lldb) to '%s'" : "Appended %lld callers (%lldb) to '%s'",
                callers, appended_bytes, history_path);
    report_stopping_entry(search, &target, history_path);
    finish(exit_appended);
}
