// The command line, the usage text, the log settings and the log file of a whole run.
#include "end_to_end/program.h"

#include "support/caller_record.h"
#include "support/log_stamps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

// Starts with the 73-wide rule and leaves the banner out, so each test puts banner() in front. The
// comparisons cover the whole output, so one changed blank in the program's text fails them.
const std::string usage_text = separator(73) +
    "Usage: VELOR cc_lastcall_file btxe_history_file logfile loglevel\n"
    "Example: VELOR C:\\CBBS\\LASTCALL.DAT C:\\BTXE\\TASK\\CALLHIST.ALL VELOR.LOG 4\n\n"
    "For a board's first run, and for every run on a board of several nodes:\n"
    "Example: VELOR --catch-up C:\\CBBS\\LASTCALL.DAT C:\\BTXE\\TASK\\CALLHIST.ALL VELOR.LOG 4\n\n"
    "Loglevel:\n"
    "1:   Only Start- and Endmessages\n"
    "2: ! Errors\n"
    "3: ? Trivial messages\n"
    "4: + All ;-)\n"
    "5: - Debug\n\n";

#ifdef _WIN32
const std::string manual = "velor.txt, beside velor.exe";
#else
const std::string manual = "man velor";
#endif

// Printed behind usage_text when help is asked for; a slip or too few names shows usage_text
// alone. The last line takes the platform's own words for the manual.
const std::string options_text =
    "Synopsis: velor [-c] [-b board] cc_lastcall_file btxe_history_file\n"
    "                [logfile [loglevel]]\n"
    "          velor -l btxe_history_file\n"
    "          velor -t [[-b board] cc_lastcall_file] btxe_history_file\n"
    "          velor -m btxe_history_file mended_copy\n"
    "Options, before the file names:\n"
    "-c, --catch-up  add every caller of cc_lastcall_file that the history missed\n"
    "                a board of several nodes runs it in every node's logoff script\n"
    "-b, --board B   the board that wrote cc_lastcall_file: cc (the default),\n"
    "                ra (RemoteAccess, EleBBS), proboard, maximus or telegard\n"
    "-l, --list      list the BBS callers of btxe_history_file, as the mailer does\n"
    "-t, --check     tell what the mailer cannot show right, and what -c would add\n"
    "-m, --mend      copy btxe_history_file to the new file mended_copy without\n"
    "                what -t finds; the history itself is not changed\n"
    "-h, --help      show this text\n"
    "-V, --version   show the version\n"
    "Exit codes:\n"
    "0 the caller was added (-c: every missed caller); -l listed; -t found nothing;\n"
    "  -m made the copy\n"
    "1 the usage text was shown: too few file names, or a slip on the command line\n"
    "2 cc_lastcall_file gave no caller: it cannot be read, or holds none\n"
    "3 btxe_history_file was not written: it cannot be read or written (-m: nor\n"
    "  the copy made)\n"
    "4 the caller is already in btxe_history_file (a catch-up: no caller is missing;\n"
    "  -m: nothing to mend, no copy made)\n"
    "5 -t found what the mailer cannot show right\n"
    "6 -t found nothing, but a caller that -c would add\n"
    "The manual: " + manual + "\n";

} // namespace

TEST(Usage, FewerThanTwoFileNamesShowUsageAndLogNothing)
{
    // The one name given is a log's: a run that took it for one would create it.
    const ScratchDir dir;
    const std::string log = dir.path("velor.log");
    // Options do not count towards the two names: "--catch-up" alone leaves none and "-c" with the
    // log leaves one, so both lists are as short as the first two.
    const std::vector<std::string> argument_lists[] = {{}, {log}, {"--catch-up"}, {"-c", log}};
    for (const std::vector<std::string>& arguments : argument_lists) {
        // The first list is empty, so arguments[0] may be read only after the test for that.
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments[0]);
        const RunResult run = run_velor(arguments);
        EXPECT_EQ(1, run.exit_code);
        EXPECT_EQ(banner() + usage_text, run.out);
        // A slip on the command line ends with 1 and the same standard output too; what sets this
        // case apart is that standard error stays empty.
        EXPECT_EQ("", run.err);
        EXPECT_FALSE(file_exists(log));
    }
}

