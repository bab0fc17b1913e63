// On any history file, the search finds exactly the first whole entry equal to the new one,
// the catch-up picks exactly the callers the history missed, and the file grows by exactly
// those entries, whole and on the 313-byte grid, or not at all.
#include "boards/boards.h"
#include "history/history.h"
#include "history/history_lines.h"
#include "history/search_pass.h"
#include "inspect/inspect.h"
#include "lastcall/lastcall.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string history_path;

void require(bool holds, const char* rule)
{
    if (!holds) {
        std::fprintf(stderr, "history rule broken: %s\n", rule);
        std::abort();
    }
}

std::string read_all(const char* path)
{
    std::string bytes;
    std::FILE* file = std::fopen(path, "rb");
    require(file != nullptr, "the history can be read back");
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.append(block, got);
    }
    std::fclose(file);
    return bytes;
}

std::string entry_text(const CallHistoryEntry& entry)
{
    return std::string(reinterpret_cast<const char*>(entry.bytes.data()), entry.bytes.size());
}

bool holds_entry(const std::string& stored, const std::string& entry)
{
    for (std::size_t at = 0; at + 313 <= stored.size(); at += 313) {
        if (stored.compare(at, 313, entry) == 0) {
            return true;
        }
    }
    return false;
}

// What the file must hold after the new entries, worked out from the rules: a torn last entry
// that begins one of them is completed by it, and the others follow oldest first; any other is
// completed by zeros that carry the next entry's call type and start time.
std::string expected_after(const std::string& stored, const std::vector<std::string>& added)
{
    const std::size_t torn = stored.size() % 313;
    std::string after = stored;
    std::size_t begun = added.size();
    for (std::size_t i = 0; i < added.size() && torn > 0 && begun == added.size(); ++i) {
        begun = added[i].compare(0, torn, stored, stored.size() - torn, torn) == 0 ? i : begun;
    }
    if (torn > 0 && begun < added.size()) {
        after += added[begun].substr(torn);
    } else if (torn > 0) {
        std::string completion(313, '\0');
        for (std::size_t at = 2; at < 9; ++at) {
            completion[at] = added[0][at];
        }
        after += completion.substr(torn);
    }
    for (std::size_t i = 0; i < added.size(); ++i) {
        after += i == begun ? "" : added[i];
    }
    return after;
}

// Appends the entries the way both runs do, and checks that the file grew by exactly them.
void append_and_check(const HeldHistory& held, const std::string& stored, const std::vector<std::string>& added)
{
    AppendTarget target = open_history_for_append(held);
    require(target.handle != -1, "the history opens for the append");
    require(target.torn == static_cast<std::int64_t>(stored.size() % 313), "a torn entry is told by its bytes");
    std::vector<std::uint8_t> slots((added.size() + 1) * 313);
    for (std::size_t i = 0; i < added.size(); ++i) {
        std::memcpy(slots.data() + (i + 1) * 313, added[i].data(), 313);
    }
    std::size_t count = 0;
    const std::uint8_t* bytes = lay_out_append(target, history_path.c_str(), slots.data(), added.size(), count);
    const AppendOutcome appended = write_to_history(target, held, history_path.c_str(), bytes, count);
    require(appended.result == AppendResult::appended, "the append works");
    const std::string after = read_all(history_path.c_str());
    require(after == expected_after(stored, added), "the entries go behind what was there");
    require(after.size() % 313 == 0, "every entry stands on the grid");
}

// A history this program wrote from nothing holds nothing the mailer cannot show right.
void require_sound_history()
{
    const int handle = open_for_reading(history_path.c_str());
    require(handle != -1, "the history can be read back");
    static HistoryCheck check;
    begin_history_check(check, handle);
    long long position = 0;
    const EntryPass pass = read_entry_blocks(handle, [&](const std::uint8_t* entries, std::size_t count) {
        check_entries(check, entries, count, position + 1);
        position += static_cast<long long>(count);
        return std::size_t{0};
    });
    close_handle(handle);
    require(pass.error == 0 && pass.torn == 0 && check.findings == 0,
            "a check finds nothing in a history written from nothing");
}

