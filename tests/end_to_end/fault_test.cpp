// Faults the local file systems never produce, made by the fault-injection library: what
// each failure leaves in the history, and that it always says why.
#include "end_to_end/program.h"

#include "support/caller_record.h"
#include "support/log_stamps.h"

#include <gtest/gtest.h>

namespace {

const std::string three_others = other_entry('X') + other_entry('Y') + other_entry('Z');

// The default caller, a history holding the given bytes (none: missing) and a log at level 3.
struct FaultRun {
    explicit FaultRun(const std::string* stored)
    {
        write_file(last, make_record());
        if (stored != nullptr) {
            write_file(history, *stored);
        }
    }
    RunResult run(const std::string& faults) const
    {
        RunOptions options;
        options.faults = faults;
        return run_velor({last, history, log, "3"}, options);
    }
    std::string logged() const { return without_stamps(read_file(log)); }
    ScratchDir dir;
    std::string last = dir.path("last.dat"), history = dir.path("hist.dat"), log = dir.path("velor.log");
};

std::string write_failed_line(const std::string& history)
{
    return "\nWriting output file '" + history + "' failed\n";
}

} // namespace

TEST(Faults, AnAppendThatIsNotWholeOnDiskLeavesTheHistoryAsItWasAndSaysWhy)
{
    SKIP_UNLESS_FAULTS();
    struct Case { const char* faults; const char* reason; };
    constexpr Case cases[] = {
        {"fsync:hist.dat:1:EIO", "Input/output error"},
        {"close:hist.dat:1:EIO", "Input/output error"},   // the append's close comes before the search's
        {"write:hist.dat:1:ENOSPC", "No space left on device"},
        {"write:hist.dat:1:short=100", "only 100 of the entry's 313 bytes were written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        const FaultRun fixture(&three_others);
        const RunResult run = fixture.run(c.faults);
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ(shown_caller() + searched_line(3, fixture.history) + write_failed_line(fixture.history), run.out);
        EXPECT_EQ("velor: " + fixture.history + ": " + c.reason + "\n", run.err);
        EXPECT_EQ(three_others, read_file(fixture.history));
        EXPECT_NE(std::string::npos, fixture.logged().find("! STAMP VELR Writing output file '" + fixture.history +
                                                           "' failed\r\n! STAMP VELR " + fixture.history + ": " +
                                                           c.reason + "\r\n  STAMP VELR END"));
    }
}

TEST(Faults, BytesThatCannotBeTakenOutAgainAreNamedWithTheirOffset)
{
    SKIP_UNLESS_FAULTS();
    struct Case { const char* faults; const char* failure; const char* take_back; std::string left; };
    const Case cases[] = {
        // The third open of the history is the take-back's: the search and the append come first.
        {"write:hist.dat:1:short=100,open:hist.dat:3:EACCES", "only 100 of the entry's 313 bytes were written",
         "Permission denied", default_entry().substr(0, 100)},
        {"write:hist.dat:1:short=100,ftruncate:hist.dat:1:EIO", "only 100 of the entry's 313 bytes were written",
         "Input/output error", default_entry().substr(0, 100)},
        {"fsync:hist.dat:1:EIO:others=50", "Input/output error",
         "another process has appended behind this run's bytes, so they stay", default_entry() + std::string(50, 'o')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        const FaultRun fixture(&three_others);
        const RunResult run = fixture.run(c.faults);
        const std::string kept = std::to_string(c.left.size() < 313 ? c.left.size() : 313);
        const std::string stay_line = kept + " bytes of the failed entry stay in '" + fixture.history + "' from offset 939";
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ(shown_caller() + searched_line(3, fixture.history) + write_failed_line(fixture.history) + stay_line +
                      "\n",
                  run.out);
        const std::string name = "velor: " + fixture.history + ": ";
        EXPECT_EQ(name + c.failure + "\n" + name + c.take_back + "\n", run.err);
        EXPECT_EQ(three_others + c.left, read_file(fixture.history));
        EXPECT_NE(std::string::npos, fixture.logged().find("! STAMP VELR " + stay_line + "\r\n  STAMP VELR END"));
    }
}

TEST(Faults, ACutShortWriteIntoAnEmptyOrMissingHistoryIsTakenBackToNothing)
{
    SKIP_UNLESS_FAULTS();
    const std::string empty;
    for (const std::string* stored : {&empty, static_cast<const std::string*>(nullptr)}) {
        SCOPED_TRACE(stored == nullptr ? "missing" : "empty");
        const FaultRun fixture(stored);
        const RunResult run = fixture.run("write:hist.dat:1:short=100");
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ("velor: " + fixture.history + ": only 100 of the entry's 313 bytes were written\n", run.err);
        EXPECT_TRUE(file_exists(fixture.history));
        EXPECT_EQ("", read_file(fixture.history));
    }
}

TEST(Faults, ANewHistoryCountsAsWrittenOnlyOnceItsDirectoryIsSynced)
{
    SKIP_UNLESS_FAULTS();
    const std::string empty;
    struct Case { const char* what; const std::string* stored; const char* error; int exit_code; };
    const Case cases[] = {
        {"an I/O error syncing the new file's directory", nullptr, "EIO", 3},
        {"a file system that cannot sync a directory", nullptr, "EINVAL", 0},
        {"an existing history needs no directory sync", &empty, "EIO", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FaultRun fixture(c.stored);
        const RunResult run = fixture.run("fsync:" + fixture.dir.root + ":1:" + c.error);
        EXPECT_EQ(c.exit_code, run.exit_code);
        if (c.exit_code == 3) {
            EXPECT_EQ(shown_caller() + created_line(fixture.history) + write_failed_line(fixture.history), run.out);
            EXPECT_EQ("velor: " + fixture.history + ": Input/output error\n", run.err);
            EXPECT_EQ("", read_file(fixture.history));
        } else {
            EXPECT_EQ("", run.err);
            EXPECT_EQ(default_entry(), read_file(fixture.history));
        }
    }
}

TEST(Faults, AReadErrorEndsTheSearchWithItsReasonAndTheRunGoesOn)
{
    SKIP_UNLESS_FAULTS();
    std::string stored;
    for (int i = 0; i < 900; ++i) {
        stored += other_entry(static_cast<char>('0' + i % 10));
    }
    const FaultRun fixture(&stored);
    // The search reads 837 entries at a time, so the second read fails in the middle of the file.
    const RunResult run = fixture.run("read:hist.dat:2:EIO");
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ(shown_caller() + searched_line(837, fixture.history) + done_line(fixture.history), run.out);
    EXPECT_EQ("velor: " + fixture.history + ": Input/output error\n", run.err);
    EXPECT_EQ(stored + default_entry(), read_file(fixture.history));
    EXPECT_NE(std::string::npos, fixture.logged().find("? STAMP VELR Searched 837 entries in '" + fixture.history +
                                                       "'\r\n! STAMP VELR " + fixture.history +
                                                       ": Input/output error\r\n"));
}

TEST(Faults, TheLogIsWrittenWhenItOpensOnTheTenthAttempt)
{
    SKIP_UNLESS_FAULTS();
    struct Case { const char* faults; const char* log; bool complaint; };
    constexpr Case cases[] = {
        {"open:velor.log:1-9:EACCES", "\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n  STAMP VELR END, VELOR/2 0.8\r\n", false},
        {"open:velor.log:1-10:EACCES", "\r\n  STAMP VELR END, VELOR/2 0.8\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        const FaultRun fixture(nullptr);
        RunOptions options;
        options.faults = c.faults;
        const RunResult run = run_velor({fixture.last, fixture.history, fixture.log, "1"}, options);
        EXPECT_EQ(0, run.exit_code);
        EXPECT_EQ(c.log, fixture.logged());
        EXPECT_EQ(c.complaint ? "Cannot open " + fixture.log + ": Permission denied!\n" : "", run.err);
    }
}
