// velor --list and velor --check: the history as the mailer shows it, read and never written.
#include "end_to_end/program.h"

#include "support/caller_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// Bob differs from the default caller wherever the output can show it: he calls an hour earlier,
// on node 2, and has no city, so --list prints his name without a comma behind it. His 59 seconds
// come out as 0min, which pins that minutes are cut off and not rounded up.
RecordFields bob()
{
    RecordFields fields;
    fields.name = "Bob Sample";
    fields.city = "";
    fields.node = 2;
    // The logon moves first because the logoff is derived from it; the other way round the call
    // would last an hour and 59 seconds.
    fields.logon -= 3600;
    fields.logoff = fields.logon + 59;
    return fields;
}

// The same findings of records that stand one entry further back.
std::string one_entry_later(const std::string& findings)
{
    // The search is for "ntry " so that it meets both the capital at the start of a finding and
    // the small letter where a copy names its original: "Entry 4: the same bytes as entry 1"
    // becomes "Entry 5: the same bytes as entry 2". The totals line with "Entries" would not
    // match.
    std::string shifted;
    std::size_t at = 0;
    for (std::size_t number; (number = findings.find("ntry ", at)) != std::string::npos;) {
        number += 5;
        char* end = nullptr;
        const long long entry = std::strtoll(findings.c_str() + number, &end, 10);
        shifted += findings.substr(at, number - at) + std::to_string(entry + 1);
        // strtoll leaves end behind the last digit, and the next search resumes there. The result
        // grows in a string of its own, so a number that gains a digit, such as 9 becoming 10,
        // shifts no position in the text being read.
        at = static_cast<std::size_t>(end - findings.c_str());
    }
    // The text behind the last number is taken over as it stands, so findings that name no entry,
    // the empty string among them, come back unchanged.
    return shifted + findings.substr(at);
}

// A scratch directory whose history is written before the test's first statement. The last-caller
// file is merely given a path here; a test that needs one writes it to that path itself.
struct InspectRun {
    explicit InspectRun(const std::string& stored) { write_file(history, stored); }
    // The directory has to be declared before the two paths: members are initialized in the order
    // of their declaration, and both paths are asked of it. The constructor's body, which writes
    // the history, runs after the three of them.
    ScratchDir dir;
    std::string last = dir.path("last.dat"), history = dir.path("hist.dat");
};

// Expected texts carry "%h" where the program prints the history's path, since that path is known
// only once the fixture exists. A text may hold the mark more than once, as the one with both a
// torn tail and the totals line does.
std::string with_history(std::string text, const std::string& history)
{
    for (std::size_t at = text.find("%h"); at != std::string::npos; at = text.find("%h", at)) {
        text.replace(at, 2, history);
    }
    return text;
}

// A logon as --check's copy lines show it, in UTC.
std::string shown_logon(std::time_t logon)
{
    // The result is copied at once because gmtime hands out a pointer to storage that a later call
    // may overwrite.
    const std::tm utc = *std::gmtime(&logon);
    // The year is cut to two digits, so the start time 2147000000 used further down reads
    // "13.01.38, 12:53 Uhr". The seconds are dropped, as they are in the program's lines.
    std::array<char, 32> shown{};
    std::snprintf(shown.data(), shown.size(), "%02d.%02d.%02d, %02d:%02d Uhr", utc.tm_mday, utc.tm_mon + 1,
                  utc.tm_year % 100, utc.tm_hour, utc.tm_min);
    return shown.data();
}

// Rows below this header begin with the entry number set right in eight columns, then two spaces
// and the logon; the tests that build rows by hand count on those widths.
const std::string list_header = "   Entry  Logon                   Online  Node  Caller\n";

} // namespace

