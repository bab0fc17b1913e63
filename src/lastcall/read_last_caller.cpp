// Reading the board's records: the newest two for a plain run, and all of them for a catch-up.
#include "lastcall/lastcall.h"
#include "run/run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>

// Takes records out of the last-caller file by seeking back from its end, and hands their bytes to
// the functions in the row last_caller_board points to, which judge and decode them. That pointer
// starts null, so it must be set before the functions here run. One path opens the file, copies
// out the newest records and closes it again; the other keeps it open in a LastCallerFile, whose
// records count falls with each read. A failed open, seek or read ends the run through finish, so
// callers get no error to check.
const Board* last_caller_board = nullptr;

namespace {

int record_bytes() { return static_cast<int>(last_caller_board->record_size); }

// An error of 0 is taken to mean that the file ended early, so the reason then gives byte counts
// instead of an errno text.
[[noreturn]] void fail_to_read(const char* path, int handle, int error, std::size_t got, std::size_t wanted)
{
    print_console("Reading input file '%s' failed\n", path);
    log_message(2, "Reading input file '%s' failed", path);
    if (error != 0) {
        report_reason(path, "%s", std::strerror(error));
    } else if (wanted == last_caller_board->record_size) {
        report_reason(path, "the file ended after %d of the record's %d bytes", static_cast<int>(got), record_bytes());
    } else {
        // %zu is unknown to the Windows C library's printf.
        report_reason(path, "the file ended after %lld of its records' %lld bytes", static_cast<long long>(got),
                      static_cast<long long>(wanted));
    }
    close_handle(handle);
    finish(exit_input_failed);
}

[[noreturn]] void fail_to_seek(const char* path, int handle)
{
    // Saved first, since the printing and logging below may change errno.
    const int error = errno;
    print_console("Seek on input file '%s' failed\n", path);
    log_message(2, "Seek on input file '%s' failed", path);
    // A regular file refuses this seek when the record would begin before the file does,
    // which "Invalid argument" would not tell a sysop.
    if (error == EINVAL) {
        report_reason(path, "shorter than the %d bytes of one record", record_bytes());
    } else {
        report_reason(path, "%s", std::strerror(error));
    }
    close_handle(handle);
    finish(exit_input_failed);
}

// The piece behind the whole records of a board that writes each record in its place.
std::int64_t end_piece(std::int64_t size)
{
    const auto record = static_cast<std::int64_t>(last_caller_board->record_size);
    // An unknown size of -1 gives 0, as an empty file does. With records of 100 bytes, a file of
    // 1050 gives 50 here if written in place and 0 if appended to.
    return last_caller_board->written_in_place && size > 0 ? size % record : 0;
}

RecordClock clock_of(int handle)
{
    // A board that keeps clock times without a date writes its file anew each day.
    const std::int64_t now = std::time(nullptr);
    const std::int64_t changed = file_modified_time(handle);
    std::tm reading{};
    // A negative change time is replaced by now, and if the conversion to local time fails,
    // file_changed is now itself, so the clock is filled in either way.
    const bool known = to_local_time(static_cast<std::time_t>(changed >= 0 ? changed : now), reading);
    return RecordClock{now, known ? reading_seconds(reading) : now};
}

} // namespace

// Neither count may exceed records, or the unsigned subtractions wrap round. With 10 records of
// 100 bytes and a piece of 50, counts of 4 and 6 meet: offset 400, 50 bytes out, exact. Counts of
// 3 and 5 leave a gap: offset 300, 250 bytes out, 2 records between.
PieceBounds bound_piece(std::size_t records, std::int64_t piece, std::size_t front_callers, std::size_t end_callers)
{
    const auto record = static_cast<std::int64_t>(last_caller_board->record_size);
    // The piece begins behind at most the front's callers and in front of at most the end's.
    const bool apart = front_callers + end_callers < records;
    // Where the readings overlap, each side keeps only what the other did not claim: of 10
    // records, counts of 6 and 7 leave 3 at the front and 4 at the end, and the 3 claimed by both
    // stay out with the piece.
    const std::size_t front = apart ? front_callers : records - end_callers;
    const std::size_t end = apart ? end_callers : records - front_callers;
    const auto offset = static_cast<std::int64_t>(front) * record;
    const std::int64_t bytes = static_cast<std::int64_t>(records - front - end) * record + piece;
    return PieceBounds{front, end, offset, bytes, front_callers + end_callers == records,
                       apart ? records - front_callers - end_callers : 0};
}

