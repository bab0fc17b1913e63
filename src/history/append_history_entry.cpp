// The append: all 313 bytes on disk, or none of this run's bytes left behind.
#include "history/history.h"
#include "run/run.h"

AppendResult append_history_entry(const CallHistoryEntry& entry, const char* history_path)
{
    const int handle = open_for_append(history_path);
    if (handle == -1) {
        return AppendResult::open_failed;
    }
    // One write in append mode: runs at the same time can never interleave their bytes.
    const std::int64_t written = write_once(handle, entry.bytes.data(), entry.bytes.size());
    const std::int64_t end = written > 0 ? handle_position(handle) : -1;
    const bool on_disk = written == static_cast<std::int64_t>(history_entry_size) && sync_handle(handle);
    if (close_handle(handle) && on_disk) {
        return AppendResult::appended;
    }
    // A part of an entry would shift every entry behind it, so a failure takes this run's
    // bytes out again.
    if (written > 0 && end >= written) {
        cut_back_file(history_path, end - written, end);
    }
    return AppendResult::write_failed;
}
