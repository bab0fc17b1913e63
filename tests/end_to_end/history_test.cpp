// The history step: the duplicate search, the append, and what a failed append leaves.
#include "end_to_end/program.h"

#include "support/caller_record.h"
#include "support/log_stamps.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// A scratch directory with the default caller and a history holding the given bytes.
struct HistoryRun {
    explicit HistoryRun(const std::string& stored)
    {
        write_file(last, make_record());
        write_file(history, stored);
    }
    RunResult run(const RunOptions& options = {}) const { return run_velor({last, history}, options); }
    ScratchDir dir;
    std::string last = dir.path("last.dat"), history = dir.path("hist.dat");
};

} // namespace

// Two file names and nothing else: no log, and the separator right behind the banner.
TEST(History, AMissingHistoryIsCreatedWithTheOneEntry)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    const std::string history = dir.path("hist.dat");
    const RunResult run = run_velor({dir.path("last.dat"), history});
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ(shown_caller() + created_line(history) + done_line(history), run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(default_entry(), read_file(history));
}

TEST(History, AppendsBehindWholeEntriesWhenNoneIsEqual)
{
    struct Case { const char* what; std::string stored; int entries; };
    const Case cases[] = {
        {"empty", "", 0},
        {"three others", other_entry('X') + other_entry('Y') + other_entry('Z'), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HistoryRun fixture(c.stored);
        const RunResult run = fixture.run();
        EXPECT_EQ(0, run.exit_code);
        EXPECT_EQ(shown_caller() + searched_line(c.entries, fixture.history) + done_line(fixture.history), run.out);
        EXPECT_EQ(c.stored + default_entry(), read_file(fixture.history));
    }
}

namespace {

// A caller on another node, an hour earlier: every piece of its entry differs from the default
// caller's from the first byte on.
std::string another_callers_entry()
{
    RecordFields fields;
    fields.name = "Bob Other";
    fields.node = 2;
    fields.logon -= 3600;
    fields.logoff -= 3600;
    return entry_of(fields);
}

} // namespace

TEST(History, ATornLastEntryIsCompletedSoTheNewOneStandsOnTheGrid)
{
    struct Case { std::size_t torn; int entries; };
    // 8 and fewer bytes leave the start time to the completing bytes, which the mailer shows.
    constexpr Case cases[] = {{1, 2}, {8, 2}, {130, 2}, {131, 2}, {312, 2}, {312, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries and " << c.torn << " bytes");
        const std::string whole = c.entries == 0 ? "" : other_entry('X') + other_entry('Y');
        const std::string stored = whole + another_callers_entry().substr(0, c.torn);
        const HistoryRun fixture(stored);
        const std::string log = fixture.dir.path("velor.log");
        const RunResult run = run_velor({fixture.last, fixture.history, log, "2"});
        const std::string grid = grid_line(static_cast<long long>(c.torn), fixture.history);
        EXPECT_EQ(0, run.exit_code);
        EXPECT_EQ(shown_caller() + searched_line(c.entries, fixture.history) + grid + done_line(fixture.history),
                  run.out);
        EXPECT_EQ(stored + grid_bytes(c.torn, default_entry()) + default_entry(), read_file(fixture.history));
        EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n! STAMP VELR " + grid.substr(0, grid.size() - 1) +
                      "\r\n  STAMP VELR END, VELOR/2 0.8\r\n",
                  without_stamps(read_file(log)));
    }
}

TEST(History, TheFirstRecordReadWhoseStartStopsTheMailerIsSaidAfterTheLastLine)
{
    const std::string ff_piece(20, '\xFF');
    std::string many_others;
    for (int k = 0; k < 1000; ++k) {
        many_others += other_entry('X');
    }
    struct Case {
        const char* what;
        std::string stored;
        long long found;      // the caller's entry; 0: appended
        long long torn;
        long long stopping;   // 0: none
    };
    const Case cases[] = {
        {"a start of 2^31 among others", other_entry('X') + entry_starting(0x80000000U) + other_entry('Y'), 0, 0, 2},
        {"the first of two", entry_starting(0xFFFFFFFFU) + other_entry('X') + entry_starting(0x80000000U), 0, 0, 1},
        {"a start of 2^31 - 1", other_entry('X') + entry_starting(0x7FFFFFFFU), 0, 0, 0},
        // Past the first block the search reads.
        {"behind a thousand others", many_others + entry_starting(0x80000000U), 0, 0, 1001},
        {"behind a thousand others and the caller", many_others + default_entry() + entry_starting(0x80000000U), 1001,
         0, 0},
        {"the caller behind it", entry_starting(0x80000000U) + default_entry(), 2, 0, 1},
        {"the caller in front of it, which ends the search", default_entry() + entry_starting(0x80000000U), 1, 0, 0},
        {"a piece of 0xFF bytes that the run completes", other_entry('X') + ff_piece, 0, 20, 2},
        // The completing bytes give the start's upper half: the caller's.
        {"a piece that ends in the start time", other_entry('X') + ff_piece.substr(0, 7), 0, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HistoryRun fixture(c.stored);
        const std::string log = fixture.dir.path("velor.log");
        const RunResult run = run_velor({fixture.last, fixture.history, log, "2"});
        const std::string grid = c.torn == 0 ? "" : grid_line(c.torn, fixture.history);
        const std::string stopping = c.stopping == 0 ? "" : stopping_line(c.stopping, fixture.history);
        const long long whole = static_cast<long long>(c.stored.size() / 313);
        EXPECT_EQ(c.found == 0 ? 0 : 4, run.exit_code);
        EXPECT_EQ(shown_caller() +
                      (c.found == 0 ? searched_line(whole, fixture.history) + grid + done_line(fixture.history)
                                    : found_line(c.found, fixture.history)) +
                      stopping,
                  run.out);
        const auto logged = [](const std::string& line) {
            return line.empty() ? "" : "! STAMP VELR " + line.substr(0, line.size() - 1) + "\r\n";
        };
        EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n" + logged(grid) + logged(stopping) +
                      "  STAMP VELR END, VELOR/2 0.8\r\n",
                  without_stamps(read_file(log)));
    }
}

TEST(History, ATornPieceOfThisCallersOwnEntryIsCompletedNotCopied)
{
    for (const std::size_t torn : {std::size_t{1}, std::size_t{8}, std::size_t{130}, std::size_t{131}, std::size_t{312}}) {
        SCOPED_TRACE(torn);
        const std::string whole = other_entry('X') + other_entry('Y');
        const HistoryRun fixture(whole + default_entry().substr(0, torn));
        const std::string log = fixture.dir.path("velor.log");
        const RunResult run = run_velor({fixture.last, fixture.history, log, "2"});
        const std::string completion =
            completion_line(static_cast<long long>(torn), fixture.history, "Ann Example");
        EXPECT_EQ(0, run.exit_code);
        EXPECT_EQ(shown_caller() + searched_line(2, fixture.history) + completion + done_line(fixture.history),
                  run.out);
        EXPECT_EQ(whole + default_entry(), read_file(fixture.history));
        EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n! STAMP VELR " +
                      completion.substr(0, completion.size() - 1) + "\r\n  STAMP VELR END, VELOR/2 0.8\r\n",
                  without_stamps(read_file(log)));
        // The next run finds the caller once, as a whole entry.
        const RunResult again = fixture.run();
        EXPECT_EQ(4, again.exit_code);
        EXPECT_EQ(shown_caller() + found_line(3, fixture.history), again.out);
    }
    // A whole equal entry comes first: nothing is written.
    const std::string stored = default_entry() + default_entry().substr(0, 100);
    const HistoryRun fixture(stored);
    const RunResult run = fixture.run();
    EXPECT_EQ(4, run.exit_code);
    EXPECT_EQ(shown_caller() + found_line(1, fixture.history), run.out);
    EXPECT_EQ(stored, read_file(fixture.history));
}

