// The check of each record: every one the mailer would stop on, mislead with, leave out or show
// twice, in one pass over the history.
#include "history/search_pass.h"
#include "inspect/inspect.h"
#include "run/run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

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

bool all_zero(const std::uint8_t* entry)
{
    return std::all_of(entry, entry + history_entry_size, [](std::uint8_t byte) { return byte == 0; });
}

// Start time, duration and node tell different calls apart almost always: the high half of a
// hash of those 12 bytes is the slot's tag, and its first bits are the slot's home.
std::uint32_t copy_tag(const std::uint8_t* entry)
{
    const std::uint64_t node = get_u16_le(entry + entry_node_number_offset);
    std::uint64_t hash = quick_key(entry) ^ node * 0x9E3779B97F4A7C15ULL;
    hash = (hash ^ hash >> 33) * 0xFF51AFD7ED558CCDULL;
    hash = (hash ^ hash >> 33) * 0xC4CEB9FE1A85EC53ULL;
    return static_cast<std::uint32_t>((hash ^ hash >> 33) >> 32);
}
std::size_t home_of(std::uint32_t tag, unsigned bits) { return static_cast<std::size_t>(tag >> (32 - bits)); }

// Reads an earlier entry back; false when it cannot be read.
bool read_back(const HistoryCheck& check, std::uint32_t earlier_entry, std::uint8_t* earlier)
{
    const std::int64_t offset = (std::int64_t{earlier_entry} - 1) * static_cast<std::int64_t>(history_entry_size);
    return read_at(check.handle, offset, earlier, history_entry_size);
}

constexpr unsigned fewest_slot_bits = 10, most_slot_bits = 32;

void place_disordered(std::vector<HistoryCheck::Slot>& slots, unsigned bits, const HistoryCheck::Slot& slot)
{
    const std::size_t mask = slots.size() - 1;
    std::size_t at = home_of(slot.tag, bits);
    while (slots[at].entry != 0) {
        at = (at + 1) & mask;
    }
    slots[at] = slot;
}

// Twice the slots: each moves to one of the two homes its tag now tells, in the order of the
// old ones, so the new table is written from its front to its end.
void grow_disordered(HistoryCheck& check)
{
    const unsigned bits = check.disordered.empty() ? fewest_slot_bits : check.disordered_bits + 1;
    std::vector<HistoryCheck::Slot> grown;
    grown.reserve(std::size_t{1} << bits);
    ask_for_large_pages(grown.data(), grown.capacity() * sizeof(HistoryCheck::Slot));
    grown.assign(std::size_t{1} << bits, HistoryCheck::Slot{0, 0});
    for (const HistoryCheck::Slot& slot : check.disordered) {
        if (slot.entry != 0) {
            place_disordered(grown, bits, slot);
        }
    }
    check.disordered.swap(grown);
    check.disordered_bits = bits;
}

void add_disordered(HistoryCheck& check, std::uint32_t tag, std::uint32_t entry)
{
    if ((check.disordered_count + 1) * 4 > check.disordered.size() * 3 && check.disordered_bits < most_slot_bits) {
        grow_disordered(check);
    }
    place_disordered(check.disordered, check.disordered_bits, HistoryCheck::Slot{tag, entry});
    ++check.disordered_count;
}

// Asks for the slot of an entry that comes soon, when it goes to the table (it is no later than
// the latest in order, or as late as one that left the order), so that the slot has come from
// memory by then. Always inlined: GCC takes a call that gives nothing back for pure, and drops it.
[[gnu::always_inline]] inline void prefetch_disordered(const HistoryCheck& check, const std::uint8_t* entry,
                                                       std::uint32_t latest, std::uint32_t ahead)
{
    const std::uint32_t start = get_u32_le(entry + entry_start_time_offset) ^ check.flip;
    if (!check.disordered.empty() && (start <= latest || start >= ahead)) {
        __builtin_prefetch(&check.disordered[home_of(copy_tag(entry), check.disordered_bits)]);
    }
}

