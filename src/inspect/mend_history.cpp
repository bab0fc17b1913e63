// --mend: a new file with the history's records as the check finds them, mended or left out,
// made whole or not at all. The history itself is only read.
#include "history/search_pass.h"
#include "inspect/inspect.h"
#include "run/run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::array<std::uint8_t, entries_per_block * history_entry_size> copy_block;

struct Mend {
    const char* copy_path;
    HeldHistory held;
    int copy;
};

void remove_copy(const Mend& mend)
{
    close_handle(mend.copy);
    std::remove(mend.copy_path);
}

// A copy that is not whole is no copy: it is removed, and the reason said.
[[noreturn]] void fail_copy(const Mend& mend, int error)
{
    remove_copy(mend);
    print_error("velor: %s: %s\n", mend.copy_path, describe_error(error != 0 ? error : EIO));
    finish(exit_output_failed);
}

[[noreturn]] void fail_read(const Mend& mend, const char* history_path, int error)
{
    remove_copy(mend);
    refuse_unread_history(history_path, error != 0 ? error : EIO);
    finish(exit_output_failed);
}

// The history held open and locked, and the copy made, before anything is read.
Mend begin_mend(const char* history_path, const char* copy_path)
{
    Mend mend{copy_path, HeldHistory{open_shared_file(history_path, false), false}, -1};
    if (!mend.held.file.regular) {
        refuse_history_file(history_path, mend.held.file.error == EISDIR ? std::strerror(EISDIR) : "is no regular file");
    }
    if (mend.held.file.handle == -1) {
        refuse_history_file(history_path, describe_error(mend.held.file.error));
    }
    // No run adds an entry while the copy is made, so the copy misses none.
    lock_history(mend.held, history_path);
    mend.copy = create_new_file(copy_path);
    if (mend.copy == -1) {
        refuse_history_file(copy_path, describe_error(errno));
    }
    return mend;
}

void mend_field(std::uint8_t* record, const Finding& finding)
{
    switch (finding.kind) {
    case FindingKind::negative_length:
        std::fill_n(record + entry_duration_offset, 4, 0);
        break;
    case FindingKind::text_end: {
        const TextField& field = text_field_of(finding);
        record[field.offset + field.size - 1] = 0;
        break;
    }
    case FindingKind::status:
        record[mail_status_offset] = 0;
        break;
    case FindingKind::bytes_in:
        std::fill_n(record + mail_bytes_in_offset, 4, 0);
        break;
    case FindingKind::bytes_out:
        std::fill_n(record + mail_bytes_out_offset, 4, 0);
        break;
    default:
        break;
    }
}

std::vector<Finding>::const_iterator first_finding_of(const HistoryCheck& check, long long entry)
{
    return std::lower_bound(check.kept.begin(), check.kept.end(), entry,
                            [](const Finding& kept, long long first) { return kept.entry < first; });
}

// Writes the records of a block that stay, each mended as its findings say.
void copy_block_of(const Mend& mend, const HistoryCheck& check, const std::uint8_t* entries, std::size_t count,
                   long long first)
{
    auto finding = first_finding_of(check, first);
    std::size_t kept = 0;
    for (std::size_t at = 0; at < count; ++at) {
        std::uint8_t* record = copy_block.data() + kept * history_entry_size;
        std::memcpy(record, entries + at * history_entry_size, history_entry_size);
        bool left_out = false;
        for (; finding != check.kept.end() && finding->entry == first + static_cast<long long>(at); ++finding) {
            left_out = left_out || leaves_out(finding->kind);
            mend_field(record, *finding);
        }
        kept += left_out ? 0 : 1;
    }
    int error = 0;
    const std::size_t bytes = kept * history_entry_size;
    if (write_fully(mend.copy, copy_block.data(), bytes, error) != bytes) {
        fail_copy(mend, error);
    }
}

// What a finding that leaves nothing out did to its record.
void print_mended(const HistoryCheck& check, const Finding& finding)
{
    std::array<char, 64> done{};
    switch (finding.kind) {
    case FindingKind::negative_length:
        std::snprintf(done.data(), done.size(), "; its length is set to 0");
        break;
    case FindingKind::text_end: {
        const TextField& field = text_field_of(finding);
        std::snprintf(done.data(), done.size(), "; its %s is cut to %zu letters", field.name, field.size - 1);
        break;
    }
    case FindingKind::status:
        std::snprintf(done.data(), done.size(), "; its status is set to 0");
        break;
    default:
        std::snprintf(done.data(), done.size(), "; its bytes %s are set to 0",
                      finding.kind == FindingKind::bytes_in ? "in" : "out");
        break;
    }
    print_finding(check, finding, done.data());
}

