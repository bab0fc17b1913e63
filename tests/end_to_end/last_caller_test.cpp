// Reading the last caller from files of any length and showing what they hold.
#include "end_to_end/program.h"

#include "support/caller_record.h"
#include "support/log_stamps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

// A file too short for one record takes a different path from a file whose record holds no caller:
// the message names the failed open or seek, the reason goes to the error output, and the log
// closes with both lines before END.
TEST(LastCaller, FilesThatHoldNoWholeRecordEndTheRunWithExitCodeTwo)
{
    // A negative size means that no file is written. The console text ends in a newline, while the
    // log text has none because the expectation below adds the log's own \r\n.
    struct Case { const char* what; int size; const char* console; const char* log; const char* reason; };
    constexpr const char* too_short = "shorter than the 140 bytes of one record";
    constexpr Case cases[] = {
        {"missing", -1, "Failed to open input file '%s'\n", "Failed to open input file '%s'", "No such file or directory"},
        {"empty", 0, "Seek on input file '%s' failed\n", "Seek on input file '%s' failed", too_short},
        {"one byte", 1, "Seek on input file '%s' failed\n", "Seek on input file '%s' failed", too_short},
        {"139 bytes", 139, "Seek on input file '%s' failed\n", "Seek on input file '%s' failed", too_short},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDir dir;
        const std::string last = dir.path("last.dat");
        // The check comes before the cast: -1 turned into std::size_t would be a huge count, and
        // substr would then hand back the whole record. Size 0 still writes a file, an empty one,
        // which must fail at the seek and not at the open.
        if (c.size >= 0) {
            write_file(last, make_record().substr(0, static_cast<std::size_t>(c.size)));
        }
        const RunResult run = run_velor({last, dir.path("hist.dat"), dir.path("velor.log"), "5"});
        // Puts the path in place of the two characters "%s". Both formats of a case must contain
        // them, since replace throws std::out_of_range when find returns npos.
        const auto with_path = [&](const char* format) {
            std::string text = format;
            return text.replace(text.find("%s"), 2, last);
        };
        EXPECT_EQ(2, run.exit_code);
        // The whole output is compared, so a caller's line printed before or after the failure
        // would break the test.
        EXPECT_EQ(banner() + separator(55) + with_path(c.console), run.out);
        EXPECT_EQ("velor: " + last + ": " + c.reason + "\n", run.err);
        // The times in the log differ from run to run, so the comparison uses the text with STAMP
        // in their place. The search pins down three adjacent lines, failure, reason and END, and
        // leaves open what the log holds before them.
        const std::string log = without_stamps(read_file(dir.path("velor.log")));
        EXPECT_NE(std::string::npos, log.find("\r\n! STAMP VELR " + with_path(c.log) + "\r\n! STAMP VELR " + last +
                                              ": " + c.reason + "\r\n  STAMP VELR END, VELOR/2 0.8\r\n"));
        EXPECT_FALSE(file_exists(dir.path("hist.dat")));
    }
}

