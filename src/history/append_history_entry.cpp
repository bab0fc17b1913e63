// The append: all 313 bytes on disk, or none of this run's bytes left behind where that can
// be done without touching anyone else's.
#include "history/history.h"
#include "run/run.h"

#include <cerrno>

AppendOutcome append_history_entry(const CallHistoryEntry& entry, const char* history_path)
{
    AppendOutcome outcome{AppendResult::appended, 0, 0, CutBack::done, 0, 0};
    bool created = false;
    const int handle = open_for_append(history_path, created);
    if (handle == -1) {
        outcome.result = AppendResult::open_failed;
        outcome.error = errno;
        return outcome;
    }
    // One write in append mode: runs at the same time can never interleave their bytes.
    const std::int64_t written = write_once(handle, entry.bytes.data(), entry.bytes.size());
    int error = written == -1 ? errno : 0;   // a write cut short leaves no error number
    outcome.written = written > 0 ? written : 0;
    const std::int64_t end = written > 0 ? handle_position(handle) : -1;
    bool on_disk = written == static_cast<std::int64_t>(history_entry_size);
    if (on_disk && !sync_handle(handle)) {
        on_disk = false;
        error = errno;
    }
    // A new file is only found again after a power cut when its directory entry is on disk too.
    if (on_disk && created && !sync_directory_of(history_path)) {
        on_disk = false;
        error = errno;
    }
    if (!close_handle(handle) && on_disk) {
        on_disk = false;
        error = errno;
    }
    if (on_disk) {
        return outcome;
    }
    outcome.result = AppendResult::write_failed;
    outcome.error = error;
    // A part of an entry would shift every entry behind it, so a failure takes this run's
    // bytes out again. Only a file that can tell its position keeps them: a pipe or a device
    // has taken them already.
    if (outcome.written > 0 && end >= outcome.written) {
        outcome.kept_from = end - outcome.written;
        outcome.take_back = cut_back_file(history_path, outcome.kept_from, end);
        outcome.take_back_error = errno;
    }
    return outcome;
}
