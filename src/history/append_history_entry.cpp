// The append: all of this run's bytes on disk, or none of them left behind where that can be
// done without touching anyone else's.
#include "history/history.h"
#include "run/run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

std::int64_t torn_bytes(std::int64_t file_size)
{
    const auto entry_size = static_cast<std::int64_t>(history_entry_size);
    return file_size <= 0 ? 0 : file_size % entry_size;
}

AppendTarget open_history_for_append(const HeldHistory& held)
{
    AppendTarget target{-1, 0, -1, 0, {}, false, false};
    target.handle = open_for_append(held.file);
    if (target.handle == -1) {
        target.error = errno;
        return target;
    }
    // Under the lock no other run appends from here on, so this size tells which bytes are
    // this run's when a write fails. Without it, a torn last entry would be taken for a whole one.
    target.size_before = file_size(held.file.handle);
    if (target.size_before < 0) {
        target.error = errno;
        close_handle(target.handle);
        target.handle = -1;
        return target;
    }
    target.torn = torn_bytes(target.size_before);
    // Unread, the piece might be the start of this caller's entry, which would then stand in
    // the history twice: nothing is appended.
    errno = 0;
    if (target.torn > 0 &&
        !read_at(held.file.handle, target.size_before - target.torn, target.piece.data(),
                 static_cast<std::size_t>(target.torn))) {
        target.error = errno != 0 ? errno : EIO;
        target.piece_unread = true;
        close_handle(target.handle);
        target.handle = -1;
    }
    return target;
}

bool piece_begins(const AppendTarget& target, const std::uint8_t* entry, std::size_t entry_bytes)
{
    const auto torn = static_cast<std::size_t>(target.torn);
    for (std::size_t i = 0; i < torn; ++i) {
        if (target.piece[i] != (i < entry_bytes ? entry[i] : 0)) {
            return false;
        }
    }
    return torn > 0;
}

std::size_t fill_torn_entry(std::uint8_t* bytes, std::int64_t torn, const std::uint8_t* next_entry)
{
    const auto from = static_cast<std::size_t>(torn);
    const std::size_t count = history_entry_size - from;
    std::memset(bytes, 0, count);
    for (std::size_t at = entry_fixed_offset; at < entry_start_time_offset + 4; ++at) {
        if (at >= from) {
            bytes[at - from] = next_entry[at];
        }
    }
    return count;
}

namespace {

// How many of the bytes from offset on are still these, up to the first that differs or the
// file's end (its size, as the run last measured it); -1 where they cannot be read.
std::int64_t bytes_still_there(int handle, std::int64_t offset, const std::uint8_t* bytes, std::size_t count,
                               std::int64_t size)
{
    static std::array<std::uint8_t, std::size_t{64} * 1024> back;
    const std::size_t there = size - offset < static_cast<std::int64_t>(count)
                                  ? static_cast<std::size_t>(size > offset ? size - offset : 0)
                                  : count;
    for (std::size_t done = 0; done < there;) {
        const std::size_t part = std::min(back.size(), there - done);
        errno = 0;
        if (!read_at(handle, offset + static_cast<std::int64_t>(done), back.data(), part)) {
            // An end that came sooner: another process cut the file meanwhile.
            return errno == 0 ? static_cast<std::int64_t>(done) : -1;
        }
        const auto differs = std::mismatch(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(part), bytes + done);
        done += static_cast<std::size_t>(differs.first - back.begin());
        if (differs.first != back.begin() + static_cast<std::ptrdiff_t>(part)) {
            return static_cast<std::int64_t>(done);
        }
    }
    return static_cast<std::int64_t>(there);
}

// Right before the cut, the bytes from this run's offset must be its own: a run without the
// lock may have written over them.
void take_back_own_bytes(AppendOutcome& outcome, const HeldHistory& held, const std::uint8_t* bytes,
                         std::int64_t size_after)
{
    outcome.take_back_tried = true;
    const std::int64_t own =
        bytes_still_there(held.file.handle, outcome.kept_from, bytes, static_cast<std::size_t>(outcome.kept), size_after);
    outcome.not_own = own >= 0 && own != outcome.kept;
    if (outcome.not_own) {
        outcome.take_back = CutBack::file_moved_on;
        outcome.kept = 0;
        return;
    }
    outcome.take_back = own < 0 ? CutBack::failed : cut_back_file(held.file, outcome.kept_from, size_after);
    outcome.take_back_error = errno;
}

// Bytes on the disk count only where they are read back where they were written (a run
// without the lock may have written over them, or the take-back of another cut them off), in
// the file the history's name still leads to (another program may have put a new one in its
// place, or renamed it away, meanwhile).
bool bytes_stand_in_the_history(AppendOutcome& outcome, const AppendTarget& target, const HeldHistory& held,
                                const char* history_path, const std::uint8_t* bytes, std::size_t count,
                                std::int64_t size_after, int& error)
{
    const std::int64_t there = bytes_still_there(held.file.handle, target.size_before, bytes, count, size_after);
    if (there != static_cast<std::int64_t>(count)) {
        error = there < 0 ? errno : 0;
        outcome.not_there = there >= 0;
        outcome.kept = there >= 0 ? there : 0;
        outcome.kept_from = target.size_before;
        return false;
    }
    outcome.replaced = !name_leads_to(held.file, history_path);
    return !outcome.replaced;
}

} // namespace

