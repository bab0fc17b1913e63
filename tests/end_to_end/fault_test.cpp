// Faults the local file systems never produce, made by the fault-injection library: what
// each failure leaves in the history, and that it always says why.
#include "end_to_end/program.h"

#include "support/caller_record.h"
#include "support/log_stamps.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

// Three whole entries of 313 bytes each, 939 bytes together, so a run that appends to this history
// starts at offset 939. The messages expected below name that offset, and searched_line(3, ...)
// counts these entries.
const std::string three_others = other_entry('X') + other_entry('Y') + other_entry('Z');

// The default caller, a history holding the given bytes (none: missing) and a log at level 3.
struct FaultRun {
    // The pointer keeps two starts apart: nullptr leaves the history missing, a pointer to an
    // empty string makes an empty file. It is read here and not kept, so the string need not
    // outlive the constructor. The log is not written, so what a test finds in it comes from its
    // runs.
    explicit FaultRun(const std::string* stored)
    {
        write_file(last, make_record());
        if (stored != nullptr) {
            write_file(history, *stored);
        }
    }
    // The run works on the fixture's own files, and nothing is reset between two calls: a second
    // run meets the history and the log as the first one left them. Tests that loop over cases
    // therefore make a new fixture for each case.
    RunResult run(const std::string& faults) const
    {
        RunOptions options;
        options.faults = faults;
        return run_velor({last, history, log, "3"}, options);
    }
    std::string logged() const { return without_stamps(read_file(log)); }
    // The directory has to be declared ahead of the three paths: members are initialised in the
    // order of their declaration, and the paths are made from it.
    ScratchDir dir;
    std::string last = dir.path("last.dat"), history = dir.path("hist.dat"), log = dir.path("velor.log");
};

// Starts with its own line break, so it can be put straight behind searched_line or grid_line when
// the whole output is compared.
std::string write_failed_line(const std::string& history)
{
    return "\nWriting output file '" + history + "' failed\n";
}

} // namespace

