// The catch-up: every caller of the last-caller file that the history missed, in one run.
#include "end_to_end/program.h"

#include "support/caller_record.h"
#include "support/log_stamps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

// Five callers, oldest first, an hour apart; the newest is the default test caller.
RecordFields caller(int i)
{
    RecordFields fields;
    if (i < 4) {
        fields.name = std::string("Caller ") + static_cast<char>('A' + i);
        fields.logon = 881700000 - static_cast<std::uint32_t>(4 - i) * 3600;
        fields.logoff = fields.logon + 60;
    }
    return fields;
}

std::string records(std::initializer_list<int> callers)
{
    std::string bytes;
    for (const int i : callers) {
        bytes += i < 0 ? std::string(140, '\0') : make_record(caller(i));
    }
    return bytes;
}

std::string entries(std::initializer_list<int> callers)
{
    std::string bytes;
    for (const int i : callers) {
        bytes += entry_of(caller(i));
    }
    return bytes;
}

std::string new_caller_lines(std::initializer_list<int> callers)
{
    static const char* const logons[] = {"09.12.97, 16:40 Uhr", "09.12.97, 17:40 Uhr", "09.12.97, 18:40 Uhr",
                                         "09.12.97, 19:40 Uhr", "09.12.97, 20:40 Uhr"};
    std::string lines;
    for (const int i : callers) {
        lines += "New caller: " + caller(i).name + ", logon " + logons[i] + "\n";
    }
    return lines;
}

struct CatchUpRun {
    CatchUpRun(const std::string& last_caller_bytes, const std::string* stored)
    {
        write_file(last, last_caller_bytes);
        if (stored != nullptr) {
            write_file(history, *stored);
        }
    }
    RunResult run(const RunOptions& options = {}) const { return run_velor({"--catch-up", last, history, log, "3"}, options); }
    std::string done_line(long long callers) const
    {
        return "Done ... appended " + counted(callers, "caller", "callers") + " (" + std::to_string(callers * 313) +
               "b) to '" + history + "'\n";
    }
    ScratchDir dir;
    std::string last = dir.path("last.dat"), history = dir.path("hist.dat"), log = dir.path("velor.log");
};

} // namespace

