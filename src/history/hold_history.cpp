// Holding the history for one run: refused when it is no file the mailer could read back,
// and locked among runs, so that none of them appends or takes back while another searches.
#include "history/history.h"
#include "run/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

[[noreturn]] void refuse_history(HeldHistory& held, const char* history_path, const char* reason)
{
    release_history(held);
    print_console("\nUnable to open output file '%s'\n", history_path);
    log_message(2, "Unable to open output file '%s'", history_path);
    report_reason(history_path, "%s", reason);
    finish(exit_output_failed);
}

} // namespace

HeldHistory hold_history(const char* history_path)
{
    // Another program may put a new file in the history's place while this run waits for the
    // lock: the run then lets go, and holds the file the name leads to. A few turns, each within
    // the lock's bound; one that still loses is told after its write.
    constexpr int most_turns = 8;
    for (int turn = 1;; ++turn) {
        HeldHistory held = open_history(history_path);
        lock_history(held, history_path);
        if (!held.locked || turn == most_turns || name_leads_to(held.file, history_path)) {
            return held;
        }
        release_history(held);
    }
}

HeldHistory open_history(const char* history_path)
{
    HeldHistory held{open_shared_file(history_path, true), false};
    // A directory, device, FIFO or socket would take the entry and keep nothing, or be read
    // for ever, or hold the append's open: refused before anything is read or written.
    if (!held.file.regular) {
        refuse_history(held, history_path, held.file.error == EISDIR ? std::strerror(EISDIR) : "is no regular file");
    }
    // A history that is there but cannot be read would be taken for a new one, and every caller
    // added to it again; one that is not there could not be made: making it was refused, its
    // folder is missing, or a part of its path is a file.
    if (held.file.handle == -1) {
        const bool missing = history_missing(held.file.error);
        const int error = missing && held.file.write_error != 0 ? held.file.write_error : held.file.error;
        refuse_history(held, history_path, error == ENOENT ? "its folder does not exist" : describe_error(error));
    }
    return held;
}

void lock_history(HeldHistory& held, const char* history_path)
{
    LockResult lock = lock_shared_file(held.file.handle, 0);
    // A wait of up to 30 seconds is said, so that it never looks like a hang.
    if (lock == LockResult::timed_out) {
        report_event(3, "Waiting for another run of velor to finish with '%s' ...", history_path);
        lock = lock_shared_file(held.file.handle, lock_wait_seconds);
    }
    held.locked = lock == LockResult::locked;
    if (lock == LockResult::timed_out) {
        report_reason(history_path, "not locked within %d seconds, going on without the lock", lock_wait_seconds);
    } else if (lock == LockResult::unsupported) {
        report_reason(history_path, "cannot be locked (%s), going on without the lock", std::strerror(errno));
    }
}

void release_history(HeldHistory& held)
{
    if (held.file.handle != -1) {
        close_handle(held.file.handle);
    }
    held.file.handle = -1;
    held.locked = false;
}
