// The boards besides cc: each one's callers read from its own file, shown and added as entries
// of the kind the mailer's own importer writes for it.
#include "end_to_end/program.h"

#include "support/board_records.h"
#include "support/caller_record.h"
#include "support/log_stamps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#ifdef _WIN32
#include <sys/utime.h>
#else
#include <utime.h>
#endif

namespace {

// The file's last change, which dates a board's clock times that have no date of their own.
void set_modified_time(const std::string& path, std::time_t seconds)
{
#ifdef _WIN32
    // The two values are the access time and the modification time; both get the same second.
    struct _utimbuf times{seconds, seconds};
    // A failed ASSERT leaves just this helper, so the calling test goes on with the time the file
    // had.
    ASSERT_EQ(0, _utime(path.c_str(), &times));
#else
    struct utimbuf times{seconds, seconds};
    ASSERT_EQ(0, utime(path.c_str(), &times));
#endif
}

// 09.12.97, 21:00 UTC: a RemoteAccess file written after the default call.
constexpr std::time_t ra_file_written = 881701200;

// The text must not be longer than size: the subtraction is unsigned, so it would wrap round to a
// huge count and the string constructor would throw.
std::string text_field(const std::string& text, std::size_t size) { return text + std::string(size - text.size(), '\0'); }

// An entry's common head: node number, the bytes 0, 1 and the kind, start, duration.
std::string entry_head(std::uint16_t node, std::uint8_t kind, std::uint32_t start, std::uint32_t online)
{
    // Starting from 313 zeros makes the comparison strict: a byte that no builder sets is expected
    // to be zero in the history too.
    std::string entry(313, '\0');
    put_le(entry, 0, node, 2);
    entry[3] = 1;
    entry[4] = static_cast<char>(kind);
    put_le(entry, 5, start, 4);
    put_le(entry, 9, online, 4);
    return entry;
}

// The expected entry is laid out here by hand, at literal offsets, so that it does not depend on
// the program's own code. The two clock texts must have five letters each; another length would
// make replace shift the bytes behind them and change the entry's size.
std::string ra_entry(const RaFields& fields, std::uint32_t start, std::uint32_t online)
{
    std::string entry = entry_head(fields.node, 0, start, online);
    entry[13] = static_cast<char>(fields.node);
    entry.replace(14, 36, text_field(fields.name, 36));
    entry.replace(50, 36, text_field(fields.handle, 36));
    entry.replace(86, 26, text_field(fields.city, 26));
    put_le(entry, 112, fields.speed, 2);
    put_le(entry, 114, fields.calls, 4);
    // The clock times go in as the board's text, beside the start in seconds that the head holds.
    // Bytes 123 and 129 behind them stay zero.
    entry.replace(118, 5, fields.logon);
    entry.replace(124, 5, fields.logoff);
    entry[130] = static_cast<char>(fields.attributes);
    return entry;
}

// The node stands whole in the head's two bytes and once more, cut to its low byte, at 13. The
// speed keeps its low 16 bits, so 115200 would stand as 49664.
std::string proboard_entry(const ProBoardFields& fields, std::uint32_t start, std::uint32_t online)
{
    std::string entry = entry_head(fields.node, 0, start, online);
    entry[13] = static_cast<char>(fields.node & 0xFF);
    entry.replace(14, 36, text_field(fields.name, 36));
    entry.replace(50, 36, text_field(fields.alias, 36));
    entry.replace(86, 26, text_field(fields.city, 26));
    put_le(entry, 112, fields.speed & 0xFFFF, 2);
    return entry;
}

// This board keeps no alias and no rate, so bytes 50 to 85 and 112 to 113 stay zero.
std::string maximus_entry(const MaximusFields& fields, std::uint32_t start, std::uint32_t online)
{
    std::string entry = entry_head(fields.node, 2, start, online);
    entry[13] = static_cast<char>(fields.node & 0xFF);
    entry.replace(14, 36, text_field(fields.name, 36));
    // 25 letters at most, so that the field's 26th byte is still the zero that ends the text.
    entry.replace(86, 26, text_field(fields.city.substr(0, 25), 26));
    // The order differs from the record's: count 4 moves to the front, counts 0 to 3 follow, then
    // 5 and 6, two bytes each from 114 to 127.
    put_le(entry, 114, fields.counts[4], 2);   // the calls first
    put_le(entry, 116, fields.counts[0], 2);
    put_le(entry, 118, fields.counts[1], 2);
    put_le(entry, 120, fields.counts[2], 2);
    put_le(entry, 122, fields.counts[3], 2);
    put_le(entry, 124, fields.counts[5], 2);
    put_le(entry, 126, fields.counts[6], 2);
    return entry;
}

// Takes no start or duration, since the record holds both times in seconds and the duration is
// their difference. From byte 13 on, the layout is unlike the other boards': a four-byte number
// stands there, so the name begins at 17 and the texts behind it have other sizes.
std::string telegard_entry(const TelegardFields& fields)
{
    const std::uint32_t online = fields.logoff - fields.logon;
    std::string entry = entry_head(fields.node, 3, fields.logon, online);
    put_le(entry, 13, fields.number, 4);
    entry.replace(17, 37, text_field(fields.name, 37));
    entry.replace(54, 37, text_field(fields.handle, 37));
    entry.replace(91, 31, text_field(fields.location, 31));
    put_le(entry, 122, fields.speed, 4);
    put_le(entry, 126, fields.logon, 4);
    // Byte 131 between the two flags stays zero, so a flag written one byte off makes the
    // comparison fail.
    entry[130] = static_cast<char>(fields.new_user);
    entry[132] = static_cast<char>(fields.hidden);
    entry[133] = static_cast<char>(fields.node);
    put_le(entry, 134, fields.logoff, 4);
    put_le(entry, 138, fields.uploads, 2);
    put_le(entry, 140, fields.downloads, 2);
    put_le(entry, 142, fields.upload_kb, 4);
    put_le(entry, 146, fields.download_kb, 4);
    return entry;
}

// The caller lines, without those of fields the board does not keep (nullptr).
std::string caller_lines(const std::string& name, const char* alias, const std::string& city, const char* rate,
                         const std::string& node, const char* attributes, const std::string& online,
                         const std::string& logon, const std::string& logoff)
{
    // The order of the lines is part of what is checked, because the tests compare or search the
    // output as one text. A nullptr drops the whole line, whereas an empty string would leave its
    // label standing.
    std::string lines = "Name..: " + name + "\n";
    lines += alias != nullptr ? "Alias.: " + std::string(alias) + "\n" : "";
    lines += "City..: " + city + "\n";
    lines += rate != nullptr ? "Rate..: " + std::string(rate) + "\n" : "";
    lines += "Node..: " + node + "\n";
    lines += attributes != nullptr ? "Attr..: " + std::string(attributes) + "\n" : "";
    return lines + "Online: " + online + "\nLogon.: " + logon + " Uhr\nLogoff: " + logoff + " Uhr\n";
}

// One board's file, history and log in a scratch directory of its own. A new object thus starts
// without a history, and the first run has to create it; several runs on one object share that
// history.
struct BoardRun {
    explicit BoardRun(const std::string& board_name, const std::string& file_name = "last.dat")
        : board(board_name), last(dir.path(file_name))
    {
    }
    void write(const std::string& bytes, std::time_t written = ra_file_written) const
    {
        // The time has to be set after the bytes are written, as writing the file moves its
        // modification time to now.
        write_file(last, bytes);
        set_modified_time(last, written);
    }
    RunResult run(const std::vector<std::string>& options = {}, const RunOptions& run_options = {}) const
    {
        std::vector<std::string> arguments = options;
        // The options have to stand before the file names. The last argument is the loglevel, and
        // 3 is enough for the lines marked "!" that a test looks for in the log.
        arguments.insert(arguments.end(), {"--board", board, last, history, log, "3"});
        return run_velor(arguments, run_options);
    }
    std::string board;
    // Must stay declared before last, history and log: members are initialised in the order of
    // their declaration, and those three take their paths from it.
    ScratchDir dir;
    std::string last;
    std::string history = dir.path("hist.dat"), log = dir.path("velor.log");
};

// Each record's own entry, as a plain run adds it.
void write_plain_entries(const std::string& board, const std::string (&records)[3], std::string (&entries)[3])
{
    // A separate BoardRun for each record means that the history read back holds that record's
    // entry and nothing else. A failed ASSERT ends this helper but not the test that called it,
    // which then compares with empty strings.
    for (int i = 0; i < 3; ++i) {
        const BoardRun plain(board);
        plain.write(records[i]);
        ASSERT_EQ(0, plain.run().exit_code);
        entries[i] = read_file(plain.history);
    }
}

} // namespace