TEST(CatchUp, AddsEveryCallerTheHistoryMissedOldestFirst)
{
    const std::string none, two_older = entries({0, 1});
    const std::string gap = entries({0, 1, 3, 4}), pruned = entries({2, 3});
    struct Case {
        const char* what; std::string last_callers; const std::string* stored; int entries;
        std::initializer_list<int> added; long long kept_out;
    };
    const Case cases[] = {
        {"a missing history", records({0, 1, 2, 3, 4}), nullptr, -1, {0, 1, 2, 3, 4}, 0},
        {"an empty history", records({0, 1, 2, 3, 4}), &none, 0, {0, 1, 2, 3, 4}, 0},
        {"an unrelated history", records({2, 3, 4}), &two_older, 2, {2, 3, 4}, 0},
        {"a failed run's caller in the middle", records({0, 1, 2, 3, 4}), &gap, 4, {2}, 0},
        // The mailer pruned the two oldest: they must not come back as the newest calls.
        {"a pruned history", records({0, 1, 2, 3, 4}), &pruned, 2, {4}, 2},
        {"two equal records", records({0, 1, 1, 4}), nullptr, -1, {0, 1, 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CatchUpRun fixture(c.last_callers, c.stored);
        const RunResult run = fixture.run();
        const std::string stored = c.stored == nullptr ? "" : *c.stored;
        const std::string searched = c.entries < 0 ? created_line(fixture.history) : searched_line(c.entries, fixture.history);
        const std::string kept_out =
            c.kept_out == 0 ? "" : counted(c.kept_out, "older caller", "older callers") + " of '" + fixture.last + "' " +
                                       (c.kept_out == 1 ? "stays" : "stay") + " out of the history\n";
        EXPECT_EQ(0, run.exit_code);
        EXPECT_EQ(shown_caller() + searched + kept_out + new_caller_lines(c.added) +
                      fixture.done_line(static_cast<long long>(c.added.size())),
                  run.out);
        EXPECT_EQ("", run.err);
        std::string expected = stored;
        for (const int i : c.added) {
            expected += entry_of(caller(i));
        }
        EXPECT_EQ(expected, read_file(fixture.history));
    }
}

TEST(CatchUp, WithNoNewCallerTheHistoryStaysAsItWasWithExitCodeFour)
{
    const std::string all = entries({0, 1, 4});
    const CatchUpRun fixture(records({0, 1, 4}), &all);
    const RunResult run = fixture.run();
    EXPECT_EQ(4, run.exit_code);
    EXPECT_EQ(shown_caller() + searched_line(3, fixture.history) + "No new caller in '" + fixture.last +
                  "' ... skipping\n",
              run.out);
    EXPECT_EQ(all, read_file(fixture.history));
    EXPECT_NE(std::string::npos, without_stamps(read_file(fixture.log))
                                     .find("? STAMP VELR No new caller in '" + fixture.last + "', skipping\r\n"
                                           "  STAMP VELR END, VELOR/2 0.8\r\n"));
}

TEST(CatchUp, SaysAfterItsLastLineTheFirstEntryWhoseStartStopsTheMailer)
{
    for (const bool one_missing : {false, true}) {
        SCOPED_TRACE(one_missing ? "a caller added" : "no new caller");
        const std::string stored = entries({0, 1}) + entry_starting(0x80000000U) + entry_starting(0xF0000000U) +
                                   (one_missing ? "" : entries({4}));
        const CatchUpRun fixture(records({0, 1, 4}), &stored);
        const RunResult run = fixture.run();
        const std::string last_lines =
            one_missing ? new_caller_lines({4}) + fixture.done_line(1)
                        : "No new caller in '" + fixture.last + "' ... skipping\n";
        EXPECT_EQ(one_missing ? 0 : 4, run.exit_code);
        EXPECT_EQ(shown_caller() + searched_line(static_cast<long long>(stored.size() / 313), fixture.history) +
                      last_lines + stopping_line(3, fixture.history),
                  run.out);
        EXPECT_NE(std::string::npos, without_stamps(read_file(fixture.log))
                                         .find("! STAMP VELR " + stopping_line(3, fixture.history).substr(0, 100)));
    }
}

TEST(CatchUp, RecordsThatHoldNoCallerAndAPieceAtTheFrontStayOutAndAreSaid)
{
    RecordFields no_name, zero_first_character, no_logon;
    no_name.name = "";
    zero_first_character.name = std::string("\0bc", 3);
    no_logon.name = "Zed";
    no_logon.logon = 0;
    // The newest record is one of zeros: the caller lines show the newest that holds a caller.
    const std::string last_callers = records({0, -1}) + make_record(no_name) + make_record(zero_first_character) +
                                     make_record(no_logon) + records({1, 4, -1});
    const std::string piece = make_record(caller(2)).substr(0, 60);
    // 120 bytes of a record and the first 20 of the next pass every test of a record.
    const std::string passing_piece = make_record(caller(2)).substr(0, 120);
    struct Case {
        const char* what; std::string last_callers; const char* front; const char* none;
        std::initializer_list<int> added;
    };
    const Case cases[] = {
        {"records without a caller anywhere", last_callers, "", "5 records of '%s' hold no caller and stay out",
         {0, 1, 4}},
        {"a piece at the front", std::string(50, 'r') + records({0, 1, 4}),
         "50 bytes at offset 0 of '%s' make no whole record and stay out", "", {0, 1, 4}},
        // The readings from both ends stop at the piece and at the zeros: the records between
        // them may be read out of step.
        {"a piece at the front and a record of zeros", std::string(50, 'r') + records({0, -1, 1, 4}),
         "330 bytes from offset 0 of '%s' stay out: a record was cut short among them",
         "2 records of '%s' hold no caller and stay out", {1, 4}},
        {"a piece in the middle", records({0}) + piece + records({1, 4}),
         "60 bytes at offset 140 of '%s' make no whole record and stay out", "", {0, 1, 4}},
        {"a piece in front of the newest record", records({0, 1}) + piece + records({4}),
         "60 bytes at offset 280 of '%s' make no whole record and stay out", "", {0, 1, 4}},
        // Read from the front, the piece and the record behind it pass for one: the two readings
        // overlap there, and neither is trusted.
        {"a piece that passes for a record with the one behind it", records({0}) + passing_piece + records({1, 4}),
         "260 bytes from offset 140 of '%s' stay out: a record was cut short among them", "", {0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CatchUpRun fixture(c.last_callers, nullptr);
        const RunResult run = fixture.run();
        const auto line = [&](const char* format) {
            std::string text = format;
            return text.empty() ? text : text.replace(text.find("%s"), 2, fixture.last);
        };
        const std::string front = line(c.front), none = line(c.none);
        EXPECT_EQ(0, run.exit_code);
        EXPECT_EQ(shown_caller() + (front.empty() ? "" : front + "\n") + created_line(fixture.history) +
                      (none.empty() ? "" : none + "\n") + new_caller_lines(c.added) +
                      fixture.done_line(static_cast<long long>(c.added.size())),
                  run.out);
        std::string expected, logged_new_callers;
        for (const int i : c.added) {
            expected += entry_of(caller(i));
            const std::string new_caller = new_caller_lines({i});
            logged_new_callers += "? STAMP VELR " + new_caller.substr(0, new_caller.size() - 1) + "\r\n";
        }
        EXPECT_EQ(expected, read_file(fixture.history));
        EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n" + (front.empty() ? "" : "! STAMP VELR " + front + "\r\n") +
                      "? STAMP VELR History doesn't exist, creating '" + fixture.history + "'\r\n" +
                      (none.empty() ? "" : "? STAMP VELR " + none + "\r\n") + logged_new_callers + "? STAMP VELR Appended " +
                      counted(static_cast<long long>(c.added.size()), "caller", "callers") + " (" +
                      std::to_string(c.added.size() * 313) + "b) to '" +
                      fixture.history + "'\r\n  STAMP VELR END, VELOR/2 0.8\r\n",
                  without_stamps(read_file(fixture.log)));
    }
}

TEST(CatchUp, ATornPieceOfANewCallersEntryIsCompletedFirstAndTheOthersFollowOldestFirst)
{
    struct Case { const char* what; std::size_t torn; const char* completed; std::string appended; };
    const Case cases[] = {
        {"the piece begins one new caller", 100, "Caller C", entries({2, 1, 4})},
        // Every caller here is on node 1, so one byte begins them all: the oldest is completed.
        {"the piece begins several", 1, "Caller B", entries({1, 2, 4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stored = entries({0}) + entries({2}).substr(0, c.torn);
        const CatchUpRun fixture(records({0, 1, 2, 4}), &stored);
        const RunResult run = fixture.run();
        EXPECT_EQ(0, run.exit_code);
        EXPECT_EQ(shown_caller() + searched_line(1, fixture.history) + new_caller_lines({1, 2, 4}) +
                      completion_line(static_cast<long long>(c.torn), fixture.history, c.completed) +
                      fixture.done_line(3),
                  run.out);
        EXPECT_EQ(entries({0}) + c.appended, read_file(fixture.history));
    }
}

TEST(CatchUp, LogsEveryAddedCallerAndTheTotal)
{
    const std::string stored = entries({0}) + std::string(13, 't');
    const CatchUpRun fixture(records({0, 1, 4}), &stored);
    const RunResult run = fixture.run();
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ(shown_caller() + searched_line(1, fixture.history) + new_caller_lines({1, 4}) +
                  grid_line(13, fixture.history) + fixture.done_line(2),
              run.out);
    EXPECT_EQ(stored + std::string(300, '\0') + entries({1, 4}), read_file(fixture.history));
    EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n"
              "? STAMP VELR Searching for dupe entries\r\n"
              "? STAMP VELR Searched 1 entry in '" + fixture.history + "'\r\n"
              "? STAMP VELR New caller: Caller B, logon 09.12.97, 17:40 Uhr\r\n"
              "? STAMP VELR New caller: Ann Example, logon 09.12.97, 20:40 Uhr\r\n"
              "! STAMP VELR 13 bytes at the end of '" + fixture.history + "' make no whole entry; 300 bytes complete it\r\n"
              "? STAMP VELR Appended 2 callers (626b) to '" + fixture.history + "'\r\n"
              "  STAMP VELR END, VELOR/2 0.8\r\n",
              without_stamps(read_file(fixture.log)));
}

TEST(CatchUp, OneRecordGivesTheHistoryAPlainRunGives)
{
    const CatchUpRun catching_up(make_record(), nullptr), plain(make_record(), nullptr);
    EXPECT_EQ(0, catching_up.run().exit_code);
    EXPECT_EQ(0, run_velor({plain.last, plain.history}).exit_code);
    EXPECT_EQ(read_file(plain.history), read_file(catching_up.history));
}

TEST(CatchUp, AWriteCutShortTakesOutEveryByteOfTheRun)
{
    SKIP_UNLESS_POSIX("a file-size limit makes the short write");
    const std::string stored = entries({0});
    const CatchUpRun fixture(records({0, 1, 2, 4}), &stored);
    RunOptions options;
    options.file_size_limit = 313 + 700;
    const RunResult run = fixture.run(options);
    EXPECT_EQ(3, run.exit_code);
    EXPECT_EQ(shown_caller() + searched_line(1, fixture.history) + new_caller_lines({1, 2, 4}) + "\nWriting output file '" +
                  fixture.history + "' failed\n",
              run.out);
    EXPECT_EQ("velor: " + fixture.history + ": File too large\n", run.err);
    EXPECT_EQ(stored, read_file(fixture.history));
}

TEST(CatchUp, CatchUpsAndPlainRunsAtOnceAddEveryCallerOnce)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), records({0, 1, 2, 3, 4}));
    // The oldest caller is in: whichever run comes first, it marks where the history begins.
    const std::string history = dir.path("hist.dat");
    write_file(history, entries({0}));
    std::vector<std::intptr_t> processes;
    for (int i = 0; i < 12; ++i) {
        if (i % 2 == 0) {
            processes.push_back(start_velor({"-c", dir.path("last.dat"), history}));
        } else {
            processes.push_back(start_velor({dir.path("last.dat"), history}));
        }
    }
    for (const std::intptr_t process : processes) {
        const int exit_code = wait_for_exit(process);
        EXPECT_TRUE(exit_code == 0 || exit_code == 4) << exit_code;
    }
    const std::string stored = read_file(history);
    ASSERT_EQ(5u * 313, stored.size());
    std::map<std::string, int> counts = count_entries(stored);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(1, counts[entry_of(caller(i))]);
    }
}

namespace {

// A caller whose logon lies seconds_before the default caller's, with a call of a minute.
RecordFields called(const std::string& name, int seconds_before)
{
    RecordFields fields;
    fields.name = name;
    fields.logon = RecordFields{}.logon - static_cast<std::uint32_t>(seconds_before);
    fields.logoff = fields.logon + 60;
    return fields;
}

// "New caller: NAME, logon DD.MM.YY, HH:MM Uhr" in UTC, as the runs here show it.
std::string adding_line(const RecordFields& fields)
{
    const std::time_t logon = fields.logon;
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &logon);
#else
    gmtime_r(&logon, &utc);
#endif
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%02d, %02d:%02d Uhr", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100,
                  utc.tm_hour, utc.tm_min);
    return "New caller: " + fields.name + ", logon " + text + "\n";
}

} // namespace

