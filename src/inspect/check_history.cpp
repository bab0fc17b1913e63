// --check: every record the mailer would stop on, mislead with or leave out, and with the
// last-caller file what a catch-up would add.
#include "history/search_pass.h"
#include "inspect/inspect.h"
#include "run/run.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr long long most_finding_lines = 100;

const char* memory_for_path = "";

// Called by operator new when it finds no memory, so that the run ends with its reason.
[[noreturn]] void fail_for_memory()
{
    print_error("velor: %s: its entries need more memory than this run may have\n", memory_for_path);
    finish(exit_output_failed);
}

// The mailer's Windows build cannot show a start time outside these in every zone, and every
// build shows it in the wrong year.
constexpr std::uint32_t earliest_shown_start = 86400, latest_shown_start = 2147397247;
bool is_shown_start(std::uint32_t start)
{
    return start - earliest_shown_start <= latest_shown_start - earliest_shown_start;
}

// The mailer reads the length as signed.
bool has_negative_length(const std::uint8_t* entry)
{
    return get_u32_le(entry + entry_duration_offset) > 0x7FFFFFFFU;
}

// Fields are filled up with zeros, so their last bytes almost always tell at once.
bool may_lack_text_ends(const std::uint8_t* entry)
{
    return (entry[entry_name_offset + entry_name_size - 1] | entry[entry_alias_offset + entry_alias_field_size - 1] |
            entry[entry_city_offset + entry_city_size - 1]) != 0;
}

[[gnu::format(printf, 2, 3)]] void report_finding(HistoryCheck& check, const char* format, ...)
{
    ++check.findings;
    if (check.findings > most_finding_lines) {
        return;
    }
    std::va_list arguments;
    va_start(arguments, format);
    vprint_console(stdout, format, arguments);
    va_end(arguments);
    print_console("\n");
}

bool all_zero(const std::uint8_t* entry)
{
    return std::all_of(entry, entry + history_entry_size, [](std::uint8_t byte) { return byte == 0; });
}

// Start time, duration and node tell different calls apart almost always.
std::uint64_t copy_key(const std::uint8_t* entry)
{
    return quick_key(entry) ^ (std::uint64_t{get_u16_le(entry + entry_node_number_offset)} * 0x9E3779B97F4A7C15ULL);
}

bool is_copy_of(const HistoryCheck& check, std::uint32_t earlier_entry, const std::uint8_t* entry)
{
    std::array<std::uint8_t, history_entry_size> earlier{};
    const std::int64_t offset = (std::int64_t{earlier_entry} - 1) * static_cast<std::int64_t>(history_entry_size);
    return read_at(check.handle, offset, earlier.data(), earlier.size()) &&
           std::memcmp(earlier.data(), entry, history_entry_size) == 0;
}

void add_disordered(HistoryCheck& check, std::uint64_t key, std::uint32_t entry)
{
    std::size_t slot = slot_of(key, check.disordered.size() - 1);
    while (check.disordered[slot].entry != 0) {
        slot = (slot + 1) & (check.disordered.size() - 1);
    }
    check.disordered[slot] = HistoryCheck::Slot{static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32),
                                                entry};
    ++check.disordered_count;
}

void grow_disordered(HistoryCheck& check)
{
    std::vector<HistoryCheck::Slot> old(check.disordered.size() * 2, HistoryCheck::Slot{0, 0, 0});
    old.swap(check.disordered);
    check.disordered_count = 0;
    for (const HistoryCheck::Slot& slot : old) {
        if (slot.entry != 0) {
            add_disordered(check, std::uint64_t{slot.key_high} << 32 | slot.key_low, slot.entry);
        }
    }
}

constexpr std::size_t entries_a_count = 512, entries_a_word = 64, starts_a_chunk = 64;
constexpr std::size_t words_a_count = entries_a_count / entries_a_word;
constexpr std::uint32_t longest_short_step = 0xFFFF;
constexpr std::size_t no_index = static_cast<std::size_t>(-1);