std::size_t count_front_callers(int handle, std::int64_t size, const char* path, const RecordClock& clock,
                                std::size_t most)
{
    constexpr std::size_t block_records = 64;
    static std::array<std::uint8_t, block_records * largest_record_size> block;
    const std::size_t record = last_caller_board->record_size;
    // Going back by the whole size puts the file at its first byte, so records are read aligned
    // with its start. The position the caller had is lost.
    if (!seek_before_end(handle, size)) {
        fail_to_seek(path, handle);
    }
    std::size_t callers = 0;
    while (callers < most) {
        // The last block is cut to what is still asked for: a most of 150 reads 64, 64 and 22
        // records. As a short read ends the run, most must not exceed the file's whole records.
        const std::size_t wanted = std::min(block_records, most - callers) * record;
        int error = 0;
        const std::size_t got = read_fully(handle, block.data(), wanted, error);
        if (got != wanted) {
            fail_to_read(path, handle, error, got, wanted);
        }
        // callers rises only after a record passed, so at the early return it counts the records
        // in front of the first that holds none.
        for (std::size_t at = 0; at < wanted; at += record, ++callers) {
            if (!holds_a_caller(block.data() + at, clock)) {
                return callers;
            }
        }
    }
    return callers;
}

namespace {

// The file opened for reading, and its size. A device, FIFO or socket would give a blank or
// random caller, or wait for a writer; a file whose kind or size cannot be told says why.
int open_regular_file(const char* path, std::int64_t& size)
{
    const int handle = open_for_reading(path);
    int error = handle == -1 ? errno : 0;
    bool regular = false;
    size = -1;
    if (handle != -1) {
        // Cleared so that a value left from an earlier call is not taken for the reason: if errno
        // is still 0 below, the file was merely of the wrong kind.
        errno = 0;
        regular = is_regular_file(handle);
        size = regular ? file_size(handle) : -1;
        error = errno;
    }
    if (regular && size >= 0) {
        return handle;
    }
    print_console("Failed to open input file '%s'\n", path);
    log_message(2, "Failed to open input file '%s'", path);
    if (error != 0) {
        report_reason(path, "%s", std::strerror(error));
    } else {
        report_reason(path, "not a regular file");
    }
    if (handle != -1) {
        close_handle(handle);
    }
    finish(exit_input_failed);
}

} // namespace

