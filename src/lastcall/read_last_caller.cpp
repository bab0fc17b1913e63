// Reading the newest record: whatever the file's length, its last 140 bytes.
#include "lastcall/lastcall.h"
#include "run/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr int record_bytes = static_cast<int>(last_caller_record_size);

[[noreturn]] void fail_to_read(const char* path, int handle, int error, std::size_t got, std::size_t wanted)
{
    print_console("Reading input file '%s' failed\n", path);
    log_message(2, "Reading input file '%s' failed", path);
    if (error != 0) {
        report_reason(path, "%s", std::strerror(error));
    } else if (wanted == last_caller_record_size) {
        report_reason(path, "the file ended after %d of the record's %d bytes", static_cast<int>(got), record_bytes);
    } else {
        // %zu is unknown to the Windows C library's printf.
        report_reason(path, "the file ended after %lld of its records' %lld bytes", static_cast<long long>(got),
                      static_cast<long long>(wanted));
    }
    close_handle(handle);
    finish(exit_input_failed);
}

} // namespace

void read_last_caller(const char* path, LastCallerRecord& record, LastCallerRecord& before)
{
    const int handle = open_for_reading(path);
    // A device, FIFO or socket would give a blank or random caller, or wait for a writer.
    const bool regular = handle != -1 && is_regular_file(handle);
    if (!regular) {
        const int error = errno;
        print_console("Failed to open input file '%s'\n", path);
        log_message(2, "Failed to open input file '%s'", path);
        if (handle == -1) {
            report_reason(path, "%s", std::strerror(error));
        } else {
            report_reason(path, "not a regular file");
            close_handle(handle);
        }
        finish(exit_input_failed);
    }
    // Two records where the file has them; a shorter file refuses that seek, and is read as one.
    static std::array<LastCallerRecord, 2> newest_two;
    const bool two = seek_before_end(handle, 2 * static_cast<std::int64_t>(last_caller_record_size));
    if (!two && !seek_before_end(handle, static_cast<std::int64_t>(last_caller_record_size))) {
        const int error = errno;
        print_console("Seek on input file '%s' failed\n", path);
        log_message(2, "Seek on input file '%s' failed", path);
        // A regular file refuses this seek when the record would begin before the file does,
        // which "Invalid argument" would not tell a sysop.
        if (error == EINVAL) {
            report_reason(path, "shorter than the %d bytes of one record", record_bytes);
        } else {
            report_reason(path, "%s", std::strerror(error));
        }
        close_handle(handle);
        finish(exit_input_failed);
    }
    int error = 0;
    const std::size_t wanted = (two ? 2 : 1) * last_caller_record_size;
    const std::size_t got = read_fully(handle, newest_two[0].bytes.data(), wanted, error);
    if (got != wanted) {
        fail_to_read(path, handle, error, got, wanted);
    }
    close_handle(handle);
    record = newest_two[two ? 1 : 0];
    before = two ? newest_two[0] : LastCallerRecord{};
}

namespace {

[[noreturn]] void fail_to_reopen(LastCallerFile& file, const char* path)
{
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
    LastCallerFile file{open_for_reading(path), 0, 0};
    const std::int64_t size = file.handle == -1 ? -1 : file_size(file.handle);
    file.records = size < 0 ? 0 : static_cast<std::size_t>(size) / last_caller_record_size;
    file.front_bytes = size < 0 ? 0 : size % static_cast<std::int64_t>(last_caller_record_size);
    const auto whole = static_cast<std::int64_t>(file.records * last_caller_record_size);
    if (size < 0 || !seek_before_end(file.handle, whole)) {
        fail_to_reopen(file, path);
    }
    return file;
}

void keep_newest_records(LastCallerFile& file, const char* path, std::size_t newest)
{
    if (!seek_before_end(file.handle, static_cast<std::int64_t>(newest * last_caller_record_size))) {
        fail_to_reopen(file, path);
    }
    file.records = newest;
}

std::size_t read_last_callers(LastCallerFile& file, const char* path, LastCallerRecord* records, std::size_t most)
{
    const std::size_t wanted = (most < file.records ? most : file.records) * last_caller_record_size;
    int error = 0;
    const std::size_t got = read_fully(file.handle, records->bytes.data(), wanted, error);
    if (got != wanted) {
        fail_to_read(path, file.handle, error, got, wanted);
    }
    file.records -= got / last_caller_record_size;
    return got / last_caller_record_size;
}

void close_last_callers(LastCallerFile& file)
{
    if (file.handle != -1) {
        close_handle(file.handle);
    }
    file.handle = -1;
}

RecordFault record_fault(const LastCallerRecord& record, std::int64_t now)
{
    const std::uint8_t* bytes = record.bytes.data();
    if (bytes[name_offset] > name_capacity || bytes[alias_offset] > alias_capacity ||
        bytes[city_offset] > city_capacity) {
        return RecordFault::text_too_long;
    }
    const std::int64_t logon = get_u32_le(bytes + logon_offset);
    if (bytes[name_offset] == 0 || bytes[name_offset + 1] == 0 || logon == 0) {
        return RecordFault::no_name_or_logon;
    }
    if (logon < earliest_logon || logon > now + latest_logon_ahead) {
        return RecordFault::logon_out_of_range;
    }
    return RecordFault::none;
}

const char* newest_record_fault_reason(RecordFault fault)
{
    switch (fault) {
    case RecordFault::text_too_long:
        return "its newest record has a text longer than its field";
    case RecordFault::logon_out_of_range:
        return "its newest record's logon time lies before 1970-01-02 or more than a day ahead of this computer's "
               "clock";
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
    report_reason(path, "%s", reason);
    finish(exit_input_failed);
}