TEST(History, AnEntryDifferingInAnySingleByteIsNotEqual)
{
    for (const std::size_t offset : {std::size_t{0}, std::size_t{4}, std::size_t{9}, std::size_t{85},
                                     std::size_t{130},
                                     std::size_t{200}, std::size_t{312}}) {
        SCOPED_TRACE(offset);
        std::string differing = default_entry();
        differing[offset] = static_cast<char>(differing[offset] ^ 0x01);
        const HistoryRun fixture(differing);
        const RunResult run = fixture.run();
        EXPECT_EQ(0, run.exit_code);
        EXPECT_EQ(differing + default_entry(), read_file(fixture.history));
    }
}

TEST(History, AnEqualEntryStopsTheRunWithExitCodeFourAndTheFileUnchanged)
{
    const std::string stored = other_entry('X') + default_entry() + other_entry('Z');
    const HistoryRun fixture(stored);
    const std::string log = fixture.dir.path("velor.log");
    const RunResult run = run_velor({fixture.last, fixture.history, log, "3"});
    EXPECT_EQ(4, run.exit_code);
    EXPECT_EQ(shown_caller() + found_line(2, fixture.history), run.out);
    EXPECT_EQ(stored, read_file(fixture.history));
    EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n"
              "? STAMP VELR Searching for dupe entries\r\n"
              "? STAMP VELR Lastcaller is already in '" + fixture.history + "' #2, skipping\r\n"
              "  STAMP VELR END, VELOR/2 0.8\r\n",
              without_stamps(read_file(log)));
}