void add_ordered(HistoryCheck& check, std::uint32_t start, std::uint32_t position)
{
    const std::size_t index = check.ordered_count;
    if (index % starts_a_chunk == 0) {
        check.chunk_starts.push_back(start);
        check.long_steps_before.push_back(static_cast<std::uint32_t>(check.long_step_starts.size()));
        check.start_steps.resize(index + starts_a_chunk);
    }
    // Each start is later than the one before: only the first can give a step of 0.
    const std::uint32_t step = start - check.latest_start;
    const bool short_step = step != 0 && step <= longest_short_step;
    if (!short_step) {
        check.long_step_starts.push_back(start);
    }
    const std::size_t at = position - 1;
    // Sized for the history as it was when the check began; one that grew since gets more.
    if (check.ordered_marks.size() <= at / entries_a_word) {
        check.ordered_marks.resize(at / entries_a_word + 1, 0);
    }
    check.start_steps[index] = short_step ? static_cast<std::uint16_t>(step) : 0;
    check.ordered_count = index + 1;
    check.latest_start = start;
    check.ordered_marks[at / entries_a_word] |= std::uint64_t{1} << (at % entries_a_word);
}

// Counts those in order in front of each 512 entries up to the one holding position: all
// before it are marked by now. Made only when a look-up needs them, each once.
void count_marks_before(HistoryCheck& check, std::uint32_t position)
{
    while (check.marks_before.size() <= (position - 1) / entries_a_count) {
        const std::size_t block = check.marks_before.size();
        std::uint32_t count = 0;
        if (block > 0) {
            count = check.marks_before[block - 1];
            const std::size_t end = std::min(check.ordered_marks.size(), block * words_a_count);
            for (std::size_t word = (block - 1) * words_a_count; word < end; ++word) {
                count += static_cast<std::uint32_t>(__builtin_popcountll(check.ordered_marks[word]));
            }
        }
        check.marks_before.push_back(count);
    }
}

// The index of the one in order that starts then, or no_index: its chunk, then its steps.
std::size_t find_ordered(const HistoryCheck& check, std::uint32_t start)
{
    const auto after = std::upper_bound(check.chunk_starts.begin(), check.chunk_starts.end(), start);
    if (after == check.chunk_starts.begin()) {
        return no_index;
    }
    const auto chunk = static_cast<std::size_t>(after - check.chunk_starts.begin() - 1);
    std::size_t long_step = check.long_steps_before[chunk];
    const std::size_t first = chunk * starts_a_chunk;
    const std::size_t end = std::min(check.ordered_count, first + starts_a_chunk);
    std::uint32_t value = 0;
    for (std::size_t index = first; index < end; ++index) {
        const std::uint16_t step = check.start_steps[index];
        if (step == 0) {
            value = check.long_step_starts[long_step++];
        } else {
            value = index == first ? check.chunk_starts[chunk] : value + step;
        }
        if (value >= start) {
            return value == start ? index : no_index;
        }
    }
    return no_index;
}

// The 1-based position of the one in order at that index: its count's block, then its bit.
std::uint32_t ordered_position(const HistoryCheck& check, std::size_t index)
{
    const auto block = static_cast<std::size_t>(
        std::upper_bound(check.marks_before.begin(), check.marks_before.end(), index) - check.marks_before.begin() - 1);
    std::size_t rest = index - check.marks_before[block];
    for (std::size_t word = block * words_a_count;; ++word) {
        std::uint64_t marks = check.ordered_marks[word];
        const auto count = static_cast<std::size_t>(__builtin_popcountll(marks));
        if (rest < count) {
            for (; rest > 0; --rest) {
                marks &= marks - 1;
            }
            return static_cast<std::uint32_t>(word * entries_a_word + static_cast<std::size_t>(__builtin_ctzll(marks)) + 1);
        }
        rest -= count;
    }
}

// The earlier entry this one is a copy of, or 0; one that is no copy is kept for those after it.
std::uint32_t first_copy(HistoryCheck& check, const std::uint8_t* entry, std::uint32_t position)
{
    const std::uint32_t start = get_u32_le(entry + entry_start_time_offset);
    if (check.ordered_count == 0 || start > check.latest_start) {
        add_ordered(check, start, position);
        return 0;
    }
    const std::size_t ordered = find_ordered(check, start);
    if (ordered != no_index) {
        count_marks_before(check, position);
        const std::uint32_t earlier = ordered_position(check, ordered);
        if (is_copy_of(check, earlier, entry)) {
            return earlier;
        }
    }
    const std::uint64_t key = copy_key(entry);
    const std::size_t mask = check.disordered.size() - 1;
    for (std::size_t slot = slot_of(key, mask); check.disordered[slot].entry != 0;
         slot = (slot + 1) & mask) {
        const HistoryCheck::Slot& known = check.disordered[slot];
        if ((std::uint64_t{known.key_high} << 32 | known.key_low) == key && is_copy_of(check, known.entry, entry)) {
            return known.entry;
        }
    }
    if ((check.disordered_count + 1) * 5 > check.disordered.size() * 3) {
        grow_disordered(check);
    }
    add_disordered(check, key, position);
    return 0;
}

