// velor --mend: a new file with the history's records mended or left out as --check finds them;
// the history itself never changes.
#include "end_to_end/program.h"

#include "platform/platform.h"
#include "support/caller_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Large files compared without printing them whole: where they first differ.
testing::AssertionResult same_bytes(const std::string& expected, const std::string& actual)
{
    if (expected == actual) {
        return testing::AssertionSuccess();
    }
    // The walk stops at the end of the shorter string, so when one is the beginning of the other
    // the reported place is its length: 313 bytes against 626 give byte 313.
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        ++at;
    }
    return testing::AssertionFailure() << expected.size() << " bytes expected, " << actual.size()
                                       << " found; they differ from byte " << at << " on";
}

// The history is written in the constructor's body, after the members are set up. dir has to stay
// declared before history and copy, because members are initialised in the order of their
// declaration and both paths are asked of it. copy is only a name here; the file must not exist
// before the program makes it.
struct MendRun {
    explicit MendRun(const std::string& bytes) : stored(bytes) { write_file(history, bytes); }
    ScratchDir dir;
    std::string stored;
    std::string history = dir.path("hist.dat"), copy = dir.path("mended.dat");
};

// The entry comes in by value, so the caller's string keeps its own start time; bytes 5 to 8 hold
// it, lowest byte first.
std::string with_start(std::string entry, std::uint32_t start)
{
    put_le(entry, 5, start, 4);
    return entry;
}

// The first bytes of an entry, completed with zeros, as a run that completes a piece leaves it.
std::string piece_of(const std::string& entry, std::size_t bytes) { return entry.substr(0, bytes) + std::string(313 - bytes, '\0'); }

// An entry counts once however many findings it has, so kept and left_out add up to whole, while
// the mended ones are among those kept: in the first test 6 kept and 5 left out make 11, and 3 of
// the 6 are mended.
std::string kept_line(long long kept, long long whole, const MendRun& run, long long left_out, long long mended)
{
    return "Kept " + std::to_string(kept) + " of " + counted(whole, "entry", "entries") + " of '" + run.history +
           "' in '" + run.copy + "': " + std::to_string(left_out) + " left out, " + std::to_string(mended) +
           " mended\nStop the mailer, then put '" + run.copy + "' in the place of '" + run.history + "'\n";
}

// A signed 32-bit count of seconds runs from 1970 into 2038-01-19, so the window stays inside it
// at both ends. Start time 0 is 1970-01-01 and falls just outside.
const char* const start_line = "lies outside the years the mailer can show (1970-01-02 to 2038-01-18)";

} // namespace