TEST(History, CountsAndFindsEntriesFarIntoTheFile)
{
    std::string many;
    for (int i = 0; i < 1700; ++i) {
        many += other_entry(static_cast<char>('0' + i % 10));
    }
    const HistoryRun not_there(many + std::string(100, '\0'));
    const RunResult searched = not_there.run();
    EXPECT_EQ(0, searched.exit_code);
    EXPECT_EQ(shown_caller() + searched_line(1700, not_there.history) + grid_line(100, not_there.history) +
                  done_line(not_there.history),
              searched.out);

    const HistoryRun there(many.substr(0, 900 * 313) + default_entry() + many);
    const RunResult found = there.run();
    EXPECT_EQ(4, found.exit_code);
    EXPECT_EQ(shown_caller() + found_line(901, there.history), found.out);
}

TEST(History, AHistoryBeyondFourGibibytesIsSearchedToItsEnd)
{
    // Zero-filled entries, sparse where the file system can, then the caller's own entry.
    constexpr std::uintmax_t entries_before = 13722000;   // 13722000 * 313 bytes > 2^32
    const HistoryRun fixture("");
    std::filesystem::resize_file(fixture.history, entries_before * 313);
    std::ofstream(fixture.history, std::ios::binary | std::ios::app) << default_entry();
    const RunResult run = fixture.run();
    EXPECT_EQ(4, run.exit_code);
    EXPECT_EQ(shown_caller() + found_line(13722001, fixture.history), run.out);
    EXPECT_EQ((entries_before + 1) * 313, std::filesystem::file_size(fixture.history));
}

TEST(History, TheSecondRunOverTheSameCallerFindsItsOwnEntry)
{
    const HistoryRun fixture(other_entry('X'));
    EXPECT_EQ(0, fixture.run().exit_code);
    const RunResult second = fixture.run();
    EXPECT_EQ(4, second.exit_code);
    EXPECT_NE(std::string::npos, second.out.find("', entry 2 ... skipping\n"));
    EXPECT_EQ(other_entry('X') + default_entry(), read_file(fixture.history));
}

TEST(History, AHistoryThatCannotBeWrittenEndsTheRunWithExitCodeThree)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    const std::string unable = "\nUnable to open output file '";
    struct Case { std::string history; std::string out; std::string err; };
    const Case cases[] = {
        // A history that could not be made is refused before any search, with one reason.
        {dir.path("missing/hist.dat"), unable + dir.path("missing/hist.dat") + "'\n",
         "velor: " + dir.path("missing/hist.dat") + ": its folder does not exist\n"},
#ifndef _WIN32
        {dir.path("last.dat/hist.dat"), unable + dir.path("last.dat/hist.dat") + "'\n",
         "velor: " + dir.path("last.dat/hist.dat") + ": Not a directory\n"},
#endif
        // Refused before any search, with one reason.
        {dir.root, unable + dir.root + "'\n", "velor: " + dir.root + ": Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.history);
        const RunResult run = run_velor({dir.path("last.dat"), c.history});
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ(shown_caller() + c.out, run.out);
        EXPECT_EQ(c.err, run.err);
    }
}

TEST(History, AFailedAppendTakesItsBytesOutAgain)
{
    SKIP_UNLESS_POSIX("a file-size limit makes the short write");
    const std::string stored = other_entry('X') + other_entry('Y') + other_entry('Z');
    // The process is not ended by the limit's signal: the write of what did not fit fails like
    // any other, with the system's reason.
    struct Case { const char* what; long long limit; };
    const Case cases[] = {{"part of the entry fits", 939 + 100}, {"one byte short", 939 + 312}, {"nothing fits", 939}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HistoryRun fixture(stored);
        RunOptions options;
        options.file_size_limit = c.limit;
        const std::string log = fixture.dir.path("velor.log");
        const RunResult run = run_velor({fixture.last, fixture.history, log}, options);
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ(shown_caller() + searched_line(3, fixture.history) + "\nWriting output file '" + fixture.history +
                      "' failed\n",
                  run.out);
        EXPECT_EQ("velor: " + fixture.history + ": File too large\n", run.err);
        EXPECT_EQ(stored, read_file(fixture.history));
        EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n"
                  "! STAMP VELR Writing output file '" + fixture.history + "' failed\r\n"
                  "! STAMP VELR " + fixture.history + ": File too large\r\n"
                  "  STAMP VELR END, VELOR/2 0.8\r\n",
                  without_stamps(read_file(log)));
    }
}