// The record is found by its distance from the end: in the 141-byte file it starts at offset 1, in
// the 420-byte file at offset 280. A stray byte in front of a single record does no harm.
TEST(LastCaller, TakesTheLast140BytesWhateverTheFileLength)
{
    // The records in front carry another name, so reading the first record instead of the last
    // would show up in both the output and the history.
    RecordFields older;
    older.name = "Old Caller";
    struct Case { const char* what; std::string bytes; };
    const Case cases[] = {
        {"exactly one record", make_record()},
        {"one byte more", "x" + make_record()},
        {"three records", make_record(older) + make_record(older) + make_record()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDir dir;
        write_file(dir.path("last.dat"), c.bytes);
        const RunResult run = run_velor({dir.path("last.dat"), dir.path("hist.dat")});
        EXPECT_EQ(0, run.exit_code);
        // The comparison stops at the line that begins with "Binkley"; what the program prints
        // from there on is left open.
        EXPECT_EQ(shown_caller(), run.out.substr(0, run.out.find("\nBinkley")));
        EXPECT_EQ(default_entry(), read_file(dir.path("hist.dat")));
    }
}

// The size is 5368709127 bytes. Held in 32 bits it would wrap to 1073741831, and the seek would
// land among zeros far in front of the record.
TEST(LastCaller, AFileBeyondFourGibibytesGivesItsLastRecord)
{
    const ScratchDir dir;
    const std::string last = dir.path("last.dat");
    constexpr std::uintmax_t size = (std::uintmax_t{5} << 30) + 7;   // sparse where the file system can
    // resize_file needs an existing file, so an empty one is written first. It is then grown to
    // 140 bytes short of the target, which leaves exactly the room the appended record fills.
    write_file(last, "");
    std::filesystem::resize_file(last, size - 140);
    // The stream is a temporary, closed and flushed at the end of this statement, so file_size
    // below sees the appended bytes. Append mode keeps the file's length, and binary mode keeps
    // the record's bytes unchanged.
    std::ofstream(last, std::ios::binary | std::ios::app) << make_record();
    // A failed write on the stream throws nothing; a wrong size would show it here, before the
    // program is run on a useless file.
    ASSERT_EQ(size, std::filesystem::file_size(last));
    const RunResult run = run_velor({last, dir.path("hist.dat")});
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ(shown_caller(), run.out.substr(0, run.out.find("\nBinkley")));
    EXPECT_EQ(default_entry(), read_file(dir.path("hist.dat")));
}

TEST(LastCaller, ARecordThatCannotBeACallersHoldsNoCallerAndAddsNothing)
{
    RecordFields no_name, zero_first_character, no_logon, first_day, year_2106;
    no_name.name = "";
    // The explicit length of 3 keeps the leading zero byte. Built from the bare literal, the
    // string would end at that zero and equal the empty name above.
    zero_first_character.name = std::string("\0bc", 3);
    no_logon.logon = 0;
    first_day.logon = 86399;   // the last second of 1970-01-01
    // The largest value of 32 unsigned bits. Read as signed it would be -1 and count as a time
    // before 1970.
    year_2106.logon = 4294967295u;
    const std::string zeros(140, '\0');
    const std::string lengths = "its newest record has a text longer than its field";
    const std::string newest = "its newest record has no name or no logon time";
    const std::string times = "its newest record's logon time lies before 1970-01-02 or more than a day ahead of "
                              "this computer's clock";
    const std::string none = "none of its records holds a caller";
    const std::string cut_short = "its newest record was cut short";
    // A length byte past its field's capacity, read unsigned: 128 would be -128 signed.
    const auto with_length = [](std::size_t offset, int length) {
        // Only the length byte changes and the letters behind it stay. A length of 0 must
        // therefore be enough to make the name empty, whatever follows it.
        std::string record = make_record();
        record[offset] = static_cast<char>(length);
        return record;
    };
    // The reason refers to one of the strings above, which outlive the array.
    struct Case { const char* what; bool catch_up; std::string last_callers; const std::string& reason; };
    // The lengths 36, 36 and 26 are the first ones past the capacities of 35, 35 and 25 characters
    // at offsets 4, 40 and 76. In the two cases with a piece the file has 50 + 280 = 330 bytes:
    // read from the end, records start at 190 and 50, read from the front at 0 and 140. That
    // disagreement yields the cut-short reason, although the last 140 bytes are a whole record
    // whose logon is out of range.
    const Case cases[] = {
        {"all zero bytes", false, zeros, newest},
        {"an empty name", false, make_record(no_name), newest},
        {"a name that begins with a zero byte", false, make_record(zero_first_character), newest},
        {"a name length of 0 with letters behind it", false, with_length(4, 0), newest},
        {"a logon time of 0", false, make_record(no_logon), newest},
        {"a name of 36", false, with_length(4, 36), lengths},
        {"a name of 128", false, with_length(4, 128), lengths},
        {"an alias of 36", false, with_length(40, 36), lengths},
        {"a city of 26", false, with_length(76, 26), lengths},
        // The lengths come first, then the name and logon, then the logon's range.
        {"a city of 26 and no logon", false, with_length(76, 26).replace(106, 4, std::string(4, '\0')), lengths},
        {"a logon before 1970-01-02", false, make_record(first_day), times},
        {"a logon in 2106", false, make_record(year_2106), times},
        // An older caller does not stand in for the newest record.
        {"zeros behind a caller", false, make_record() + zeros, newest},
        {"a catch-up of records that hold none", true, zeros + make_record(no_logon) + make_record(year_2106), none},
        // A piece at the front and a newest record without a caller: the caller between the two
        // may be read out of step.
        {"a catch-up of a caller, a front piece and a newest record without one", true,
         std::string(50, 'r') + make_record() + make_record(year_2106), cut_short},
        {"a caller and a newest record without one behind a piece", false,
         std::string(50, 'r') + make_record() + make_record(year_2106), cut_short},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDir dir;
        const std::string last = dir.path("last.dat"), history = dir.path("hist.dat"), log = dir.path("velor.log");
        write_file(last, c.last_callers);
        std::vector<std::string> arguments = {last, history, log, "3"};
        if (c.catch_up) {
            // The option goes in front of the paths; the rest of the command line is the same for
            // both kinds of run.
            arguments.insert(arguments.begin(), "-c");
        }
        const RunResult run = run_velor(arguments);
        EXPECT_EQ(2, run.exit_code);
        EXPECT_EQ(banner() + separator(55) + "No caller in input file '" + last + "'\n", run.out);
        EXPECT_EQ("velor: " + last + ": " + c.reason + "\n", run.err);
        // The history must not even be created, so a refused record leaves no empty file behind.
        EXPECT_FALSE(file_exists(history));
        // Here the log is compared as a whole, so one extra or missing line fails the case.
        EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n"
                  "! STAMP VELR No caller in input file '" + last + "'\r\n"
                  "! STAMP VELR " + last + ": " + c.reason + "\r\n"
                  "  STAMP VELR END, VELOR/2 0.8\r\n",
                  without_stamps(read_file(log)));
    }
}

