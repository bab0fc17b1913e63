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

void read_last_caller(const char* path, LastCallerRecord& record)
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
    if (!seek_before_end(handle, static_cast<std::int64_t>(last_caller_record_size))) {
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
    const std::size_t got = read_fully(handle, record.bytes.data(), record.bytes.size(), error);
    if (got != record.bytes.size()) {
        fail_to_read(path, handle, error, got, record.bytes.size());
    }
    close_handle(handle);
}

LastCallerFile open_last_callers(const char* path)
{
    // The newest record was read a moment ago, so only a file that changed since fails here.
    LastCallerFile file{open_for_reading(path), 0, 0};
    const std::int64_t size = file.handle == -1 ? -1 : file_size(file.handle);
    file.records = size < 0 ? 0 : static_cast<std::size_t>(size) / last_caller_record_size;
    file.front_bytes = size < 0 ? 0 : size % static_cast<std::int64_t>(last_caller_record_size);
    const auto whole = static_cast<std::int64_t>(file.records * last_caller_record_size);
    if (size < 0 || !seek_before_end(file.handle, whole)) {
        const int error = errno;
        print_console("Failed to open input file '%s'\n", path);
        log_message(2, "Failed to open input file '%s'", path);
        report_reason(path, "%s", std::strerror(error));
        close_last_callers(file);
        finish(exit_input_failed);
    }
    return file;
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

bool holds_a_caller(const LastCallerRecord& record)
{
    return record.bytes[name_offset] != 0 && record.bytes[name_offset + 1] != 0 &&
           get_u32_le(record.bytes.data() + logon_offset) != 0;
}

void fail_without_caller(const char* path, const char* reason)
{
    print_console("No caller in input file '%s'\n", path);
    log_message(2, "No caller in input file '%s'", path);
    report_reason(path, "%s", reason);
    finish(exit_input_failed);
}