void check_texts(HistoryCheck& check, const std::uint8_t* entry, long long position)
{
    struct Field { const char* name; std::size_t offset, size; };
    constexpr Field fields[] = {{"name", entry_name_offset, entry_name_size},
                                {"alias", entry_alias_offset, entry_alias_field_size},
                                {"city", entry_city_offset, entry_city_size}};
    for (const Field& field : fields) {
        if (entry[field.offset + field.size - 1] != 0 && std::memchr(entry + field.offset, 0, field.size) == nullptr) {
            report_finding(check, "Entry %lld: its %s has no end within its field", position, field.name);
        }
    }
}

// Out of line, so that the loop of quick tests in front of it stays small.
[[gnu::noinline]] void check_entry_fully(HistoryCheck& check, const std::uint8_t* entry, long long position)
{
    if (quick_key(entry) == 0 && all_zero(entry)) {
        report_finding(check, "Entry %lld: all its bytes are zero", position);
        return;
    }
    const unsigned call_type = entry[entry_call_type_offset];
    const unsigned call_kind = entry[entry_call_kind_offset];
    const bool shown_type = call_type == call_type_mail || call_type == call_type_bbs || call_type == call_type_fax ||
                            (call_type == call_type_mail_out && entry[entry_fixed_offset] != 0);
    if (!shown_type) {
        report_finding(check, "Entry %lld: call type %u, which the mailer does not show", position, call_type);
    }
    if (call_type == call_type_bbs && call_kind != 0 && call_kind != 2 && call_kind != 3 && call_kind != 4) {
        report_finding(check, "Entry %lld: a BBS call of kind %u, which the mailer does not show", position,
                       call_kind);
    }
    const std::uint32_t start = get_u32_le(entry + entry_start_time_offset);
    if (!is_shown_start(start)) {
        report_finding(check,
                       "Entry %lld: start time %llu lies outside the years the mailer can show (1970-01-02 to "
                       "2038-01-18)",
                       position, static_cast<unsigned long long>(start));
    }
    if ((call_type == call_type_mail || call_type == call_type_bbs) && has_negative_length(entry)) {
        report_finding(check, "Entry %lld: a negative length, which the mailer leaves out of its statistics", position);
    }
    if (!is_bbs_caller(entry)) {
        return;
    }
    if (may_lack_text_ends(entry)) {
        check_texts(check, entry, position);
    }
    const long long first = first_copy(check, entry, static_cast<std::uint32_t>(position));
    if (first != 0) {
        const EntryText name = entry_text(entry + entry_name_offset, entry_name_size);
        report_finding(check, "Entry %lld: the same bytes as entry %lld, %s, logon %s", position, first,
                       make_console_text(name.data(), console_code_page()).data(), format_entry_start(entry).data());
    }
}

} // namespace

void begin_history_check(HistoryCheck& check, int handle, std::int64_t history_bytes)
{
    check.handle = handle;
    check.findings = 0;
    // Reserved, not yet used: the pages come as the callers do.
    const std::size_t entries = static_cast<std::size_t>(history_bytes < 0 ? 0 : history_bytes) / history_entry_size;
    check.start_steps.clear();
    check.start_steps.reserve(entries + starts_a_chunk);
    check.ordered_count = 0;
    ask_for_large_pages(check.start_steps.data(), check.start_steps.capacity() * sizeof(std::uint16_t));
    check.long_step_starts.clear();
    check.long_step_starts.reserve(entries);
    check.chunk_starts.clear();
    check.chunk_starts.reserve(entries / starts_a_chunk + 1);
    check.long_steps_before.clear();
    check.long_steps_before.reserve(entries / starts_a_chunk + 1);
    check.latest_start = 0;
    check.ordered_marks.assign(entries / entries_a_word + 1, 0);
    check.marks_before.clear();
    check.marks_before.reserve(entries / entries_a_count + 1);
    check.disordered.assign(1024, HistoryCheck::Slot{0, 0, 0});
    check.disordered_count = 0;
}