TEST(List, ShowsEveryBbsCallerAndCountsEveryKindOfRecord)
{
    // Eight whole entries and a torn one. The default caller and Bob are the BBS callers; types 0
    // and 9 and the entry of zeros, whose call type reads as 0, make three mail sessions; types 2
    // and 7 and the BBS call of kind 7 make three others. The last 100 bytes are reported apart
    // and not counted among the 8.
    const std::string stored = default_entry() + record_of_type(0, 0) + entry_of(bob()) + record_of_type(2, 0) +
                               record_of_type(9, 0, 1) + record_of_type(7, 0) + record_of_type(1, 7) +
                               std::string(313, '\0') + other_entry('X').substr(0, 100);
    const InspectRun fixture(stored);
    struct Case { const char* what; std::vector<std::string> environment; const char* ann, *bob; };
    // One stored history is read under three clocks. 20:40 UTC is 15:40 five hours west, but with
    // VELOR_ENTRY_TIME=local the same zone leaves 20:40 alone, because the stored value then
    // already is the wall clock's reading.
    const Case cases[] = {
        {"UTC", {"TZ=UTC0", "LC_ALL=C"}, "09.12.97, 20:40 Uhr", "09.12.97, 19:40 Uhr"},
        {"five hours west", {"TZ=EST5", "LC_ALL=C"}, "09.12.97, 15:40 Uhr", "09.12.97, 14:40 Uhr"},
        // Entries made on the local clock hold its reading, which is shown as it reads.
        {"local clock readings", {"TZ=EST5", "LC_ALL=C", "VELOR_ENTRY_TIME=local"}, "09.12.97, 20:40 Uhr",
         "09.12.97, 19:40 Uhr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.environment = c.environment;
        for (const char* option : {"--list", "-l"}) {
            const RunResult run = run_velor({option, fixture.history}, options);
            EXPECT_EQ(0, run.exit_code);
            // Bob stands as 3 although his is the second row: the number is the entry's place in
            // the file, and entries that are not listed still use theirs up.
            EXPECT_EQ(list_header + "       1  " + c.ann + "      12min     1  Ann Example, Springfield\n" +
                          "       3  " + c.bob + "       0min     2  Bob Sample\n" +
                          with_history("100 bytes at the end of '%h' make no whole entry\n"
                                       "Entries: 8, BBS callers: 2, mail sessions: 3, others: 3, in '%h'\n",
                                       fixture.history),
                      run.out);
            EXPECT_EQ("", run.err);
        }
    }
    // After the six runs the history must hold the same bytes, torn tail included. Completing the
    // tail is left to a run that appends.
    EXPECT_EQ(stored, read_file(fixture.history));
    // The directory may hold nothing besides the history, so a lock, a temporary file or a backup
    // left behind by a listing would fail here, even under a name this test does not know.
    EXPECT_EQ(std::vector<std::string>{"hist.dat"}, [&] {
        std::vector<std::string> names;
        for (const auto& file : std::filesystem::directory_iterator(fixture.dir.root)) {
            names.push_back(file.path().filename().string());
        }
        return names;
    }());
}

TEST(List, ListsTheBbsCallsOfKindsTwoToFourAndTakesTheNodeFromBytesZeroAndOne)
{
    // The mailer's own records may keep another node at byte 13; its list shows bytes 0 and 1.
    std::string wide_node = default_entry();
    // 300 needs both bytes: it is stored as 0x2C, 0x01, so a list that read byte 0 alone would
    // show 44, and one that read byte 13 would show the 7 set below.
    put_le(wide_node, 0, 300, 2);
    wide_node[13] = 7;
    // Kind 4 is listed and kind 5 is not, which fixes the upper edge of the listed kinds; the kind
    // 5 entry lands among the others in the totals.
    const InspectRun fixture(record_of_type(1, 4) + wide_node + record_of_type(1, 5));
    const RunResult run = run_velor({"--list", fixture.history});
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ(list_header + "       1  09.12.97, 20:40 Uhr      12min     1  Ann Example, Springfield\n" +
                  "       2  09.12.97, 20:40 Uhr      12min   300  Ann Example, Springfield\n" +
                  with_history("Entries: 3, BBS callers: 2, mail sessions: 0, others: 1, in '%h'\n", fixture.history),
              run.out);
}

TEST(List, EntriesOfLocalClockReadingsShowTheStoredReadingAlsoWhereTheZonesClockChanges)
{
    SKIP_UNLESS_POSIX("a zone whose rules the Windows C library does not read");
    // Readings of 02:05 on the day the clock skips from 02:00 to 03:00, of 02:50 on the day it
    // goes back from 03:00 to 02:00, and of summer: the local clock knows the first not at all
    // and the second twice, and --list and --check's copy lines show each as it was stored.
    const std::string spring = entry_starting(859687500), autumn = entry_starting(877834200),
                      summer = entry_starting(868968000);
    // The stored numbers are wall clock readings counted as if they were UTC: 859687500 is
    // 30.03.97, 02:05. Writing the three twice gives --check a copy of each, so its own way of
    // showing a logon is tested along with the list's.
    const InspectRun fixture(spring + autumn + summer + spring + autumn + summer);
    RunOptions options;
    // In this POSIX zone string summer time starts on the last Sunday of March at 02:00, the
    // default hour, and ends on the last Sunday of October at 03:00. A program that passed a
    // reading through a conversion to UTC and back could not return 02:05 on the March day.
    options.environment = {"TZ=CET-1CEST,M3.5.0,M10.5.0/3", "LC_ALL=C", "VELOR_ENTRY_TIME=local"};
    const std::string logons[] = {"30.03.97, 02:05 Uhr", "26.10.97, 02:50 Uhr", "15.07.97, 12:00 Uhr"};
    const RunResult listed = run_velor({"--list", fixture.history}, options);
    EXPECT_EQ(0, listed.exit_code);
    std::string lines = list_header;
    // Entries 4 to 6 repeat 1 to 3, so (entry - 1) % 3 picks the logon: entry 5 gives 1, the
    // October reading.
    for (int entry = 1; entry <= 6; ++entry) {
        lines += "       " + std::to_string(entry) + "  " + logons[(entry - 1) % 3] +
                 "      12min     1  Snn Example, Springfield\n";
    }
    EXPECT_EQ(lines + with_history("Entries: 6, BBS callers: 6, mail sessions: 0, others: 0, in '%h'\n",
                                   fixture.history),
              listed.out);
    const RunResult checked = run_velor({"--check", fixture.history}, options);
    // Exit code 5 stands for findings, here the three copies. The list above ends with 0 over the
    // same file, since it judges nothing.
    EXPECT_EQ(5, checked.exit_code);
    EXPECT_EQ(with_history("Entry 4: the same bytes as entry 1, Snn Example, logon 30.03.97, 02:05 Uhr\n"
                           "Entry 5: the same bytes as entry 2, Snn Example, logon 26.10.97, 02:50 Uhr\n"
                           "Entry 6: the same bytes as entry 3, Snn Example, logon 15.07.97, 12:00 Uhr\n"
                           "Entries: 6, findings: 3, in '%h'\n",
                           fixture.history),
              checked.out);
}

TEST(List, ShowsWholeFieldsAndTheCallersLettersAsTheConsoleDoes)
{
    std::string entry = default_entry();
    // A name that fills its 36 bytes has no terminator. The list has to stop at the field's edge;
    // reading on to the next zero byte would run into the fields behind it.
    entry.replace(14, 36, std::string(36, 'N'));   // no zero byte in the field
    // The length 11 is given for the letters, the 0x81 and the trailing escape byte, and 15 zeros
    // fill the city up to its 26 bytes, so the entry keeps its size. 0x81 is the u with two dots
    // in the old PC code pages, and the escape byte must reach the output as a question mark.
    entry.replace(86, 26, std::string("D\x81sseldorf\x1B", 11) + std::string(15, '\0'));
    // A tail of a single byte brings out the singular wording, "1 byte ... makes", where the 100
    // bytes of an earlier test bring out the plural.
    const InspectRun fixture(entry + std::string(1, '\x01'));
    RunOptions options;
    options.environment = {"TZ=UTC0", "LC_ALL=C.UTF-8"};
    const RunResult run = run_velor({"--list", fixture.history}, options);
    EXPECT_EQ(0, run.exit_code);
#ifdef _WIN32
    const std::string city = "D\x81sseldorf?";   // redirected, the bytes stay as the board wrote them
#else
    const std::string city = "D\xC3\xBCsseldorf?";
#endif
    EXPECT_EQ(list_header + "       1  09.12.97, 20:40 Uhr      12min     1  " + std::string(36, 'N') + ", " + city + "\n" +
                  with_history("1 byte at the end of '%h' makes no whole entry\n"
                               "Entries: 1, BBS callers: 1, mail sessions: 0, others: 0, in '%h'\n",
                               fixture.history),
              run.out);
}

TEST(Check, TellsEachRecordTheMailerCannotShowRight)
{
    // Three BBS callers, each with one text field filled to its last byte: name at 14, alias at
    // 50, city at 86. The fields adjoin, so a missing end in one would make the mailer read on
    // into the next.
    std::string no_name_end = default_entry(), no_alias_end = default_entry(), no_city_end = default_entry();
    no_name_end.replace(14, 36, std::string(36, 'N'));
    no_alias_end.replace(50, 36, std::string(36, 'A'));
    no_city_end.replace(86, 26, std::string(26, 'C'));
    // The start time is four bytes, low byte first, at offset 5. The call type defaults to 1, a
    // BBS call, whose start times the range findings below are about.
    const auto with_start = [](std::uint32_t start, std::uint8_t call_type = 1) {
        std::string entry = record_of_type(call_type, 0);
        put_le(entry, 5, start, 4);
        return entry;
    };
    // The length is taken unsigned so that the edges can be written plainly: read as a signed
    // number, 2147483648 is the lowest negative one and 4294967295 is -1, while 2147483647 is
    // still sound.
    const auto with_length = [](std::uint32_t length, std::uint8_t call_type) {
        std::string entry = record_of_type(call_type, 0);
        put_le(entry, 9, length, 4);
        return entry;
    };
    // The field is filled to its last byte, which leaves it without a terminator. The entry is
    // taken by value, and the lambda returns a string and not the reference that replace gives, so
    // the result outlives the call.
    const auto with_text = [](std::string entry, std::size_t offset, std::size_t size) {
        return entry.replace(offset, size, std::string(size, 'T'));
    };
    const auto with_byte = [](std::string entry, std::size_t offset, std::uint8_t value) {
        entry[offset] = static_cast<char>(value);
        return entry;
    };
    // The cast carries a negative number over as its two's complement bit pattern, so -1000 is
    // stored as the bytes a signed read turns back into -1000.
    const auto with_number = [](std::string entry, std::size_t offset, std::int32_t value) {
        put_le(entry, offset, static_cast<std::uint32_t>(value), 4);
        return entry;
    };
    // A mail session without name, system or address.
    std::string nobody = record_of_type(0, 0);
    // Emptying bytes 13 and 53 takes away two of the three things that identify a session. The
    // case built on this record sets one of bytes 13, 53 and 241 again in turn, and each of them
    // alone is enough to silence the finding.
    nobody[13] = '\0';
    nobody[53] = '\0';
    struct Case { const char* what; std::string stored; std::string findings; };
    // Each case names the exact lines expected ahead of the totals, one finding to a line, in file
    // order. Limits are tested from both sides: starts 86400 and 2147397247 are sound while 86399
    // and 2147397248 are not, status 3 passes and 4 does not, and -999 passes where -1000 is told.
    const Case cases[] = {
        {"sound records of every shown kind", default_entry() + record_of_type(0, 0) + record_of_type(2, 0) +
                                                  record_of_type(9, 0, 1) + record_of_type(1, 2) + record_of_type(1, 4) +
                                                  with_start(86400) + with_start(2147397247) + with_length(2147483647, 1) +
                                                  with_length(2147483647, 2),
         ""},
        {"zeros", std::string(313, '\0'), "Entry 1: all its bytes are zero\n"},
        {"an unknown call type", record_of_type(7, 0), "Entry 1: call type 7, which the mailer does not show\n"},
        {"call type 9 without its byte 2", record_of_type(9, 0), "Entry 1: call type 9, which the mailer does not show\n"},
        {"a BBS call of kind 5", record_of_type(1, 5),
         "Entry 1: a BBS call of kind 5, which the mailer does not show\n"},
        {"a start before 1970-01-02", with_start(86399),
         "Entry 1: start time 86399 lies outside the years the mailer can show (1970-01-02 to 2038-01-18)\n"},
        {"a start after 2038-01-18", with_start(2147397248),
         "Entry 1: start time 2147397248 lies outside the years the mailer can show (1970-01-02 to 2038-01-18)\n"},
        {"a negative length of a BBS call", with_length(2147483648u, 1),
         "Entry 1: a negative length, which the mailer leaves out of its statistics\n"},
        {"a negative length of a mail session", with_length(4294967295u, 0),
         "Entry 1: a negative length, which the mailer leaves out of its statistics\n"},
        {"a name without its end", no_name_end, "Entry 1: its name has no end within its field\n"},
        {"an alias without its end", no_alias_end, "Entry 1: its alias has no end within its field\n"},
        {"a city without its end", no_city_end, "Entry 1: its city has no end within its field\n"},
        {"a torn tail", default_entry() + default_entry().substr(0, 100),
         "Entry 2: only 100 of its 313 bytes; the next run of velor completes it\n"},
        // Several findings of one record, in their order; zeros alone say nothing more.
        {"a start of 0 and an unknown kind", with_start(0).replace(4, 1, 1, '\x05'),
         "Entry 1: a BBS call of kind 5, which the mailer does not show\n"
         "Entry 1: start time 0 lies outside the years the mailer can show (1970-01-02 to 2038-01-18)\n"},
        // A copy, after another call and another caller that start at the same second.
        {"copies", default_entry() + other_entry('X') + entry_of(bob()) + default_entry() + entry_of(bob()),
         "Entry 4: the same bytes as entry 1, Ann Example, logon 09.12.97, 20:40 Uhr\n"
         "Entry 5: the same bytes as entry 3, Bob Sample, logon 09.12.97, 19:40 Uhr\n"},
        // What the mailer stumbles on in other records than BBS callers.
        {"texts of other kinds without their ends",
         with_text(record_of_type(1, 2), 14, 36) + with_text(record_of_type(1, 4), 86, 26) +
             with_text(record_of_type(1, 3), 17, 37) + with_text(record_of_type(1, 3), 54, 37) +
             with_text(record_of_type(1, 3), 91, 31) + with_text(record_of_type(2, 0), 13, 40) +
             with_text(record_of_type(2, 0), 65, 20) + with_text(record_of_type(2, 0), 85, 20),
         "Entry 1: its name has no end within its field\n"
         "Entry 2: its city has no end within its field\n"
         "Entry 3: its name has no end within its field\n"
         "Entry 4: its alias has no end within its field\n"
         "Entry 5: its city has no end within its field\n"
         "Entry 6: its remote id has no end within its field\n"
         "Entry 7: its file name has no end within its field\n"
         "Entry 8: its status has no end within its field\n"},
        {"a negative length of a fax and of a call of type 9",
         with_length(2147483648u, 2) + with_length(4294967295u, 9).replace(2, 1, 1, '\x01'),
         "Entry 1: a negative length, which the mailer leaves out of its statistics\n"
         "Entry 2: a negative length, which the mailer leaves out of its statistics\n"},
        {"a mail session's status past the table", with_byte(record_of_type(0, 0), 247, 3) +
                                                       with_byte(record_of_type(9, 0, 1), 247, 4),
         "Entry 2: status 4, which the mailer's table does not hold\n"},
        {"a mail session's bytes past the number buffer",
         with_number(record_of_type(0, 0), 206, -999) + with_number(record_of_type(0, 0), 210, -999) +
             with_number(record_of_type(9, 0, 1), 206, -1000) + with_number(record_of_type(0, 0), 210, -2147483647 - 1),
         "Entry 3: bytes in -1000, below what the mailer can print\n"
         "Entry 4: bytes out -2147483648, below what the mailer can print\n"},
        {"a mail session of nobody", nobody + with_byte(nobody, 13, 1) + with_byte(nobody, 53, 1) +
                                         with_byte(with_byte(nobody, 241, 1), 5, 0x11) + with_byte(nobody, 3, 9).replace(2, 1, 1, '\x01'),
         "Entry 1: a mail session of nobody\n"
         "Entry 5: a mail session of nobody\n"},
        {"copies of a fax, a call of type 9 and a BBS call of kind 3",
         record_of_type(2, 0) + record_of_type(9, 0, 1) + with_text(record_of_type(1, 3), 17, 37) +
             record_of_type(2, 0) + record_of_type(9, 0, 1) + with_text(record_of_type(1, 3), 17, 37),
         "Entry 3: its name has no end within its field\n"
         "Entry 4: the same bytes as entry 1\n"
         "Entry 5: the same bytes as entry 2\n"
         "Entry 6: its name has no end within its field\n"
         "Entry 6: the same bytes as entry 3, " + std::string(37, 'T') + ", logon 09.12.97, 20:40 Uhr\n"},
        // Several findings of one record, in their order.
        {"a fax's text and negative length, a session's status, bytes and copy",
         with_length(4294967295u, 2).replace(13, 40, std::string(40, 'T')) +
             with_number(with_byte(record_of_type(0, 0), 247, 200), 210, -5000) +
             with_number(with_byte(record_of_type(0, 0), 247, 200), 210, -5000),
         "Entry 1: its remote id has no end within its field\n"
         "Entry 1: a negative length, which the mailer leaves out of its statistics\n"
         "Entry 2: status 200, which the mailer's table does not hold\n"
         "Entry 2: bytes out -5000, below what the mailer can print\n"
         "Entry 3: status 200, which the mailer's table does not hold\n"
         "Entry 3: bytes out -5000, below what the mailer can print\n"
         "Entry 3: the same bytes as entry 2\n"},
        // Callers out of the order of their start times are found as copies too.
        {"copies out of order", entry_of(bob()) + default_entry() + entry_of(bob()),
         "Entry 3: the same bytes as entry 1, Bob Sample, logon 09.12.97, 19:40 Uhr\n"},
        // The mailer shows a copy of any record as a second call.
        {"copies of a mail session", record_of_type(0, 0) + record_of_type(0, 0), "Entry 2: the same bytes as entry 1\n"},
    };
    // Each again behind a sound caller who called a minute before, where most records are told
    // at once; a record too early to have one is not.
    std::vector<Case> both;
    for (const Case& c : cases) {
        both.push_back(c);
        // The first record's start time is read back from its four bytes, the highest first,
        // because each round shifts what it has by eight bits. Offset 8 is therefore the first one
        // read and offset 5 the last.
        std::uint32_t start = 0;
        for (std::size_t at = 8; at >= 5; --at) {
            start = start << 8 | static_cast<std::uint8_t>(c.stored[at]);
        }
        // The caller put in front must be sound himself, or he would add a finding. Starting 60
        // seconds earlier he needs the record's start to be at least 86460, so that his own is not
        // below 86400. The case of zeros and those that begin with too early a start are run once
        // only.
        if (start >= 86400 + 60) {
            // The new caller takes entry 1, so each number in the expected findings moves up by
            // one, including the number of the original that a copy refers to.
            both.push_back({c.what, with_start(start - 60) + c.stored, one_entry_later(c.findings)});
        }
    }
    for (const Case& c : both) {
        SCOPED_TRACE(c.what);
        const InspectRun fixture(c.stored);
        // Findings are counted by their line ends, and that count gives both the total and the
        // exit code, 5 when there is one and 0 when there is none.
        const long long findings = std::count(c.findings.begin(), c.findings.end(), '\n');
        const RunResult run = run_velor({"--check", fixture.history});
        EXPECT_EQ(findings == 0 ? 0 : 5, run.exit_code);
        // The division drops a torn tail, as the program's count does: 413 bytes are 1 entry,
        // although the finding about the piece calls it entry 2.
        EXPECT_EQ(c.findings + "Entries: " + std::to_string(c.stored.size() / 313) + ", findings: " +
                      std::to_string(findings) + ", in '" + fixture.history + "'\n",
                  run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(c.stored, read_file(fixture.history));
    }
}

TEST(Check, FindsCopiesOfCallersFarBackAmongThousandsOfEntries)
{
    // 1200 callers a minute apart but for a day between every 50th, a mail session behind every
    // third: caller i stands at entry i + i / 3 + 1. Then copies of callers in the first, a
    // middle and the last 512 entries, of some a day after the one before, of the first and last
    // of 64 callers, and of the first at entry 838, where the program reads its second block of
    // 837; and a call between two of them, which is no copy.
    const auto caller = [](int i) {
        RecordFields fields;
        // Callers are 60 seconds apart, but from 49 to 50 the step is 86,460 seconds, since i / 50
        // goes up by one. Such a step is more than 16 bits can hold.
        fields.logon += static_cast<std::uint32_t>(60 * i + 86400 * (i / 50));
        fields.logoff = fields.logon + 60;
        return fields;
    };
    std::string stored;
    for (int i = 0; i < 1200; ++i) {
        std::string session = record_of_type(0, 0);
        // The session starts 30 seconds after the caller before it, so the sessions differ from
        // one another and add no copies of their own.
        put_le(session, 5, caller(i).logon + 30, 4);
        stored += entry_of(caller(i)) + (i % 3 == 2 ? session : "");
    }
    std::string findings;
    // 1200 callers and the 400 sessions behind them fill entries 1 to 1600, so the first copy is
    // entry 1601. The eleven copies end at 1611, and the call that is no copy makes the 1612 of
    // the totals.
    long long position = 1600;
    for (const int i : {0, 340, 400, 1199, 1, 50, 63, 64, 127, 128, 628}) {
        stored += entry_of(caller(i));
        // Before caller i stand i callers and i / 3 sessions: caller 628 has 628 + 209 entries in
        // front of him and is entry 838.
        findings += "Entry " + std::to_string(++position) + ": the same bytes as entry " +
                    std::to_string(i + i / 3 + 1) + ", Ann Example, logon " + shown_logon(caller(i).logon) + "\n";
    }
    RecordFields between = caller(70);
    // Only the logon moves, by one second, so this caller falls between caller 70 and caller 71
    // and equals neither. A search that settled for the nearest start time would report him.
    ++between.logon;
    stored += entry_of(between);
    const InspectRun fixture(stored);
    const RunResult run = run_velor({"--check", fixture.history});
    EXPECT_EQ(5, run.exit_code);
    EXPECT_EQ(findings + "Entries: 1612, findings: 11, in '" + fixture.history + "'\n", run.out);
}

TEST(Check, FindsCopiesInAnyOrderOfStartTimes)
{
    // A call k minutes after the first; far_ahead starts at 2,147,000,000, other_length at
    // minute 3 but is a second longer; most_16_bits 65,535 seconds after the first, and
    // past_16_bits 65,536 seconds after that one.
    constexpr int far_ahead = -1, other_length = -2, most_16_bits = -3, past_16_bits = -4;
    const auto call = [](int k) {
        RecordFields fields;
        const std::uint32_t first = fields.logon;
        // The minutes are turned into an unsigned number only in the last branch, which the three
        // codes named before it never reach; other_length is replaced by 3 there. That call shares
        // its start with call 3 and differs by a length of 61 seconds instead of 60.
        fields.logon = k == far_ahead      ? 2147000000U
                       : k == most_16_bits ? first + 65535
                       : k == past_16_bits ? first + 65535 + 65536
                                           : first + 60 * static_cast<std::uint32_t>(k == other_length ? 3 : k);
        fields.logoff = fields.logon + (k == other_length ? 61 : 60);
        return fields;
    };
    const auto scrambled = [](int calls) {
        std::vector<int> order;
        for (int k = 0; k < calls; ++k) {
            // 7 and 3000 have no common divisor, so k * 7 % 3000 meets each number from 0 to 2999
            // exactly once. The scrambled part thus has no copies, and the five calls put behind
            // it are the ones to be found: 2999 first stands at entry 858, 2993 at entry 3000.
            order.push_back(k * 7 % calls);
        }
        return order;
    };
    // The first list is taken by value and extended, so the calls to be found again always follow
    // the ones they repeat.
    const auto then = [](std::vector<int> calls, const std::vector<int>& more) {
        calls.insert(calls.end(), more.begin(), more.end());
        return calls;
    };
    struct Case { const char* what; std::vector<int> calls; };
    const Case cases[] = {
        {"newest first", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 5, 9, 0}},
        {"one far ahead in front", {far_ahead, 0, 1, 2, 3, 4, 5, far_ahead, 3, 5}},
        {"one far ahead among calls in order", {0, 1, 2, 3, far_ahead, 4, 5, 6, far_ahead, 3, 4, 6}},
        {"a long step back among calls in order", {0, 1, 2, 3, 2000, 4, 5, 6, 2000, 3, 4, 6}},
        {"two far ahead in a row", {0, 1, 2000, far_ahead, 2, 3, 2000, far_ahead, 1, 3}},
        {"one far ahead, then newest first", {far_ahead, 9, 8, 7, 6, 5, far_ahead, 9, 5}},
        {"falling, then rising", {5, 4, 3, 2, 1, 0, 6, 7, 8, 9, 0, 9, 5, 6}},
        {"rising and falling by turns", {0, 9, 1, 8, 2, 7, 3, 6, 4, 5, 0, 9, 1, 8, 4, 5}},
        {"the same second with another length", {0, 1, 2, other_length, 4, 3, 3, other_length}},
        {"steps of the most 16 bits hold, and of one more", {0, most_16_bits, past_16_bits, 1, most_16_bits, past_16_bits}},
        {"3000 calls out of order", then(scrambled(3000), {0, 2999, 1500, 7, 2993})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string stored, findings;
        for (std::size_t at = 0; at < c.calls.size(); ++at) {
            stored += entry_of(call(c.calls[at]));
            // The expected answer comes from a plain search over the codes, independent of how the
            // program finds copies. It gives the first place of a code: in the case of the same
            // second, entry 7 is a copy of 6, and entry 8, the longer call, is a copy of 4.
            const auto first = std::find(c.calls.begin(), c.calls.end(), c.calls[at]);
            // A call that is its own first occurrence is an original and yields no line.
            if (first != c.calls.begin() + static_cast<std::ptrdiff_t>(at)) {
                findings += "Entry " + std::to_string(at + 1) + ": the same bytes as entry " +
                            std::to_string(first - c.calls.begin() + 1) + ", Ann Example, logon " +
                            shown_logon(call(c.calls[at]).logon) + "\n";
            }
        }
        const InspectRun fixture(stored);
        const RunResult run = run_velor({"--check", fixture.history});
        const long long copies = std::count(findings.begin(), findings.end(), '\n');
        EXPECT_EQ(copies == 0 ? 0 : 5, run.exit_code);
        EXPECT_EQ(findings + "Entries: " + std::to_string(c.calls.size()) + ", findings: " + std::to_string(copies) +
                      ", in '" + fixture.history + "'\n",
                  run.out);
    }
}

TEST(Check, TakesMemoryForTheBbsEntriesItKeepsNotForTheFilesSize)
{
    SKIP_UNLESS_POSIX("memory limits");
    SKIP_UNDER_ADDRESS_SANITIZER();
    // 6 GiB of zeros, sparse, in 64 MiB of address space. A hole in shared memory reads back at
    // once; one on a disk's file system costs a page a read.
    constexpr long long entries = 20582912;
    const InspectRun fixture("");
    const std::filesystem::path shared = "/dev/shm";
    // In shared memory the file borrows the name of the scratch directory, which keeps it apart
    // from other files there. Where that place does not exist, the fixture's own path is used.
    const std::string history = std::filesystem::is_directory(shared)
                                    ? (shared / std::filesystem::path(fixture.dir.path("hist.dat")).parent_path().filename())
                                          .string()
                                    : fixture.history;
    // resize_file works on an existing file, so an empty one is made first; growing it then leaves
    // a hole that reads as zeros.
    std::ofstream(history, std::ios::binary).close();
    std::filesystem::resize_file(history, static_cast<std::uintmax_t>(entries) * 313);
    RunOptions options;
    options.memory_limit = 64LL << 20;
    const RunResult run = run_velor({"--check", history}, options);
    // The file may lie outside the scratch directory, so the test removes it itself, and does so
    // before the first expectation.
    std::filesystem::remove(history);
    EXPECT_EQ(5, run.exit_code);
    std::string findings;
    // The first 100 findings are written out and the other 20,582,812 are merely counted, while
    // the totals line still gives the full number.
    for (int entry = 1; entry <= 100; ++entry) {
        findings += "Entry " + std::to_string(entry) + ": all its bytes are zero\n";
    }
    EXPECT_EQ(findings + std::to_string(entries - 100) + " more findings are not shown\nEntries: " +
                  std::to_string(entries) + ", findings: " + std::to_string(entries) + ", in '" + history + "'\n",
              run.out);
    EXPECT_EQ("", run.err);
}

TEST(Check, ACheckOrMendWithoutMemoryForItsTablesSaysSoAndLeavesNoCopy)
{
    SKIP_UNLESS_FAULTS();   // the fault library refuses the tables' memory
    SKIP_UNDER_ADDRESS_SANITIZER();   // the fault library leaves the sanitizers' malloc alone
    const InspectRun fixture(default_entry() + entry_of(bob()));
    const std::string copy = fixture.dir.path("mended.dat");
    // --check and --mend meet the same refusal and must answer alike; for --mend there is also a
    // copy that must not be left behind half made.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--check", fixture.history}, std::vector<std::string>{"--mend", fixture.history, copy}}) {
        SCOPED_TRACE(arguments[0]);
        RunOptions options;
        options.console = Console::file;
        options.faults = "malloc:1048576:1:ENOMEM";
        const RunResult run = run_velor(arguments, options);
        // Exit code 3 keeps a run that could not do its work apart from 5, which would claim that
        // the history was read and something was found. The output stays empty for the same
        // reason: no totals are printed for entries that were not judged.
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ("", run.out);
        EXPECT_EQ("velor: " + fixture.history + ": its entries need more memory than this run may have\n", run.err);
        EXPECT_FALSE(file_exists(copy));
    }
    EXPECT_EQ(default_entry() + entry_of(bob()), read_file(fixture.history));
}

TEST(Check, ShowsAHundredFindingsAndCountsTheRest)
{
    // The three sizes are the three endings of the list: 100 findings fit and need no further
    // line, 101 leave one over in the singular, and 150 leave 50 in the plural. The run uses -t,
    // the short form of --check.
    for (const int records : {100, 101, 150}) {
        SCOPED_TRACE(records);
        const InspectRun fixture(std::string(313 * static_cast<std::size_t>(records), '\0'));
        const RunResult run = run_velor({"-t", fixture.history});
        std::string expected;
        for (int i = 1; i <= 100; ++i) {
            expected += "Entry " + std::to_string(i) + ": all its bytes are zero\n";
        }
        const int rest = records - 100;
        expected += rest == 0 ? "" : rest == 1 ? "1 more finding is not shown\n"
                                               : std::to_string(rest) + " more findings are not shown\n";
        EXPECT_EQ(5, run.exit_code);
        EXPECT_EQ(expected + "Entries: " + std::to_string(records) + ", findings: " + std::to_string(records) +
                      ", in '" + fixture.history + "'\n",
                  run.out);
    }
}

TEST(Check, TellsWhatACatchUpWouldAddAndTheCatchUpAddsJustThat)
{
    // In order of their calls these are oldest at 18:40, older, who is Bob himself, at 19:40, Ann
    // at 20:40 and Eve at 20:50. Logon and logoff move by the same amount, so each call keeps its
    // length.
    RecordFields older = bob(), oldest = bob();
    oldest.name = "Cid Oldest";
    oldest.logon -= 3600;
    oldest.logoff -= 3600;
    RecordFields eve;
    eve.name = "Eve Missed";
    eve.logon += 600;
    eve.logoff += 600;
    // The oldest stays out: the history begins with Bob, and Ann and Eve are missing.
    const std::string last_callers = std::string(50, 'r') + make_record(oldest) + make_record(older) +
                                     std::string(140, '\0') + make_record() + make_record(eve);
    // The zeros behind Bob are a finding that stays through the whole test. They show that the
    // forecast is still made when the history has something to report.
    const InspectRun fixture(entry_of(bob()) + std::string(313, '\0'));
    // These are whole records of 140 bytes, and one of them is empty. Of the four callers the
    // oldest lies before the start of the history, Bob is in it already, and Ann and Eve are left
    // to be added.
    write_file(fixture.last, std::string(140, '\0') + make_record(oldest) + make_record(older) + make_record() +
                                 make_record(eve));
    // The -- ends the options, so the two names behind it are taken as files; the later checks do
    // without it and must work the same.
    const RunResult check = run_velor({"--check", "--", fixture.last, fixture.history});
    EXPECT_EQ(5, check.exit_code);
    EXPECT_EQ(with_history("Entry 2: all its bytes are zero\n"
                           "Entries: 2, findings: 1, in '%h'\n",
                           fixture.history) +
                  "1 record of '" + fixture.last + "' holds no caller and stays out\n"
                  "1 older caller of '" + fixture.last + "' stays out of the history\n"
                  "New caller: Ann Example, logon 09.12.97, 20:40 Uhr\n"
                  "New caller: Eve Missed, logon 09.12.97, 20:50 Uhr\n"
                  "A catch-up adds 2 callers of '" + fixture.last + "'\n",
              check.out);
    EXPECT_EQ("", check.err);
    // The catch-up has to name the same two callers in the same order as the forecast, and it
    // changes the history that the checks below read.
    const RunResult catch_up = run_velor({"-c", fixture.last, fixture.history});
    EXPECT_EQ(0, catch_up.exit_code);
    EXPECT_NE(std::string::npos, catch_up.out.find("New caller: Ann Example, logon 09.12.97, 20:40 Uhr\n"
                                                   "New caller: Eve Missed, logon 09.12.97, 20:50 Uhr\n"
                                                   "Done ... appended 2 callers"));
    // With Ann and Eve now in the history the same last-caller file has nothing left to give,
    // which the forecast says in a line of its own.
    const RunResult again = run_velor({"--check", fixture.last, fixture.history});
    EXPECT_EQ(5, again.exit_code);   // the zeros are still there
    EXPECT_NE(std::string::npos, again.out.find("A catch-up adds no caller of '" + fixture.last + "'\n"));
    // The forecast's piece of a record, as the catch-up words it.
    write_file(fixture.last, last_callers);
    const RunResult torn = run_velor({"--check", fixture.last, fixture.history});
    EXPECT_NE(std::string::npos,
              torn.out.find("in '" + fixture.history + "'\n470 bytes from offset 0 of '" + fixture.last +
                            "' stay out: a record was cut short among them\n3 records of '" + fixture.last +
                            "' hold no caller and stay out\nA catch-up adds no caller of '" + fixture.last + "'\n"))
        << torn.out;
}

TEST(Check, ACatchUpStillToRunHasAnExitCodeOfItsOwnAndAFindingOutranksIt)
{
    // Bob is in the history, Ann called after him and is not.
    for (const bool finding : {false, true}) {
        SCOPED_TRACE(finding);
        const InspectRun fixture(entry_of(bob()) + (finding ? std::string(313, '\0') : ""));
        write_file(fixture.last, make_record(bob()) + make_record());
        const RunResult run = run_velor({"--check", fixture.last, fixture.history});
        EXPECT_EQ(finding ? 5 : 6, run.exit_code);
        EXPECT_EQ(with_history(finding ? "Entry 2: all its bytes are zero\nEntries: 2, findings: 1, in '%h'\n"
                                       : "Entries: 1, findings: 0, in '%h'\n",
                               fixture.history) +
                      "New caller: Ann Example, logon 09.12.97, 20:40 Uhr\n"
                      "A catch-up adds 1 caller of '" + fixture.last + "'\n",
                  run.out);
    }
}

TEST(Check, ALastCallerFileWithoutACallerEndsTheCheckAsACatchUpEnds)
{
    const InspectRun fixture(default_entry());
    // 280 bytes are two whole records of zeros, so the file is well formed but names nobody. The
    // run then ends with 2 and its message, without the totals line a check of the history alone
    // would print.
    write_file(fixture.last, std::string(280, '\0'));
    const RunResult run = run_velor({"--check", fixture.last, fixture.history});
    EXPECT_EQ(2, run.exit_code);
    EXPECT_EQ("No caller in input file '" + fixture.last + "'\n", run.out);
    EXPECT_EQ("velor: " + fixture.last + ": none of its records holds a caller\n", run.err);
}

TEST(Inspect, SlipsShowTheUsageAndRefusalsSayWhyAndNothingIsMade)
{
    const ScratchDir dir;
    const std::string history = dir.path("hist.dat"), last = dir.path("last.dat"), missing = dir.path("new.dat");
    write_file(history, default_entry());
    write_file(last, make_record());
    std::filesystem::create_directory(dir.path("folder"));
    const std::string list_slip = "velor: --list takes one file name, the history\n";
    const std::string check_slip = "velor: --check takes the history, or the last-caller file and the history\n";
    // The full text names '-x', and the case with '-c' spells out the same sentence for its own
    // option: a known option behind the first one is treated as a misplaced file name as well.
    const std::string stands = "velor: '-x' stands where a file name belongs; options go first, and -- before the "
                               "file names lets one begin with -\n";
    const std::string reads_none = "velor: --board names the board of a last-caller file, and this run reads none\n";
    struct Case { std::vector<std::string> arguments; int exit_code; std::string err; };
    // The cases fix which slip is told when a command line has several. An unknown board comes
    // before a misplaced '-x', that comes before the board no file needs, and a wrong count of
    // names also comes before it. In "--board last history" the option takes the next argument as
    // its value even though it is a path.
    const Case cases[] = {
        {{"--list"}, 1, list_slip},
        // The board: its own slips, then a name that begins with "-", the count of names, and
        // a run that reads no last-caller file.
        {{"--check", "--board", "zz", "-x", history}, 1,
         "velor: unknown board 'zz'; the boards are cc, ra, proboard, maximus and telegard\n"},
        {{"--check", "-b", "ra", "--board", "ra", last, history}, 1, "velor: --board is given twice\n"},
        {{"--check", "--board=", last, history}, 1, "velor: --board needs the name of a board\n"},
        {{"--check", "--board", last, history}, 1,
         "velor: unknown board '" + last + "'; the boards are cc, ra, proboard, maximus and telegard\n"},
        {{"--list", "-b", "ra", "-x", history}, 1, stands},
        {{"--list", "--board=ra"}, 1, list_slip},
        {{"--list", "--board=ra", history}, 1, reads_none},
        {{"--check", "-b", "maximus", history}, 1, reads_none},
        {{"--mend", "-b", "maximus", history, missing}, 1, reads_none},
        {{"--check", "-c", last, history}, 1,
         "velor: '-c' stands where a file name belongs; options go first, and -- before the file names lets one "
         "begin with -\n"},
        {{"-l", history, history}, 1, list_slip},
        {{"--list", "--"}, 1, list_slip},
        {{"--check"}, 1, check_slip},
        {{"-t", last, history, history}, 1, check_slip},
        {{"--list", "-x"}, 1, stands},
        {{"--check", "-x", history}, 1, stands},
        {{"--check", history, history}, 1,
         "velor: the last-caller file '" + history + "' and the history '" + history + "' are the same file\n"},
        {{"--list", missing}, 3, "velor: " + missing + ": No such file or directory\n"},
        {{"--check", last, missing}, 3, "velor: " + missing + ": No such file or directory\n"},
        {{"--list", dir.path("folder")}, 3, "velor: " + dir.path("folder") + ": Is a directory\n"},
    };
    for (const Case& c : cases) {
        // A command line may consist of the mode alone, so the second argument is put into the
        // trace only when there is one.
        SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
        const RunResult run = run_velor(c.arguments);
        EXPECT_EQ(c.exit_code, run.exit_code);
        // A slip in the arguments, exit code 1, prints the banner at the start of the output. For
        // the other codes both sides are empty strings, so nothing is asked of the output there.
        EXPECT_EQ(c.exit_code == 1 ? banner() : "", run.out.substr(0, c.exit_code == 1 ? banner().size() : 0));
        EXPECT_EQ(c.err, run.err);
        // Several cases name a file that does not exist, one of them as the target of --mend. It
        // must still not exist after each run, and the history must be as it was.
        EXPECT_FALSE(file_exists(missing));
        EXPECT_EQ(default_entry(), read_file(history));
    }
}

TEST(Inspect, AModeThatReadsHoldsNoLockAndTouchesNothing)
{
    SKIP_UNLESS_FAULTS();
    // The history is the first 100 bytes of an entry whose caller also stands in the last-caller
    // file, so an appending run has a piece to complete.
    const InspectRun fixture(default_entry().substr(0, 100));
    write_file(fixture.last, make_record());
    for (const char* mode : {"--list", "--check"}) {
        SCOPED_TRACE(mode);
        // The appending run of the round before has completed the entry, so the piece is written
        // anew for the second mode.
        write_file(fixture.history, default_entry().substr(0, 100));
        RunOptions reading;
        // The fault library holds up the reader's read of the history for 500 milliseconds. The
        // pause of 100 below lets the reader get that far, and the appending run then falls into
        // the time in which it still has the file open.
        reading.faults = "read:hist.dat:1:delay=500";
        const std::intptr_t looking = start_velor({mode, fixture.history}, reading);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A logoff script's run meanwhile waits for no lock.
        RunOptions appending;
        appending.held_clock = true;
        const RunResult run = run_velor({fixture.last, fixture.history}, appending);
        EXPECT_EQ(0, run.exit_code);
        // No time spent waiting means that the appending run met no lock. A reader that held one
        // would show up here and not as a failure of either program.
        EXPECT_EQ(0, run.waited_ms);
        // The check sees the piece, or the whole entry when the run came before its read.
        const int looked = wait_for_exit(looking);
        // The list ends with 0 in both situations, because a torn tail is no error to it; the
        // check alone may answer 5, and only if it saw the piece.
        EXPECT_TRUE(looked == 0 || (looked == 5 && std::string(mode) == "--check")) << looked;
        // The 100 bytes and the 213 that were lacking make up one entry. The run completed the
        // piece in place and did not add a second entry behind it.
        EXPECT_EQ(default_entry().substr(0, 100) + default_entry().substr(100), read_file(fixture.history));
    }
}

// The list works out the local time of each quarter of an hour once: a quarter in which the
// clock changes, or the day, is shown minute by minute all the same.
TEST(List, ShowsEachCallersOwnNameAndCityAmongCallersAlike)
{
    // Callers whose names or cities begin alike and differ far behind, each called more than once.
    const auto caller = [](const char* name, const char* city) {
        // The remaining fields keep their defaults, so the callers share logon, length and node,
        // and a mix-up between them can show in the name and the city alone.
        RecordFields fields;
        fields.name = name;
        fields.city = city;
        return entry_of(fields);
    };
    const std::string ann = caller("Ann Example", "Springfield");
    const std::string ann_elsewhere = caller("Ann Example", "Springfield North");
    // This name has 31 characters and the next one adds a 32nd, so the two can be told apart only
    // by comparing beyond the first 31.
    const std::string anne = caller("Ann Example van der Strasse-Ost", "Springfield");
    const std::string anne_further = caller("Ann Example van der Strasse-Ostx", "Springfield");
    // An empty city takes the comma with it, and an empty name and city leave the row with nothing
    // behind the node's two spaces. Such a caller is still listed and counted.
    const std::string ann_nowhere = caller("Ann Example", "");
    const std::string nobody = caller("", "");
    const InspectRun fixture(ann + ann_elsewhere + anne + ann + anne_further + ann_nowhere + nobody + ann_elsewhere +
                             ann + nobody);
    RunOptions options;
    options.environment = {"TZ=UTC0", "LC_ALL=C"};
    const RunResult run = run_velor({"--list", fixture.history}, options);
    EXPECT_EQ(0, run.exit_code);
    std::string expected = list_header;
    int entry = 0;
    // The rows are written out by hand in the order of the file, so a name or city carried over
    // from a similar caller before it would stand out at its entry.
    for (const char* shown : {"Ann Example, Springfield", "Ann Example, Springfield North",
                              "Ann Example van der Strasse-Ost, Springfield", "Ann Example, Springfield",
                              "Ann Example van der Strasse-Ostx, Springfield", "Ann Example", "",
                              "Ann Example, Springfield North", "Ann Example, Springfield", ""}) {
        std::array<char, 16> number{};
        // The width of eight sets the numbers right, which matters at the tenth row, where the
        // number gains a digit and loses a space.
        std::snprintf(number.data(), number.size(), "%8d", ++entry);
        expected += number.data() + std::string("  09.12.97, 20:40 Uhr      12min     1  ") + shown + "\n";
    }
    EXPECT_EQ(expected + with_history("Entries: 10, BBS callers: 10, mail sessions: 0, others: 0, in '%h'\n",
                                      fixture.history),
              run.out);
}

TEST(List, NumbersTheEntriesAcrossEachPowerOfTen)
{
    // Mail sessions, but for the callers at the last and first entry of each number of digits.
    const std::vector<int> callers = {9, 10, 99, 100, 999, 1000};
    std::string stored, listed;
    for (int entry = 1; entry <= 1000; ++entry) {
        const bool caller = std::find(callers.begin(), callers.end(), entry) != callers.end();
        stored += caller ? default_entry() : record_of_type(0, 0);
        if (caller) {
            const std::string number = std::to_string(entry);
            // The padding makes up eight columns: 999 gets five spaces and 1000 gets four, so the
            // columns behind the number stay in place.
            listed += std::string(8 - number.size(), ' ') + number + "  09.12.97, 20:40 Uhr      12min     1  Ann Example, Springfield\n";
        }
    }
    const InspectRun fixture(stored);
    const RunResult run = run_velor({"--list", fixture.history});
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ(list_header + listed +
                  with_history("Entries: 1000, BBS callers: 6, mail sessions: 994, others: 0, in '%h'\n", fixture.history),
              run.out);
}

TEST(List, ShowsTheLocalTimeWhereTheClockOrTheDayChangesWithinAQuarterOfAnHour)
{
    // The start is in UTC and the shown text is the local time in the zone beside it. A POSIX zone
    // string counts westward, so AAA-0:10 lies ten minutes ahead of UTC.
    struct Case { const char* zone; std::uint32_t start; const char* shown; };
    const Case cases[] = {
        // Ten minutes ahead of UTC: 23:55 UTC is five past midnight.
        {"TZ=AAA-0:10", 881711700, "10.12.97, 00:05 Uhr"},
        {"TZ=AAA-0:10", 881710800, "09.12.97, 23:50 Uhr"},
#ifndef _WIN32
        // Summer time from 02:10 local, 07:10 UTC: two minutes later is 03:12.
        {"TZ=EST5EDT,M4.1.0/2:10,M10.5.0", 860310720, "06.04.97, 03:12 Uhr"},
        {"TZ=EST5EDT,M4.1.0/2:10,M10.5.0", 860310420 - 300, "06.04.97, 02:02 Uhr"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.start);
        std::string entry = default_entry();
        put_le(entry, 5, c.start, 4);
        // A call of the same quarter first, so that the quarter's time is worked out before.
        std::string earlier = entry;
        // The whole division rounds down to the quarter. For 881711700, 23:55 UTC, it gives 23:45,
        // which is 23:55 local on 09.12., while the call itself belongs to 00:05 on 10.12. Minutes
        // simply added to the quarter's own date or clock would show the wrong day here, and the
        // wrong hour in the summer time case.
        put_le(earlier, 5, c.start / 900 * 900, 4);
        const InspectRun fixture(earlier + entry);
        RunOptions options;
        options.environment = {c.zone, "LC_ALL=C"};
        const RunResult run = run_velor({"--list", fixture.history}, options);
        // Only the second entry's row is looked for, since the first is there merely to have its
        // quarter worked out before.
        EXPECT_NE(std::string::npos,
                  run.out.find("       2  " + std::string(c.shown) + "      12min     1  Ann Example, Springfield\n"))
            << run.out;
    }
}