// One history holds every kind of finding side by side, so the entry numbers in the expected text
// follow from the order in which stored is put together. Whoever inserts an entry has to renumber
// the lines behind it and the counts in the last one.
TEST(Mend, KeepsSoundRecordsMendsFieldsAndLeavesOutWhatTheMailerCannotShow)
{
    std::string no_name_end = default_entry();
    // All 36 bytes of the name field, 14 to 49, are letters, so no zero byte ends the name inside
    // it.
    no_name_end.replace(14, 36, std::string(36, 'N'));
    std::string session = record_of_type(0, 0);
    // Two fields of one entry are spoilt, so entry 6 gets two lines but counts as one mended
    // entry.
    session[247] = 9;
    put_le(session, 206, static_cast<std::uint32_t>(-5000), 4);
    std::string fax = record_of_type(2, 0);
    put_le(fax, 9, 0xFFFFFFF0u, 4);
    // Ten minutes after the default call, so that it is no duplicate of entries 1 and 8. The 7 at
    // byte 200 lies behind the 131 bytes of the piece; without it the piece filled up with zeros
    // would equal the whole entry.
    std::string whole = with_start(default_entry(), 881700600);
    whole[200] = 7;
    // Two findings at once, one that can be mended and one that cannot: the start time decides, so
    // the name's line says left out as well.
    std::string early = with_start(default_entry(), 0);
    early.replace(14, 36, std::string(36, 'N'));
    // A session with nothing wrong in it. Its own start time keeps it apart from the mended
    // session, which would otherwise have the same bytes and make the copy hold a duplicate.
    const std::string sound_session = with_start(record_of_type(0, 0), 881701200);
    const std::string stored = default_entry() + std::string(313, '\0') + record_of_type(7, 0) + piece_of(whole, 131) +
                               no_name_end + session + fax + default_entry() + whole + early + sound_session +
                               default_entry().substr(0, 100);
    const MendRun fixture(stored);
    const RunResult run = run_velor({"--mend", fixture.history, fixture.copy});
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ("Entry 2: all its bytes are zero; left out\n"
              "Entry 3: call type 7, which the mailer does not show; left out\n"
              "Entry 4: the first 131 bytes of entry 9, completed with zeros; the mailer shows that call twice; left out\n"
              "Entry 5: its name has no end within its field; its name is cut to 35 letters\n"
              "Entry 6: status 9, which the mailer's table does not hold; its status is set to 0\n"
              "Entry 6: bytes in -5000, below what the mailer can print; its bytes in are set to 0\n"
              "Entry 7: a negative length, which the mailer leaves out of its statistics; its length is set to 0\n"
              "Entry 8: the same bytes as entry 1, Ann Example, logon 09.12.97, 20:40 Uhr; left out\n"
              "Entry 10: start time 0 " + std::string(start_line) + "; left out\n"
              "Entry 10: its name has no end within its field; left out\n"
              "Entry 12: only 100 of its 313 bytes; the next run of velor completes it; left out\n" +
                  kept_line(6, 11, fixture, 5, 3),
              run.out);
    EXPECT_EQ("", run.err);
    std::string name_ended = no_name_end, session_mended = session, fax_mended = fax;
    // Byte 49 is the last of the name field (14 + 35), so ending the name there keeps 35 of its
    // letters.
    name_ended[49] = '\0';
    session_mended[247] = '\0';
    put_le(session_mended, 206, 0, 4);
    put_le(fax_mended, 9, 0, 4);
    // The kept entries stand in their old order, and the 100 bytes at the end are not carried
    // over.
    EXPECT_EQ(default_entry() + name_ended + session_mended + fax_mended + whole + sound_session,
              read_file(fixture.copy));
    EXPECT_EQ(stored, read_file(fixture.history));
    // The copy holds nothing more to find or mend.
    const RunResult check = run_velor({"--check", fixture.copy});
    EXPECT_EQ(0, check.exit_code);
    EXPECT_EQ("Entries: 6, findings: 0, in '" + fixture.copy + "'\n", check.out);
    // This run also covers the short option and the -- before the file names. With nothing to mend
    // the program ends with 4 and must not leave a second file behind.
    const RunResult again = run_velor({"-m", "--", fixture.copy, fixture.dir.path("again.dat")});
    EXPECT_EQ(4, again.exit_code);
    EXPECT_EQ("Nothing to mend in '" + fixture.copy + "'\n", again.out);
    EXPECT_FALSE(file_exists(fixture.dir.path("again.dat")));
}