constexpr std::size_t entries_a_count = 512, entries_a_word = 64, starts_a_chunk = 64;
constexpr std::size_t words_a_count = entries_a_count / entries_a_word;
constexpr std::uint32_t longest_short_step = 0xFFFF;
constexpr std::size_t no_index = static_cast<std::size_t>(-1);

constexpr std::size_t fewest_first_steps = std::size_t{1} << 20, most_first_steps = std::size_t{1} << 24;
constexpr std::uint32_t no_start_ahead = 0xFFFFFFFF;
std::uint32_t first_start_ahead(const HistoryCheck& check)
{
    return check.table_ahead.empty() ? no_start_ahead : check.table_ahead.front();
}

// start: on the order's clock, inverted where it falls.
void add_ordered(HistoryCheck& check, std::uint32_t start, std::uint32_t position, std::uint32_t tag)
{
    const std::size_t index = check.ordered_count;
    if (index % starts_a_chunk == 0) {
        check.chunk_starts.push_back(start);
        check.long_steps_before.push_back(static_cast<std::uint32_t>(check.long_step_starts.size()));
        // At first room for a large page's worth, or for the entries the file holds (up to a
        // bound), so that the steps of a history in order are never moved: only the pages
        // written to take memory. Twice as much where more come.
        if (check.start_steps.capacity() < index + starts_a_chunk) {
            const std::int64_t file_entries = file_size(check.handle) / static_cast<std::int64_t>(history_entry_size);
            const std::size_t entries = file_entries > 0 ? static_cast<std::size_t>(file_entries) : 0;
            const std::size_t first_room = std::max(fewest_first_steps, std::min(entries, most_first_steps) + starts_a_chunk);
            check.start_steps.reserve(std::max(2 * check.start_steps.capacity(), first_room));
            ask_for_large_pages(check.start_steps.data(), check.start_steps.capacity() * sizeof(std::uint16_t));
        }
        check.start_steps.resize(index + starts_a_chunk);
    }
    // Each start is later than the one before: only the first can give a step of 0.
    const std::uint32_t step = start - check.latest_start;
    const bool short_step = step != 0 && step <= longest_short_step;
    if (!short_step) {
        check.long_step_starts.push_back(start);
        check.long_step = HistoryCheck::LongStep{tag, position, check.latest_start, index == 0};
    }
    const auto passed = std::upper_bound(check.table_ahead.begin(), check.table_ahead.end(), start);
    check.table_ahead.erase(check.table_ahead.begin(), passed);
    const std::size_t at = position - 1;
    // Twice as many words as before where more are needed, so that the quick test of the entries
    // in front of the next need finds them there.
    if (check.ordered_marks.size() <= at / entries_a_word) {
        check.ordered_marks.resize(std::max(at / entries_a_word + 1, 2 * check.ordered_marks.size()), 0);
    }
    check.start_steps[index] = short_step ? static_cast<std::uint16_t>(step) : 0;
    check.ordered_count = index + 1;
    check.latest_start = start;
    check.ordered_marks[at / entries_a_word] |= std::uint64_t{1} << (at % entries_a_word);
}

// The newest in order, which a long step led to, leaves the order for the table.
void move_long_step_to_table(HistoryCheck& check)
{
    const std::size_t index = check.ordered_count - 1;
    const std::size_t at = check.long_step.position - 1;
    check.ordered_marks[at / entries_a_word] &= ~(std::uint64_t{1} << (at % entries_a_word));
    check.long_step_starts.pop_back();
    if (index % starts_a_chunk == 0) {
        check.chunk_starts.pop_back();
        check.long_steps_before.pop_back();
        check.start_steps.resize(index);
    }
    check.ordered_count = index;
    check.table_ahead.insert(check.table_ahead.begin(), check.latest_start);
    check.latest_start = check.long_step.before;
    add_disordered(check, check.long_step.tag, check.long_step.position);
    check.long_step.position = 0;
}

