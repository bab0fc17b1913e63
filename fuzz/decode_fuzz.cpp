// Any record of any board decodes into a caller, and the entry built from it keeps every rule
// of the format.
#include "boards/boards.h"
#include "history/history.h"
#include "lastcall/lastcall.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Each fuzz input is decoded as one board's last-caller record, and an entry is built from it and
// held against the rules of the 313-byte format. One board's entries are also compared with values
// worked out here straight from the record's layout. The same bytes are then taken as a whole
// file, to test the bounds set around a piece that breaks the record grid. The board chosen from
// the input goes into the global last_caller_board before anything is decoded. A broken rule is
// named on stderr and aborts the run, which the fuzzer reports as a crash.
[[noreturn]] void broken(const char* rule)
{
    std::fprintf(stderr, "entry rule broken: %s\n", rule);
    std::abort();
}

void require(bool holds, const char* rule)
{
    if (!holds) {
        broken(rule);
    }
}

// The text a length-prefixed field holds, worked out here independently of the decoder.
std::size_t expected_text(const std::uint8_t* field, std::size_t capacity, char* text)
{
    // A length byte past the capacity counts as the capacity: 200 in a field of 35 letters reads
    // 35. The text gets no NUL, so callers must use the returned length.
    const std::size_t counted = field[0] < capacity ? field[0] : capacity;
    std::size_t length = 0;
    while (length < counted && field[1 + length] != 0) {
        text[length] = static_cast<char>(field[1 + length]);
        ++length;
    }
    return length;
}

// The field holds exactly these bytes, then a NUL, then zeros to its end.
void require_text_field(const std::uint8_t* field, std::size_t size, const char* text, std::size_t length,
                        const char* rule)
{
    // A length short of the size leaves the loop below at least one byte to test, which is the
    // NUL.
    require(length < size, rule);
    require(std::memcmp(field, text, length) == 0, rule);
    for (std::size_t i = length; i < size; ++i) {
        require(field[i] == 0, rule);
    }
}

// What the cc board's record gives, worked out here from its layout.
void check_cc_entry(const std::uint8_t* in, const std::uint8_t* entry)
{
    require(entry[0] == in[105] && entry[1] == 0 && entry[13] == in[105], "node fields agree, below 256");
    require(std::memcmp(entry + 5, in + 106, 4) == 0, "start time is the logon time");
    const std::uint32_t logon = get_u32_le(in + 106);
    const std::uint32_t logoff = get_u32_le(in + 110);
    // The order of the tests matters: the unsigned difference is taken only once the logoff is
    // known not to lie before the logon, so it can't wrap. Logon 100 and logoff 160 give 60;
    // logoff 40 gives 0.
    require(get_u32_le(entry + 9) == (logoff >= logon && logoff - logon <= 0x7FFFFFFFU ? logoff - logon : 0),
            "a logoff before the logon, or 2^31 seconds after it, lasted no time");

    char text[64];
    std::size_t length = expected_text(in + 4, 35, text);
    require_text_field(entry + 14, 36, text, length, "name field");
    length = expected_text(in + 40, 35, text);
    // A space and eight letters need nine places, and the NUL one more: 26 + 9 = 35 still fits the
    // 36 bytes, 27 + 9 does not. Flags 0x81 give " D------C".
    if (length <= 26) {
        text[length] = ' ';
        for (std::size_t bit = 0; bit < 8; ++bit) {
            text[length + 1 + bit] = (in[139] >> bit & 1) != 0 ? "DURWPNQC"[bit] : '-';
        }
        length += 9;
    }
    require_text_field(entry + 50, 36, text, length, "alias field, attributes agree with the flags");
    length = expected_text(in + 76, 25, text);
    require_text_field(entry + 86, 26, text, length, "city field");

    // The entry keeps the low 16 bits of the product: a stored rate of 1152 makes 115200, which is
    // written as 49664.
    require(get_u16_le(entry + 112) == static_cast<std::uint16_t>(get_u16_le(in + 102) * 100u), "rate x 100");
    require(entry[114] == in[104], "age");
    require(entry[130] == in[139], "flag byte");
    require(entry[115] == 0 && entry[116] == 0 && entry[117] == 0, "age is widened with zeros");
    for (std::size_t at = 118; at < 313; ++at) {
        require(at == 130 || entry[at] == 0, "bytes that carry no value are zero");
    }
}

// A text field of an entry: its letters, then nothing but zeros to its end.
void require_zero_fill(const std::uint8_t* field, std::size_t size, const char* rule)
{
    const void* end = std::memchr(field, 0, size);
    require(end != nullptr, rule);
    for (const auto* at = static_cast<const std::uint8_t*>(end); at < field + size; ++at) {
        require(*at == 0, rule);
    }
}

struct BoardCase {
    const Board* board;
    std::uint8_t kind;
};
// Byte 0 of an input picks by position here, so a changed order or count makes saved inputs test
// other boards.
const BoardCase board_cases[] = {
    {&cc_board, 0}, {&ra_board, 0}, {&proboard_board, 0}, {&maximus_board, 2}, {&telegard_board, 3},
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Boards that keep local clock readings convert them in the zone of TZ, so a fixed zone makes
    // an input give the same result on every machine.
    setenv("TZ", "UTC0", 1);
    static_cast<void>(std::freopen("/dev/null", "w", stdout));
    return 0;
}