namespace {

// The entry of the default caller under another name.
std::string entry_named(const std::string& name)
{
    RecordFields fields;
    fields.name = name;
    return entry_of(fields);
}

} // namespace

TEST(History, ManyRunsAtOnceKeepEveryConfirmedEntryOnceAndOnTheGrid)
{
#ifdef _WIN32
    constexpr int runs = 24;    // every run is a Wine process of its own
#else
    constexpr int runs = 240;
#endif
    const ScratchDir dir;
    const std::string history = dir.path("hist.dat");
    std::mt19937 random(20261224);
    std::vector<std::intptr_t> processes;
    for (int i = 0; i < runs; ++i) {
        RecordFields fields;
        fields.name = "Caller " + std::to_string(i);
        const std::string last = dir.path("last" + std::to_string(i) + ".dat");
        write_file(last, make_record(fields));
        RunOptions options;
        options.standard_output = dir.path("out" + std::to_string(i));
#ifndef _WIN32
        // Every other run fails part-way, wherever its limit falls in the growing file.
        if (i % 2 == 1) {
            options.file_size_limit = static_cast<long long>(random() % (runs / 2 * 313 + 313));
        }
#endif
        processes.push_back(start_velor({last, history}, options));
    }
    std::vector<int> exit_codes;
    for (const std::intptr_t process : processes) {
        exit_codes.push_back(wait_for_exit(process));
    }
    const std::string stored = read_file(history);
    EXPECT_EQ(0u, stored.size() % 313);
    const std::map<std::string, int> counts = count_entries(stored);
    int appended = 0;
    for (int i = 0; i < runs; ++i) {
        SCOPED_TRACE(i);
        const auto found = counts.find(entry_named("Caller " + std::to_string(i)));
        const int copies = found == counts.end() ? 0 : found->second;
        // Under the lock every failed run can take its bytes out again, so none has a stay line.
        EXPECT_EQ(std::string::npos, read_file(dir.path("out" + std::to_string(i))).find(" stay in "));
        if (exit_codes[static_cast<std::size_t>(i)] == 0) {
            ++appended;
            EXPECT_EQ(1, copies);
        } else {
            EXPECT_EQ(3, exit_codes[static_cast<std::size_t>(i)]);
            EXPECT_EQ(0, copies);
        }
    }
    EXPECT_EQ(std::size_t{313} * static_cast<std::size_t>(appended), stored.size());
    EXPECT_GE(appended, runs / 2);
}

TEST(History, ManyRunsAtOnceForTheSameCallerAddItOnce)
{
#ifdef _WIN32
    constexpr int runs = 16;
#else
    constexpr int runs = 50;
#endif
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    // A missing history: the runs that find no file take turns too.
    const std::string history = dir.path("hist.dat");
    std::vector<std::intptr_t> processes;
    for (int i = 0; i < runs; ++i) {
        processes.push_back(start_velor({dir.path("last.dat"), history}));
    }
    std::map<int, int> exit_codes;
    for (const std::intptr_t process : processes) {
        ++exit_codes[wait_for_exit(process)];
    }
    EXPECT_EQ((std::map<int, int>{{0, 1}, {4, runs - 1}}), exit_codes);
    EXPECT_EQ(default_entry(), read_file(history));
}