TEST(Usage, HelpAndVersionAnswerOnlyAsTheOneArgument)
{
    struct Case { std::vector<std::string> arguments; int exit_code; std::string out; };
    // Help gives the usage text and the options behind the banner, while the version is a single
    // line without a banner. Both end with 0, unlike the usage text shown for a mistake, which
    // ends with 1.
    const Case cases[] = {
        {{"--help"}, 0, banner() + usage_text + options_text},
        {{"-h"}, 0, banner() + usage_text + options_text},
        {{"--version"}, 0, "velor 0.8\n"},
        {{"-V"}, 0, "velor 0.8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const RunResult run = run_velor(c.arguments);
        EXPECT_EQ(c.exit_code, run.exit_code);
        EXPECT_EQ(c.out, run.out);
        EXPECT_EQ("", run.err);
    }
}

// Runs a table of command lines against one shared directory. A row with an expected message must
// end with 1 and leave the files as they were; a row with an empty message is a proper run, and
// the history is put back after it.
TEST(Usage, ASlipOnTheCommandLineShowsTheUsageAndTouchesNoFile)
{
    const ScratchDir dir;
    const std::string last = dir.path("last.dat"), history = dir.path("hist.dat"), log = dir.path("velor.log");
    const std::string missing = dir.path("new.dat");
    write_file(last, make_record());
    // The history holds some other caller, so a row that wrongly ran would add the default one and
    // be noticed, and a proper row has a caller to add and ends with 0 instead of 4.
    write_file(history, other_entry('X'));
    const auto stands = [](const std::string& argument) {
        return "velor: '" + argument + "' stands where a file name belongs; options go first, and -- before the "
               "file names lets one begin with -\n";
    };
    // The roles come in the order last-caller file, history, log, and both names appear as they
    // were typed: "/./last.dat" is not shortened in the message, though it is recognised as the
    // same file.
    const auto same = [](const std::string& first_role, const std::string& first, const std::string& second_role,
                         const std::string& second) {
        return "velor: the " + first_role + " '" + first + "' and the " + second_role + " '" + second +
               "' are the same file\n";
    };
    // The name is echoed with its capitals, as 'PCBoard' shows, although known names are taken in
    // either case ("CC" is accepted for cc).
    const auto unknown_board = [](const std::string& name) {
        return "velor: unknown board '" + name + "'; the boards are cc, ra, proboard, maximus and telegard\n";
    };
    const std::string needs_name = "velor: --board needs the name of a board\n";
    struct Case { std::vector<std::string> arguments; std::string err; };
    // The rows also fix which complaint wins. "-x" as the first argument is an unknown option, but
    // behind "-c" it stands in a file name's place. An unknown board is told before that: "-c -x
    // --board zz" complains of zz, and only with a good board, ra, does "-x" come up. A board name
    // is missing when "--board=" ends there, when the next word is an option, or when nothing
    // follows; yet a second "-b" with nothing behind it counts as given twice. It is a vector
    // because the POSIX rows are added below.
    std::vector<Case> cases = {
        {{"-x", last, history}, "velor: unknown option '-x'\n"},
        {{"--helpme"}, "velor: unknown option '--helpme'\n"},
        {{"-v"}, "velor: unknown option '-v'\n"},
        // An option in each place of a file name, also behind the catch-up's.
        {{"-c", last, history}, ""},   // no slip: the row that shows the others change nothing
        {{last, "-c", history}, stands("-c")},
        {{"-c", "-c", last, history}, stands("-c")},
        {{last, history, "-c"}, stands("-c")},
        {{last, history, "-5", "4"}, stands("-5")},
        {{last, "--", history}, stands("--")},
        {{"--version", last, history}, "velor: '--version' stands alone, without other arguments\n"},
        {{"-h", last}, "velor: '-h' stands alone, without other arguments\n"},
        {{"--help", "x"}, "velor: '--help' stands alone, without other arguments\n"},
        {{"-V", "--"}, "velor: '-V' stands alone, without other arguments\n"},
        // The board, named once among the options, before the names; its slips come first.
        {{"--board", "CC", "-c", last, history}, ""},
        {{"--board", "zz", last, history}, unknown_board("zz")},
        {{"-c", "-b", "PCBoard", last, history}, unknown_board("PCBoard")},
        {{"--board=", last, history}, needs_name},
        {{"-b", "-c", last, history}, needs_name},
        {{"-c", "--board"}, needs_name},
        {{"-b", "ra", "--board=maximus", last, history}, "velor: --board is given twice\n"},
        {{"-c", "-x", "--board", "zz", last, history}, unknown_board("zz")},
        {{"-c", "-x", "--board", "ra", last, history}, stands("-x")},
        {{"-b", "ra", "-b"}, "velor: --board is given twice\n"},
        {{"-b", "ra", last, "-b", "ra", history}, stands("-b")},
        {{"--board=ra", "-c", "-c", last, history}, stands("-c")},
        // The same file in two roles.
        {{history, history}, same("last-caller file", history, "history", history)},
        {{last, history, last, "4"}, same("last-caller file", last, "log", last)},
        {{last, history, history}, same("history", history, "log", history)},
        {{last, missing, missing}, same("history", missing, "log", missing)},
        // Also in a folder that does not exist: the slip, not a run that cannot make the file.
        {{last, dir.path("nowhere/new.dat"), dir.path("nowhere/new.dat")},
         same("history", dir.path("nowhere/new.dat"), "log", dir.path("nowhere/new.dat"))},
        // Two names of one existing file, and of one file not made yet.
        {{last, dir.root + "/./last.dat"}, same("last-caller file", last, "history", dir.root + "/./last.dat")},
        {{last, missing, dir.root + "/./new.dat"}, same("history", missing, "log", dir.root + "/./new.dat")},
    };
#ifndef _WIN32
    // A second link to the history, as the same file by another name, and a log that is a
    // dangling link to a history not made yet.
    std::filesystem::create_symlink(history, dir.path("link.dat"));
    // The relative target is resolved from the link's own folder, so it leads to the path in
    // missing. Making the link does not make that file, and the check below that it does not exist
    // still holds.
    std::filesystem::create_symlink("new.dat", dir.path("dangling.log"));
    // The message must name the link as typed, not the file it leads to.
    cases.push_back({{last, history, dir.path("link.dat")}, same("history", history, "log", dir.path("link.dat"))});
    cases.push_back({{last, missing, dir.path("dangling.log")}, same("history", missing, "log", dir.path("dangling.log"))});
#endif
    for (const Case& c : cases) {
        // Many rows share their first argument, so the trace shows the whole command line to tell
        // them apart.
        std::string words;
        for (const std::string& argument : c.arguments) {
            words += argument + " ";
        }
        SCOPED_TRACE(words);
        const RunResult run = run_velor(c.arguments);
        // A proper run has just added the default caller. Without putting the history back, the
        // next slip's comparison with the 'X' entry would fail, and a later proper row would find
        // its caller already there and end with 4.
        if (c.err.empty()) {
            EXPECT_EQ(0, run.exit_code);
            write_file(history, other_entry('X'));
            continue;
        }
        EXPECT_EQ(1, run.exit_code);
        EXPECT_EQ(banner() + usage_text, run.out);
        EXPECT_EQ(c.err, run.err);
        EXPECT_EQ(make_record(), read_file(last));
        // Catches a run that writes before it compares the names: with the history named as the
        // log too, even the log's first line would change it.
        EXPECT_EQ(other_entry('X'), read_file(history));
        EXPECT_FALSE(file_exists(log));
        // Comparing two names of a file not made yet must not create it.
        EXPECT_FALSE(file_exists(missing));
        EXPECT_FALSE(file_exists(dir.path("-c")));
    }
}

// Neither new.dat exists, so there is no file whose identity could be compared, and the folders
// have to count along with the last part. A comparison of last parts alone would refuse this run
// as naming one file twice.
TEST(Usage, TwoNewNamesWithOneLastPartInTwoFoldersAreTwoFiles)
{
    const ScratchDir dir;
    std::filesystem::create_directory(dir.path("a"));
    std::filesystem::create_directory(dir.path("b"));
    write_file(dir.path("last.dat"), make_record());
    const RunResult run = run_velor({dir.path("last.dat"), dir.path("a/new.dat"), dir.path("b/new.dat"), "2"});
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(default_entry(), read_file(dir.path("a/new.dat")));
    // The line begins with a time stamp that differs from run to run, so only the text behind it
    // is looked for.
    EXPECT_NE(std::string::npos, read_file(dir.path("b/new.dat")).find("VELR BEGIN, VELOR/2 0.8\r\n"));
}

TEST(Usage, TwoDashesBeforeTheFileNamesLetThemBeginWithADash)
{
    SKIP_UNLESS_POSIX("the program is started in the test's directory");
    // The first list spells out its type because the loop takes the element type from it; the
    // second, in bare braces, is converted to that type.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--", "-last.dat", "-hist.dat"}, {"-c", "--", "-last.dat", "-hist.dat", "-log", "3"}}) {
        SCOPED_TRACE(arguments[0]);
        const ScratchDir dir;
        write_file(dir.path("-last.dat"), make_record());
        RunOptions options;
        // The names must reach the program with the dash in front. dir.path() would put the folder
        // before it, so the program is started inside the folder and given bare names.
        options.working_directory = dir.root;
        const RunResult run = run_velor(arguments, options);
        EXPECT_EQ(0, run.exit_code);
        EXPECT_EQ(default_entry(), read_file(dir.path("-hist.dat")));
        // The first list has three arguments and names no log; the second has six, with "-log"
        // among them, so its log must exist.
        EXPECT_EQ(arguments.size() > 3, file_exists(dir.path("-log")));
    }
}