void read_last_caller(const char* path, NewestRecords& newest)
{
    std::int64_t file_bytes = 0;
    const int handle = open_regular_file(path, file_bytes);
    // Two records where the file has them; a shorter file refuses that seek, and is read as one.
    const std::size_t size = last_caller_board->record_size;
    const std::int64_t end = end_piece(file_bytes);
    static std::array<std::uint8_t, 2 * largest_record_size> newest_two;
    // Appended records are counted from the very end, so 250 bytes with records of 100 are read
    // from offset 50. Written in place, the 50 bytes at the end are skipped too and reading starts
    // at 0.
    const bool two = seek_before_end(handle, end + 2 * static_cast<std::int64_t>(size));
    if (!two && !seek_before_end(handle, end + static_cast<std::int64_t>(size))) {
        fail_to_seek(path, handle);
    }
    int error = 0;
    const std::size_t wanted = (two ? 2 : 1) * size;
    const std::size_t got = read_fully(handle, newest_two.data(), wanted, error);
    if (got != wanted) {
        fail_to_read(path, handle, error, got, wanted);
    }
    newest.clock = clock_of(handle);
    newest.end_bytes = end;
    // Zeroed first, so the bytes behind the board's record size are zero, and before stays all
    // zeros when only one record was read.
    newest.record = LastCallerRecord{};
    newest.before = LastCallerRecord{};
    std::memcpy(newest.record.bytes.data(), newest_two.data() + (two ? size : 0), size);
    if (two) {
        std::memcpy(newest.before.bytes.data(), newest_two.data(), size);
    }
    // Where a piece of a record may lie among the newest two, they are taken only where they
    // lie surely behind it.
    const std::int64_t piece = last_caller_board->written_in_place ? 0 : file_bytes % static_cast<std::int64_t>(size);
    newest.cut_short = false;
    if (piece > 0) {
        const auto records = static_cast<std::size_t>(file_bytes / static_cast<std::int64_t>(size));
        // Counts back from the end, at most two: a record in front of one that holds no caller
        // does not count, even if it holds one itself.
        const std::size_t end_callers = !holds_a_caller(newest.record.bytes.data(), newest.clock) ? 0
                                        : two && holds_a_caller(newest.before.bytes.data(), newest.clock) ? 2
                                                                                                           : 1;
        const std::size_t front_callers = count_front_callers(handle, file_bytes, path, newest.clock, records);
        const PieceBounds bounds = bound_piece(records, piece, front_callers, end_callers);
        // Of 10 records, 8 or fewer front callers leave both of the newest two standing, 9 leave
        // only the newest, and 10 leave neither, as the piece may then lie anywhere among them.
        newest.cut_short = bounds.end == 0;
        if (bounds.end < 2) {
            newest.before = LastCallerRecord{};
        }
    }
    close_handle(handle);
}

void report_end_piece(const char* path, std::int64_t bytes)
{
    if (bytes > 0) {
        const long long piece = bytes;
        report_event(2, piece == 1 ? "%lld byte at the end of '%s' makes no whole record and stays out"
                                   : "%lld bytes at the end of '%s' make no whole record and stay out",
                     piece, path);
    }
}

namespace {

[[noreturn]] void fail_to_reopen(LastCallerFile& file, const char* path)
{
    // Kept before anything is printed, and before the close, which may change errno as well.
    const int error = errno;
    print_console("Failed to open input file '%s'\n", path);
    log_message(2, "Failed to open input file '%s'", path);
    report_reason(path, "%s", std::strerror(error));
    close_last_callers(file);
    finish(exit_input_failed);
}

} // namespace

LastCallerFile open_last_callers(const char* path)
{
    // The newest record was read a moment ago, so only a file that changed since fails here.
    const auto record = static_cast<std::int64_t>(last_caller_board->record_size);
    LastCallerFile file{open_for_reading(path), 0, 0, 0, RecordClock{}, 0};
    const std::int64_t size = file.handle == -1 ? -1 : file_size(file.handle);
    file.size = size;
    file.records = size < 0 ? 0 : static_cast<std::size_t>(size / record);
    file.end_bytes = end_piece(size);
    // With records of 100 bytes, 1050 bytes make 10 records and 50 bytes over: in front_bytes for
    // a board that appends, in end_bytes for one that writes in place. One of the two is always 0.
    file.front_bytes = size < 0 ? 0 : size % record - file.end_bytes;
    const auto whole = static_cast<std::int64_t>(file.records) * record;
    // Seeking back over the whole records and the end piece lands at front_bytes, where the oldest
    // whole record begins.
    if (size < 0 || !seek_before_end(file.handle, whole + file.end_bytes)) {
        fail_to_reopen(file, path);
    }
    file.clock = clock_of(file.handle);
    return file;
}

void seek_last_callers(LastCallerFile& file, const char* path, std::int64_t offset, std::size_t records)
{
    // The offset counts from the front but the seek from the end: offset 400 in a file of 1050
    // bytes is 650 before its end.
    if (!seek_before_end(file.handle, file.size - offset)) {
        fail_to_reopen(file, path);
    }
    // Replaces the count from opening, so later reads stop after this many records; they must all
    // lie behind the offset, or a read comes up short and ends the run.
    file.records = records;
}

