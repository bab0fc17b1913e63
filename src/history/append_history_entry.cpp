// The append: all of this run's bytes on disk, or none of them left behind where that can be
// done without touching anyone else's.
#include "history/history.h"
#include "run/run.h"

#include <cerrno>

std::int64_t zeros_to_grid(std::int64_t file_size)
{
    const auto entry_size = static_cast<std::int64_t>(history_entry_size);
    return file_size <= 0 || file_size % entry_size == 0 ? 0 : entry_size - file_size % entry_size;
}

AppendTarget open_history_for_append(const char* history_path, const HeldHistory& held)
{
    AppendTarget target{-1, 0, false, 0};
    target.handle = open_for_append(history_path, target.created);
    if (target.handle == -1) {
        target.error = errno;
        return target;
    }
    target.created = target.created || held.file.created;
    target.padding = zeros_to_grid(file_size(target.handle));
    return target;
}

AppendOutcome write_to_history(AppendTarget& target, const char* history_path, const std::uint8_t* bytes,
                               std::size_t count, bool locked)
{
    AppendOutcome outcome{AppendResult::appended, 0, 0, false, CutBack::done, 0, -1};
    const int handle = target.handle;
    target.handle = -1;
    // One write in append mode: runs at the same time can never interleave their bytes.
    const std::int64_t written = write_once(handle, bytes, count);
    int error = written == -1 ? errno : 0;   // a write cut short leaves no error number
    outcome.written = written > 0 ? written : 0;
    std::int64_t end = -1;
    if (outcome.written > 0) {
        // Under the lock no other run appends behind these bytes, so where the position is
        // unknown the file's size tells where they end.
        end = handle_position(handle);
        if (end == -1) {
            end = file_size(handle);
        }
    }
    bool on_disk = written == static_cast<std::int64_t>(count);
    if (on_disk && !sync_handle(handle)) {
        on_disk = false;
        error = errno;
    }
    // A new file is only found again after a power cut when its directory entry is on disk too.
    if (on_disk && target.created && !sync_directory_of(history_path)) {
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
    if (outcome.written > 0 && end >= outcome.written) {
        outcome.kept_from = end - outcome.written;
    }
    // A part of an entry would shift every entry behind it, so a failure takes this run's bytes
    // out again. Only the lock makes that safe from other runs, and only a file that can tell
    // its size keeps them: a pipe or a device has taken them already.
    if (locked && outcome.kept_from >= 0) {
        outcome.take_back_tried = true;
        outcome.take_back = cut_back_file(history_path, outcome.kept_from, end);
        outcome.take_back_error = errno;
    }
    return outcome;
}