// 35 is the largest length the name field can hold, one below the 36 refused above. The last
// letter differs from the others, so a name cut by one would be noticed, and the alias line right
// behind it shows that the name does not run into the next field.
TEST(LastCaller, ANameOfAllThirtyFiveLettersHoldsACaller)
{
    RecordFields fields;
    fields.name = std::string(34, 'N') + "x";
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record(fields));
    const RunResult run = run_velor({dir.path("last.dat"), dir.path("hist.dat")});
    EXPECT_EQ(0, run.exit_code);
    EXPECT_NE(std::string::npos, run.out.find("\nName..: " + fields.name + "\nAlias.: Annie\n"));
    EXPECT_EQ(entry_of(fields), read_file(dir.path("hist.dat")));
}

// Both ends of the accepted range are tested to the second, which needs a clock that stands still;
// the options pass the fixed time to the program.
TEST(LastCaller, TheFirstSecondOf1970_01_02AndADayAheadOfTheClockAreLogonTimes)
{
    SKIP_UNLESS_FAULTS();
    constexpr std::uint32_t now = 1766584800;   // 24.12.25, 14:00 UTC
    struct Case { std::uint32_t logon; int exit_code; };
    // 86400 is the first second of 1970-01-02 and the lowest logon accepted. At the upper end now
    // + 86400 = 1766671200 still passes, and one second more is refused.
    constexpr Case cases[] = {{86400, 0}, {now + 86400, 0}, {now + 86401, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logon);
        RecordFields fields;
        fields.logon = c.logon;
        fields.logoff = c.logon + 60;
        const ScratchDir dir;
        write_file(dir.path("last.dat"), make_record(fields));
        RunOptions options;
        options.fixed_time = now;
        // "--" stands where "-c" would, so the plain run and the catch-up get the same number of
        // arguments and must agree on the range.
        for (const char* option : {"--", "-c"}) {
            SCOPED_TRACE(option);
            // Without this the history left by the first option would still exist for the second,
            // and the check for its existence would prove nothing. Removing a file that is not
            // there is no error.
            std::filesystem::remove(dir.path("hist.dat"));
            EXPECT_EQ(c.exit_code, run_velor({option, dir.path("last.dat"), dir.path("hist.dat")}, options).exit_code);
            EXPECT_EQ(c.exit_code == 0, file_exists(dir.path("hist.dat")));
        }
    }
}