// The catch-up's choice, worked out here the slow way from its rules.
void check_catch_up(const std::vector<LastCallerRecord>& records, const std::string& stored, bool from_nothing,
                    const RecordClock& clock)
{
    std::vector<std::string> entries;
    for (const LastCallerRecord& record : records) {
        const std::uint8_t* bytes = record.bytes.data();
        if (holds_a_caller(bytes, clock)) {
            entries.push_back(entry_text(build_history_entry(read_caller(bytes, clock), bytes)));
        }
    }
    std::size_t mark = 0;
    while (mark < entries.size() && !holds_entry(stored, entries[mark])) {
        ++mark;
    }
    mark = mark == entries.size() ? 0 : mark;
    std::vector<std::string> added;
    for (std::size_t i = mark; i < entries.size(); ++i) {
        bool known = holds_entry(stored, entries[i]);
        for (const std::string& earlier : added) {
            known = known || earlier == entries[i];
        }
        if (!known) {
            added.push_back(entries[i]);
        }
    }
    std::vector<std::string> kept_out;
    for (std::size_t i = 0; i < mark; ++i) {
        bool known = holds_entry(stored, entries[i]);
        for (const std::string& other : added) {
            known = known || other == entries[i];
        }
        for (const std::string& other : kept_out) {
            known = known || other == entries[i];
        }
        if (!known) {
            kept_out.push_back(entries[i]);
        }
    }

    static CatchUp work;
    begin_catch_up(work, records.size(), clock);
    for (const LastCallerRecord& record : records) {
        add_catch_up_records(work, record.bytes.data(), 1);
    }
    index_catch_up(work);
    HeldHistory held = hold_history(history_path.c_str());
    search_history_for_all(work, held);
    choose_new_callers(work);
    require(work.older_kept_out == static_cast<std::int64_t>(kept_out.size()), "the older callers kept out are counted");
    require(work.new_entries.size() == added.size(), "exactly the missed callers are new");
    for (std::size_t i = 0; i < added.size(); ++i) {
        const EntryHead head = caught_entry(work, work.new_entries[i]);
        require(std::string(reinterpret_cast<const char*>(head.data()), head.size()) +
                        std::string(313 - head.size(), '\0') ==
                    added[i],
                "the new callers come oldest first");
    }
    if (!added.empty()) {
        append_and_check(held, stored, added);
    }
    release_history(held);
    if (from_nothing && !added.empty()) {
        require_sound_history();
    }
}

const Board* const boards[] = {&cc_board, &ra_board, &proboard_board, &maximus_board, &telegard_board};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("TZ", "UTC0", 1);
    static_cast<void>(std::freopen("/dev/null", "w", stdout));
    history_path = "/tmp/velor-history-fuzz-" + std::to_string(getpid());
    return 0;
}

// Input: one control byte, a byte that picks the board (bits 3 to 7) and in a catch-up the
// count of records (bits 0 to 2, for 1 to 8; one in a plain run), the records of the board's
// size, then the history's bytes. Control bit 7 makes it a catch-up. Control bit 0 puts the
// newest record's entry itself into the history at the whole-entry position given by bits 2
// to 6, so that equal entries are found often; bit 1 leaves an empty history missing instead.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t records_at = 2;
    if (size < records_at) {
        return 0;
    }
    const std::uint8_t control = data[0];
    const bool catching_up = (control & 0x80) != 0;
    last_caller_board = boards[(data[1] >> 3) % (sizeof boards / sizeof boards[0])];
    const std::size_t record_size = last_caller_board->record_size;
    const std::size_t record_count = catching_up ? (data[1] & 7) + 1 : 1;
    if (size < records_at + record_count * record_size) {
        return 0;
    }
    std::vector<LastCallerRecord> records(record_count);
    for (std::size_t i = 0; i < record_count; ++i) {
        std::memcpy(records[i].bytes.data(), data + records_at + i * record_size, record_size);
    }
    const std::int64_t now = std::time(nullptr);
    const RecordClock clock{now, now};
    const std::uint8_t* newest = records.back().bytes.data();
    const CallerEntry caller = build_caller_entry(read_caller(newest, clock), newest);
    const CallHistoryEntry& entry = caller.entry;
    const std::string new_entry = entry_text(entry);

    const std::size_t history_at = records_at + record_count * record_size;
    std::string stored(reinterpret_cast<const char*>(data) + history_at, size - history_at);
    if ((control & 1) != 0) {
        const std::size_t position = (control >> 2 & 0x1F) % (stored.size() / 313 + 1);
        stored.insert(position * 313, new_entry);
    }
    unlink(history_path.c_str());
    const bool missing = (control & 2) != 0 && stored.empty();
    if (!missing) {
        std::FILE* file = std::fopen(history_path.c_str(), "wb");
        require(file != nullptr && std::fwrite(stored.data(), 1, stored.size(), file) == stored.size(),
                "the history can be written");
        std::fclose(file);
    }
    if (catching_up) {
        check_catch_up(records, stored, missing, clock);
        return 0;
    }

    std::int64_t first_equal = 0;
    for (std::size_t at = 0; at + 313 <= stored.size() && first_equal == 0; at += 313) {
        if (stored.compare(at, 313, new_entry) == 0) {
            first_equal = static_cast<std::int64_t>(at / 313 + 1);
        }
    }
    HeldHistory held = hold_history(history_path.c_str());
    const SearchOutcome search = search_history(caller, nullptr, held);
    if (missing) {
        require(search.result == SearchResult::not_opened, "a missing history is not searched");
    } else if (first_equal != 0) {
        require(search.result == SearchResult::found && search.entries == first_equal,
                "the first equal whole entry is found at its position");
    } else {
        require(search.result == SearchResult::not_found &&
                    search.entries == static_cast<std::int64_t>(stored.size() / 313),
                "no equal entry: every whole entry is counted");
    }
    if (search.result != SearchResult::found) {
        append_and_check(held, stored, {new_entry});
    } else {
        require(read_all(history_path.c_str()) == stored, "a found entry leaves the history unchanged");
    }
    release_history(held);
    // The program adds the newest record only when it holds a caller.
    if (missing && holds_a_caller(newest, clock)) {
        require_sound_history();
    }
    return 0;
}