// A record found only later to be a piece of another call's entry is in the copy already: the
// copy is made again, from the same whole records, with what is known now.
void copy_again(const Mend& mend, const HistoryCheck& check, const char* history_path, long long whole)
{
    const int handle = mend.held.file.handle;
    if (!rewind_handle(mend.copy, true) || !rewind_handle(handle, false)) {
        fail_copy(mend, errno);
    }
    long long copied = 0;
    const EntryPass again = read_entry_blocks(handle, [&](const std::uint8_t* entries, std::size_t count) {
        const std::size_t taken = std::min(count, static_cast<std::size_t>(whole - copied));
        copy_block_of(mend, check, entries, taken, copied + 1);
        copied += static_cast<long long>(taken);
        return copied == whole ? std::max<std::size_t>(taken, 1) : std::size_t{0};
    });
    if (again.error != 0 || copied != whole) {
        fail_read(mend, history_path, again.error);
    }
}

struct MendCounts {
    long long left_out;   // whole records
    long long mended;
};

// Each finding with what was done, a record's findings together.
MendCounts print_mend_findings(const HistoryCheck& check)
{
    MendCounts counts{0, 0};
    for (auto first = check.kept.begin(); first != check.kept.end();) {
        const auto end = std::find_if(first, check.kept.end(),
                                      [first](const Finding& finding) { return finding.entry != first->entry; });
        const bool out = std::any_of(first, end, [](const Finding& finding) { return leaves_out(finding.kind); });
        for (auto finding = first; finding != end; ++finding) {
            if (out) {
                print_finding(check, *finding, "; left out");
            } else {
                print_mended(check, *finding);
            }
        }
        counts.left_out += out && first->kind != FindingKind::piece ? 1 : 0;
        counts.mended += out ? 0 : 1;
        first = end;
    }
    return counts;
}

} // namespace

void mend_history(const char* history_path, const char* copy_path)
{
    Mend mend = begin_mend(history_path, copy_path);
    const int handle = mend.held.file.handle;
    static HistoryCheck check;
    end_run_on_failure(history_path, copy_path);
    // Every finding is kept: each record left out or mended is named.
    begin_history_check(check, handle, static_cast<std::size_t>(-1));
    long long whole = 0;
    const EntryPass pass = read_entry_blocks(handle, [&](const std::uint8_t* entries, std::size_t count) {
        check_entries(check, entries, count, whole + 1);
        copy_block_of(mend, check, entries, count, whole + 1);
        whole += static_cast<long long>(count);
        return std::size_t{0};
    });
    if (pass.error != 0 || check.read_error != 0) {
        fail_read(mend, history_path, pass.error != 0 ? pass.error : check.read_error);
    }
    if (pass.torn > 0) {
        note_finding(check, Finding{whole + 1, pass.torn, 0, FindingKind::piece});
    }
    if (check.findings == 0) {
        remove_copy(mend);
        print_console("Nothing to mend in '%s'\n", history_path);
        finish_shown_output(exit_already_present);
    }
    if (check.told_late) {
        copy_again(mend, check, history_path, whole);
    }
    if (!sync_handle(mend.copy) || !sync_directory_of(copy_path)) {
        fail_copy(mend, errno);
    }
    const int copy = mend.copy;
    mend.copy = -1;
    if (!close_handle(copy)) {
        fail_copy(mend, errno);
    }
    if (mend.held.locked) {
        unlock_shared_file(handle);
    }
    const MendCounts counts = print_mend_findings(check);
    close_handle(handle);
    print_console(whole == 1 ? "Kept %lld of %lld entry of '%s' in '%s': %lld left out, %lld mended\n"
                             : "Kept %lld of %lld entries of '%s' in '%s': %lld left out, %lld mended\n",
                  whole - counts.left_out, whole, history_path, copy_path, counts.left_out, counts.mended);
    print_console("Stop the mailer, then put '%s' in the place of '%s'\n", copy_path, history_path);
    // A copy whose findings nobody was told of is no copy to put in the history's place.
    int error = 0;
    if (shown_output_lost(error)) {
        std::remove(copy_path);
        fail_shown_output(error);
    }
    finish(exit_shown);
}