// A board that crashed while it wrote its newest record leaves a piece of it as the file's last
// bytes: read from the end, the newest record would be the tail of one and the start of the
// next. A plain run has no newest record; a catch-up takes those in front of the piece.
TEST(LastCaller, ANewestRecordTornAtAnySizeIsCutShortAndACatchUpTakesTheRecordsBeforeIt)
{
    RecordFields older, newer;
    older.name = "Bob Sample";
    // Logon and logoff move back by the same two hours, so the call keeps its length.
    older.logon -= 7200;
    older.logoff -= 7200;
    newer.name = "Sören Bäcker";
    newer.alias = "";
    newer.city = "";
    const ScratchDir dir;
    const std::string last = dir.path("last.dat"), history = dir.path("hist.dat");
    // Sizes 0 and 140 are left out because neither leaves a piece: the file would then end with a
    // whole record.
    for (std::size_t torn = 1; torn < 140; ++torn) {
        SCOPED_TRACE(torn);
        // The piece starts at 2 * 140 = 280. With 50 torn bytes the last 140 bytes of the file
        // start at 190, 50 bytes into the second record, and so mix two callers.
        write_file(last, make_record(older) + make_record() + make_record(newer).substr(0, torn));
        // The entries added by the previous size's catch-up must go, or the check after the plain
        // run would find a history.
        std::filesystem::remove(history);
        const RunResult plain = run_velor({last, history});
        EXPECT_EQ(2, plain.exit_code);
        EXPECT_EQ(banner() + separator(55) + "No caller in input file '" + last + "'\n", plain.out);
        EXPECT_EQ("velor: " + last + ": its newest record was cut short\n", plain.err);
        EXPECT_FALSE(file_exists(history));
        const RunResult catch_up = run_velor({"-c", last, history});
        EXPECT_EQ(0, catch_up.exit_code);
        // The message must give the piece's size and place, with the verb matching the number: "1
        // byte ... makes", but "2 bytes ... make".
        EXPECT_NE(std::string::npos, catch_up.out.find(counted(static_cast<long long>(torn), "byte", "bytes") +
                                                       " at offset 280 of '" + last + "' make" +
                                                       (torn == 1 ? "s" : "") + " no whole record"))
            << catch_up.out;
        // The two whole records are added oldest first, and nothing of the torn one gets in.
        EXPECT_EQ(entry_of(older) + default_entry(), read_file(history));
    }
}