// Runs one record per case through the program and checks the console text, the entry's bytes and
// the history's listing. The names "RA" and "Telegard" show that the board's name is taken in
// either case of letters.
TEST(Boards, APlainRunShowsEachBoardsCallerAndAddsTheEntryItsImporterWould)
{
    RaFields hidden;
    hidden.speed = 11520;   // EleBBS's 115,200, kept as it stands
    hidden.attributes = 0x01;
    // More than two bytes can hold: a count cut to 16 bits would come out as 4464.
    hidden.calls = 70000;
    MaximusFields far_node;
    // 34 letters, so the entry's 25 end with "Springfield in the county".
    far_node.city = "Springfield in the county of Essex";
    // More than one byte can hold: the entry's first two bytes keep 300, while byte 13 gets its
    // low byte, 44.
    far_node.node = 300;
    // Each of the two flags on its own, so that neither is taken for the other.
    TelegardFields new_user;
    new_user.new_user = 1;
    TelegardFields hidden_caller;
    hidden_caller.hidden = 1;
    struct Case { const char* board; std::string record; std::string lines; std::string entry; };
    // The "ra" record's clock times have no seconds, so 20:40 to 20:52 gives 720; the other
    // boards' calls last 754. Both show as 12 minutes, as the minutes are rounded down.
    const Case cases[] = {
        {"ra", make_ra_record(),
         caller_lines("Ann Example", "Annie", "Springfield", "28800", "2", "-", "12min (720s)", "09.12.97, 20:40",
                      "09.12.97, 20:52"),
         ra_entry(RaFields{}, 881700000, 720)},
        {"RA", make_ra_record(hidden),
         caller_lines("Ann Example", "Annie", "Springfield", "11520", "2", "hidden", "12min (720s)", "09.12.97, 20:40",
                      "09.12.97, 20:52"),
         ra_entry(hidden, 881700000, 720)},
        {"proboard", make_proboard_record(),
         caller_lines("Ann Example", "Annie", "Springfield", "28800", "2", nullptr, "12min (754s)", "09.12.97, 20:40",
                      "09.12.97, 20:52"),
         proboard_entry(ProBoardFields{}, 881700000, 754)},
        // The city line shows all the letters; the entry keeps 25 of them.
        {"maximus", make_maximus_record(far_node),
         caller_lines("Ann Example", nullptr, "Springfield in the county of Essex", nullptr, "300", nullptr,
                      "12min (754s)", "09.12.97, 20:40", "09.12.97, 20:52"),
         maximus_entry(far_node, 881700000, 754)},
        {"telegard", make_telegard_record(new_user),
         caller_lines("Ann Example", "Annie", "Springfield", "28800", "2", nullptr, "12min (754s)", "09.12.97, 20:40",
                      "09.12.97, 20:52"),
         telegard_entry(new_user)},
        {"Telegard", make_telegard_record(hidden_caller),
         caller_lines("Ann Example", "Annie", "Springfield", "28800", "2", nullptr, "12min (754s)", "09.12.97, 20:40",
                      "09.12.97, 20:52"),
         telegard_entry(hidden_caller)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        const BoardRun fixture(c.board);
        fixture.write(c.record);
        const RunResult run = fixture.run();
        EXPECT_EQ(0, run.exit_code);
        // The whole output is compared, so an extra line, or one out of order, fails the test as
        // well.
        EXPECT_EQ(banner() + separator(55) + c.lines + created_line(fixture.history) + done_line(fixture.history),
                  run.out);
        EXPECT_EQ("", run.err);
        // The file held nothing before this run, so its full content must be the one entry.
        EXPECT_EQ(c.entry, read_file(fixture.history));
        // The history's own view of it.
        const RunResult listed = run_velor({"--list", fixture.history});
        EXPECT_NE(std::string::npos, listed.out.find("       1  09.12.97, 20:40 Uhr      12min"));
        EXPECT_NE(std::string::npos, listed.out.find("Entries: 1, BBS callers: 1, mail sessions: 0, others: 0"));
    }
}

// Three callers an hour apart stand in one file, and the history knows the first. The catch-up has
// to append the other two in the file's order and leave the entry already there as it is.
TEST(Boards, ACatchUpAddsEveryRecordOfEachBoardThatTheHistoryMissed)
{
    struct Board { const char* name; std::string records[3]; };
    std::vector<Board> boards;
    {
        Board ra{"ra", {}};
        Board proboard{"proboard", {}};
        Board maximus{"maximus", {}};
        Board telegard{"telegard", {}};
        for (int i = 0; i < 3; ++i) {
            const std::string name = std::string("Caller ") + static_cast<char>('A' + i);
            // The calls begin at 18:40, 19:40 and 20:40, all before 21:00, when the file counts as
            // written. The "ra" times, which take their date from the file, therefore fall on the
            // same day as the others.
            const int hour = 18 + i;
            RaFields ra_fields;
            ra_fields.name = name;
            ra_fields.logon = std::to_string(hour) + ":40";
            ra_fields.logoff = std::to_string(hour) + ":52";
            ra.records[i] = make_ra_record(ra_fields);
            ProBoardFields proboard_fields;
            proboard_fields.name = name;
            proboard_fields.logon[0] = static_cast<std::uint8_t>(hour);
            proboard_fields.logoff[0] = static_cast<std::uint8_t>(hour);
            proboard.records[i] = make_proboard_record(proboard_fields);
            MaximusFields maximus_fields;
            maximus_fields.name = name;
            maximus_fields.logon_time = dos_time(hour, 40, 0);
            maximus_fields.logoff_time = dos_time(hour, 52, 34);
            maximus.records[i] = make_maximus_record(maximus_fields);
            TelegardFields telegard_fields;
            telegard_fields.name = name;
            // Counts back from the last call: i = 0 gives 881692800, which is 18:40, and i = 2
            // gives 881700000 itself. 2 - i does not go below zero here, so the cast is exact.
            telegard_fields.logon = 881700000 - static_cast<std::uint32_t>(2 - i) * 3600;
            telegard_fields.logoff = telegard_fields.logon + 754;
            telegard.records[i] = make_telegard_record(telegard_fields);
        }
        boards = {ra, proboard, maximus, telegard};
    }
    for (const Board& board : boards) {
        SCOPED_TRACE(board.name);
        std::string entries[3];
        // The expected bytes come from plain runs, one for each record; the test above checks that
        // kind of entry against literal offsets.
        write_plain_entries(board.name, board.records, entries);
        const BoardRun fixture(board.name);
        fixture.write(board.records[0] + board.records[1] + board.records[2]);
        // With the first caller's entry in place, two are left to add, which is where the 626
        // bytes of the message come from: 2 * 313.
        write_file(fixture.history, entries[0]);
        const RunResult run = fixture.run({"--catch-up"});
        EXPECT_EQ(0, run.exit_code);
        EXPECT_NE(std::string::npos, run.out.find(searched_line(1, fixture.history) +
                                                  "New caller: Caller B, logon 09.12.97, 19:40 Uhr\n"
                                                  "New caller: Caller C, logon 09.12.97, 20:40 Uhr\n"
                                                  "Done ... appended 2 callers (626b) to '" +
                                                  fixture.history + "'\n"))
            << run.out;
        EXPECT_EQ(entries[0] + entries[1] + entries[2], read_file(fixture.history));
        // The check's forecast reads the same file the same way.
        const RunResult forecast = run_velor({"--check", "--board", board.name, fixture.last, fixture.history});
        // 0 and not 6: the check would end with 6 if a catch-up still had a caller to add.
        EXPECT_EQ(0, forecast.exit_code);
        EXPECT_EQ("Entries: 3, findings: 0, in '" + fixture.history + "'\nA catch-up adds no caller of '" +
                      fixture.last + "'\n",
                  forecast.out);
    }
}

TEST(Boards, ACatchUpMakesEachEntryFromTheCallersTextsAndNotFromTheBytesBehindThem)
{
    // Each text's field, and whether a length byte or a zero byte ends it. Behind its end lie
    // letters a board leaves from a longer text before. The names grow shorter and the cities
    // longer, so that each text left from the caller made before shows in the next one.
    struct Field { std::size_t offset; std::size_t size; bool length_text; };
    // The offsets and sizes are those of the board's record, not of the history entry. Where
    // length_text is true, the size includes the length byte in front of the letters.
    struct Board { const char* name; std::vector<Field> texts; std::string records[3]; };
    const std::string names[3] = {"Annabel Lee-Example", "Caroline Ex", "Bo"};
    const std::string cities[3] = {"Rye", "Springfield", "Bad Muenstereifel"};
    std::vector<Board> boards = {{"cc", {{4, 36, true}, {40, 36, true}, {76, 26, true}}, {}},
                                 {"ra", {{1, 36, true}, {37, 36, true}, {73, 26, true}}, {}},
                                 {"proboard", {{9, 36, false}, {45, 26, false}, {119, 36, false}}, {}},
                                 {"maximus", {{0, 36, false}, {36, 36, false}}, {}},
                                 {"telegard", {{4, 37, true}, {41, 37, true}, {78, 31, true}}, {}}};
    for (int i = 0; i < 3; ++i) {
        RecordFields cc;
        cc.name = names[i];
        cc.city = cities[i];
        // The three logons have to differ and rise with i, so that the callers are told apart and
        // stand in the file oldest first.
        cc.logon = 881700000 + static_cast<std::uint32_t>(i) * 3600;
        cc.logoff = cc.logon + 754;
        boards[0].records[i] = make_record(cc);
        RaFields ra;
        ra.name = names[i];
        ra.city = cities[i];
        // Just the logon moves. The logoff keeps its default of 20:52, so the first of these calls
        // lasts 132 minutes and the last one 12.
        ra.logon = std::to_string(18 + i) + ":40";
        boards[1].records[i] = make_ra_record(ra);
        ProBoardFields proboard;
        proboard.name = names[i];
        proboard.city = cities[i];
        proboard.logon[0] = static_cast<std::uint8_t>(18 + i);
        proboard.logoff[0] = static_cast<std::uint8_t>(18 + i);
        boards[2].records[i] = make_proboard_record(proboard);
        MaximusFields maximus;
        maximus.name = names[i];
        maximus.city = cities[i];
        maximus.logon_time = dos_time(18 + i, 40, 0);
        maximus.logoff_time = dos_time(18 + i, 52, 34);
        boards[3].records[i] = make_maximus_record(maximus);
        TelegardFields telegard;
        telegard.name = names[i];
        telegard.location = cities[i];
        telegard.logon = 881700000 + static_cast<std::uint32_t>(i) * 3600;
        telegard.logoff = telegard.logon + 754;
        boards[4].records[i] = make_telegard_record(telegard);
    }
    for (Board& board : boards) {
        SCOPED_TRACE(board.name);
        // By reference, since the letters have to stay in the records that are written to the
        // files below.
        for (std::string& record : board.records) {
            for (const Field& text : board.texts) {
                // How many bytes the text itself takes, with its length byte or its zero. "Bo"
                // gives 1 + 2 = 3 with a length byte; with a zero byte and offset 9, the zero is
                // at 11 and 11 + 1 - 9 = 3 again. The cast keeps a length above 127 from turning
                // negative.
                const std::size_t letters = text.length_text ? 1 + static_cast<std::uint8_t>(record[text.offset])
                                                             : record.find('\0', text.offset) + 1 - text.offset;
                for (std::size_t at = letters; at < text.size; ++at) {
                    // Letters up to the field's last byte, so no zero is left behind the text that
                    // could hide a copy of too many bytes. The first one after "Bo" is at = 3, a
                    // 'd'.
                    record[text.offset + at] = static_cast<char>('a' + at % 26);
                }
            }
        }
        std::string entries[3];
        write_plain_entries(board.name, board.records, entries);
        const BoardRun fixture(board.name);
        fixture.write(board.records[0] + board.records[1] + board.records[2]);
        write_file(fixture.history, entries[0]);
        EXPECT_EQ(0, fixture.run({"--catch-up"}).exit_code);
        // The plain runs met each record alone, while the catch-up makes its entries one after the
        // other in a single run. Equal bytes show that nothing of one caller's texts is carried
        // into the next entry.
        EXPECT_EQ(entries[0] + entries[1] + entries[2], read_file(fixture.history));
    }
}

// Each case spoils a good record in one or two places and names the reason expected. Where two
// things are wrong, the expected reason also fixes the order in which the checks are made.
TEST(Boards, ARecordThatHoldsNoCallerEndsTheRunWithTheReason)
{
    const std::string too_long = "its newest record has a text longer than its field";
    const std::string no_name = "its newest record has no name or no logon time";
    const std::string never = "its newest record's fields hold values the board never writes";
    const std::string years =
        "its newest record's logon time lies before 1970-01-02 or more than a day ahead of this computer's clock";
    struct Case { const char* what; const char* board; std::string record; std::string reason; };
    std::vector<Case> cases;
    // The changes are lambdas without captures, which convert to the plain function pointer taken
    // here.
    const auto ra = [&](const char* what, void (*change)(RaFields&), const std::string& reason) {
        RaFields fields;
        change(fields);
        cases.push_back({what, "ra", make_ra_record(fields), reason});
    };
    // The field's 36 bytes include the length byte, so 35 letters are the most it can hold.
    ra("a name of 36 letters", [](RaFields& f) { f.name = std::string(36, 'n'); }, too_long);
    ra("a logon of six letters", [](RaFields& f) { f.logon = "20:40:"; }, too_long);
    ra("no name", [](RaFields& f) { f.name = ""; }, no_name);
    ra("no logon", [](RaFields& f) { f.logon = ""; }, no_name);
    ra("no logoff", [](RaFields& f) { f.logoff = ""; }, no_name);
    ra("EleBBS's web session", [](RaFields& f) { f.logon = "Ele"; f.logoff = "WEB"; }, never);
    // 24 and 60 are the first values past the range, which catches a limit that is off by one.
    ra("hour 24", [](RaFields& f) { f.logon = "24:00"; }, never);
    ra("minute 60", [](RaFields& f) { f.logoff = "20:60"; }, never);
    ra("no colon", [](RaFields& f) { f.logon = "20.40"; }, never);
    // Texts come first, then the name and the logon, then the fields.
    ra("a long name and no logon", [](RaFields& f) { f.name = std::string(36, 'n'); f.logon = ""; }, too_long);
    ra("no name and an odd logon", [](RaFields& f) { f.name = ""; f.logon = "Ele"; }, no_name);
    // A change can work in two ways. It edits the finished record's bytes, for damage that the
    // fields cannot express, or it changes the fields and clears the record.
    const auto proboard = [&](const char* what, void (*change)(ProBoardFields&, std::string&), const std::string& reason) {
        ProBoardFields fields;
        std::string record = make_proboard_record(fields);
        change(fields, record);
        // An empty record means that it is built again from the changed fields. A change that sets
        // a field and does not call clear would have no effect, and the case would run on a good
        // record.
        cases.push_back({what, "proboard", record.empty() ? make_proboard_record(fields) : record, reason});
    };
    proboard("a name without its zero byte", [](ProBoardFields&, std::string& r) { r.replace(9, 36, std::string(36, 'n')); },
             too_long);
    // The country goes into no part of the expected entry, and still a country without an end
    // makes the record unusable.
    proboard("a country without its zero byte",
             [](ProBoardFields&, std::string& r) { r.replace(71, 26, std::string(26, 'c')); }, too_long);
    proboard("no name", [](ProBoardFields& f, std::string& r) { f.name = ""; r.clear(); }, no_name);
    // A date of all zeros counts as no logon at all and not as a day out of range; hence the
    // reason about the name and logon.
    proboard("no date", [](ProBoardFields& f, std::string& r) { f.date = {0, 0, 0}; r.clear(); }, no_name);
    proboard("month 13", [](ProBoardFields& f, std::string& r) { f.date = {9, 13, 97}; r.clear(); }, never);
    proboard("the 31st of November", [](ProBoardFields& f, std::string& r) { f.date = {31, 11, 97}; r.clear(); }, never);
    proboard("the 29th of February 1997", [](ProBoardFields& f, std::string& r) { f.date = {29, 2, 97}; r.clear(); },
             never);
    // The third number counts years from 1900. 69 is refused as a value the board does not write,
    // while 199, the year 2099, is a possible date that lies too far ahead and gets the other
    // reason.
    proboard("1969", [](ProBoardFields& f, std::string& r) { f.date = {9, 12, 69}; r.clear(); }, never);
    proboard("hour 24", [](ProBoardFields& f, std::string& r) { f.logoff = {24, 0, 0}; r.clear(); }, never);
    proboard("second 60", [](ProBoardFields& f, std::string& r) { f.logon = {20, 40, 60}; r.clear(); }, never);
    proboard("a speed past 115,200", [](ProBoardFields& f, std::string& r) { f.speed = 115201; r.clear(); }, never);
    proboard("a negative speed", [](ProBoardFields& f, std::string& r) { f.speed = 0xFFFFFFFF; r.clear(); }, never);
    proboard("node 0", [](ProBoardFields& f, std::string& r) { f.node = 0; r.clear(); }, never);
    // The limit belongs to this board: node 300 of "maximus" is taken in the first test.
    proboard("node 256", [](ProBoardFields& f, std::string& r) { f.node = 256; r.clear(); }, never);
    proboard("2099", [](ProBoardFields& f, std::string& r) { f.date = {9, 12, 199}; r.clear(); }, years);
    // Works like the lambda for "proboard": an emptied record is built again from the fields.
    const auto maximus = [&](const char* what, void (*change)(MaximusFields&, std::string&), const std::string& reason) {
        MaximusFields fields;
        std::string record = make_maximus_record(fields);
        change(fields, record);
        cases.push_back({what, "maximus", record.empty() ? make_maximus_record(fields) : record, reason});
    };
    maximus("a city without its zero byte", [](MaximusFields&, std::string& r) { r.replace(36, 36, std::string(36, 'c')); },
            too_long);
    maximus("no name", [](MaximusFields& f, std::string& r) { f.name = ""; r.clear(); }, no_name);
    maximus("no logon date", [](MaximusFields& f, std::string& r) { f.logon_date = 0; r.clear(); }, no_name);
    // 1996 is a leap year, so February has 29 days and the 30th is still one too many.
    maximus("the 30th of February", [](MaximusFields& f, std::string& r) { f.logon_date = dos_date(1996, 2, 30); r.clear(); },
            never);
    // The logoff is checked as strictly as the logon, although the logon alone dates the call.
    maximus("month 0", [](MaximusFields& f, std::string& r) { f.logoff_date = dos_date(1997, 0, 9); r.clear(); }, never);
    // The DOS time format counts seconds in steps of two, so 60 is stored as 30, which its five
    // bits can hold. The value can thus really stand in a file and has to be refused when it is
    // read.
    maximus("60 seconds", [](MaximusFields& f, std::string& r) { f.logon_time = dos_time(20, 40, 60); r.clear(); }, never);
    maximus("hour 24", [](MaximusFields& f, std::string& r) { f.logoff_time = dos_time(24, 0, 0); r.clear(); }, never);
    maximus("2100", [](MaximusFields& f, std::string& r) { f.logon_date = dos_date(2100, 1, 1); r.clear(); }, years);
    const auto telegard = [&](const char* what, void (*change)(TelegardFields&), const std::string& reason) {
        TelegardFields fields;
        change(fields);
        cases.push_back({what, "telegard", make_telegard_record(fields), reason});
    };
    telegard("a location of 31 letters", [](TelegardFields& f) { f.location = std::string(31, 'l'); }, too_long);
    telegard("no real name", [](TelegardFields& f) { f.name = ""; }, no_name);
    telegard("no logon", [](TelegardFields& f) { f.logon = 0; }, no_name);
    // 86399 is 23:59:59 on 1970-01-01, the last second that is refused. A logon of 0 does not get
    // this reason, as it counts as no logon.
    telegard("a logon on the first day of 1970", [](TelegardFields& f) { f.logon = 86399; }, years);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.board) + ": " + c.what);
        const BoardRun fixture(c.board);
        fixture.write(c.record);
        const RunResult run = fixture.run();
        // 2 is the exit code for a caller file that gives no caller.
        EXPECT_EQ(2, run.exit_code);
        EXPECT_EQ(banner() + separator(55) + "No caller in input file '" + fixture.last + "'\n", run.out);
        // The reason goes to the error output, apart from the general line on the console, and
        // names the file.
        EXPECT_EQ("velor: " + fixture.last + ": " + c.reason + "\n", run.err);
        // A run without a caller must not leave an empty history behind.
        EXPECT_FALSE(file_exists(fixture.history));
    }
}