// Called for the entry behind the newest in order where a long step led to that one. The first
// two starts of a history stored newest first make the order fall; an entry that lies between
// the newest and the one before takes the newest's place.
void settle_order(HistoryCheck& check, std::uint32_t start, std::uint32_t position)
{
    const HistoryCheck::LongStep& newest = check.long_step;
    const std::uint32_t value = start ^ check.flip;
    if (newest.position == 0 || newest.position + 1 != position || value >= check.latest_start) {
        return;
    }
    if (check.ordered_count == 1 && check.flip == 0 && check.disordered.empty() &&
        check.latest_start - value <= longest_short_step) {
        check.flip = 0xFFFFFFFF;
        check.latest_start = ~check.latest_start;
        check.chunk_starts.front() = check.latest_start;
        check.long_step_starts.front() = check.latest_start;
        check.long_step.position = 0;
    } else if (newest.first || value > newest.before) {
        move_long_step_to_table(check);
    }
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

// The bytes up to and with the last that is not zero.
std::size_t bytes_in_use(const std::uint8_t* entry)
{
    std::size_t count = history_entry_size;
    while (count > 0 && entry[count - 1] == 0) {
        --count;
    }
    return count;
}

// A run that completes a piece of an entry another writer left keeps the piece's bytes: where
// the piece was cut from a call that stands whole elsewhere, the mailer shows that call again,
// shorter. Such a piece holds at least the call's type, start and length, and ends in zeros.
constexpr std::size_t fewest_torn_bytes = entry_node_byte_offset, most_torn_bytes = history_entry_size - 1;
bool is_torn_length(std::size_t bytes) { return bytes >= fewest_torn_bytes && bytes <= most_torn_bytes; }

void note_torn_call(HistoryCheck& check, std::uint32_t torn, std::size_t bytes, std::uint32_t whole)
{
    const auto at = std::lower_bound(check.torn_entries.begin(), check.torn_entries.end(), torn);
    if (at != check.torn_entries.end() && *at == torn) {
        return;   // named already, with an earlier whole call
    }
    check.torn_entries.insert(at, torn);
    note_finding(check, Finding{torn, whole, static_cast<std::uint32_t>(bytes), FindingKind::torn_call});
}

// What an earlier entry of the same start time is to this one: the same bytes, or the one the
// piece of the other. Returns true for the same bytes.
bool compare_with_earlier(HistoryCheck& check, const std::uint8_t* entry, std::uint32_t position,
                          std::uint32_t earlier_entry, std::uint32_t& whole_entry)
{
    std::array<std::uint8_t, history_entry_size> earlier{};
    errno = 0;
    if (!read_back(check, earlier_entry, earlier.data())) {
        check.read_error = check.read_error != 0 ? check.read_error : errno != 0 ? errno : EIO;
        return false;
    }
    if (std::memcmp(earlier.data(), entry, history_entry_size) == 0) {
        return true;
    }
    const std::size_t entry_bytes = bytes_in_use(entry);
    const std::size_t earlier_bytes = bytes_in_use(earlier.data());
    const std::size_t shorter = std::min(entry_bytes, earlier_bytes);
    if (!is_torn_length(shorter) || std::memcmp(earlier.data(), entry, shorter) != 0) {
        return false;
    }
    if (entry_bytes < earlier_bytes) {
        whole_entry = whole_entry == 0 ? earlier_entry : std::min(whole_entry, earlier_entry);
    } else {
        note_torn_call(check, earlier_entry, earlier_bytes, position);
    }
    return false;
}

// Tells a copy of an earlier record, when the mailer shows the record (shown), and a piece of
// another call, before or after it; a record that is no copy is kept for those after it.
void compare_with_alike(HistoryCheck& check, const std::uint8_t* entry, std::uint32_t position, bool shown)
{
    const std::uint32_t tag = copy_tag(entry);
    settle_order(check, get_u32_le(entry + entry_start_time_offset), position);
    const std::uint32_t start = get_u32_le(entry + entry_start_time_offset) ^ check.flip;
    // Later than all before: no copy among those in order, and none in the table unless one
    // that left the order is as late.
    const bool latest = check.ordered_count == 0 || start > check.latest_start;
    if (latest && start < first_start_ahead(check)) {
        add_ordered(check, start, position, tag);
        return;
    }
    std::uint32_t whole_entry = 0;
    std::uint32_t copy_of = 0;
    const std::size_t ordered = latest ? no_index : find_ordered(check, start);
    if (ordered != no_index) {
        count_marks_before(check, position);
        const std::uint32_t earlier = ordered_position(check, ordered);
        copy_of = compare_with_earlier(check, entry, position, earlier, whole_entry) ? earlier : 0;
    }
    const std::size_t mask = check.disordered.size() - 1;
    for (std::size_t slot = check.disordered.empty() ? 0 : home_of(tag, check.disordered_bits);
         copy_of == 0 && !check.disordered.empty() && check.disordered[slot].entry != 0; slot = (slot + 1) & mask) {
        const HistoryCheck::Slot& known = check.disordered[slot];
        if (known.tag == tag && compare_with_earlier(check, entry, position, known.entry, whole_entry)) {
            copy_of = known.entry;
        }
    }
    if (copy_of != 0) {
        if (shown) {
            note_finding(check, Finding{position, copy_of, 0, FindingKind::copy});
        }
        return;
    }
    if (whole_entry != 0) {
        note_torn_call(check, position, bytes_in_use(entry), whole_entry);
    }
    if (latest) {
        add_ordered(check, start, position, tag);
    } else {
        add_disordered(check, tag, position);
    }
}

// The text fields of each kind of record, and where in this table each kind's begin.
constexpr TextField text_fields[] = {
    {"name", entry_name_offset, entry_name_size},    {"alias", entry_alias_offset, entry_alias_field_size},
    {"city", entry_city_offset, entry_city_size},    {"name", kind_3_name_offset, kind_3_name_size},
    {"alias", kind_3_alias_offset, kind_3_name_size}, {"city", kind_3_city_offset, kind_3_city_size},
    {"remote id", 13, 40},                           {"file name", 65, 20},
    {"status", 85, 20},
};
constexpr std::uint32_t bbs_texts = 0, bbs_kind_3_texts = 3, fax_texts = 6, texts_a_kind = 3;

void check_texts(HistoryCheck& check, const std::uint8_t* entry, long long position, std::uint32_t first_field)
{
    for (std::uint32_t field = first_field; field < first_field + texts_a_kind; ++field) {
        const TextField& text = text_fields[field];
        if (entry[text.offset + text.size - 1] != 0 && std::memchr(entry + text.offset, 0, text.size) == nullptr) {
            note_finding(check, Finding{position, 0, field, FindingKind::text_end});
        }
    }
}

constexpr std::uint8_t most_mail_status = 3;   // the mailer's table of a session's status holds four
constexpr std::int32_t fewest_printed_bytes = -999;   // more digits overrun the mailer's number buffer

void check_mail_session(HistoryCheck& check, const std::uint8_t* entry, long long position)
{
    const unsigned status = entry[mail_status_offset];
    if (status > most_mail_status) {
        note_finding(check, Finding{position, 0, status, FindingKind::status});
    }
    for (const std::size_t offset : {mail_bytes_in_offset, mail_bytes_out_offset}) {
        const std::uint32_t bytes = get_u32_le(entry + offset);
        if (static_cast<std::int32_t>(bytes) < fewest_printed_bytes) {
            note_finding(check, Finding{position, 0, bytes,
                                        offset == mail_bytes_in_offset ? FindingKind::bytes_in : FindingKind::bytes_out});
        }
    }
    const std::uint8_t* address = entry + mail_address_offset;
    if (entry[entry_node_byte_offset] == 0 && entry[mail_system_offset] == 0 &&
        std::all_of(address, address + mail_address_size, [](std::uint8_t byte) { return byte == 0; })) {
        note_finding(check, Finding{position, 0, 0, FindingKind::mail_of_nobody});
    }
}

// Out of line, so that the loop of quick tests in front of it stays small.
[[gnu::noinline]] void check_entry_fully(HistoryCheck& check, const std::uint8_t* entry, long long position)
{
    if (quick_key(entry) == 0 && all_zero(entry)) {
        note_finding(check, Finding{position, 0, 0, FindingKind::zeros});
        return;
    }
    const unsigned call_type = entry[entry_call_type_offset];
    const unsigned call_kind = entry[entry_call_kind_offset];
    const bool mail = call_type == call_type_mail || call_type == call_type_mail_out;
    const bool shown_type = call_type == call_type_mail || call_type == call_type_bbs || call_type == call_type_fax ||
                            (call_type == call_type_mail_out && entry[entry_fixed_offset] != 0);
    if (!shown_type) {
        note_finding(check, Finding{position, 0, call_type, FindingKind::call_type});
    }
    const bool shown_kind = call_type != call_type_bbs || call_kind == 0 || call_kind == 2 || call_kind == 3 ||
                            call_kind == 4;
    if (!shown_kind) {
        note_finding(check, Finding{position, 0, call_kind, FindingKind::bbs_kind});
    }
    const std::uint32_t start = get_u32_le(entry + entry_start_time_offset);
    if (!is_shown_start(start)) {
        note_finding(check, Finding{position, 0, start, FindingKind::start_time});
    }
    // The mailer reads the length as signed in every record it shows; of mail sessions and BBS
    // calls it is told before their texts, of the others after them.
    const bool length_first = call_type == call_type_mail || call_type == call_type_bbs;
    const bool length_shown = length_first || call_type == call_type_fax || call_type == call_type_mail_out;
    if (length_first && has_negative_length(entry)) {
        note_finding(check, Finding{position, 0, 0, FindingKind::negative_length});
    }
    if (call_type == call_type_bbs && shown_kind) {
        check_texts(check, entry, position, call_kind == 3 ? bbs_kind_3_texts : bbs_texts);
    } else if (call_type == call_type_fax) {
        check_texts(check, entry, position, fax_texts);
    }
    if (!length_first && length_shown && has_negative_length(entry)) {
        note_finding(check, Finding{position, 0, 0, FindingKind::negative_length});
    }
    if (mail) {
        check_mail_session(check, entry, position);
    }
    compare_with_alike(check, entry, static_cast<std::uint32_t>(position), shown_type && shown_kind);
}

// Marks count entries in order from the 0-based at on: at most two words, since a run of them
// ends at its chunk's end.
void mark_in_order(std::vector<std::uint64_t>& marks, std::size_t at, std::size_t count)
{
    for (const std::size_t end = at + count; at < end;) {
        const std::size_t bit = at % entries_a_word;
        const std::size_t bits = std::min(entries_a_word - bit, end - at);
        const std::uint64_t run = bits == entries_a_word ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
        marks[at / entries_a_word] |= run << bit;
        at += bits;
    }
}

// A BBS caller with nothing to report, a short step later than all before it, and earlier than
// any that left the order. A shown start lies less than 2 ** 32 - 0xFFFF from any latest, so
// one unsigned comparison tells both that its step is short and that it is later.
bool is_quick_entry(const std::uint8_t* entry, std::uint32_t flip, std::uint32_t latest, std::uint32_t ahead)
{
    const std::uint32_t start = get_u32_le(entry + entry_start_time_offset);
    const std::uint32_t step = (start ^ flip) - latest;
    return is_bbs_caller(entry) && is_shown_start(start) && !has_negative_length(entry) &&
           !may_lack_text_ends(entry) && step - 1 < longest_short_step && (start ^ flip) < ahead;
}

} // namespace

