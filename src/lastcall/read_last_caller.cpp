// Reading the newest record: whatever the file's length, its last 140 bytes.
#include "lastcall/lastcall.h"
#include "run/run.h"

#include <cstdio>

void read_last_caller(const char* path, LastCallerRecord& record)
{
    std::FILE* file = open_for_reading(path);
    if (file == nullptr) {
        std::printf("Failed to open input file '%s'\n", path);
        log_message(2, "Failed to open input file '%s'", path);
        finish(exit_input_failed);
    }
    // A file shorter than one record is refused here: the target lies before its start.
    if (seek_from_end(file, -static_cast<std::int64_t>(last_caller_record_size)) != 0) {
        std::printf("Seek on input file '%s' failed\n", path);
        log_message(2, "Seek on input file '%s' failed", path);
        std::fclose(file);
        finish(exit_input_failed);
    }
    if (std::fread(record.bytes.data(), 1, record.bytes.size(), file) != record.bytes.size()) {
        std::printf("Reading input file '%s' failed\n", path);
        log_message(2, "Reading input file '%s' failed", path);
        std::fclose(file);
        finish(exit_input_failed);
    }
    std::fclose(file);
}