// Each case runs with the piece before and behind its whole entry, and with 0 or 900 other calls
// between them, since the search has to work in both directions and across blocks. --check and
// --mend must give the same finding; only the ending of the line differs.
TEST(Mend, APieceOfACallIsFoundBeforeOrAfterItsWholeEntryAndLeftOut)
{
    // Whole calls whose byte before the piece's end is not zero, and bytes behind it that are not.
    std::string long_call = default_entry();
    put_le(long_call, 9, 0x010002F2u, 4);   // the length's last byte, which ends a piece of 13
    std::string tail = default_entry();
    tail[200] = 7;
    std::string last_bytes = default_entry();
    // The longest piece there can be: 312 bytes end in the 1 at byte 311, and only the 2 at byte
    // 312 is lost.
    last_bytes[311] = 1;
    last_bytes[312] = 2;
    struct Case { std::string whole; std::size_t bytes; };
    const Case cases[] = {{long_call, 13}, {default_entry(), 15}, {tail, 131}, {last_bytes, 312}};
    // Other calls between them, a minute apart: with 900 the whole entry is read in a later block.
    const auto others = [](int count) {
        std::string calls;
        for (int i = 1; i <= count; ++i) {
            // The changed first letter of the name and a start time of its own for each i keep
            // these calls from being duplicates of one another or of the cases' calls, so the
            // piece stays the only finding.
            calls += with_start(other_entry('O'), 881700000u + 60u * static_cast<std::uint32_t>(i));
        }
        return calls;
    };
    for (const Case& c : cases) {
        for (const int between : {0, 900}) {
            for (const bool piece_first : {true, false}) {
                SCOPED_TRACE(testing::Message() << c.bytes << " bytes, " << between << " between, "
                                                << (piece_first ? "the piece first" : "the whole first"));
                const std::string piece = piece_of(c.whole, c.bytes);
                // A second call the piece begins too, that differs in its last byte that is not
                // zero, behind the first: the first is named.
                std::string second = c.whole;
                // The last byte that is not zero lies behind the piece's end in all four cases, so
                // the piece fits this call as well. None of these bytes is 0x40, so the flip never
                // turns one to zero: 5 becomes 0x45, 7 becomes 0x47.
                second[second.find_last_not_of('\0')] ^= 0x40;
                const std::string stored = piece_first ? piece + others(between) + c.whole + second
                                                       : c.whole + second + others(between) + piece;
                const MendRun fixture(stored);
                // Entries are counted from 1. With 900 calls between, a piece in front is entry 1
                // and its whole entry is 902; a piece at the end is entry 903 and its whole entry
                // is 1.
                const long long torn = piece_first ? 1 : between + 3, named = piece_first ? between + 2 : 1;
                const std::string finding = "Entry " + std::to_string(torn) + ": the first " + std::to_string(c.bytes) +
                                            " bytes of entry " + std::to_string(named) +
                                            ", completed with zeros; the mailer shows that call twice";
                const RunResult check = run_velor({"--check", fixture.history});
                // --check ends with 5 when it has findings, while --mend ends with 0 once the copy
                // is made.
                EXPECT_EQ(5, check.exit_code);
                EXPECT_EQ(finding + "\nEntries: " + std::to_string(between + 3) + ", findings: 1, in '" +
                              fixture.history + "'\n",
                          check.out);
                const RunResult mend = run_velor({"--mend", fixture.history, fixture.copy});
                EXPECT_EQ(0, mend.exit_code);
                EXPECT_EQ(finding + "; left out\n" + kept_line(between + 2, between + 3, fixture, 1, 0), mend.out);
                // The histories of 900 calls are over 280,000 bytes long, too much to print on a
                // failure. The second call must stay in the copy, because it is a whole entry of
                // its own.
                EXPECT_TRUE(same_bytes(piece_first ? others(between) + c.whole + second
                                                   : c.whole + second + others(between),
                                       read_file(fixture.copy)));
            }
        }
    }
    // Twelve bytes end before the length does, and a call that only starts alike is another call.
    std::string other_call = long_call;
    other_call[14] = 'X';
    // The length's bytes are now F2 F2 01 01, so the 12 bytes end in a 01 and only the last 01 is
    // lost. One byte more would make a piece of 13, which the first case expects to be found.
    put_le(long_call, 9, 0x0101F2F2u, 4);
    for (const std::string& stored : {piece_of(long_call, 12) + long_call, piece_of(other_call, 20) + long_call}) {
        const MendRun fixture(stored);
        const RunResult check = run_velor({"--check", fixture.history});
        EXPECT_EQ(0, check.exit_code);
        EXPECT_EQ("Entries: 2, findings: 0, in '" + fixture.history + "'\n", check.out);
    }
}