TEST(Usage, ADashAloneIsAFileNameLikeAnyOther)
{
    SKIP_UNLESS_POSIX("the program is started in the test's directory");
    const ScratchDir dir;
    // The caller is stored in a file really named "-". The run finds it without "--" in front, so
    // a lone dash is taken neither for an option nor for standard input.
    write_file(dir.path("-"), make_record());
    RunOptions options;
    options.working_directory = dir.root;
    const RunResult run = run_velor({"-", "hist.dat"}, options);
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(default_entry(), read_file(dir.path("hist.dat")));
}

TEST(Usage, SeparatorsBecomeBoxDrawingLinesOnAUtf8Console)
{
    SKIP_UNLESS_POSIX("the locale's character set chooses the console's encoding");
    RunOptions options;
    // Replaces the default environment as a whole. Adding LANG to it would do nothing, since
    // LC_ALL=C takes precedence over LANG.
    options.environment = {"TZ=UTC0", "LANG=en_US.UTF-8"};
    std::string line;
    // Each of the 73 columns takes three bytes, so the line is 219 bytes long; a width counted in
    // bytes would cut it at about a third.
    for (int i = 0; i < 73; ++i) {
        line += "\xE2\x94\x80";
    }
    const RunResult run = run_velor({}, options);
    // Only the banner and the first separator are compared. Shorter output makes substr return
    // what there is, so the test fails with a readable difference instead of throwing.
    EXPECT_EQ(banner() + line + "\n", run.out.substr(0, banner().size() + line.size() + 1));
}