TEST(CatchUp, ChoosesExactlyTheCallersTheHistoryMissed)
{
    const RecordFields newest, a = called("Caller A", 1800), b = called("Caller B", 1200);
    // Logons out of order: B is the latest, the newest record a little earlier.
    const RecordFields late_b = called("Caller B", -100), early_a = called("Caller A", 200);
    // The first byte behind the flags, one in the middle and the last.
    const auto a_with_a_byte_behind_its_flags = [&a](std::size_t at) {
        std::string entry = entry_of(a);
        entry[at] = 1;
        return entry;
    };
    // An alias too long for the attributes: only the flag byte tells the two apart.
    RecordFields long_alias = a, flagged = a, aged = a, elsewhere = a;
    long_alias.alias = flagged.alias = std::string(30, 'l');
    long_alias.flags = 0;
    flagged.flags = 1;
    aged.age = 28;
    elsewhere.city = "Shelbyville";
    struct Case {
        const char* what; std::vector<RecordFields> last_callers; std::string stored; std::vector<RecordFields> added;
        long long older;
    };
    const Case cases[] = {
        {"repeats among the older callers count once", {a, a, b, newest}, entry_of(b), {newest}, 1},
        {"a caller added after the mark is no older caller", {a, b, a, newest}, entry_of(b), {a, newest}, 0},
        {"logons out of order", {early_a, late_b, newest}, entry_of(late_b), {newest}, 1},
        // Inside the span of the records' logons, but no record's entry.
        {"a stranger's entry in front of the caller's", {a, b, newest},
         entry_of(called("Caller C", 1500)) + entry_of(b), {newest}, 1},
        {"the first byte behind the flags", {a, newest}, a_with_a_byte_behind_its_flags(150), {a, newest}, 0},
        {"a byte behind the flags", {a, newest}, a_with_a_byte_behind_its_flags(200), {a, newest}, 0},
        {"the last byte behind the flags", {a, newest}, a_with_a_byte_behind_its_flags(312), {a, newest}, 0},
        {"the flag byte", {long_alias, newest}, entry_of(flagged), {long_alias, newest}, 0},
        // Calls of one caller share what their entries hold of the caller; these are two.
        {"the flag byte alone, in one call", {long_alias, flagged, newest}, entry_of(b), {long_alias, flagged, newest}, 0},
        {"the age alone, in one call", {a, aged, newest}, entry_of(b), {a, aged, newest}, 0},
        {"the city alone, in one call", {a, elsewhere, newest}, entry_of(b), {a, elsewhere, newest}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string records;
        for (const RecordFields& fields : c.last_callers) {
            records += make_record(fields);
        }
        const CatchUpRun fixture(records, &c.stored);
        const RunResult run = fixture.run();
        const std::string older = counted(c.older, "older caller", "older callers") + " of '" + fixture.last + "' " +
                                  (c.older == 1 ? "stays" : "stay") + " out of the history";
        std::string adding;
        std::string expected = c.stored;
        for (const RecordFields& fields : c.added) {
            adding += adding_line(fields);
            expected += entry_of(fields);
        }
        EXPECT_EQ(0, run.exit_code);
        const auto searched = static_cast<long long>(c.stored.size() / 313);
        EXPECT_EQ(shown_caller() + searched_line(searched, fixture.history) + (c.older > 0 ? older + "\n" : "") + adding +
                      fixture.done_line(static_cast<long long>(c.added.size())),
                  run.out);
        EXPECT_EQ(expected, read_file(fixture.history));
        EXPECT_EQ(c.older > 0, without_stamps(read_file(fixture.log)).find("\r\n? STAMP VELR " + older + "\r\n") !=
                                   std::string::npos);
    }
}

TEST(CatchUp, ReadsRecordsAcrossItsBlocks)
{
    // The records are read 512 at a time.
    std::vector<RecordFields> callers;
    std::string records;
    for (int i = 0; i < 1030; ++i) {
        callers.push_back(called("Caller " + std::to_string(i), (1030 - i) * 60));
        records += make_record(callers.back());
    }
    const std::string stored = entry_of(callers[0]);
    const CatchUpRun fixture(records, &stored);
    const RunResult run = fixture.run();
    EXPECT_EQ(0, run.exit_code);
    std::string expected;
    for (const RecordFields& fields : callers) {
        expected += entry_of(fields);
    }
    EXPECT_EQ(expected, read_file(fixture.history));
    EXPECT_NE(std::string::npos, run.out.find(adding_line(callers[1]) + adding_line(callers[2])));
    EXPECT_NE(std::string::npos, run.out.find(adding_line(callers[1029]) + fixture.done_line(1029)));
}

namespace {

// Calls a minute apart, the one at i of "Caller " and caller_number(i); the history holds
// all but the newest three, which the catch-up adds.
void expect_the_newest_three_added(int count, int (*caller_number)(int))
{
    std::vector<RecordFields> calls;
    std::string records, stored;
    for (int i = 0; i < count; ++i) {
        calls.push_back(called("Caller " + std::to_string(caller_number(i)), (count - i) * 60));
        records += make_record(calls.back());
        stored += i < count - 3 ? entry_of(calls.back()) : "";
    }
    const CatchUpRun fixture(records, &stored);
    const RunResult run = fixture.run();
    EXPECT_EQ(0, run.exit_code);
    const auto newest = calls.end() - 3;
    EXPECT_NE(std::string::npos,
              run.out.find(adding_line(newest[0]) + adding_line(newest[1]) + adding_line(newest[2]) +
                           fixture.done_line(3)))
        << run.out;
    EXPECT_EQ(stored + entry_of(newest[0]) + entry_of(newest[1]) + entry_of(newest[2]), read_file(fixture.history));
}

} // namespace

TEST(CatchUp, FindsEachOfThousandsOfCallersThatCallAgain)
{
    // 9000 calls of 8500 callers, the first 500 of whom call twice: more callers than the
    // catch-up keeps made entries of at a time.
    expect_the_newest_three_added(9000, [](int i) { return i % 8500; });
}

TEST(CatchUp, FindsCallersAfterTensOfThousandsOfDifferentOnes)
{
    // 66,000 calls of as many callers, then 4,000 calls, every other one of a caller who called
    // before: past a file's first 65,536 calls, nearly all of different callers, the later
    // callers are kept without being looked up.
    expect_the_newest_three_added(70000, [](int i) { return i >= 66000 && i % 2 == 0 ? i - 66000 : i; });
}

TEST(CatchUp, TwoCallersWhoseBytesHashAlikeStayTwo)
{
    // The catch-up's table of callers gives these two, of names as long as each other, the
    // same tag and the same first place: only their bytes tell them apart.
    const RecordFields first = called("Caller 0219896", 120), second = called("Caller 0265007", 60);
    const CatchUpRun fixture(make_record(first) + make_record(second), nullptr);
    const RunResult run = fixture.run();
    EXPECT_EQ(0, run.exit_code);
    EXPECT_NE(std::string::npos, run.out.find(adding_line(first) + adding_line(second) + fixture.done_line(2))) << run.out;
    EXPECT_EQ(entry_of(first) + entry_of(second), read_file(fixture.history));
}

// Another program cuts the last-caller file while a catch-up reads it, or its kind or size
// cannot be told: the run says so, and adds nothing.
TEST(CatchUp, ALastCallerFileThatShrinksOrCannotBeMeasuredIsSaid)
{
    SKIP_UNLESS_FAULTS();
    const std::string stored = entries({0});
    struct Case { bool catch_up; const char* faults; const char* failure; const char* reason; };
    const Case cases[] = {
        // The newest two are read first; the catch-up's first block is the second read.
        {true, "read:last.dat:2:delay=1:shrink=140", "Reading input file '%s' failed",
         "the file ended after 140 of its records' 420 bytes"},
        // The catch-up's own query of the size, when it opens the file again.
        {true, "fstat:last.dat:5:EIO", "Failed to open input file '%s'", "Input/output error"},
        // The queries of the file's kind and of its size before the newest records are read.
        {false, "fstat:last.dat:2:EIO", "Failed to open input file '%s'", "Input/output error"},
        {false, "fstat:last.dat:3:EIO", "Failed to open input file '%s'", "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        const CatchUpRun fixture(records({0, 1, 4}), &stored);
        RunOptions options;
        options.faults = c.faults;
        const RunResult run = c.catch_up ? fixture.run(options) : run_velor({fixture.last, fixture.history}, options);
        std::string failure = c.failure;
        failure.replace(failure.find("%s"), 2, fixture.last);
        EXPECT_EQ(2, run.exit_code);
        EXPECT_EQ(banner() + separator(55) + failure + "\n", run.out);
        EXPECT_EQ("velor: " + fixture.last + ": " + c.reason + "\n", run.err);
        EXPECT_EQ(stored, read_file(fixture.history));
    }
}

TEST(CatchUp, ACatchUpThatCannotHaveTheMemoryItsRecordsNeedSaysSoAndWritesNothing)
{
    SKIP_UNLESS_POSIX("memory limits");
    SKIP_UNDER_ADDRESS_SANITIZER();
    std::string halves;
    for (int i = 0; i < 25000; ++i) {
        halves += make_record();
    }
    // The records come behind zeros_in_front bytes of zeros, sparse where the file system can.
    struct Case { const char* what; std::uintmax_t zeros_in_front; std::string records_behind; long long memory_limit;
                  long long records; };
    const Case cases[] = {
        // Four million records: their entries alone need 524 MB.
        {"four million records", 3999999 * 140, make_record(), 256LL << 20, 4000000},
        // 25,000 callers, three records without one and a piece of 70 bytes, then 25,000 callers:
        // 50,003 whole records' room, of which the catch-up would keep 50,000.
        {"records on both sides of a piece", 0, halves + std::string(3 * 140 + 70, '\0') + halves, 8LL << 20, 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CatchUpRun fixture("", nullptr);
        std::filesystem::resize_file(fixture.last, c.zeros_in_front);
        std::ofstream(fixture.last, std::ios::binary | std::ios::app) << c.records_behind;
        RunOptions options;
        options.memory_limit = c.memory_limit;
        const RunResult run = fixture.run(options);
        const std::string reason = fixture.last + ": its " + std::to_string(c.records) +
                                   " records need more memory than this run may have";
        EXPECT_EQ(2, run.exit_code);
        EXPECT_EQ(banner() + separator(55) + "Reading input file '" + fixture.last + "' failed\n", run.out);
        EXPECT_EQ("velor: " + reason + "\n", run.err);
        EXPECT_FALSE(file_exists(fixture.history));
        EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n! STAMP VELR Reading input file '" + fixture.last +
                      "' failed\r\n! STAMP VELR " + reason + "\r\n  STAMP VELR END, VELOR/2 0.8\r\n",
                  without_stamps(read_file(fixture.log)));
        // The same file with room enough: the catch-up goes on.
        options.memory_limit = -1;
        EXPECT_EQ(0, fixture.run(options).exit_code);
    }
}

TEST(CatchUp, ACatchUpWhoseCallersTableFindsNoMemoryEndsAsOneWhoseRecordsFindNone)
{
    SKIP_UNLESS_FAULTS();   // the fault library refuses the table's memory
    SKIP_UNDER_ADDRESS_SANITIZER();   // it leaves the sanitizers' allocator alone
    const CatchUpRun fixture(make_record(), nullptr);
    RunOptions options;
    options.faults = "calloc:1:1:ENOMEM";
    const RunResult run = fixture.run(options);
    EXPECT_EQ(2, run.exit_code);
    EXPECT_EQ(banner() + separator(55) + "Reading input file '" + fixture.last + "' failed\n", run.out);
    EXPECT_EQ("velor: " + fixture.last + ": its 1 record needs more memory than this run may have\n", run.err);
    EXPECT_FALSE(file_exists(fixture.history));
}

// Five hours apart, the same caller's calls of the same length differ only in the logon, and the
// later one's entry on the board's seconds is the earlier one's on the local clock: still two calls.
TEST(CatchUp, TwoCallsAZoneOffsetApartAreTwoCallers)
{
    RecordFields earlier, later;
    earlier.logon -= 5 * 3600;
    earlier.logoff -= 5 * 3600;
    for (const char* setting : {"VELOR_ENTRY_TIME=board", "VELOR_ENTRY_TIME=local"}) {
        SCOPED_TRACE(setting);
        const CatchUpRun fixture(make_record(earlier) + make_record(later), nullptr);
        RunOptions options;
        options.environment = {"TZ=EST5", "LC_ALL=C", setting};
        EXPECT_EQ(0, fixture.run(options).exit_code);
        EXPECT_EQ(2u, count_entries(read_file(fixture.history)).size());
    }
}

TEST(CatchUp, ACountOfOneIsSaidInTheSingular)
{
    const std::string stored = entries({3});
    struct Case { const char* what; std::string last_callers; const std::string* stored; const char* lines; };
    const Case cases[] = {
        {"a byte at the front and an older caller", "x" + records({0, 3, 4}), &stored,
         "1 byte at offset 0 of '%l' makes no whole record and stays out\n"
         "\nSearching for dupe entries ...\nSearched 1 entry in '%h'\n"
         "1 older caller of '%l' stays out of the history\n"},
        {"a record without a caller", records({-1, 4}), nullptr,
         "\nBinkley/XE history doesn't exist ... creating '%h'\n"
         "1 record of '%l' holds no caller and stays out\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CatchUpRun fixture(c.last_callers, c.stored);
        const RunResult run = fixture.run();
        std::string lines = c.lines;
        for (std::size_t at = lines.find('%'); at != std::string::npos; at = lines.find('%', at)) {
            const std::string& name = lines[at + 1] == 'l' ? fixture.last : fixture.history;
            lines.replace(at, 2, name);
            at += name.size();
        }
        EXPECT_EQ(0, run.exit_code);
        EXPECT_EQ(shown_caller() + lines + new_caller_lines({4}) + "Done ... appended 1 caller (313b) to '" +
                      fixture.history + "'\n",
                  run.out);
        EXPECT_NE(std::string::npos, read_file(fixture.log).find("VELR Appended 1 caller (313b) to '"));
    }
}