void begin_history_check(HistoryCheck& check, int handle, std::size_t most_kept)
{
    check.handle = handle;
    check.read_error = 0;
    check.findings = 0;
    check.kept.clear();
    check.most_kept = most_kept;
    check.told_late = false;
    check.block_first = 1;
    check.torn_entries.clear();
    check.start_steps.clear();
    check.ordered_count = 0;
    check.long_step_starts.clear();
    check.chunk_starts.clear();
    check.long_steps_before.clear();
    check.flip = 0;
    check.latest_start = 0;
    check.long_step.position = 0;
    check.table_ahead.clear();
    check.ordered_marks.clear();
    check.marks_before.clear();
    check.disordered.clear();
    check.disordered_bits = 0;
    check.disordered_count = 0;
}

// Most of a history's entries are BBS callers with nothing to report, each a short step later
// than all before it: one test tells those, and their step and mark are all they keep. They are
// taken in runs up to the end of their chunk of 64 and of the words of marks there are, so that
// the test is all each one costs. Every other entry has the whole check, which also takes each
// 64th and every long step.
void check_entries(HistoryCheck& check, const std::uint8_t* entries, std::size_t count, long long position)
{
    // Held here, where they can stay in registers, and handed over only around the whole check.
    std::size_t ordered = check.ordered_count;
    std::uint32_t latest = check.latest_start;
    std::uint32_t flip = check.flip;
    std::uint32_t ahead = first_start_ahead(check);
    const std::uint8_t* end = entries + count * history_entry_size;
    check.block_first = position;
    constexpr std::size_t slots_ahead = 16;
    for (std::size_t at = 0; at < std::min(count, slots_ahead); ++at) {
        prefetch_disordered(check, entries + at * history_entry_size, latest, ahead);
    }
    for (const std::uint8_t* entry = entries; entry != end; entry += history_entry_size, ++position) {
        const auto at = static_cast<std::size_t>(position - 1);
        const std::size_t chunk_room = ordered % starts_a_chunk == 0 ? 0 : starts_a_chunk - ordered % starts_a_chunk;
        const std::size_t marked = check.ordered_marks.size() * entries_a_word;
        const std::size_t marks_room = at < marked ? marked - at : 0;
        const auto left = static_cast<std::size_t>(end - entry) / history_entry_size;
        const std::uint8_t* run_end = entry + std::min({chunk_room, marks_room, left}) * history_entry_size;
        const std::uint8_t* run_start = entry;
        std::uint16_t* steps = check.start_steps.data() + ordered;
        for (; entry != run_end && is_quick_entry(entry, flip, latest, ahead); entry += history_entry_size) {
            const std::uint32_t start = get_u32_le(entry + entry_start_time_offset) ^ flip;
            *steps++ = static_cast<std::uint16_t>(start - latest);
            latest = start;
        }
        if (entry != run_start) {
            const auto taken = static_cast<std::size_t>(entry - run_start) / history_entry_size;
            mark_in_order(check.ordered_marks, at, taken);
            ordered += taken;
            position += static_cast<long long>(taken);
            if (entry == end) {
                break;
            }
        }
        if (end - entry > static_cast<std::ptrdiff_t>(slots_ahead * history_entry_size)) {
            prefetch_disordered(check, entry + slots_ahead * history_entry_size, latest, ahead);
        }
        check.ordered_count = ordered;
        check.latest_start = latest;
        check_entry_fully(check, entry, position);
        ordered = check.ordered_count;
        latest = check.latest_start;
        flip = check.flip;
        ahead = first_start_ahead(check);
    }
    check.ordered_count = ordered;
    check.latest_start = latest;
}

const TextField& text_field_of(const Finding& finding) { return text_fields[finding.value]; }