TEST(History, ARunThatCannotHaveTheLockWithinThirtySecondsGoesOnWithoutIt)
{
    // The run's clock is held (by the fault library on Linux, by the program on Windows), so
    // the wait is measured and costs nothing.
    const bool held_clock = true;
#ifdef FAULT_LIBRARY
    // The first open asks to read and write; refused, the run locks and searches a handle
    // that may only read.
    const std::vector<std::string> faults = {"", "open:hist.dat:1:EACCES"};
#else
    const std::vector<std::string> faults = {""};
#endif
    for (const std::string& fault : faults) {
        SCOPED_TRACE(fault);
        const HistoryRun fixture(other_entry('X'));
        const std::string log = fixture.dir.path("velor.log");
        // The test holds the lock itself, as another run would. On Windows the lock is one byte
        // far beyond the file's end, so that the mailer still reads every entry; Wine does not
        // keep other handles off locked bytes, so where the lock lies is not shown here.
        const SharedFile holder = open_shared_file(fixture.history.c_str(), false);
        ASSERT_EQ(LockResult::locked, lock_shared_file(holder.handle, 0));
        RunOptions options;
        options.held_clock = held_clock;
        options.faults = fault;
        const RunResult run = run_velor({fixture.last, fixture.history, log, "3"}, options);
        close_handle(holder.handle);
        if (held_clock) {
            EXPECT_EQ(30000, run.waited_ms);
        }
        const std::string reason = fixture.history + ": not locked within 30 seconds, going on without the lock";
        const bool writable = fault.empty();
        EXPECT_EQ(writable ? 0 : 3, run.exit_code);
        // The wait is said before it begins, so that it never looks like a hang.
        const std::string waiting = "Waiting for another run of velor to finish with '" + fixture.history + "' ...";
        EXPECT_EQ(shown_caller() + waiting + "\n" + searched_line(1, fixture.history) +
                      (writable ? done_line(fixture.history)
                                : "\nUnable to open output file '" + fixture.history + "'\n"),
                  run.out);
        EXPECT_EQ("velor: " + reason + "\n" + (writable ? "" : "velor: " + fixture.history + ": Permission denied\n"),
                  run.err);
        EXPECT_EQ(other_entry('X') + (writable ? default_entry() : ""), read_file(fixture.history));
        if (writable) {
            EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n"
                      "? STAMP VELR " + waiting + "\r\n"
                      "! STAMP VELR " + reason + "\r\n"
                      "? STAMP VELR Searching for dupe entries\r\n"
                      "? STAMP VELR Searched 1 entry in '" + fixture.history + "'\r\n"
                      "? STAMP VELR Appended info (313b) to '" + fixture.history + "'\r\n"
                      "  STAMP VELR END, VELOR/2 0.8\r\n",
                      without_stamps(read_file(log)));
        }
    }
}

#ifdef _WIN32
TEST(History, AWindowsDeviceIsNoHistory)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    for (const std::string device : {"NUL", "nul", "COM1"}) {
        SCOPED_TRACE(device);
        const RunResult run = run_velor({dir.path("last.dat"), device});
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ(shown_caller() + "\nUnable to open output file '" + device + "'\n", run.out);
        EXPECT_EQ("velor: " + device + ": is no regular file\n", run.err);
    }
}

TEST(History, ARunWaitsWhileTheMailerHoldsTheHistoryForItsOwnAppend)
{
    const HistoryRun fixture(other_entry('X'));
    // As the mailer opens it to append: writing, and letting others only read.
    const HANDLE mailer = CreateFileA(fixture.history.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, mailer);
    const std::intptr_t run = start_velor({fixture.last, fixture.history});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    CloseHandle(mailer);
    EXPECT_EQ(0, wait_for_exit(run));
    EXPECT_EQ(other_entry('X') + default_entry(), read_file(fixture.history));
}

TEST(History, AMailerThatHoldsTheHistoryPastTheTriesIsSaid)
{
    const HistoryRun fixture(other_entry('X'));
    const HANDLE mailer = CreateFileA(fixture.history.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, mailer);
    RunOptions options;
    options.held_clock = true;
    const RunResult run = fixture.run(options);
    CloseHandle(mailer);
    EXPECT_EQ(3, run.exit_code);
    // A hundred tries, 100 ms apart, on the held clock.
    EXPECT_EQ(10000, run.waited_ms);
    EXPECT_EQ(shown_caller() + searched_line(1, fixture.history) + "\nUnable to open output file '" + fixture.history +
                  "'\n",
              run.out);
    EXPECT_EQ("velor: " + fixture.history +
                  ": another program holds it open and lets no one write (tried for 10 seconds)\n",
              run.err);
    EXPECT_EQ(other_entry('X'), read_file(fixture.history));
}

TEST(History, WithoutStandardStreamsNothingButTheConsoleChanges)
{
    // A parent that closed its own hands none on: the files the run opens must never take their
    // place, or the console's lines would land in the history or the log.
    const HistoryRun fixture(other_entry('X'));
    const std::string log = fixture.dir.path("velor.log");
    EXPECT_EQ(0, run_velor_with_handles({fixture.last, fixture.history, log, "2"}, nullptr, nullptr));
    EXPECT_EQ(other_entry('X') + default_entry(), read_file(fixture.history));
    EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n  STAMP VELR END, VELOR/2 0.8\r\n", without_stamps(read_file(log)));
}

