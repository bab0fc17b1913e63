// Opening a history to look at it: read only, and never a file that is not there or no file at all.
#include "inspect/inspect.h"
#include "run/run.h"

#include <cerrno>
#include <cstring>

void refuse_history_file(const char* history_path, const char* reason)
{
    print_error("velor: %s: %s\n", history_path, reason);
    finish(exit_output_failed);
}

int open_history_to_read(const char* history_path)
{
    const int handle = open_for_reading(history_path);
    if (handle == -1) {
        refuse_history_file(history_path, std::strerror(errno));
    }
    // A device or FIFO would be read for ever, or give entries that are nobody's.
    if (!is_regular_file(handle)) {
        close_handle(handle);
        refuse_history_file(history_path, "is no regular file");
    }
    return handle;
}

void refuse_unread_history(const char* history_path, int error)
{
    if (error != 0) {
        refuse_history_file(history_path, std::strerror(error));
    }
}

CallTimeText format_entry_start(const std::uint8_t* entry)
{
    const std::uint32_t start = get_u32_le(entry + entry_start_time_offset);
    return entry_time == EntryTime::local ? format_clock_reading(start) : format_call_time(start);
}