// Each row runs with an absent history, so the work and the console text are the same throughout
// and only the log and standard error may vary.
TEST(Run, LogLevelChoosesTheLinesLoggedAndNeverTheConsoleOutput)
{
    const std::string begin_end = "\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n  STAMP VELR END, VELOR/2 0.8\r\n";
    // The level is a list so that leaving the argument out ({}) differs from passing an empty one
    // ({""}): the first means level 2, the second is no number. An empty log means that no file
    // may be made.
    struct Case { std::vector<std::string> level; std::string log; bool no_number; };
    // Levels 1 and 2 log the same here because level 2 adds errors and this run has none. "\t+2x"
    // reads as 2: blank, sign and digit count and the x is dropped. "-1" is a number, so it turns
    // the log off silently, whereas " -" has no digit and is complained of.
    const Case cases[] = {
        {{}, begin_end, false},            // no fourth argument: level 2
        {{"1"}, begin_end, false}, {{"2"}, begin_end, false},
        // Blanks, a sign and letters behind the digits leave a number.
        {{" 2"}, begin_end, false}, {{"\t+2x"}, begin_end, false},
        // No file at all; a level that is no number at all is said.
        {{"0"}, "", false}, {{"-1"}, "", false},
        {{"abc"}, "", true}, {{""}, "", true}, {{"x4"}, "", true}, {{" -"}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level.empty() ? "(none)" : c.level[0]);
        // A new directory for each row: in a shared one the second run would find its caller in
        // the history and end with 4.
        const ScratchDir dir;
        write_file(dir.path("last.dat"), make_record());
        const std::string history = dir.path("hist.dat");
        std::vector<std::string> arguments = {dir.path("last.dat"), history, dir.path("velor.log")};
        arguments.insert(arguments.end(), c.level.begin(), c.level.end());
        const RunResult run = run_velor(arguments);
        EXPECT_EQ(0, run.exit_code);
        EXPECT_EQ(shown_caller() + created_line(history) + done_line(history), run.out);
        // The file's existence is checked apart from its text, since a log created but left empty
        // would pass the comparison below.
        EXPECT_EQ(c.log.empty(), !file_exists(dir.path("velor.log")));
        EXPECT_EQ(c.log, without_stamps(read_file(dir.path("velor.log"))));
        EXPECT_EQ(c.no_number ? "velor: log level '" + c.level[0] + "' is no number; nothing is logged\n" : "", run.err);
    }
}

