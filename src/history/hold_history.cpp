// Holding the history for one run: refused when it is no file the mailer could read back,
// and locked among runs, so that none of them appends or takes back while another searches.
#include "history/history.h"
#include "run/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

HeldHistory hold_history(const char* history_path, bool create)
{
    HeldHistory held{open_shared_file(history_path, create), false};
    // A directory, device, FIFO or socket would take the entry and keep nothing, or be read
    // for ever, or hold the append's open: refused before anything is read or written.
    if (!held.file.regular) {
        const int error = held.file.error;
        release_history(held);
        std::printf("\nUnable to open output file '%s'\n", history_path);
        log_message(2, "Unable to open output file '%s'", history_path);
        if (error == EISDIR) {
            report_reason(history_path, "%s", std::strerror(error));
        } else {
            report_reason(history_path, "is no regular file");
        }
        finish(exit_output_failed);
    }
    // A file that cannot be opened at all is said by the search and the append.
    if (held.file.handle == -1) {
        return held;
    }
    const LockResult lock = lock_shared_file(held.file.handle, lock_wait_seconds);
    held.locked = lock == LockResult::locked;
    if (lock == LockResult::timed_out) {
        report_reason(history_path, "not locked within %d seconds, going on without the lock", lock_wait_seconds);
    } else if (lock == LockResult::unsupported) {
        report_reason(history_path, "cannot be locked (%s), going on without the lock", std::strerror(errno));
    }
    return held;
}

void release_history(HeldHistory& held)
{
    if (held.file.handle != -1) {
        close_handle(held.file.handle);
    }
    held.file.handle = -1;
    held.locked = false;
}