// A piece of a record of any size, at the end or among the records, in records whose texts and
// unused bytes the board fills with zeros, blanks, 0xFF or garbage: a window read out of step
// never adds a caller who never called, and where the two readings meet exactly, every caller
// is added.
TEST(LastCaller, APieceOfARecordAnywhereAddsNoCallerWhoNeverCalled)
{
    // The letters behind each text, and the bytes no field takes (0 to 3 and 114 to 138).
    const std::string tails[] = {"zeros", "blanks", "garbage"};
    const std::string unused[] = {"zeros", "blanks", "0xFF", "garbage"};
    // The record and the seed are copies, so a call changes nothing outside and the same seed
    // gives the same garbage in each run. A failure can thus be repeated.
    const auto filled = [](std::string record, const std::string& tail, const std::string& rest, unsigned seed) {
        const auto fill = [&seed](const std::string& kind) {
            // A linear congruential step; unsigned arithmetic wraps without undefined behaviour.
            // The garbage byte is taken from bit 16 upwards because the low bits of such a
            // sequence repeat after very few steps.
            seed = seed * 1103515245U + 12345U;
            return kind == "zeros" ? '\0' : kind == "blanks" ? ' ' : kind == "0xFF" ? '\xFF' : static_cast<char>(seed >> 16);
        };
        for (const std::size_t field : {std::size_t{4}, std::size_t{40}, std::size_t{76}}) {
            const std::size_t end = field + (field == 76 ? 26 : 36);
            // Starts behind the last used letter. A name of 8 letters at offset 4 has its tail
            // filled from 13 to 39. The length byte is read as unsigned, so a large one could not
            // move the start backwards.
            for (std::size_t at = field + 1 + static_cast<std::uint8_t>(record[field]); at < end; ++at) {
                record[at] = fill(tail);
            }
        }
        for (std::size_t at = 0; at < 140; ++at) {
            if (at < 4 || (at >= 114 && at < 139)) {
                record[at] = fill(rest);
            }
        }
        return record;
    };
    const ScratchDir dir;
    const std::string last = dir.path("last.dat"), history = dir.path("hist.dat");
    for (const std::string& tail : tails) {
        for (const std::string& rest : unused) {
            // There are five records but four entries: of E's record at most 139 bytes reach the
            // file, so an entry for E would always be wrong.
            std::string records[5];
            std::string entries[4];
            for (unsigned i = 0; i < 5; ++i) {
                RecordFields fields;
                fields.name = "Caller " + std::string(1, static_cast<char>('A' + i));
                // A lies five hours before the default logon and E one hour, so the file runs from
                // the oldest call to the newest. The different seeds below give each record its
                // own garbage.
                fields.logon -= 3600 * (5 - i);
                fields.logoff = fields.logon + 754;
                records[i] = filled(make_record(fields), tail, rest, i + 1);
                if (i < 4) {
                    entries[i] = entry_of(fields);
                }
            }
            // Many of these sizes cut at or just behind a field's edge: 4 and 5 before and after
            // the name's length byte, 40 and 41 for the alias, 76 and 77 for the city, 106 and 110
            // around the logon.
            for (const std::size_t torn : {1U, 2U, 4U, 5U, 20U, 36U, 40U, 41U, 76U, 77U, 102U, 106U, 110U, 114U, 130U, 139U}) {
                for (const bool at_end : {true, false}) {
                    SCOPED_TRACE(testing::Message() << tail << " behind the texts, " << rest << " unused, " << torn
                                                    << " bytes " << (at_end ? "at the end" : "among the records"));
                    // Callers A to D, and a piece of E's record at the end or behind B.
                    const std::string piece = records[4].substr(0, torn);
                    // With the piece among the records, A and B are in step when read from the
                    // front, C and D when read from the end. With the piece at the end, the
                    // reading from the front alone is in step.
                    write_file(last, at_end ? records[0] + records[1] + records[2] + records[3] + piece
                                            : records[0] + records[1] + piece + records[2] + records[3]);
                    std::filesystem::remove(history);
                    // A plain run adds D, or nobody where D's record may be read out of step.
                    const RunResult plain = run_velor({last, history});
                    // A missing history counts as empty, so one comparison covers both outcomes:
                    // D's entry and nothing else after success, nothing at all after a refusal.
                    EXPECT_EQ(plain.exit_code == 0 ? entries[3] : "", file_exists(history) ? read_file(history) : "");
                    // A piece at the end must make the plain run fail. Among the records both
                    // outcomes are allowed, but a refusal has to give this reason.
                    if (at_end || plain.exit_code != 0) {
                        EXPECT_EQ(2, plain.exit_code);
                        EXPECT_EQ("velor: " + last + ": its newest record was cut short\n", plain.err);
                    }
                    std::filesystem::remove(history);
                    // A catch-up where the readings from both ends overlap all over takes nobody.
                    const RunResult catch_up = run_velor({"-c", last, history});
                    if (catch_up.exit_code != 0) {
                        EXPECT_EQ(2, catch_up.exit_code);
                        EXPECT_EQ("velor: " + last + ": its newest record was cut short\n", catch_up.err);
                    }
                    // Only A to D, each once and in their order.
                    const std::string added = file_exists(history) ? read_file(history) : "";
                    // Walks the history in entries of 313 bytes while next moves forward through A
                    // to D. For a history of A and C, the second entry skips B and matches C. A
                    // repeated, misplaced or invented entry finds no match and drives next to 4.
                    // Callers left out pass here.
                    for (std::size_t at = 0, next = 0; at + 313 <= added.size(); at += 313) {
                        while (next < 4 && added.compare(at, 313, entries[next]) != 0) {
                            ++next;
                        }
                        ASSERT_LT(next, 4U) << "entry " << at / 313 + 1 << " is nobody's call";
                        ++next;
                    }
                    // When the output names the piece's offset, the program has found where the
                    // two readings meet, and then leaving out a caller is no longer acceptable.
                    if (catch_up.out.find(" at offset ") != std::string::npos) {
                        EXPECT_EQ(entries[0] + entries[1] + entries[2] + entries[3], added);
                    }
                }
            }
        }
    }
}