TEST(Run, ALevelAboveFiveLogsEveryLineWithoutAWarning)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    const RunResult run = run_velor({dir.path("last.dat"), dir.path("hist.dat"), dir.path("velor.log"), "9"});
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ("", run.err);
    const std::string logged = without_stamps(read_file(dir.path("velor.log")));
    // The sign after the line break is the level's mark, "-" for debug and "+" for level 4, so the
    // two searches show that 9 takes in both.
    EXPECT_NE(std::string::npos, logged.find("\r\n- STAMP VELR Commandline: "));
    EXPECT_NE(std::string::npos, logged.find("\r\n+ STAMP VELR Name..: Ann Example\r\n"));
}

TEST(Run, LevelThreeAddsTheHistoryLinesButNotTheCaller)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    const std::string history = dir.path("hist.dat");
    EXPECT_EQ(0, run_velor({dir.path("last.dat"), history, dir.path("velor.log"), " \t+3x"}).exit_code);
    // As the history does not exist, a line about creating it stands where the search for dupes
    // would be logged; with an existing history, even an empty one, the search lines appear
    // instead.
    EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n"
              "? STAMP VELR History doesn't exist, creating '" + history + "'\r\n"
              "? STAMP VELR Appended info (313b) to '" + history + "'\r\n"
              "  STAMP VELR END, VELOR/2 0.8\r\n",
              without_stamps(read_file(dir.path("velor.log"))));
}

TEST(Run, DebugLevelLogsEveryLineAndIgnoresArgumentsAfterTheFourth)
{
    // The command line is logged from level 5 on; level 4 has everything else.
    for (const std::string level : {"4", "5", "9"}) {
        SCOPED_TRACE(level);
        const ScratchDir dir;
        write_file(dir.path("last.dat"), make_record());
        const std::string last = dir.path("last.dat"), history = dir.path("hist.dat"), log = dir.path("velor.log");
        // An empty history that exists makes the run search it, which gives the "Searched 0
        // entries" line and no line about creating it.
        write_file(history, "");
        const RunResult run = run_velor({last, history, log, level, "extra", "more"});
        EXPECT_EQ(0, run.exit_code);
        // The program's path is a string literal joined to its neighbours when compiled. The
        // expected line ends at the level, so "extra" and "more" must not show up in it.
        const std::string command_line = "- STAMP VELR Commandline: " PROGRAM_UNDER_TEST " " + last + " " + history +
                                         " " + log + " " + level + "\r\n";
        // The whole log is compared, so the order of the lines counts too. The minutes online are
        // whole ones: 754 s is 12 times 60 and 34 s over, which are dropped.
        EXPECT_EQ("\r\n"
                  "  STAMP VELR BEGIN, VELOR/2 0.8\r\n" +
                      (level == "4" ? "" : command_line) +
                      "+ STAMP VELR Name..: Ann Example\r\n"
                      "+ STAMP VELR Alias.: Annie\r\n"
                      "+ STAMP VELR City..: Springfield\r\n"
                      "+ STAMP VELR Rate..: 28800\r\n"
                      "+ STAMP VELR Age...: 27\r\n"
                      "+ STAMP VELR Node..: 1\r\n"
                      "+ STAMP VELR Attr..: D-R-----\r\n"
                      "+ STAMP VELR Online: 12min (754s)\r\n"
                      "+ STAMP VELR Logon.: 09.12.97, 20:40 Uhr\r\n"
                      "+ STAMP VELR Logoff: 09.12.97, 20:52 Uhr\r\n"
                      "? STAMP VELR Searching for dupe entries\r\n"
                      "? STAMP VELR Searched 0 entries in '" + history + "'\r\n"
                      "? STAMP VELR Appended info (313b) to '" + history + "'\r\n"
                      "  STAMP VELR END, VELOR/2 0.8\r\n",
                  without_stamps(read_file(log)));
    }
}