std::size_t read_last_callers(LastCallerFile& file, const char* path, std::uint8_t* bytes, std::size_t most)
{
    const std::size_t size = last_caller_board->record_size;
    // bytes needs room for this many bytes. Once no records are left it is 0, and the function
    // returns 0, which can end a caller's loop.
    const std::size_t wanted = (most < file.records ? most : file.records) * size;
    int error = 0;
    const std::size_t got = read_fully(file.handle, bytes, wanted, error);
    if (got != wanted) {
        fail_to_read(path, file.handle, error, got, wanted);
    }
    file.records -= got / size;
    return got / size;
}

void close_last_callers(LastCallerFile& file)
{
    if (file.handle != -1) {
        close_handle(file.handle);
    }
    // Marks the file as closed, so a second call does nothing.
    file.handle = -1;
}

RecordFault record_fault(const std::uint8_t* record, const RecordClock& clock)
{
    return last_caller_board->fault(record, clock);
}

CallerInfo read_caller(const std::uint8_t* record, const RecordClock& clock)
{
    // Starts as zeros, so a field that the board's functions do not set reads as 0 or as an empty
    // text.
    CallerInfo caller{};
    last_caller_board->read_call(record, clock, caller);
    last_caller_board->read_texts(record, caller);
    return caller;
}

std::size_t copy_caller_bytes(const std::uint8_t* record, std::uint8_t* bytes)
{
    std::uint8_t* at = bytes;
    for (const CallerField& field : last_caller_board->caller_fields) {
        const std::uint8_t* place = record + field.offset;
        std::size_t count = field.size;
        switch (field.kind) {
        case FieldKind::bytes:
            // Taken without a count in front. A zeroed table entry has this kind and size 0, so it
            // adds nothing.
            copy_bytes(at, place, count);
            at += count;
            continue;
        case FieldKind::length_text:
            // A damaged length byte is cut to the field: with a size of 37, a length of 200 gives
            // 36 letters. The size must be at least 1 here, for the length byte itself.
            count = place[0] < field.size - 1U ? place[0] : field.size - 1U;
            ++place;
            break;
        case FieldKind::zero_text:
            break;
        }
        // The letters go behind the place kept for their count, which is known only now, since a
        // zero byte ends the text early: a length of 5 over two letters and a zero gives 2.
        count = copy_text(at + 1, place, count);
        *at = static_cast<std::uint8_t>(count);
        // The next field starts right behind the letters and overwrites zeros that copy_text may
        // have put there, so "Bob" takes 4 bytes whatever its field's size.
        at += 1 + count;
    }
    return static_cast<std::size_t>(at - bytes);
}

// A text's count takes the place of a length byte, or adds one.
std::size_t most_caller_bytes()
{
    const auto& fields = last_caller_board->caller_fields;
    // A length text of size 37 adds 37, a zero text of size 36 also adds 37, and plain bytes add
    // just their size.
    return std::accumulate(fields.begin(), fields.end(), std::size_t{0}, [](std::size_t size, const CallerField& field) {
        return size + std::size_t{field.size} + (field.kind == FieldKind::zero_text ? 1U : 0U);
    });
}

const char* newest_record_fault_reason(RecordFault fault)
{
    switch (fault) {
    case RecordFault::text_too_long:
        return "its newest record has a text longer than its field";
    case RecordFault::values_never_written:
        return "its newest record's fields hold values the board never writes";
    case RecordFault::logon_out_of_range:
        return "its newest record's logon time lies before 1970-01-02 or more than a day ahead of this computer's "
               "clock";
    // Both cases leave the switch for the reason at the end, so a fault of none still gets a text.
    case RecordFault::no_name_or_logon:
    case RecordFault::none:
        break;
    }
    return "its newest record has no name or no logon time";
}

void fail_without_caller(const char* path, const char* reason)
{
    print_console("No caller in input file '%s'\n", path);
    log_message(2, "No caller in input file '%s'", path);
    // The reason goes in as an argument, not as the format, so a percent sign in it is printed as
    // it stands.
    report_reason(path, "%s", reason);
    finish(exit_input_failed);
}