AppendOutcome write_to_history(AppendTarget& target, const HeldHistory& held, const char* history_path,
                               const std::uint8_t* bytes, std::size_t count)
{
    AppendOutcome outcome{AppendResult::appended, 0, 0, 0, -1, false, false, false, false, CutBack::done, 0, false};
    const int handle = target.handle;
    target.handle = -1;
    int error = 0;
    outcome.written = static_cast<std::int64_t>(write_fully(handle, bytes, count, error));
    const std::int64_t size_after = file_size(held.file.handle);
    const int size_error = errno;
    bool on_disk = outcome.written == static_cast<std::int64_t>(count);
    // The bytes were laid out for the end the file had before them. A run without the lock
    // that completed the same torn entry, or took its own bytes out, moves that end: then these
    // bytes stand somewhere else, perhaps off the grid, and must not count as appended.
    const bool sizes_known = target.size_before >= 0 && size_after >= 0;
    if (on_disk && !(sizes_known && size_after - outcome.written == target.size_before)) {
        on_disk = false;
        outcome.end_moved = size_after >= 0;
        error = size_after >= 0 ? 0 : size_error;
    }
    if (on_disk && !sync_handle(handle)) {
        on_disk = false;
        error = errno;
    }
    // A new file is only found again after a power cut when its directory entry is on disk too.
    if (on_disk && held.file.created && !sync_directory_of(history_path)) {
        on_disk = false;
        error = errno;
    }
    if (on_disk) {
        on_disk = bytes_stand_in_the_history(outcome, target, held, history_path, bytes, count, size_after, error);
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
    if (outcome.not_there || outcome.replaced) {
        return outcome;
    }
    // Under the lock the file grows by this run's bytes alone, unless a writer that takes no
    // lock (the mailer) appended meanwhile: then nobody can tell which bytes are whose, and
    // none are cut.
    outcome.kept = outcome.written;
    if (sizes_known && size_after - target.size_before == outcome.written) {
        outcome.kept_from = target.size_before;
    } else if (sizes_known && outcome.written > 0 && !outcome.end_moved) {
        outcome.take_back_tried = true;
        outcome.take_back = CutBack::file_moved_on;
    }
    // A part of an entry would shift every entry behind it, so a failure takes this run's bytes
    // out again. Only the lock makes that safe from other runs.
    if (held.locked && outcome.kept > 0 && outcome.kept_from >= 0) {
        take_back_own_bytes(outcome, held, bytes, size_after);
    }
    return outcome;
}
