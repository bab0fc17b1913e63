// What the check found: kept in the order of the entries, told in --check's words, and the end
// of a run whose tables find no memory or whose entries cannot be read back.
#include "inspect/inspect.h"
#include "run/run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* failing_history_path = "";
const char* copy_to_remove = nullptr;

[[noreturn]] void end_run(const char* reason)
{
    if (copy_to_remove != nullptr) {
        std::remove(copy_to_remove);
    }
    print_error("velor: %s: %s\n", failing_history_path, reason);
    finish(exit_output_failed);
}

// Called by operator new when it finds no memory, so that the run ends with its reason.
[[noreturn]] void fail_for_memory() { end_run("its entries need more memory than this run may have"); }

} // namespace

void end_run_on_failure(const char* history_path, const char* copy_path)
{
    failing_history_path = history_path;
    copy_to_remove = copy_path;
    std::set_new_handler(fail_for_memory);
}

// Findings come in the order of the entries, but for a piece of a call whose whole entry comes
// later: that one is put in its place, behind the other findings of its entry.
void note_finding(HistoryCheck& check, const Finding& finding)
{
    ++check.findings;
    check.told_late = check.told_late || finding.entry < check.block_first;
    if (check.kept.size() == check.most_kept && (check.kept.empty() || check.kept.back().entry <= finding.entry)) {
        return;
    }
    const auto at = std::upper_bound(check.kept.begin(), check.kept.end(), finding.entry,
                                     [](long long entry, const Finding& kept) { return entry < kept.entry; });
    check.kept.insert(at, finding);
    if (check.kept.size() > check.most_kept) {
        check.kept.pop_back();
    }
}

void print_finding(const HistoryCheck& check, const Finding& finding, const char* suffix)
{
    const long long entry = finding.entry;
    switch (finding.kind) {
    case FindingKind::zeros:
        print_console("Entry %lld: all its bytes are zero%s\n", entry, suffix);
        break;
    case FindingKind::call_type:
        print_console("Entry %lld: call type %u, which the mailer does not show%s\n", entry, finding.value, suffix);
        break;
    case FindingKind::bbs_kind:
        print_console("Entry %lld: a BBS call of kind %u, which the mailer does not show%s\n", entry, finding.value,
                      suffix);
        break;
    case FindingKind::start_time:
        print_console("Entry %lld: start time %lu lies outside the years the mailer can show (1970-01-02 to "
                      "2038-01-18)%s\n",
                      entry, static_cast<unsigned long>(finding.value), suffix);
        break;
    case FindingKind::mail_of_nobody:
        print_console("Entry %lld: a mail session of nobody%s\n", entry, suffix);
        break;
    case FindingKind::copy: {
        // A BBS call is named as the mailer lists it, from the entry read back.
        std::array<std::uint8_t, history_entry_size> stored{};
        errno = 0;
        if (!read_at(check.handle, (entry - 1) * static_cast<std::int64_t>(history_entry_size), stored.data(),
                     stored.size())) {
            end_run(std::strerror(errno != 0 ? errno : EIO));
        }
        if (stored[entry_call_type_offset] == call_type_bbs) {
            const EntryName name = entry_caller_name(stored.data());
            print_console("Entry %lld: the same bytes as entry %lld, %s, logon %s%s\n", entry, finding.other,
                          make_console_text(name.data(), console_code_page()).data(),
                          format_entry_start(stored.data()).data(), suffix);
        } else {
            print_console("Entry %lld: the same bytes as entry %lld%s\n", entry, finding.other, suffix);
        }
        break;
    }
    case FindingKind::torn_call:
        print_console("Entry %lld: the first %lu bytes of entry %lld, completed with zeros; the mailer shows that "
                      "call twice%s\n",
                      entry, static_cast<unsigned long>(finding.value), finding.other, suffix);
        break;
    case FindingKind::piece:
        print_console("Entry %lld: only %lld of its 313 bytes; the next run of velor completes it%s\n", entry,
                      finding.other, suffix);
        break;
    case FindingKind::negative_length:
        print_console("Entry %lld: a negative length, which the mailer leaves out of its statistics%s\n", entry, suffix);
        break;
    case FindingKind::text_end:
        print_console("Entry %lld: its %s has no end within its field%s\n", entry, text_field_of(finding).name, suffix);
        break;
    case FindingKind::status:
        print_console("Entry %lld: status %u, which the mailer's table does not hold%s\n", entry, finding.value, suffix);
        break;
    case FindingKind::bytes_in:
    case FindingKind::bytes_out:
        print_console("Entry %lld: bytes %s %ld, below what the mailer can print%s\n", entry,
                      finding.kind == FindingKind::bytes_in ? "in" : "out",
                      static_cast<long>(static_cast<std::int32_t>(finding.value)), suffix);
        break;
    }
}