// Input: the board (byte 0), the day the last-caller file was written (bytes 1 to 4, seconds),
// then the record.
// The bytes as a last-caller file whose size is no multiple of its record: what is taken around
// its piece lies clear of every place the piece can be where the records in front of it and
// behind it hold callers, and the bytes that stay out lie between what is taken.
void check_piece_bounds(const std::uint8_t* file, std::size_t size, const RecordClock& clock)
{
    const std::size_t record = last_caller_board->record_size;
    const std::size_t records = size / record;
    const auto piece = static_cast<std::int64_t>(size % record);
    // Every place of the piece is tried against up to all the records, so the count is capped to
    // keep one input quick.
    if (last_caller_board->written_in_place || piece == 0 || records > 64) {
        return;
    }
    const auto holds = [&](std::size_t offset) {
        LastCallerRecord window{};
        std::memcpy(window.bytes.data(), file + offset, record);
        return holds_a_caller(window.bytes.data(), clock);
    };
    std::size_t front = 0;
    while (front < records && holds(front * record)) {
        ++front;
    }
    // These windows are counted back from the file's end, so they lie piece bytes off the grid of
    // the front ones. The two runs may overlap.
    std::size_t end = 0;
    while (end < records && holds(size - (end + 1) * record)) {
        ++end;
    }
    const PieceBounds bounds = bound_piece(records, piece, front, end);
    bool placed = false;
    // A place fits when before is at most front and the rest at most end. With 3 records, front 2
    // and end 2, both 1 and 2 fit, so at most one record may be taken on each side.
    for (std::size_t before = 0; before <= records; ++before) {
        bool fits = true;
        for (std::size_t i = 0; i < before; ++i) {
            fits = fits && holds(i * record);
        }
        for (std::size_t j = 0; j < records - before; ++j) {
            fits = fits && holds(size - (j + 1) * record);
        }
        if (fits) {
            placed = true;
            require(bounds.front <= before && bounds.end <= records - before, "nothing taken may be read out of step");
        }
    }
    // Where front and end together fall short of the records, no place fits, and the bounds need
    // only stay within the two runs.
    require(placed || (bounds.front <= front && bounds.end <= end), "only callers are taken");
    // With records of 140 bytes and a size of 430, taking one on each side gives offset 140 and
    // 150 bytes left out: 140 + 150 + 140 = 430.
    require(bounds.offset == static_cast<std::int64_t>(bounds.front * record) &&
                bounds.offset + bounds.bytes + static_cast<std::int64_t>(bounds.end * record) == static_cast<std::int64_t>(size),
            "the bytes that stay out lie between those taken");
    require(!bounds.exact || bounds.bytes == piece, "readings that meet leave out only the piece");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t record_at = 5;
    if (size < record_at) {
        return 0;
    }
    const BoardCase& chosen = board_cases[data[0] % (sizeof board_cases / sizeof board_cases[0])];
    last_caller_board = chosen.board;
    // The run's clock is a constant, so a saved input doesn't change its result with the day it is
    // replayed.
    const RecordClock clock{2000000000, get_u32_le(data + 1)};
    LastCallerRecord record{};
    const std::size_t given = size - record_at;
    // A short input leaves the rest of the record zero, and bytes past the record's size are not
    // copied.
    std::memcpy(record.bytes.data(), data + record_at, given < chosen.board->record_size ? given : chosen.board->record_size);
    const std::uint8_t* in = record.bytes.data();

    const RecordFault fault = record_fault(in, clock);
    // A faulty record is decoded all the same: the layout rules below must hold for it too, and
    // only the logon range and the name are excused by a fault.
    const CallerInfo caller = read_caller(in, clock);
    show_last_caller(caller);
    const CallHistoryEntry built = build_history_entry(caller, in);
    const std::uint8_t* entry = built.bytes.data();

    require(entry[2] == 0 && entry[3] == 1 && entry[4] == chosen.kind, "fixed bytes 0, 1, then the board's kind");
    // The two bytes at the front hold the whole node and the board's own byte its low part: node
    // 300 is stored as 300 and 44.
    require(get_u16_le(entry) == caller.node && entry[chosen.board->entry_node_byte_offset] == (caller.node & 0xFF),
            "node fields agree");
    require(get_u32_le(entry + 5) == entry_start_time(caller), "start time is the logon on the chosen clock");
    require(get_u32_le(entry + 9) <= 0x7FFFFFFFU, "the mailer reads no negative duration");
    require(fault != RecordFault::none ||
                (caller.logon_utc >= earliest_logon && caller.logon_utc <= clock.now + latest_logon_ahead),
            "a caller's logon lies in the mailer's years");
    require(fault != RecordFault::none || caller.name[0] != '\0', "a caller has a name");
    // Kind 3 has wider text fields that start later, each right behind the one before: 17 + 37 =
    // 54 and 54 + 37 = 91, against 14 + 36 = 50 and 50 + 36 = 86.
    const bool kind_3 = chosen.kind == 3;
    require_zero_fill(entry + (kind_3 ? 17 : 14), kind_3 ? 37 : 36, "name field");
    require_zero_fill(entry + (kind_3 ? 54 : 50), kind_3 ? 37 : 36, "alias field");
    require_zero_fill(entry + (kind_3 ? 91 : 86), kind_3 ? 31 : 26, "city field");
    for (std::size_t at = entry_value_size; at < 313; ++at) {
        require(entry[at] == 0, "bytes that carry no value are zero");
    }
    if (chosen.board == &cc_board) {
        check_cc_entry(in, entry);
    }
    // A second build shows up bytes left unset or state carried over from the first, either of
    // which would defeat a search for an equal entry.
    require(build_history_entry(caller, in).bytes == built.bytes, "the same caller gives the same entry");
    // The input's own bytes go in here, not the zero-filled record, so their count decides how
    // many records and what piece the file has.
    check_piece_bounds(data + record_at, given, clock);
    return 0;
}