TEST(Faults, AnAppendThatIsNotWholeOnDiskLeavesTheHistoryAsItWasAndSaysWhy)
{
    // Stands ahead of everything else in the test: where no faults can be made, the runs below
    // would simply succeed, and the expected failures would be missing.
    SKIP_UNLESS_FAULTS();
    struct Case { const char* faults; const char* reason; };
    // A fault names the call, the file, which of the calls on that file is meant, and the effect;
    // commas join several. In the last case the first write takes 100 bytes and the second 113, so
    // 213 of 313 are in the file when the third fails with EFBIG. Where a write takes 0 bytes
    // there is no system error to quote, so the reason counts the bytes instead, with "was" for a
    // single one.
    constexpr Case cases[] = {
        {"fsync:hist.dat:1:EIO", "Input/output error"},
        {"close:hist.dat:1:EIO", "Input/output error"},   // the append's own close comes first
        {"write:hist.dat:1:ENOSPC", "No space left on device"},
        // A write cut short goes on with the rest; the write that fails then gives the reason.
        {"write:hist.dat:1:short=100,write:hist.dat:2:ENOSPC", "No space left on device"},
        {"write:hist.dat:1:short=100,write:hist.dat:2:short=0", "only 100 of the entry's 313 bytes were written"},
        {"write:hist.dat:1:short=1,write:hist.dat:2:short=0", "only 1 of the entry's 313 bytes was written"},
        {"write:hist.dat:1:short=100,write:hist.dat:2:short=113,write:hist.dat:3:EFBIG", "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        const FaultRun fixture(&three_others);
        const RunResult run = fixture.run(c.faults);
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ(shown_caller() + searched_line(3, fixture.history) + write_failed_line(fixture.history), run.out);
        EXPECT_EQ("velor: " + fixture.history + ": " + c.reason + "\n", run.err);
        // The comparison is byte for byte, so a partial entry left behind, or a cut that goes too
        // far into the third entry, fails here.
        EXPECT_EQ(three_others, read_file(fixture.history));
        // One search string covers both failure lines and END, which ties down their order and
        // that nothing is logged between them. Lines in the log end in CR LF, unlike those on the
        // screen.
        EXPECT_NE(std::string::npos, fixture.logged().find("! STAMP VELR Writing output file '" + fixture.history +
                                                           "' failed\r\n! STAMP VELR " + fixture.history + ": " +
                                                           c.reason + "\r\n  STAMP VELR END"));
    }
}

TEST(Faults, BytesThatCannotBeTakenOutAgainAreNamedWithTheirOffset)
{
    SKIP_UNLESS_FAULTS();
    // 939 + 13 = 952 bytes, which is 13 past a whole number of entries. A run has to write 300
    // more bytes to reach 1252 = 4 * 313, where its own entry can begin.
    const std::string torn = three_others + std::string(13, 't');
    // `stored` is a reference to three_others or `torn`, both of which outlive the table.
    // `failure` is why the append failed and `take_back` why its bytes could not be removed;
    // `left` is what then stands behind `stored`. The path differs with each fixture, so `stay`
    // holds %s in its place.
    struct Case { const char* faults; const std::string& stored; const char* failure; const char* take_back; std::string left; std::string stay; };
    // Each case stops the take-back in another way: the cut itself fails, the look at the size
    // before it fails, or 50 foreign bytes stand behind the entry, which a cut at 939 would
    // destroy. In the torn case the stay counts 300 + 313 = 613 bytes from offset 952, the old end
    // of the file, and not from 1252 where the entry begins.
    const Case cases[] = {
        {"write:hist.dat:1:short=100,write:hist.dat:2:ENOSPC,ftruncate:hist.dat:1:EIO", three_others,
         "No space left on device", "Input/output error", default_entry().substr(0, 100),
         "100 bytes of the failed entry stay in '%s' from offset 939"},
        {"write:hist.dat:1:short=100,write:hist.dat:2:ENOSPC,fstat:hist.dat:4:EIO", three_others,
         "No space left on device", "Input/output error", default_entry().substr(0, 100),
         "100 bytes of the failed entry stay in '%s' from offset 939"},
        {"fsync:hist.dat:1:EIO:others=50", three_others, "Input/output error",
         "another process has appended behind this run's bytes, so they stay", default_entry() + std::string(50, 'o'),
         "313 bytes of the failed entry stay in '%s' from offset 939"},
        // The zeros that complete a torn entry are this run's bytes too, and counted among them.
        {"fsync:hist.dat:1:EIO,ftruncate:hist.dat:1:EIO", torn, "Input/output error", "Input/output error",
         std::string(300, '\0') + default_entry(), "613 bytes of the failed entry stay in '%s' from offset 952"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        const FaultRun fixture(&c.stored);
        const RunResult run = fixture.run(c.faults);
        std::string stay_line = c.stay;
        stay_line.replace(stay_line.find("%s"), 2, fixture.history);
        // 939 is a multiple of 313, so no grid line is due. 952 % 313 is 13, and the run is
        // expected to mention those 13 stray bytes before it reports the failed write.
        const std::string grid = c.stored.size() % 313 == 0 ? "" : grid_line(13, fixture.history);
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ(shown_caller() + searched_line(3, fixture.history) + grid + write_failed_line(fixture.history) +
                      stay_line + "\n",
                  run.out);
        const std::string name = "velor: " + fixture.history + ": ";
        // Two lines in a fixed order: first why the append failed, then why the take-back did.
        // With just the second, the user would not learn what went wrong in the first place.
        EXPECT_EQ(name + c.failure + "\n" + name + c.take_back + "\n", run.err);
        EXPECT_EQ(c.stored + c.left, read_file(fixture.history));
        // The stay is the last thing logged before END, so a reader of the log alone also learns
        // which bytes to look for.
        EXPECT_NE(std::string::npos, fixture.logged().find("! STAMP VELR " + stay_line + "\r\n  STAMP VELR END"));
    }
}

// Another process that takes no lock writes over this run's bytes after they were written:
// read back before Done, they are no longer there. Or it writes over them after a write that
// failed: the take-back finds bytes that are not this run's, and cuts nothing.
TEST(Faults, BytesThatAreNoLongerThisRunsAreNeitherDoneNorCut)
{
    SKIP_UNLESS_FAULTS();
    const std::string none = "None of the failed entry's bytes stay in '%s'";
    struct Case {
        const char* faults; const char* reasons; std::string left; std::string stay;
    };
    // The foreign bytes cover the end of what the run wrote. With overwrite=100 the first 313 -
    // 100 = 213 bytes are still the run's own, and the stay names 213 from offset 939. With
    // overwrite=313 none are left to name, so that line has no count and no offset.
    const Case cases[] = {
        {"fsync:hist.dat:1:delay=1:overwrite=100",
         "this run's bytes are no longer where it wrote them: another process changed the history meanwhile",
         default_entry().substr(0, 213) + std::string(100, 'o'), "213 bytes of the failed entry stay in '%s' from offset 939"},
        {"fsync:hist.dat:1:delay=1:overwrite=313",
         "this run's bytes are no longer where it wrote them: another process changed the history meanwhile",
         std::string(313, 'o'), none},
        {"write:hist.dat:1:short=100,write:hist.dat:2:ENOSPC:overwrite=50",
         "No space left on device\nthe bytes from this run's offset are not its own any more, so nothing is cut",
         default_entry().substr(0, 50) + std::string(50, 'o'), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        const FaultRun fixture(&three_others);
        const RunResult run = fixture.run(c.faults);
        std::string stay_line = c.stay;
        stay_line.replace(stay_line.find("%s"), 2, fixture.history);
        std::string reasons = "velor: " + fixture.history + ": " + c.reasons + "\n";
        // Puts the program's prefix in front of each further reason. For "A\nB\n" the first line
        // break is followed by B, so the prefix goes in there; the next one found is the last
        // character, `at + 1` equals the size, and the loop ends. The line break appended just
        // above guarantees that there is such a last one.
        for (std::size_t at = reasons.find('\n'); at + 1 < reasons.size(); at = reasons.find('\n', at + 1)) {
            reasons.insert(at + 1, "velor: " + fixture.history + ": ");
        }
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ(shown_caller() + searched_line(3, fixture.history) + write_failed_line(fixture.history) + stay_line +
                      "\n",
                  run.out);
        EXPECT_EQ(reasons, run.err);
        // The foreign bytes must survive as well: the file keeps its full length, with nothing cut
        // from 939 on.
        EXPECT_EQ(three_others + c.left, read_file(fixture.history));
        EXPECT_NE(std::string::npos, fixture.logged().find("! STAMP VELR " + stay_line + "\r\n  STAMP VELR END"));
    }
}

// Every read of the history counts: one that fails ends the run before anything is appended,
// and after the caller was found, it is said.
TEST(Faults, EveryFailedReadOfTheHistoryIsSaidAndAppendsNothing)
{
    SKIP_UNLESS_FAULTS();
    // 939 + 100 bytes: the last 100 are the start of a fourth entry that was never completed.
    const std::string torn = three_others + other_entry('T').substr(0, 100);
    struct Case { const char* what; const std::string& stored; const char* faults; std::string lines; };
    // The same fault hits two different reads. With a torn piece at the end, the first pread is
    // the one that looks at the piece, before anything is written. Without one, the first pread is
    // the check of the bytes just appended, so the failure counts as a failed write and the entry
    // has to be taken out again.
    const Case cases[] = {
        // Unread, the piece could be the start of this caller's entry.
        {"the piece of a torn entry", torn, "pread:hist.dat:1:EIO",
         "Reading history '%h' failed after 3 entries, so nothing is appended\n"},
        {"the read-back of the bytes written", three_others, "pread:hist.dat:1:EIO",
         "\nWriting output file '%h' failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FaultRun fixture(&c.stored);
        const RunResult run = fixture.run(c.faults);
        std::string lines = c.lines;
        // %h stands for the path, which is not known until the fixture exists. Each text holds it
        // once, so a single replace is enough.
        lines.replace(lines.find("%h"), 2, fixture.history);
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ(shown_caller() + searched_line(3, fixture.history) + lines, run.out);
        EXPECT_EQ("velor: " + fixture.history + ": Input/output error\n", run.err);
        // Holds for both cases by different routes: in the first nothing was ever written, in the
        // second the entry was written and then cut off again.
        EXPECT_EQ(c.stored, read_file(fixture.history));
    }
    // The caller is found, and the search for the caller before fails in its second block.
    std::string stored = default_entry();
    // The caller's entry comes first and 900 others follow, 901 in all. The first block of 837
    // entries therefore contains the caller, and the remaining 64 are left for the second read,
    // which fails.
    for (int i = 0; i < 900; ++i) {
        stored += other_entry('X');
    }
    const FaultRun found(&stored);
    RecordFields before;
    before.name = "Bob Before";
    before.logon -= 600;
    before.logoff -= 600;
    // The file now ends with the default caller, and Bob Before stands ahead of it as the caller
    // before. Both his times are moved by the same amount, so the length of his call stays as it
    // was.
    write_file(found.last, make_record(before) + make_record());
    const RunResult run = found.run("read:hist.dat:2:EIO");
    // Finding the caller decides the exit code: the read error that follows does not turn the 4
    // into a 3, because there was nothing left to append. It is still said on the screen and in
    // the log.
    EXPECT_EQ(4, run.exit_code);
    EXPECT_EQ(shown_caller() + found_line(1, found.history) + "Reading history '" + found.history +
                  "' failed after 837 entries; whether the caller before is in it is not known\n",
              run.out);
    EXPECT_NE(std::string::npos, found.logged().find("! STAMP VELR Reading history '" + found.history +
                                                     "' failed after 837 entries; whether the caller before"));
    EXPECT_EQ(stored, read_file(found.history));
}

TEST(Faults, ACheckThatCannotReadAnEarlierEntryBackSaysWhy)
{
    SKIP_UNLESS_FAULTS();
    RecordFields bob;
    bob.name = "Bob Sample";
    bob.logon -= 3600;
    bob.logoff -= 3600;
    // The copy of Bob is told from a call at the same second by reading his first entry back,
    // and named in its line by reading it back again.
    const std::string stored = entry_of(bob) + default_entry() + entry_of(bob);
    const FaultRun fixture(&stored);
    const std::string copy = fixture.dir.path("mended.dat");
    // Both modes run the same check, so the same failure is expected of them. --mend also names a
    // copy to be written.
    const std::vector<std::string> check = {"--check", fixture.history}, mend = {"--mend", fixture.history, copy};
    for (const std::vector<std::string>* arguments : {&check, &mend}) {
        // The two faults hit the two reads in turn: the first one fails while Bob's copy is being
        // recognised, the second once it is recognised and his entry is read again for the text of
        // the line.
        for (const char* fault : {"pread:hist.dat:1:EIO", "pread:hist.dat:2:EIO"}) {
            SCOPED_TRACE(arguments->front() + " " + fault);
            RunOptions options;
            options.faults = fault;
            const RunResult run = run_velor(*arguments, options);
            EXPECT_EQ(3, run.exit_code);
            // Nothing at all on standard output: a report that is short of one finding could be
            // taken for a complete one.
            EXPECT_EQ("", run.out);
            EXPECT_EQ("velor: " + fixture.history + ": Input/output error\n", run.err);
            // Tells something with --mend, where a copy mended from an incomplete check must not
            // be left behind. --check is never given this path.
            EXPECT_FALSE(file_exists(copy));
        }
    }
}

TEST(Faults, OneByteThatStaysIsSaidInTheSingular)
{
    SKIP_UNLESS_FAULTS();
    const FaultRun fixture(&three_others);
    // One byte gets into the file, the second write fails, and the cut that should remove that
    // byte fails too. This is the smallest stay there can be, and the message needs "1 byte" and
    // "stays" where the other tests have the plural.
    const RunResult run = fixture.run("write:hist.dat:1:short=1,write:hist.dat:2:ENOSPC,ftruncate:hist.dat:1:EIO");
    EXPECT_EQ(3, run.exit_code);
    EXPECT_EQ(shown_caller() + searched_line(3, fixture.history) + write_failed_line(fixture.history) +
                  "1 byte of the failed entry stays in '" + fixture.history + "' from offset 939\n",
              run.out);
    EXPECT_EQ(three_others + default_entry().substr(0, 1), read_file(fixture.history));
}

TEST(Faults, ATakeBackRemovesTheZerosOfATornEntryToo)
{
    SKIP_UNLESS_FAULTS();
    // 952 bytes again, so the append has to write 300 zeros and then the 313 bytes of the entry,
    // 613 in all.
    const std::string torn = three_others + std::string(13, 't');
    const FaultRun fixture(&torn);
    // The first write stops at 400 bytes: all 300 zeros and the first 100 bytes of the entry are
    // in the file when the second write takes nothing.
    const RunResult run = fixture.run("write:hist.dat:1:short=400,write:hist.dat:2:short=0");
    EXPECT_EQ(3, run.exit_code);
    // The count is of 613 and leaves out "the entry's", since the zeros are part of what the run
    // wrote but not of the entry.
    EXPECT_EQ("velor: " + fixture.history + ": only 400 of the 613 bytes were written\n", run.err);
    // The cut goes back to 952, the end the run found. The 13 torn bytes were there before it and
    // stay; cutting back to 939 would remove somebody else's data.
    EXPECT_EQ(torn, read_file(fixture.history));
}

TEST(Faults, WhereTheHistorysSizeIsUnknownNothingIsCutAndTheStayIsSaid)
{
    SKIP_UNLESS_FAULTS();
    // The shared handle's first look is the open's, the second the append's, the third after the writes.
    struct Case { const char* faults; const char* reason; std::string left; };
    // Both cases fail the third look, the one that would tell where the bytes went. In the first
    // the write had already failed, and its count remains the reason given; in the second the
    // write was whole and the failed look is itself the reason. Without a known position there is
    // neither a cut nor an offset in the message.
    const Case cases[] = {
        {"write:hist.dat:1:short=100,write:hist.dat:2:short=0,fstat:hist.dat:3:EIO",
         "only 100 of the entry's 313 bytes were written", default_entry().substr(0, 100)},
        // Written whole, but where is unknown: it may well stand off the grid.
        {"fstat:hist.dat:3:EIO", "Input/output error", default_entry()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        const FaultRun fixture(&three_others);
        const RunResult run = fixture.run(c.faults);
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ(shown_caller() + searched_line(3, fixture.history) + write_failed_line(fixture.history) +
                      std::to_string(c.left.size()) + " bytes of the failed entry stay in '" + fixture.history +
                      "' at an unknown offset\n",
                  run.out);
        EXPECT_EQ("velor: " + fixture.history + ": " + c.reason + "\n", run.err);
        EXPECT_EQ(three_others + c.left, read_file(fixture.history));
    }
}

TEST(Faults, AHistoryWhoseSizeIsUnknownBeforeTheAppendGetsNothing)
{
    SKIP_UNLESS_FAULTS();
    // 100 bytes of a torn entry, which an unknown size would hide.
    const std::string stored = three_others + other_entry('W').substr(0, 100);
    const FaultRun fixture(&stored);
    // The second look is the one the append needs before its first write. The search is complete
    // by then, which is why the output still counts three entries ahead of the refusal.
    const RunResult run = fixture.run("fstat:hist.dat:2:EIO");
    EXPECT_EQ(3, run.exit_code);
    EXPECT_EQ(shown_caller() + searched_line(3, fixture.history) + "\nUnable to open output file '" + fixture.history +
                  "'\n",
              run.out);
    EXPECT_EQ("velor: " + fixture.history + ": Input/output error\n", run.err);
    EXPECT_EQ(stored, read_file(fixture.history));
}

TEST(Faults, ARunOnAFileSystemWithoutLocksGoesOnButNeverCutsBack)
{
    SKIP_UNLESS_FAULTS();
    const FaultRun fixture(&three_others);
    // No fault is set on the cut here. The 100 bytes stay because the run has no lock: another run
    // could append at any moment, and a cut might take that entry along.
    const RunResult run = fixture.run("flock:hist.dat:1:ENOLCK,write:hist.dat:1:short=100,write:hist.dat:2:ENOSPC");
    const std::string name = "velor: " + fixture.history + ": ";
    EXPECT_EQ(3, run.exit_code);
    EXPECT_EQ(shown_caller() + searched_line(3, fixture.history) + write_failed_line(fixture.history) + "100 bytes of the failed entry stay in '" +
                  fixture.history + "' from offset 939\n",
              run.out);
    // The notice about the lock comes first, since the run goes on after it and fails later for a
    // different reason.
    EXPECT_EQ(name + "cannot be locked (No locks available), going on without the lock\n" + name +
                  "No space left on device\n",
              run.err);
    EXPECT_EQ(three_others + default_entry().substr(0, 100), read_file(fixture.history));
    // In the log the notice stands between BEGIN and the search, which shows that the lock is
    // asked for before the history is read.
    EXPECT_NE(std::string::npos,
              fixture.logged().find("  STAMP VELR BEGIN, VELOR/2 0.8\r\n! STAMP VELR " + fixture.history +
                                    ": cannot be locked (No locks available), going on without the lock\r\n"
                                    "? STAMP VELR Searching for dupe entries\r\n"));
}

TEST(Faults, ATakeBackNeverCutsAnEntryAnotherRunAppendedMeanwhile)
{
    SKIP_UNLESS_FAULTS();
    const std::string two_others = other_entry('X') + other_entry('Y');
    const FaultRun fixture(&two_others);
    RecordFields other;
    other.name = "Bob Other";
    const std::string other_last = fixture.dir.path("other.dat");
    write_file(other_last, make_record(other));
    // The first run's append is cut short and its take-back held for two seconds.
    RunOptions slow;
    // The first run is stopped between its failed write and its cut, still holding the lock. For
    // that time the file has 626 + 100 = 726 bytes, and this is the state the second run has to
    // wait out.
    slow.faults = "write:hist.dat:1:short=100,write:hist.dat:2:EIO,ftruncate:hist.dat:1:delay=2000";
    const std::intptr_t first = start_velor({fixture.last, fixture.history}, slow);
    // Once its part of an entry is in the file, the first run is about to take it back.
    for (int waited_ms = 0; read_file(fixture.history).size() == two_others.size() && waited_ms < 20000; waited_ms += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Makes sure that the first run has written and not yet cut. Without that the second run would
    // not meet a take-back in progress, and the test would pass without having tried anything.
    ASSERT_EQ(two_others.size() + 100, read_file(fixture.history).size());
    const std::intptr_t second = start_velor({other_last, fixture.history});
    EXPECT_EQ(3, wait_for_exit(first));
    EXPECT_EQ(0, wait_for_exit(second));
    // The second entry starts at 626, where the cut left the end. Had the second run appended
    // before the cut, its entry would have gone to offset 726 or been cut away with the 100 bytes.
    EXPECT_EQ(two_others + entry_of(other), read_file(fixture.history));
}

TEST(Faults, ACutShortWriteIntoAnEmptyOrMissingHistoryIsTakenBackToNothing)
{
    SKIP_UNLESS_FAULTS();
    const std::string empty;
    // The cast is needed: the list takes its element type from its members, and a bare nullptr has
    // a type other than that of &empty.
    for (const std::string* stored : {&empty, static_cast<const std::string*>(nullptr)}) {
        SCOPED_TRACE(stored == nullptr ? "missing" : "empty");
        const FaultRun fixture(stored);
        const RunResult run = fixture.run("write:hist.dat:1:short=100,write:hist.dat:2:short=0");
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ("velor: " + fixture.history + ": only 100 of the entry's 313 bytes were written\n", run.err);
        // A history the run has made itself stays as an empty file after the failure; the
        // take-back shortens the file and does not delete it.
        EXPECT_TRUE(file_exists(fixture.history));
        EXPECT_EQ("", read_file(fixture.history));
    }
}

TEST(Faults, ANewHistoryCountsAsWrittenOnlyOnceItsDirectoryIsSynced)
{
    SKIP_UNLESS_FAULTS();
    const std::string empty;
    // DIR stands for the history's directory, which the fault library sees by its whole path.
    struct Case { const char* what; const std::string* stored; const char* faults; bool relative; int exit_code; };
    // What decides is the kind of error. EIO means the new name may not be on disk, so the run
    // fails. EACCES on opening the directory and EINVAL on syncing it mean that it cannot be
    // synced from here at all, and the run still succeeds. In the last case the history exists
    // already, so the fault set on its directory is never met.
    const Case cases[] = {
        {"an I/O error syncing the new file's directory", nullptr, "fsync:DIR:1:EIO", false, 3},
        {"the same for a history named without a directory", nullptr, "fsync:DIR:1:EIO", true, 3},
        {"an I/O error opening that directory", nullptr, "open:DIR:1:EIO", false, 3},
        // Whether the file is new is told by its open, never guessed from a look before it.
        {"a failing stat before the open", nullptr, "stat:hist.dat:1-9:EIO,fsync:DIR:1:EIO", false, 3},
        {"a directory this user may not open", nullptr, "open:DIR:1:EACCES", false, 0},
        {"a file system that cannot sync a directory", nullptr, "fsync:DIR:1:EINVAL", false, 0},
        {"an existing history needs no directory sync", &empty, "fsync:DIR:1:EIO", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FaultRun fixture(c.stored);
        RunOptions options;
        options.faults = c.faults;
        options.faults.replace(options.faults.find("DIR"), 3, fixture.dir.root);
        // The relative name "hist.dat" leads to the fixture's history only if the run starts in
        // its directory.
        options.working_directory = fixture.dir.root;
        // Messages give the history as it was named on the command line, so this string is
        // expected in them, while the file itself is read through the full path.
        const std::string history = c.relative ? "hist.dat" : fixture.history;
        const RunResult run = run_velor({fixture.last, history}, options);
        EXPECT_EQ(c.exit_code, run.exit_code);
        if (c.exit_code == 3) {
            EXPECT_EQ(shown_caller() + created_line(history) + write_failed_line(history), run.out);
            EXPECT_EQ("velor: " + history + ": Input/output error\n", run.err);
            // The entry had been written when the directory failed, and is taken out again. It
            // must not stay in a history the run reports as not written.
            EXPECT_EQ("", read_file(fixture.history));
        } else {
            EXPECT_EQ("", run.err);
            EXPECT_EQ(default_entry(), read_file(fixture.history));
        }
    }
}

TEST(Faults, AHistoryThatCannotBeReadToItsEndGetsNothingAppended)
{
    SKIP_UNLESS_FAULTS();
    std::string stored;
    // 900 entries need two reads: 837 in the first block and 63 in the second. Their bytes run
    // through ten different letters, and the caller is not among them.
    for (int i = 0; i < 900; ++i) {
        stored += other_entry(static_cast<char>('0' + i % 10));
    }
    // A catch-up must refuse in the same way as a plain run: the caller could stand in the part
    // that was not read, and appending could then make a second copy.
    for (const bool catch_up : {false, true}) {
        SCOPED_TRACE(catch_up ? "catch-up" : "plain");
        const FaultRun fixture(&stored);
        RunOptions options;
        // The search reads 837 entries at a time, so the second read fails in the middle of the file.
        options.faults = "read:hist.dat:2:EIO";
        std::vector<std::string> arguments = {fixture.last, fixture.history, fixture.log, "3"};
        if (catch_up) {
            arguments.insert(arguments.begin(), "-c");
        }
        const RunResult run = run_velor(arguments, options);
        const std::string failed = "Reading history '" + fixture.history + "' failed after 837 entries, so nothing is appended";
        EXPECT_EQ(3, run.exit_code);
        // The search line stands here without a result, because the search did not reach the end.
        // The failure follows it directly.
        EXPECT_EQ(shown_caller() + "\nSearching for dupe entries ...\n" + failed + "\n", run.out);
        EXPECT_EQ("velor: " + fixture.history + ": Input/output error\n", run.err);
        EXPECT_EQ(stored, read_file(fixture.history));
        EXPECT_NE(std::string::npos, fixture.logged().find("? STAMP VELR Searching for dupe entries\r\n! STAMP VELR " +
                                                           failed + "\r\n! STAMP VELR " + fixture.history +
                                                           ": Input/output error\r\n  STAMP VELR END"));
    }
    // The modes that look at the history give the reason, and no count of what they read.
    for (const char* mode : {"--list", "--check"}) {
        SCOPED_TRACE(mode);
        const FaultRun fixture(&stored);
        RunOptions options;
        options.faults = "read:hist.dat:2:EIO";
        const RunResult run = run_velor({mode, fixture.history}, options);
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ("velor: " + fixture.history + ": Input/output error\n", run.err);
        // A total of 837 would look like the size of the history. The output is shown when this
        // fails, since it tells how far the mode got.
        EXPECT_EQ(std::string::npos, run.out.find("Entries: ")) << run.out;
    }
}

TEST(Faults, TheLogIsWrittenWhenItOpensOnTheTenthAttempt)
{
    SKIP_UNLESS_FAULTS();
    struct Case { const char* faults; const char* log; bool complaint; };
    // With 1-9 refused, the tenth attempt opens the log and both lines are there. With 1-10
    // refused, BEGIN is given up after ten attempts and lost, with a complaint; END then opens the
    // log on the eleventh and is written. The file is thus opened anew for END.
    constexpr Case cases[] = {
        {"open:velor.log:1-9:EACCES", "\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n  STAMP VELR END, VELOR/2 0.8\r\n", false},
        {"open:velor.log:1-10:EACCES", "\r\n  STAMP VELR END, VELOR/2 0.8\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        const FaultRun fixture(nullptr);
        RunOptions options;
        options.faults = c.faults;
        // Level 1 in place of the fixture's 3 leaves just BEGIN and END in the log, so its whole
        // content can be compared.
        const RunResult run = run_velor({fixture.last, fixture.history, fixture.log, "1"}, options);
        // A log that cannot be written does not make the run fail: the entry is what counts.
        EXPECT_EQ(0, run.exit_code);
        EXPECT_EQ(c.log, fixture.logged());
        EXPECT_EQ(c.complaint ? "Cannot open " + fixture.log + ": Permission denied!\n" : "", run.err);
    }
}

TEST(Faults, AReadErrorOnTheLastCallerFileGivesTheSystemsReason)
{
    SKIP_UNLESS_FAULTS();
    const FaultRun fixture(nullptr);
    const RunResult run = fixture.run("read:last.dat:1:EIO");
    // A failed read of the caller gives 2, apart from the 3 used for failures of the history.
    EXPECT_EQ(2, run.exit_code);
    EXPECT_EQ(banner() + separator(55) + "Reading input file '" + fixture.last + "' failed\n", run.out);
    EXPECT_EQ("velor: " + fixture.last + ": Input/output error\n", run.err);
    // The caller is read before the history is touched, so a run that fails here does not leave a
    // new empty history behind.
    EXPECT_FALSE(file_exists(fixture.history));
}

TEST(Faults, AHistoryThatCannotBeReadIsRefusedAndOneThatCannotBeWrittenIsStillSearched)
{
    SKIP_UNLESS_FAULTS();
    const std::string unable = "\nUnable to open output file '";
    // The first open asks to read and append, the second only to read.
    struct Case { const char* what; std::vector<std::string> option; const char* faults; std::string stored; int exit_code; bool searched; };
    // A fault on open 1 alone refuses writing and lets the second open read, so the search takes
    // place. One that covers 1-9 refuses both. After a search the caller's presence decides: found
    // gives 4 with nothing on the error output, not found gives 3, as the entry cannot be written.
    const Case cases[] = {
        {"no reading", {}, "open:hist.dat:1-9:EACCES", three_others, 3, false},
        {"no reading, in a catch-up", {"-c"}, "open:hist.dat:1-9:EACCES", three_others, 3, false},
        {"reading only, the caller not there", {}, "open:hist.dat:1:EACCES", three_others, 3, true},
        {"reading only, the caller there", {}, "open:hist.dat:1:EACCES", three_others + default_entry(), 4, true},
        // Nothing to write, so nothing is said of writing.
        {"a read-only file system, the caller there", {}, "open:hist.dat:1:EROFS", three_others + default_entry(), 4,
         true},
        // The refused read is what keeps the history from being searched, and what is said.
        {"a read-only file system that cannot be read either", {}, "open:hist.dat:1:EROFS,open:hist.dat:2-9:EACCES",
         three_others, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FaultRun fixture(&c.stored);
        RunOptions options;
        options.faults = c.faults;
        std::vector<std::string> arguments = c.option;
        arguments.insert(arguments.end(), {fixture.last, fixture.history});
        const RunResult run = run_velor(arguments, options);
        EXPECT_EQ(c.exit_code, run.exit_code);
        // Three outcomes: the caller found as the fourth entry, behind the three others; a full
        // search followed by the refusal; or the refusal alone, where not even reading was
        // possible.
        const std::string result = c.exit_code == 4 ? found_line(4, fixture.history)
                                   : c.searched      ? searched_line(3, fixture.history) + unable + fixture.history + "'\n"
                                                     : unable + fixture.history + "'\n";
        EXPECT_EQ(shown_caller() + result, run.out);
        // In the last case the first open fails with EROFS and the second with EACCES. "Permission
        // denied" is the text of the second, so the reason of the read is the one reported.
        EXPECT_EQ(c.exit_code == 4 ? "" : "velor: " + fixture.history + ": Permission denied\n", run.err);
        EXPECT_EQ(c.stored, read_file(fixture.history));
    }
}

TEST(Faults, AMissingHistoryThatMayNotBeMadeIsRefusedWithItsReason)
{
    SKIP_UNLESS_FAULTS();
    // The first open looks for the file, the second makes it.
    const FaultRun fixture(nullptr);
    // The first open finds no file and the second, which would create it, is refused. The reason
    // given must be the refusal, and not that the file is missing.
    const RunResult run = fixture.run("open:hist.dat:2:EACCES");
    EXPECT_EQ(3, run.exit_code);
    EXPECT_EQ(shown_caller() + "\nUnable to open output file '" + fixture.history + "'\n", run.out);
    EXPECT_EQ("velor: " + fixture.history + ": Permission denied\n", run.err);
    EXPECT_FALSE(file_exists(fixture.history));
}

TEST(Faults, AWriteCutShortGoesOnWithTheRest)
{
    SKIP_UNLESS_FAULTS();
    const FaultRun fixture(&three_others);
    // Just one short write and no error after it: the next write continues at byte 100 with the
    // remaining 213, and the run ends with Done.
    const RunResult run = fixture.run("write:hist.dat:1:short=100");
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ(shown_caller() + searched_line(3, fixture.history) + done_line(fixture.history), run.out);
    // Comparing the whole file shows that the two parts join without a gap and that no byte was
    // written twice.
    EXPECT_EQ(three_others + default_entry(), read_file(fixture.history));
}

namespace {

// Waits until a run holds the lock on the history, as another run would find it.
bool wait_for_the_lock_to_be_held(const std::string& history)
{
    // Gives up after 20 seconds' worth of sleeps and returns false, so a run that ended early or
    // never took the lock fails the test and does not hang it.
    for (int waited_ms = 0; waited_ms < 20000; waited_ms += 2) {
        const SharedFile probe = open_shared_file(history.c_str(), false);
        // A wait of 0 turns the lock call into a question: timed_out means that another holder has
        // it. A file that cannot be opened counts as not held, so the loop goes on asking until
        // the run has got that far.
        const LockResult lock = probe.handle == -1 ? LockResult::locked : lock_shared_file(probe.handle, 0);
        // Closing also gives back a lock the probe may just have got. Kept, it would shut out the
        // very run that is being waited for.
        if (probe.handle != -1) {
            close_handle(probe.handle);
        }
        if (lock == LockResult::timed_out) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

} // namespace

TEST(Faults, AHistoryRenamedAndReplacedWhileARunSearchesGetsTheCallerOnlyOnce)
{
    SKIP_UNLESS_FAULTS();
    const FaultRun fixture(&three_others);
    const std::string moved = fixture.dir.path("moved-hist.dat");
    RunOptions slow;
    slow.faults = "read:hist.dat:1:delay=1000";
    const std::intptr_t run = start_velor({fixture.last, fixture.history}, slow);
    // With the lock held and the first read delayed by a second, the run has the old file open and
    // is still searching. The rename has to fall into that time.
    ASSERT_TRUE(wait_for_the_lock_to_be_held(fixture.history));
    // Another program moves the history aside and puts one in its place that has the caller:
    // the run's entry goes to the file it holds, which is no longer the history.
    ASSERT_EQ(0, std::rename(fixture.history.c_str(), moved.c_str()));
    write_file(fixture.history, default_entry());
    // The entry was written whole, but into a file that no longer has the history's name, so the
    // run must not report success.
    EXPECT_EQ(3, wait_for_exit(run));
    EXPECT_EQ(three_others + default_entry(), read_file(moved));
    // The new history has the caller once, from the other program. Following the name at the time
    // of the write would have added a second copy.
    EXPECT_EQ(default_entry(), read_file(fixture.history));
}

// Another program puts a new file in the history's place: while a run waits for the lock, the
// run holds the new one instead; while it writes, its entry is not in the history.
TEST(Faults, AHistoryReplacedWhileARunWaitsOrWritesIsTheOneThatCounts)
{
    SKIP_UNLESS_FAULTS();
    const std::string replacement = other_entry('N');
    const std::string replaced =
        "another program put a new file in the place of the history while this run wrote; a catch-up adds the caller "
        "to it";
    for (const bool catch_up : {false, true}) {
        for (const bool writing : {false, true}) {
            SCOPED_TRACE(testing::Message() << (catch_up ? "a catch-up" : "a plain run") << ", replaced while it "
                                            << (writing ? "writes" : "waits for the lock"));
            const FaultRun fixture(&three_others);
            write_file(fixture.history + ".new", replacement);
            RunOptions options;
            // The delayed call sets the moment of the swap: at the fsync the entry is already
            // written to the old file, at the flock nothing has been searched or written yet. The
            // file put in place is the one made just above with the ending .new.
            options.faults = writing ? "fsync:hist.dat:1:delay=1:replace" : "flock:hist.dat:1:delay=1:replace";
            const std::vector<std::string> arguments = {fixture.last, fixture.history, fixture.log, "3"};
            std::vector<std::string> run_arguments = arguments;
            if (catch_up) {
                run_arguments.insert(run_arguments.begin(), "-c");
            }
            const RunResult run = run_velor(run_arguments, options);
            EXPECT_EQ(writing ? 3 : 0, run.exit_code);
            // The count shows which file was searched: 3 for the old history, 1 for the
            // replacement.
            const std::string searched = searched_line(writing ? 3 : 1, fixture.history);
            EXPECT_NE(std::string::npos, run.out.find(searched)) << run.out;
            if (writing) {
                EXPECT_EQ("velor: " + fixture.history + ": " + replaced + "\n", run.err);
                // Checks that the output ends with the failure line. The size is compared first,
                // because the subtraction is unsigned and would wrap around for a shorter output.
                EXPECT_TRUE(run.out.size() >= write_failed_line(fixture.history).size() &&
                            run.out.compare(run.out.size() - write_failed_line(fixture.history).size(),
                                            std::string::npos, write_failed_line(fixture.history)) == 0)
                    << run.out;
                EXPECT_EQ(replacement, read_file(fixture.history));
            } else {
                EXPECT_EQ("", run.err);
                // The run that waited must search and extend the new file, so its entry stands
                // behind the one already there.
                EXPECT_EQ(replacement + default_entry(), read_file(fixture.history));
            }
        }
    }
}

TEST(Faults, ALinkSwappedInWhileAWriteFailsLeavesTheFileItLeadsToAlone)
{
    SKIP_UNLESS_FAULTS();
    const FaultRun fixture(&three_others);
    const std::string moved = fixture.dir.path("moved-hist.dat"), victim = fixture.dir.path("victim");
    // Just as long as the history with the failed bytes, so that a cut by name would take it.
    const std::string victims_bytes(three_others.size() + 100, 'v');
    write_file(victim, victims_bytes);
    RunOptions slow;
    slow.faults = "write:hist.dat:1:short=100,write:hist.dat:2:ENOSPC,ftruncate:hist.dat:1:delay=1000";
    const std::intptr_t run = start_velor({fixture.last, fixture.history}, slow);
    // The swap must come after the 100 bytes are written and before the delayed cut, so the test
    // waits until the size has changed.
    for (int waited_ms = 0; read_file(fixture.history).size() == three_others.size() && waited_ms < 20000; waited_ms += 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(0, std::rename(fixture.history.c_str(), moved.c_str()));
    std::filesystem::create_symlink(victim, fixture.history);
    EXPECT_EQ(3, wait_for_exit(run));
    EXPECT_EQ(victims_bytes, read_file(victim));
    // The cut went through the open handle: it found the renamed file and brought it back from
    // 1039 to 939 bytes. The link, which now has the history's name, was not followed.
    EXPECT_EQ(three_others, read_file(moved));
}

TEST(Faults, AHistoryThisRunMadeThatAnotherRunWroteFirstIsSearched)
{
    SKIP_UNLESS_FAULTS();
    const FaultRun fixture(nullptr);
    // The first run makes the history, then waits for its lock; meanwhile a second run for the
    // same caller finds the file and appends.
    RunOptions slow;
    // The delay comes between making the file and locking it, the gap in which a second run can
    // find the empty file, lock it and append.
    slow.faults = "flock:hist.dat:1:delay=1000";
    const std::intptr_t first = start_velor({fixture.last, fixture.history}, slow);
    for (int waited_ms = 0; !file_exists(fixture.history) && waited_ms < 20000; waited_ms += 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(0, run_velor({fixture.last, fixture.history}).exit_code);
    // The first run may not skip the search because it made the file itself. It has to look again
    // once it has the lock, and then finds the caller with 4; otherwise the history would have the
    // entry twice.
    EXPECT_EQ(4, wait_for_exit(first));
    EXPECT_EQ(default_entry(), read_file(fixture.history));
}

TEST(Faults, TheBytesAFailedRunWithoutTheLockLeavesAreNamedFromWhereTheyBegin)
{
    SKIP_UNLESS_FAULTS();
    struct Case { const char* what; std::string stored; bool lock_held; const char* faults; const char* reason; std::string left; std::string stay; };
    // The two cases differ in what is known. In the first the run wrote into an empty file and can
    // name offset 0, though without the lock it may not cut. In the second the size includes 50
    // foreign bytes besides its own 100, so the end of the file no longer tells where its part
    // begins.
    const Case cases[] = {
        // Without the lock nothing is cut back; the stay begins at the very start of the file.
        {"an empty history whose lock another run holds", "", true, "write:hist.dat:1:short=100,write:hist.dat:2:EFBIG",
         "File too large", default_entry().substr(0, 100), "100 bytes of the failed entry stay in '%s' from offset 0\n"},
        // Another writer's bytes come while the run looks at the file's size: whose are which is
        // unknown, so none are cut.
        {"a writer that takes no lock appends meanwhile", three_others, false,
         "write:hist.dat:1:short=100,write:hist.dat:2:short=0,fstat:hist.dat:3:delay=1:others=50",
         "only 100 of the entry's 313 bytes were written", default_entry().substr(0, 100) + std::string(50, 'o'),
         "100 bytes of the failed entry stay in '%s' at an unknown offset\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FaultRun fixture(&c.stored);
        const bool lock_held = c.lock_held;
        // Opened in both cases but locked in one. The handle stays open until the run has ended,
        // since closing it would free the lock the run is waiting for.
        const SharedFile holder = open_shared_file(fixture.history.c_str(), false);
        if (lock_held) {
            ASSERT_EQ(LockResult::locked, lock_shared_file(holder.handle, 0));
        }
        RunOptions options;
        options.held_clock = true;
        options.faults = c.faults;
        const RunResult run = run_velor({fixture.last, fixture.history}, options);
        close_handle(holder.handle);
        std::string stay_line = c.stay;
        stay_line.replace(stay_line.find("%s"), 2, fixture.history);
        const std::string name = "velor: " + fixture.history + ": ";
        EXPECT_EQ(3, run.exit_code);
        const std::string waiting =
            lock_held ? "Waiting for another run of velor to finish with '" + fixture.history + "' ...\n" : "";
        EXPECT_EQ(shown_caller() + waiting +
                      searched_line(static_cast<long long>(c.stored.size() / 313), fixture.history) +
                      write_failed_line(fixture.history) + stay_line,
                  run.out);
        // With the lock held elsewhere, the notice about the wait precedes the reason and nothing
        // is said of a take-back, as none is tried. With the lock, a second line explains why the
        // take-back left the bytes.
        EXPECT_EQ((lock_held ? name + "not locked within 30 seconds, going on without the lock\n" : "") + name +
                      c.reason + "\n" +
                      (lock_held ? "" : name + "another process has appended behind this run's bytes, so they stay\n"),
                  run.err);
        EXPECT_EQ(c.stored + c.left, read_file(fixture.history));
    }
}

// The bytes were laid out for the end the file had before the writes: where another process
// moved that end meanwhile, they stand somewhere else, and the run must not say Done.
TEST(Faults, BytesThatLandWhereTheyWereNotLaidOutAreNoAppend)
{
    SKIP_UNLESS_FAULTS();
    // 1039 bytes, 100 past the third entry. The run lays out 213 bytes to fill the torn entry up
    // to 1252 and its own 313 behind them, 526 in all.
    const std::string torn = three_others + other_entry('W').substr(0, 100);
    struct Case { const char* what; const char* faults; const char* lock_reason; };
    // The 50 foreign bytes arrive after the layout and before the write, so the run's 526 bytes
    // begin at 1089 and not at 1039. Its entry then starts at 1302, 50 bytes off the 1252 it was
    // laid out for, where a search by whole entries would miss it.
    constexpr Case cases[] = {
        {"a writer that takes no lock appends before the write", "write:hist.dat:1:delay=1:others=50", nullptr},
        {"a run without the lock", "flock:hist.dat:1:ENOLCK,write:hist.dat:1:delay=1:others=50",
         "cannot be locked (No locks available), going on without the lock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FaultRun fixture(&torn);
        const RunResult run = fixture.run(c.faults);
        const std::string name = "velor: " + fixture.history + ": ";
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ(shown_caller() + searched_line(3, fixture.history) + grid_line(100, fixture.history) +
                      write_failed_line(fixture.history) + "526 bytes of the failed entry stay in '" + fixture.history +
                      "' at an unknown offset\n",
                  run.out);
        EXPECT_EQ((c.lock_reason == nullptr ? "" : name + c.lock_reason + "\n") + name +
                      "another process changed the end of the history while this run wrote\n",
                  run.err);
        // Nothing is cut in either case: the foreign bytes stay where they are, and the run's own
        // stay whole behind them, in the wrong place.
        EXPECT_EQ(torn + std::string(50, 'o') + grid_bytes(100, default_entry()) + default_entry(),
                  read_file(fixture.history));
    }
}

TEST(Faults, NoHintOfTheCallerBeforeWhereAReadErrorCutTheSearchShort)
{
    SKIP_UNLESS_FAULTS();
    // The newest caller stands first; whether the one before stands in the rest is not known.
    RecordFields before;
    before.name = "Bob Sample";
    before.node = 2;
    before.logon -= 300;
    before.logoff -= 300;
    // The newest caller is the first of 901 entries, so both runs find him in the first block. Bob
    // Sample is in none of them, which takes a search to the end to know.
    std::string stored = default_entry();
    for (int i = 0; i < 900; ++i) {
        stored += other_entry(static_cast<char>('0' + i % 10));
    }
    const FaultRun fixture(&stored);
    write_file(fixture.last, make_record(before) + make_record());
    // The run without faults shows that the hint does come when the whole history was read; its
    // absence below would otherwise prove nothing. It finds the caller and appends nothing, so the
    // second run can use the same fixture.
    const RunResult read_whole = fixture.run("");
    EXPECT_EQ(4, read_whole.exit_code);
    EXPECT_NE(std::string::npos, read_whole.out.find("The caller before, Bob Sample"));
    // The search reads 837 entries at a time: the second read fails.
    const RunResult cut_short = fixture.run("read:hist.dat:2:EIO");
    EXPECT_EQ(4, cut_short.exit_code);
    // 64 entries were not read, and the caller before could be one of them. A hint that he is
    // missing might lead the user to add him a second time.
    EXPECT_EQ(std::string::npos, cut_short.out.find("The caller before")) << cut_short.out;
    EXPECT_EQ(stored, read_file(fixture.history));
}