TEST(History, AWriteThatAFullVolumeCutsShortIsCountedAndTakenBackOrNamedWhereItStays)
{
    // The test's host mounts a volume of 64 KiB around the tests where it may (see the build
    // rules). Under Wine a write that does not fit takes what fits, and the next one fails; a
    // failed write that reports a part of the bytes as taken, which Windows may give, Wine never
    // gives, so that count is not shown here. The fault library shows the other ways a write
    // fails on Linux.
    // The run the XP way has a volume of its own, as both may run at once.
    const std::string volume = std::string(SMALL_VOLUME) + (std::getenv("VELOR_XP_CALLS") != nullptr ? "-xp" : "");
    ULARGE_INTEGER total{};
    if (GetDiskFreeSpaceExA(volume.c_str(), nullptr, &total, nullptr) == 0 || total.QuadPart > 1024 * 1024) {
        GTEST_SKIP() << "no small volume is mounted at " << volume;
    }
    // 13 entries take 4069 bytes of the file's 4096-byte page: 27 bytes of the entry fit.
    std::string stored;
    for (int i = 0; i < 13; ++i) {
        stored += other_entry('X');
    }
    for (const bool lock_held : {false, true}) {
        SCOPED_TRACE(lock_held ? "the lock held by another run" : "the lock had");
        const std::string history = volume + "/hist.dat", filler = volume + "/filler";
        write_file(history, stored);
        const HANDLE fill = CreateFileA(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                        nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, fill);
        const std::string page(4096, '\0');
        for (DWORD took = 1; took > 0;) {
            if (WriteFile(fill, page.data(), static_cast<DWORD>(page.size()), &took, nullptr) == 0) {
                break;
            }
        }
        CloseHandle(fill);
        const SharedFile holder = open_shared_file(history.c_str(), false);
        if (lock_held) {
            ASSERT_EQ(LockResult::locked, lock_shared_file(holder.handle, 0));
        }
        const ScratchDir dir;
        write_file(dir.path("last.dat"), make_record());
        RunOptions options;
        options.held_clock = true;
        const RunResult run = run_velor({dir.path("last.dat"), history}, options);
        close_handle(holder.handle);
        const std::string name = "velor: " + history + ": ";
        EXPECT_EQ(3, run.exit_code);
        // Without the lock nothing is cut back: the 27 bytes stay, named from where they begin.
        EXPECT_EQ(shown_caller() +
                      (lock_held ? "Waiting for another run of velor to finish with '" + history + "' ...\n" : "") +
                      searched_line(13, history) + "\nWriting output file '" + history + "' failed\n" +
                      (lock_held ? "27 bytes of the failed entry stay in '" + history + "' from offset 4069\n" : ""),
                  run.out);
        EXPECT_EQ((lock_held ? name + "not locked within 30 seconds, going on without the lock\n" : "") + name +
                      "No space left on device\n",
                  run.err);
        EXPECT_EQ(stored + (lock_held ? default_entry().substr(0, 27) : ""), read_file(history));
        std::remove(filler.c_str());
        std::remove(history.c_str());
    }
}
#endif