TEST(Boards, AFileShorterThanOneRecordSaysTheBoardsRecordSize)
{
    const std::pair<const char*, int> boards[] = {{"ra", 118}, {"proboard", 200}, {"maximus", 128}, {"telegard", 145}};
    for (const auto& [board, size] : boards) {
        SCOPED_TRACE(board);
        const BoardRun fixture(board);
        // One byte less than a record, such as 117 for "ra", is the longest file that still holds
        // none.
        fixture.write(std::string(static_cast<std::size_t>(size - 1), 'x'));
        const RunResult run = fixture.run();
        EXPECT_EQ(2, run.exit_code);
        EXPECT_EQ("velor: " + fixture.last + ": shorter than the " + std::to_string(size) + " bytes of one record\n",
                  run.err);
    }
}

// The record has clock times without a date, so the day has to follow from the file's modification
// time. A logoff later than that time belongs to the day before, and a logon later than its logoff
// to the day before the logoff.
TEST(Boards, RemoteAccessDatesItsCallsByTheDayItsFileWasLastWritten)
{
    struct Case {
        const char* what; const char* logon; const char* logoff; std::time_t written;
        const char* shown_logon; const char* shown_logoff; std::uint32_t start; std::uint32_t online;
    };
    // Two cases in numbers: a file written at 00:05 cannot hold a logoff at 23:30 of the same day,
    // so the call moves back one day. In the second case the file is written at 20:52:39, after
    // the start of the logoff's minute, and the day stays.
    constexpr Case cases[] = {
        {"written after the call", "20:40", "20:52", 881701200, "09.12.97, 20:40", "09.12.97, 20:52", 881700000, 720},
        {"written in the minute of the logoff", "20:40", "20:52", 881700759, "09.12.97, 20:40", "09.12.97, 20:52",
         881700000, 720},
        // 10.12.97, 00:30: the call went over midnight.
        {"a call over midnight", "23:50", "00:10", 881713800, "09.12.97, 23:50", "10.12.97, 00:10", 881711400, 1200},
        // 10.12.97, 00:05: the call ended before midnight, on the day before.
        {"written after midnight", "23:00", "23:30", 881712300, "09.12.97, 23:00", "09.12.97, 23:30", 881708400, 1800},
        // 08.12.97, 22:00: a file of the day before, not written today.
        {"written the day before", "20:40", "20:52", 881618400, "08.12.97, 20:40", "08.12.97, 20:52", 881613600, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RaFields fields;
        fields.logon = c.logon;
        fields.logoff = c.logoff;
        const BoardRun fixture("ra");
        fixture.write(make_ra_record(fields), c.written);
        const RunResult run = fixture.run();
        EXPECT_EQ(0, run.exit_code);
        const std::string online = std::to_string(c.online / 60) + "min (" + std::to_string(c.online) + "s)";
        EXPECT_NE(std::string::npos, run.out.find("Online: " + online + "\nLogon.: " + c.shown_logon +
                                                  " Uhr\nLogoff: " + c.shown_logoff + " Uhr\n"))
            << run.out;
        // The clock texts in the entry are the record's own, whatever day was found; the day shows
        // in the start alone.
        EXPECT_EQ(ra_entry(fields, c.start, c.online), read_file(fixture.history));
    }
}

TEST(Boards, ProBoardReadsItsRecordsFromTheFrontAndLeavesAPieceAtTheEndOut)
{
    ProBoardFields older, over_midnight;
    older.name = "Old Caller";
    older.logon = {18, 0, 0};
    older.logoff = {18, 10, 0};
    over_midnight.logon = {23, 50, 0};
    over_midnight.logoff = {0, 10, 30};   // on the next day
    // 87 of the 200 bytes of a record, as if the board had been stopped while writing it.
    const std::string piece = make_proboard_record(older).substr(0, 87);
    const BoardRun fixture("proboard", "BINLOG.PB");
    // 487 bytes in all. Counted from the front, the newest whole record begins at 200; counted
    // back from the end it would begin at 287, in the middle of a record.
    fixture.write(make_proboard_record(older) + make_proboard_record(over_midnight) + piece);
    const std::string piece_line = "87 bytes at the end of '" + fixture.last + "' make no whole record and stay out\n";
    const RunResult run = fixture.run();
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ(banner() + separator(55) +
                  caller_lines("Ann Example", "Annie", "Springfield", "28800", "2", nullptr, "20min (1230s)",
                               "09.12.97, 23:50", "10.12.97, 00:10") +
                  piece_line + created_line(fixture.history) + done_line(fixture.history),
              run.out);
    EXPECT_EQ(proboard_entry(over_midnight, 881711400, 1230), read_file(fixture.history));
    // The line end is taken off piece_line because the log ends its lines with "\r\n" and the
    // console text with "\n".
    EXPECT_NE(std::string::npos,
              without_stamps(read_file(fixture.log)).find("! STAMP VELR " + piece_line.substr(0, piece_line.size() - 1) + "\r\n"));
    // A catch-up counts the records from the front too, and says the piece after the caller.
    std::remove(fixture.history.c_str());
    const RunResult catch_up = fixture.run({"--catch-up"});
    EXPECT_EQ(0, catch_up.exit_code);
    EXPECT_NE(std::string::npos, catch_up.out.find("Logoff: 10.12.97, 00:10 Uhr\n" + piece_line +
                                                   created_line(fixture.history) +
                                                   "New caller: Old Caller, logon 09.12.97, 18:00 Uhr\n"
                                                   "New caller: Ann Example, logon 09.12.97, 23:50 Uhr\n"))
        << catch_up.out;
    EXPECT_EQ(proboard_entry(older, 881690400, 600) + proboard_entry(over_midnight, 881711400, 1230),
              read_file(fixture.history));
    // One byte is said in the singular.
    fixture.write(make_proboard_record(older) + "x");
    // Just the message is checked: the catch-up has already put this caller into the history.
    EXPECT_NE(std::string::npos, fixture.run().out.find("1 byte at the end of '" + fixture.last +
                                                        "' makes no whole record and stays out\n"));
}

TEST(Boards, ABoardsClockReadingsGoIntoTheEntryOnTheClockChosen)
{
    // 14.03.21, 01:50 EST to 03:10 EDT: the clock went forward an hour meanwhile.
    MaximusFields fields;
    // Both readings are on the one date. They lie 80 minutes apart on the clock, but the hour from
    // 02:00 to 03:00 did not exist that night, so 20 minutes passed.
    fields.logon_date = fields.logoff_date = dos_date(2021, 3, 14);
    fields.logon_time = dos_time(1, 50, 0);
    fields.logoff_time = dos_time(3, 10, 0);
    constexpr std::uint32_t utc_start = 1615704600;     // 06:50 UTC
    // 18000 seconds before utc_start, the five hours of EST.
    constexpr std::uint32_t reading_start = 1615686600;  // 01:50, counted as if it were UTC
    struct Case { const char* setting; std::uint32_t start; };
    // An empty setting has to act like "board", which is thus the default.
    constexpr Case cases[] = {
        {"VELOR_ENTRY_TIME=", utc_start},
        {"VELOR_ENTRY_TIME=board", utc_start},
        {"VELOR_ENTRY_TIME=local", reading_start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const BoardRun fixture("maximus");
        fixture.write(make_maximus_record(fields));
        RunOptions options;
        // The record's date and time carry no zone, so the program needs TZ to turn them into UTC.
        // The setting has to stay at index 2, where it is exchanged below.
        options.environment = {"TZ=EST5EDT", "LC_ALL=C", c.setting};
        const RunResult run = fixture.run({}, options);
        EXPECT_EQ(0, run.exit_code);
        // The seconds that passed, and the readings as the board wrote them.
        EXPECT_NE(std::string::npos,
                  run.out.find("Online: 20min (1200s)\nLogon.: 14.03.21, 01:50 Uhr\nLogoff: 14.03.21, 03:10 Uhr\n"))
            << run.out;
        // The setting moves the start alone; the duration is 1200 on either clock.
        EXPECT_EQ(maximus_entry(fields, c.start, 1200), read_file(fixture.history));
        // Found again on either clock; a catch-up names the reading.
        RunOptions other = options;
        // The opposite of the setting that wrote the entry, so the start computed now is five
        // hours off the one in the history. The caller must still be found, which exit code 4
        // tells.
        other.environment[2] = c.start == utc_start ? "VELOR_ENTRY_TIME=local" : "VELOR_ENTRY_TIME=board";
        EXPECT_EQ(4, fixture.run({}, other).exit_code);
        MaximusFields later = fields;
        later.name = "Bob Sample";
        // The second caller has the same times and another name, so the times alone must not make
        // him count as one already added.
        fixture.write(make_maximus_record(fields) + make_maximus_record(later));
        const RunResult catch_up = fixture.run({"-c"}, other);
        EXPECT_EQ(0, catch_up.exit_code);
        EXPECT_NE(std::string::npos, catch_up.out.find("New caller: Bob Sample, logon 14.03.21, 01:50 Uhr\n"));
    }
}

TEST(Boards, TheHintAboutTheCallerBeforeNamesTheBoardsOwnReadingAndNode)
{
    // Two nodes of a board whose caller of node 300 logged off first; only the newest is in.
    MaximusFields before, newest;
    before.name = "Bob Sample";
    before.node = 300;
    before.logon_time = dos_time(20, 35, 0);
    before.logoff_time = dos_time(20, 51, 0);
    RunOptions options;
    // Five hours behind UTC and without summer time. 20:35 on this clock is 01:35 UTC on the next
    // day, so a hint that showed UTC would differ in both day and hour.
    options.environment = {"TZ=EST5", "LC_ALL=C"};
    const BoardRun fixture("maximus");
    // The first run puts the newest caller into the history; then the file is written anew with
    // the other caller in front of him.
    fixture.write(make_maximus_record(newest));
    ASSERT_EQ(0, fixture.run({}, options).exit_code);
    fixture.write(make_maximus_record(before) + make_maximus_record(newest));
    const RunResult run = fixture.run({}, options);
    // Nothing is added, as the newest caller is already there, and still the output has to name
    // the one before him. His node must appear as 300 and not as 44, the low byte that the entry
    // keeps at 13.
    EXPECT_EQ(4, run.exit_code);
    EXPECT_NE(std::string::npos, run.out.find("The caller before, Bob Sample (logon 09.12.97, 20:35 Uhr, node 300), is "
                                              "not in '" +
                                              fixture.history + "'"))
        << run.out;
}