TEST(LastCaller, ShowsControlBytesAsQuestionMarksAndNumbersAtTheirLimits)
{
    // The rate is shown times 100, so 65535 becomes 6553500, more than 16 bits can hold. Flags of
    // 0xFF set eight bits and show eight letters. The logoff lies before the logon: the length
    // must come out as 0 and not as a huge unsigned difference, while both times are still shown
    // as they are.
    RecordFields fields;
    fields.name = "100% %n%s\x94\xE1";
    fields.alias = "\t\x1B[2J\r\x01\x07\x08";
    fields.city = "Line\nbreak\x7F";
    fields.rate = 65535;
    fields.age = 255;
    fields.node = 255;
    fields.flags = 0xFF;
    fields.logon = 1767225599;    // the last second of 2025
    fields.logoff = 1767225539;   // 60 seconds before the logon: the call lasted no time
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record(fields));
    const RunResult run = run_velor({dir.path("last.dat"), dir.path("hist.dat"), dir.path("velor.log"), "4"});
    // Bytes from 0x80 up are the board's letters and stay; percent signs are no format.
    const std::string lines = "Name..: 100% %n%s\x94\xE1\n"
                              "Alias.: ??[2J????\n"
                              "City..: Line?break?\n"
                              "Rate..: 6553500\n"
                              "Age...: 255\n"
                              "Node..: 255\n"
                              "Attr..: DURWPNQC\n"
                              "Online: 0min (0s)\n"
                              "Logon.: 31.12.25, 23:59 Uhr\n"
                              "Logoff: 31.12.25, 23:58 Uhr\n";
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ(banner() + separator(55) + lines, run.out.substr(0, run.out.find("\nBinkley")));
    const std::string log = without_stamps(read_file(dir.path("velor.log")));
    // The log must carry the same question marks as the console, so that a caller's \r or \n
    // cannot start a line of its own there.
    EXPECT_NE(std::string::npos, log.find("+ STAMP VELR Name..: 100% %n%s\x94\xE1\r\n"
                                          "+ STAMP VELR Alias.: ??[2J????\r\n"
                                          "+ STAMP VELR City..: Line?break?\r\n"
                                          "+ STAMP VELR Rate..: 6553500\r\n"))
        << log;
    // The mailer and the duplicate check get the caller's bytes exactly.
    const std::string entry = read_file(dir.path("hist.dat"));
    // The size is asserted first because the offsets below are meaningless in an entry of another
    // length.
    ASSERT_EQ(313u, entry.size());
    EXPECT_EQ(std::string(4, '\0'), entry.substr(9, 4));
    EXPECT_NE(std::string::npos, log.find("+ STAMP VELR Online: 0min (0s)\r\n"));
    // The history keeps the raw control bytes that the console replaces. The explicit length
    // covers 9 bytes of alias, a blank, 8 flag letters and the closing zero, 19 in all; the city
    // below has 11 bytes and its zero.
    EXPECT_EQ(std::string("\t\x1B[2J\r\x01\x07\x08 DURWPNQC\0", 19), entry.substr(50, 19));
    EXPECT_EQ(std::string("Line\nbreak\x7F\0", 12), entry.substr(86, 12));
}