// Most of a history's entries are BBS callers with nothing to report, each a short step later
// than all before it: one test tells those, and their step and mark are all they keep. Every
// other entry has the whole check, which also takes each 64th and every long step.
void check_entries(HistoryCheck& check, const std::uint8_t* entries, std::size_t count, long long position)
{
    // Held here, where they can stay in registers, and handed over only around the whole check.
    std::size_t ordered = check.ordered_count;
    std::uint32_t latest = check.latest_start;
    std::size_t mark_words = check.ordered_marks.size();
    const std::uint8_t* end = entries + count * history_entry_size;
    for (const std::uint8_t* entry = entries; entry != end; entry += history_entry_size, ++position) {
        const std::uint32_t start = get_u32_le(entry + entry_start_time_offset);
        const std::uint32_t step = start - latest;
        const auto at = static_cast<std::size_t>(position - 1);
        if (is_bbs_caller(entry) && is_shown_start(start) && !has_negative_length(entry) && !may_lack_text_ends(entry) &&
            start > latest && step <= longest_short_step && ordered % starts_a_chunk != 0 &&
            at / entries_a_word < mark_words) {
            check.start_steps[ordered++] = static_cast<std::uint16_t>(step);
            latest = start;
            check.ordered_marks[at / entries_a_word] |= std::uint64_t{1} << (at % entries_a_word);
        } else {
            check.ordered_count = ordered;
            check.latest_start = latest;
            check_entry_fully(check, entry, position);
            ordered = check.ordered_count;
            latest = check.latest_start;
            mark_words = check.ordered_marks.size();
        }
    }
    check.ordered_count = ordered;
    check.latest_start = latest;
}

void check_history(const char* last_caller_path, const char* history_path)
{
    static CatchUp work;
    static LastCallerRecord newest;
    // Read first, as a catch-up reads it: one that fails or holds no caller ends the run so.
    const CatchUpInput input =
        last_caller_path != nullptr ? read_catch_up_records(last_caller_path, work, newest) : CatchUpInput{};
    const int handle = open_history_to_read(history_path);
    static HistoryCheck check;
    memory_for_path = history_path;
    std::set_new_handler(fail_for_memory);
    begin_history_check(check, handle, file_size(handle));
    long long position = 0;
    const EntryPass pass = read_entry_blocks(handle, [&](const std::uint8_t* entries, std::size_t count) {
        check_entries(check, entries, count, position + 1);
        position += static_cast<long long>(count);
        if (last_caller_path != nullptr) {
            for (std::size_t at = 0; at < count; ++at) {
                note_stored_entry(work, entries + at * history_entry_size);
            }
        }
        return std::size_t{0};
    });
    close_handle(handle);
    refuse_unread_history(history_path, pass.error);
    if (pass.torn > 0) {
        report_finding(check, "Entry %lld: only %lld of its 313 bytes; the next run of velor completes it",
                       position + 1, static_cast<long long>(pass.torn));
    }
    const long long unshown = check.findings - most_finding_lines;
    if (unshown > 0) {
        print_console(unshown == 1 ? "%lld more finding is not shown\n" : "%lld more findings are not shown\n", unshown);
    }
    print_console("Entries: %lld, findings: %lld, in '%s'\n", position, check.findings, history_path);
    bool callers_to_add = false;
    if (last_caller_path != nullptr) {
        report_catch_up_front(input, last_caller_path);
        report_catch_up_choice(input, work, last_caller_path);
        report_new_callers(work);
        const auto callers = static_cast<long long>(work.new_entries.size());
        if (callers == 0) {
            print_console("A catch-up adds no caller of '%s'\n", last_caller_path);
        } else {
            print_console(callers == 1 ? "A catch-up adds %lld caller of '%s'\n" : "A catch-up adds %lld callers of '%s'\n",
                          callers, last_caller_path);
        }
        callers_to_add = callers > 0;
    }
    finish(check.findings > 0 || callers_to_add ? exit_findings : exit_shown);
}