TEST(Run, TheCommandLineOfACatchUpNamesTheOptionAndEveryArgumentUpToTheLevel)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    const std::string last = dir.path("last.dat"), history = dir.path("hist.dat"), log = dir.path("velor.log");
    const std::vector<std::string> option_lists[] = {
        {"-c"}, {"-c", "--"}, {"--board", "cc", "--catch-up", "--"}, {"--board=CC", "-c"}};
    for (const std::vector<std::string>& options : option_lists) {
        // Starts with a blank and gets one after each option, so it fits between the program's
        // path and the first file name: {"-c", "--"} gives " -c -- ". The options are expected as
        // typed, "--board=CC" as one word.
        std::string words = " ";
        for (const std::string& option : options) {
            words += option + " ";
        }
        SCOPED_TRACE(words);
        // The lists share one directory. A history left from the last round would hold the caller
        // and make the run end with 4, and an old log would offer earlier command lines to the
        // search.
        std::remove(log.c_str());
        std::remove(history.c_str());
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {last, history, log, "5", "extra"});
        EXPECT_EQ(0, run_velor(arguments).exit_code);
        // The text looked for runs on into the start of the next line, so an "extra" logged behind
        // the level 5 would break the match.
        EXPECT_NE(std::string::npos, without_stamps(read_file(log)).find("\r\n- STAMP VELR Commandline: " PROGRAM_UNDER_TEST +
                                                                         words + last + " " + history + " " + log +
                                                                         " 5\r\n+ STAMP"));
    }
}

TEST(Run, LogStampsShowTheLocalTimeOfTheZoneInTz)
{
    SKIP_UNLESS_FAULTS();   // the fault library sets the clock
    struct Case { const char* zone; long long now; const char* stamp; };
    // In TZ the offset is what local time lacks to UTC, so a minus lies east. 881700000 is 20:40
    // UTC: 13:30 more is 34:10, or 10:10 on the next day, and EST5 takes off five hours to 15:40.
    // 900000000 is 16:00 UTC in July, when CET's one hour and summer time's other make it 18:00.
    constexpr Case cases[] = {
        {"TZ=UTC0", 881700000, "09 Dec 20:40:00"},
        // Thirteen and a half hours east of UTC: the next day.
        {"TZ=VLR-13:30", 881700000, "10 Dec 10:10:00"},
        {"TZ=EST5", 881700000, "09 Dec 15:40:00"},
        {"TZ=CET-1CEST,M3.5.0,M10.5.0/3", 900000000, "09 Jul 18:00:00"},   // summer time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const ScratchDir dir;
        write_file(dir.path("last.dat"), make_record());
        RunOptions options;
        options.environment = {c.zone, "LC_ALL=C"};
        // The clock stands still for the whole run, so the first and last lines carry the same
        // stamp and the log can be compared with its stamps in place.
        options.fixed_time = c.now;
        EXPECT_EQ(0, run_velor({dir.path("last.dat"), dir.path("hist.dat"), dir.path("velor.log"), "1"}, options).exit_code);
        EXPECT_EQ(std::string("\r\n  ") + c.stamp + " VELR BEGIN, VELOR/2 0.8\r\n  " + c.stamp + " VELR END, VELOR/2 0.8\r\n",
                  read_file(dir.path("velor.log")));
    }
}

TEST(Run, EachRunsLinesFollowTheirOwnEmptyLineBehindTheOldLog)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    write_file(dir.path("velor.log"), "kept\r\n");
    const std::vector<std::string> arguments = {dir.path("last.dat"), dir.path("hist.dat"), dir.path("velor.log"), "2"};
    EXPECT_EQ(0, run_velor(arguments).exit_code);
    // The second run finds its caller already stored and ends with 4. That is no error to the log:
    // at level 2, which shows errors, its block is the same as the first run's.
    EXPECT_EQ(4, run_velor(arguments).exit_code);
    const std::string block = "\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n  STAMP VELR END, VELOR/2 0.8\r\n";
    EXPECT_EQ("kept\r\n" + block + block, without_stamps(read_file(dir.path("velor.log"))));
}