// Every failure has to end with 3, print nothing but one line on standard error, and leave the
// history as it was.
TEST(Mend, ACopyThatCannotBeMadeWholeIsNotLeftAndTheHistoryStaysAsItWas)
{
    // The second entry repeats the first, so there is something to mend; a history without
    // findings would end with 4 before these failures matter.
    const std::string stored = default_entry() + default_entry();
    const std::string made = "velor: %c: ";
    struct Case { const char* what; std::string faults; std::string err; };
    const Case cases[] = {
        {"the copy is there already", "", "File exists"},
        {"its folder is missing", "", "No such file or directory"},
        {"a write fails", "write:mended.dat:1:ENOSPC", "No space left on device"},
        {"the flush fails", "fsync:mended.dat:1:EIO", "Input/output error"},
        {"the close fails", "close:mended.dat:1:EIO", "Input/output error"},
        {"the history cannot be read", "read:hist.dat:1:EIO", "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MendRun fixture(stored);
        std::string copy = fixture.copy;
        if (c.err == "File exists") {
            // The file has contents of its own, so that the check below can tell whether the
            // program wrote over it.
            write_file(copy, "mine");
        } else if (c.err == "No such file or directory") {
            copy = fixture.dir.path("missing/mended.dat");
        } else if (!c.faults.empty()) {
#ifndef FAULT_LIBRARY
            // Without the fault library only the first two cases can run, as those failures come
            // from real files and folders.
            continue;
#endif
        }
        RunOptions options;
        options.faults = c.faults;
        const RunResult run = run_velor({"--mend", fixture.history, copy}, options);
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ("", run.out);
        // The message names the file on which the call failed: the history for the read, the copy
        // for all the others.
        const std::string named = c.faults.rfind("read", 0) == 0 ? fixture.history : copy;
        EXPECT_EQ("velor: " + named + ": " + c.err + "\n", run.err);
        // A copy that was begun is removed again after a failure, but a file that was there before
        // the run is left in its place.
        EXPECT_EQ(c.err == "File exists", file_exists(copy));
        if (c.err == "File exists") {
            EXPECT_EQ("mine", read_file(copy));
        }
        EXPECT_EQ(stored, read_file(fixture.history));
    }
}

// Wrong arguments end with 1: the banner and the usage go to standard output, and the reason alone
// to standard error.
TEST(Mend, SlipsShowTheUsageAndTouchNothing)
{
    const MendRun fixture(default_entry() + default_entry());
    const std::string takes = "velor: --mend takes the history and the name of the mended copy\n";
    struct Case { std::vector<std::string> arguments; std::string err; };
    const Case cases[] = {
        {{"--mend", fixture.history}, takes},
        {{"-m", fixture.history, fixture.copy, "x"}, takes},
        {{"--mend", "--", fixture.history}, takes},
        {{"--mend", "-x", fixture.copy},
         "velor: '-x' stands where a file name belongs; options go first, and -- before the file names lets one "
         "begin with -\n"},
        {{"--mend", fixture.history, fixture.history},
         "velor: the history '" + fixture.history + "' and the mended copy '" + fixture.history + "' are the same file\n"},
        {{"--mend", fixture.copy, fixture.dir.path("./mended.dat")},
         "velor: the history '" + fixture.copy + "' and the mended copy '" + fixture.dir.path("./mended.dat") +
             "' are the same file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const RunResult run = run_velor(c.arguments);
        EXPECT_EQ(1, run.exit_code);
        // substr takes what there is, so an output shorter than the banner fails the comparison
        // instead of throwing.
        EXPECT_EQ(banner(), run.out.substr(0, banner().size()));
        EXPECT_NE(std::string::npos, run.out.find("Usage: VELOR"));
        EXPECT_EQ(c.err, run.err);
        // In the last case this name is given as the history and does not exist, so the two
        // spellings of one file must be seen as the same without either being made.
        EXPECT_FALSE(file_exists(fixture.copy));
        EXPECT_EQ(default_entry() + default_entry(), read_file(fixture.history));
    }
}

TEST(Mend, HoldsTheLockWhileItReadsSoThatNoRunAddsAnEntryTheCopyMisses)
{
    SKIP_UNLESS_FAULTS();
    // Two equal entries, so that the first run has a duplicate to leave out and a copy to make.
    const MendRun fixture(other_entry('X') + other_entry('X'));
    write_file(fixture.dir.path("last.dat"), make_record());
    RunOptions reading;
    // The first read of the history is held up for two seconds, which leaves the second run time
    // to start and meet the lock.
    reading.faults = "read:hist.dat:1:delay=2000";
    const std::intptr_t mending = start_velor({"--mend", fixture.history, fixture.copy}, reading);
    // The copy is made once the lock is held, before the history is read.
    for (int turn = 0; turn < 500 && !file_exists(fixture.copy); ++turn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const RunResult run = run_velor({fixture.dir.path("last.dat"), fixture.history});
    EXPECT_EQ(0, wait_for_exit(mending));
    EXPECT_EQ(0, run.exit_code);
    EXPECT_NE(std::string::npos,
              run.out.find("Waiting for another run of velor to finish with '" + fixture.history + "' ...\n"));
    // The copy holds one of the two equal entries and nothing of the call added meanwhile, which
    // went into the history only after the lock was free.
    EXPECT_EQ(other_entry('X'), read_file(fixture.copy));
    EXPECT_EQ(other_entry('X') + other_entry('X') + default_entry(), read_file(fixture.history));
}

TEST(Mend, WaitsForTheLockAsARunDoesAndSaysSo)
{
    const MendRun fixture(default_entry() + default_entry());
    const SharedFile holder = open_shared_file(fixture.history.c_str(), false);
    // The test takes the lock itself and closes the handle only after the run, so the program
    // never gets it.
    ASSERT_EQ(LockResult::locked, lock_shared_file(holder.handle, 0));
    RunOptions options;
    options.held_clock = true;
    const RunResult run = run_velor({"--mend", fixture.history, fixture.copy}, options);
    close_handle(holder.handle);
    // The program gives up after 30 seconds by its held clock, warns on standard error, and still
    // makes the copy with exit code 0.
    EXPECT_EQ(30000, run.waited_ms);
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ("Waiting for another run of velor to finish with '" + fixture.history + "' ...\n"
              "Entry 2: the same bytes as entry 1, Ann Example, logon 09.12.97, 20:40 Uhr; left out\n" +
                  kept_line(1, 2, fixture, 1, 0),
              run.out);
    EXPECT_EQ("velor: " + fixture.history + ": not locked within 30 seconds, going on without the lock\n", run.err);
    EXPECT_EQ(default_entry(), read_file(fixture.copy));
}