TEST(History, TheEntryTimeSettingStoresTheLogonAsTheLocalClockReadsIt)
{
    const std::string unknown = "velor: VELOR_ENTRY_TIME: unknown value 'loc', keeping the board's times\n";
    // 881700000 is 20:40 UTC, 15:40 five hours west; the console shows the local hour either way.
    struct Case { const char* zone; const char* setting; std::uint32_t start; const std::string err; };
    const Case cases[] = {
        {"TZ=EST5", nullptr, 881700000, ""},
        {"TZ=EST5", "VELOR_ENTRY_TIME=", 881700000, ""},
        {"TZ=EST5", "VELOR_ENTRY_TIME=board", 881700000, ""},
        {"TZ=EST5", "VELOR_ENTRY_TIME=local", 881700000 - 5 * 3600, ""},
        {"TZ=UTC0", "VELOR_ENTRY_TIME=local", 881700000, ""},
        {"TZ=EST5", "VELOR_ENTRY_TIME=Local", 881700000 - 5 * 3600, ""},
        {"TZ=EST5", "VELOR_ENTRY_TIME=BOARD", 881700000, ""},
        {"TZ=EST5", "VELOR_ENTRY_TIME=loc", 881700000, unknown},
        {"TZ=EST5", "VELOR_ENTRY_TIME=locale", 881700000,
         "velor: VELOR_ENTRY_TIME: unknown value 'locale', keeping the board's times\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << (c.setting == nullptr ? "unset" : c.setting));
        for (const bool catch_up : {false, true}) {
            SCOPED_TRACE(catch_up ? "catch-up" : "plain");
            const HistoryRun fixture("");
            RunOptions options;
            options.environment = {c.zone, "LC_ALL=C"};
            if (c.setting != nullptr) {
                options.environment.push_back(c.setting);
            }
            std::vector<std::string> arguments = {fixture.last, fixture.history};
            if (catch_up) {
                arguments.insert(arguments.begin(), "-c");
            }
            const RunResult run = run_velor(arguments, options);
            EXPECT_EQ(0, run.exit_code);
            EXPECT_EQ(c.err, run.err);
            const std::string logon = std::string(c.zone) == "TZ=UTC0" ? "20:40" : "15:40";
            EXPECT_NE(std::string::npos, run.out.find("Logon.: 09.12.97, " + logon + " Uhr\n"));
            if (catch_up) {
                EXPECT_NE(std::string::npos, run.out.find("New caller: Ann Example, logon 09.12.97, " + logon + " Uhr\n"));
            }
            std::string expected = default_entry();
            put_le(expected, 5, c.start, 4);
            EXPECT_EQ(expected, read_file(fixture.history));
        }
    }
}

// A history made with the other setting, or by the mailer's own importers, holds its callers on
// the other clock: they are the same callers, never added twice.
TEST(History, ACallerIsFoundInTheEntryMadeOnEitherClock)
{
    RecordFields winter, summer;
    summer.logon = 868000000;   // 04.07.97, 07:06 UTC, when New York keeps summer time
    summer.logoff = summer.logon + 754;
    struct Month { const char* what; RecordFields fields; std::uint32_t local_start; };
    const Month months[] = {
        {"December", winter, winter.logon - 5 * 3600},
        {"July", summer, summer.logon - 4 * 3600},
    };
    const std::string board = "VELOR_ENTRY_TIME=board", local = "VELOR_ENTRY_TIME=local";
    for (const Month& month : months) {
        for (const bool local_first : {false, true}) {
            SCOPED_TRACE(testing::Message() << month.what << (local_first ? ", made local" : ", made board"));
            const ScratchDir dir;
            const std::string last = dir.path("last.dat"), history = dir.path("hist.dat");
            write_file(last, make_record(month.fields));
            RunOptions first, second;
            first.environment = {"TZ=EST5EDT", "LC_ALL=C", local_first ? local : board};
            second.environment = {"TZ=EST5EDT", "LC_ALL=C", local_first ? board : local};
            ASSERT_EQ(0, run_velor({last, history}, first).exit_code);
            std::string stored = entry_of(month.fields);
            put_le(stored, 5, local_first ? month.local_start : month.fields.logon, 4);
            EXPECT_EQ(stored, read_file(history));
            const RunResult plain = run_velor({last, history}, second);
            EXPECT_EQ(4, plain.exit_code);
            EXPECT_NE(std::string::npos, plain.out.find(found_line(1, history)));
            const RunResult catch_up = run_velor({"-c", last, history}, second);
            EXPECT_EQ(4, catch_up.exit_code);
            EXPECT_NE(std::string::npos, catch_up.out.find("No new caller in '" + last + "' ... skipping\n"));
            EXPECT_EQ(stored, read_file(history));
        }
    }
}

namespace {

// Node 2's caller logs off five minutes before node 1's, and both logoff scripts run at once.
RecordFields node_two_caller()
{
    RecordFields fields;
    fields.name = "Bob Sample";
    fields.node = 2;
    fields.logon -= 300;
    fields.logoff -= 300;
    return fields;
}

} // namespace

TEST(History, ARunThatFindsItsCallerSaysWhenTheCallerBeforeIsMissing)
{
    RecordFields node_one;
    const RecordFields node_two = node_two_caller();
    const std::string hint_before_two = "The caller before, Bob Sample (logon 09.12.97, 15:35 Uhr, node 2), is not in '%s'; "
                                        "a board with several nodes runs velor --catch-up after every call";
    const std::string hint_before_one = "The caller before, Ann Example (logon 09.12.97, 15:40 Uhr, node 1), is not in '%s'; "
                                        "a board with several nodes runs velor --catch-up after every call";
    std::string local_two = entry_of(node_two);
    put_le(local_two, 5, node_two.logon - 5 * 3600, 4);
    std::string local_one = entry_of(node_one);
    put_le(local_one, 5, node_one.logon - 5 * 3600, 4);
    std::string east_one = entry_of(node_one);
    put_le(east_one, 5, node_one.logon + 5 * 3600, 4);
    // The history as the other node's run left it, having added the newest record's caller.
    struct Case {
        const char* what; std::string last_callers; std::string stored; long long position; const std::string* hint;
        const char* zone = "TZ=EST5";
    };
    const Case cases[] = {
        {"node 2, then node 1", make_record(node_two) + make_record(node_one), entry_of(node_one), 1, &hint_before_two},
        {"node 1, then node 2", make_record(node_one) + make_record(node_two), entry_of(node_two), 1, &hint_before_one},
        // The search reads on behind the caller until it finds the one before too.
        {"the caller before stands behind", make_record(node_two) + make_record(node_one),
         entry_of(node_one) + entry_of(node_two), 1, nullptr},
        {"the caller before stands in front", make_record(node_two) + make_record(node_one),
         entry_of(node_two) + entry_of(node_one), 2, nullptr},
        {"a record before that holds no caller", std::string(140, '\0') + make_record(node_one), entry_of(node_one), 1,
         nullptr},
        {"one record", make_record(node_one), entry_of(node_one), 1, nullptr},
        // The search reads on for the caller before; the line names the first of the caller's two.
        {"the caller twice, the caller before missing", make_record(node_two) + make_record(node_one),
         other_entry('X') + entry_of(node_one) + entry_of(node_one), 2, &hint_before_two},
        // Five hours west, the entry made on the local clock is the same caller's.
        {"the caller before on the local clock", make_record(node_two) + make_record(node_one),
         entry_of(node_one) + local_two, 1, nullptr},
        {"the caller on the local clock, the caller before missing", make_record(node_two) + make_record(node_one),
         local_one, 1, &hint_before_two},
        // Five hours east, the caller's entry on the local clock starts later than all the others.
        {"five hours east, the caller on the local clock", make_record(node_two) + make_record(node_one),
         east_one + entry_of(node_two), 1, nullptr, "TZ=XXX-5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDir dir;
        const std::string last = dir.path("last.dat"), history = dir.path("hist.dat"), log = dir.path("velor.log");
        write_file(last, c.last_callers);
        write_file(history, c.stored);
        const std::string& stored = c.stored;
        RunOptions options;
        options.environment = {c.zone, "LC_ALL=C"};
        const RunResult run = run_velor({last, history, log, "2"}, options);
        std::string hint = c.hint == nullptr ? "" : *c.hint;
        if (!hint.empty()) {
            hint.replace(hint.find("%s"), 2, history);
        }
        EXPECT_EQ(4, run.exit_code);
        EXPECT_EQ(found_line(c.position, history) + (hint.empty() ? "" : hint + "\n"),
                  run.out.substr(run.out.find("\nSearching")));
        EXPECT_EQ("", run.err);
        EXPECT_EQ(stored, read_file(history));
        EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n" + (hint.empty() ? "" : "! STAMP VELR " + hint + "\r\n") +
                      "  STAMP VELR END, VELOR/2 0.8\r\n",
                  without_stamps(read_file(log)));
    }
}

// Summer time from 02:10 local: logons five minutes before and two minutes after the change,
// within one quarter of an hour, each get the offset of their own moment.
TEST(History, LogonsOnBothSidesOfAChangeOfTheClockGetTheirOwnOffsets)
{
    SKIP_UNLESS_POSIX("a zone whose rules the Windows C library does not read");
    RecordFields before, after;
    before.logon = 860310300;   // 06.04.97, 07:05 UTC
    before.logoff = before.logon + 60;
    after.name = "Bob Sample";
    after.logon = 860310720;    // 07:12 UTC
    after.logoff = after.logon + 60;
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record(before) + make_record(after));
    RunOptions options;
    options.environment = {"TZ=EST5EDT,M4.1.0/2:10,M10.5.0", "LC_ALL=C", "VELOR_ENTRY_TIME=local"};
    ASSERT_EQ(0, run_velor({"-c", dir.path("last.dat"), dir.path("hist.dat")}, options).exit_code);
    std::string expected_before = entry_of(before), expected_after = entry_of(after);
    put_le(expected_before, 5, before.logon - 5 * 3600, 4);
    put_le(expected_after, 5, after.logon - 4 * 3600, 4);
    EXPECT_EQ(expected_before + expected_after, read_file(dir.path("hist.dat")));
}