TEST(Run, ALogThatCannotBeOpenedIsReportedOnStandardErrorAndTheRunGoesOn)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    // The folder is absent, so the log cannot be created, while the history beside it can. The
    // exit code tells of the caller alone and stays 0.
    const std::string history = dir.path("hist.dat"), log = dir.path("missing/velor.log");
    const RunResult run = run_velor({dir.path("last.dat"), history, log});
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ(shown_caller() + created_line(history) + done_line(history), run.out);
    EXPECT_EQ("Cannot open " + log + ": No such file or directory!\n", run.err);
    // One entry is 313 bytes, so the caller was stored exactly once.
    EXPECT_EQ(313u, read_file(history).size());
}

TEST(Run, ALogNameLongerThan255CharactersIsUsedWhole)
{
    SKIP_UNLESS_POSIX("Windows paths end at 260 characters");
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    std::string log = dir.root;
    // Three folders of 100 letters and a slash each add 303 characters, and "/velor.log" ten more,
    // so the path passes 300 whatever the root is. No single part is overlong; only the whole path
    // is.
    for (int i = 0; i < 3; ++i) {
        log += "/" + std::string(100, static_cast<char>('a' + i));
        ASSERT_TRUE(std::filesystem::create_directory(log));
    }
    log += "/velor.log";
    ASSERT_GT(log.size(), 300u);
    EXPECT_EQ(0, run_velor({dir.path("last.dat"), dir.path("hist.dat"), log, "1"}).exit_code);
    // A name cut short would lead to some other path, and the log read here by its full name would
    // be missing.
    EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n  STAMP VELR END, VELOR/2 0.8\r\n",
              without_stamps(read_file(log)));
}

TEST(Run, SettingsThatAreNoValuesAreSaidFirstAndTheRunGoesOn)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    RunOptions options;
    options.environment = {"TZ=UTC0", "LC_ALL=C", "VELOR_ENTRY_TIME=utc"};
    // A history that cannot be made gives a reason too: the settings' lines come before it.
    const std::string history = dir.path("missing/hist.dat");
    // Three complaints meet in one run: the log level, the entry time and the history's folder.
    // Only the last is fatal and gives exit code 3; the settings fall back and let the run
    // continue.
    const RunResult run = run_velor({dir.path("last.dat"), history, dir.path("velor.log"), "x"}, options);
    EXPECT_EQ(3, run.exit_code);
    EXPECT_EQ("velor: log level 'x' is no number; nothing is logged\n"
              "velor: VELOR_ENTRY_TIME: unknown value 'utc', keeping the board's times\n"
              "velor: " + history + ": its folder does not exist\n",
              run.err);
    // A level that is no number turns logging off, so the log is not even created to hold the
    // complaints.
    EXPECT_FALSE(file_exists(dir.path("velor.log")));
}

// A logoff script that throws standard error away still finds the complaints in the log, once each.
TEST(Run, ComplaintsAboutSettingsGoToTheLogOnceEach)
{
    SKIP_UNLESS_POSIX("the code page is asked for by a UTF-8 locale's console");
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    RunOptions options;
    // The UTF-8 locale is needed for the second complaint: the code page matters only when text is
    // converted for such a console, and with LC_ALL=C its bad value would go unmentioned.
    options.environment = {"TZ=UTC0", "LC_ALL=C.UTF-8", "VELOR_ENTRY_TIME=utc", "VELOR_CODEPAGE=cp999"};
    const std::string log = dir.path("velor.log");
    const RunResult run = run_velor({dir.path("last.dat"), dir.path("hist.dat"), log, "2"}, options);
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ("velor: VELOR_ENTRY_TIME: unknown value 'utc', keeping the board's times\n"
              "velor: VELOR_CODEPAGE: unknown code page 'cp999', using 437\n",
              run.err);
    // In the log the complaints lose their "velor: " and gain the "!" of an error, which level 2
    // lets through. They stand between BEGIN and END in the order of standard error, and comparing
    // the whole log shows that neither is repeated.
    EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n"
              "! STAMP VELR VELOR_ENTRY_TIME: unknown value 'utc', keeping the board's times\r\n"
              "! STAMP VELR VELOR_CODEPAGE: unknown code page 'cp999', using 437\r\n"
              "  STAMP VELR END, VELOR/2 0.8\r\n",
              without_stamps(read_file(log)));
}
