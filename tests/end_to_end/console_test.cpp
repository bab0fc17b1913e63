// What the console shows: the board's letters on a UTF-8 console, and the result line on a
// terminal, a pipe or a file.
#include "end_to_end/program.h"

#include "support/caller_record.h"
#include "support/log_stamps.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

TEST(Console, AUtf8ConsoleGetsTheBoardsLettersWhileTheLogAndEntryKeepItsBytes)
{
    SKIP_UNLESS_POSIX("the locale's character set chooses the console's encoding");
    // 0xD0 is a box-drawing line in code page 437 and an eth in 850; ESC is shown as '?'.
    RecordFields fields;
    fields.name = "\xD0\x94\x1B!";
    const std::string in_437 = "\xE2\x95\xA8\xC3\xB6?!", in_850 = "\xC3\xB0\xC3\xB6?!", as_stored = "\xD0\x94?!";
    struct Case { std::vector<std::string> environment; std::string name; std::string err; };
    const Case cases[] = {
        {{"LC_ALL=C.UTF-8"}, in_437, ""},
        {{"LC_ALL=C.UTF-8", "VELOR_CODEPAGE="}, in_437, ""},
        {{"LANG=de_DE.utf8", "VELOR_CODEPAGE=cp437"}, in_437, ""},
        {{"LC_ALL=C.UTF-8", "VELOR_CODEPAGE=850"}, in_850, ""},
        {{"LC_ALL=C.UTF-8", "VELOR_CODEPAGE=CP850"}, in_850, ""},
        {{"LC_ALL=C.UTF-8", "VELOR_CODEPAGE=1252"}, in_437, "velor: VELOR_CODEPAGE: unknown code page '1252', using 437\n"},
        // Outside a UTF-8 locale the setting is not even read.
        {{"LC_ALL=C", "VELOR_CODEPAGE=1252"}, as_stored, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.back());
        const ScratchDir dir;
        write_file(dir.path("last.dat"), make_record(fields));
        RunOptions options;
        options.environment = c.environment;
        options.environment.push_back("TZ=UTC0");
        const RunResult run = run_velor({dir.path("last.dat"), dir.path("hist.dat"), dir.path("velor.log"), "4"},
                                        options);
        EXPECT_EQ(0, run.exit_code);
        EXPECT_NE(std::string::npos, run.out.find("\nName..: " + c.name + "\nAlias.: Annie\n")) << run.out;
        EXPECT_EQ(c.err, run.err);
        EXPECT_NE(std::string::npos, read_file(dir.path("velor.log")).find("VELR Name..: " + as_stored + "\r\n"));
        EXPECT_EQ(std::string("\xD0\x94\x1B!\0", 5), read_file(dir.path("hist.dat")).substr(14, 5));
    }
}

TEST(Console, ATerminalOfTheCLocaleGetsNoByteFrom0x80To0x9FWhileFilesAndTheLogKeepThem)
{
    SKIP_UNLESS_POSIX("a pseudo-terminal and the locale's character set");
    // 0x9B begins an escape on such a terminal (here one that clears the screen), and 0x85 is a
    // line feed; 0xA0 and 0xE4 are the board's letters.
    RecordFields fields;
    fields.name = "\x9B" "2J\x85\x9F\xA0\xE4";
    const std::string on_terminal = "?2J??\xA0\xE4", as_stored = fields.name;
    struct Case { std::vector<std::string> environment; Console console; std::string name; };
    const Case cases[] = {
        {{"LC_ALL=C"}, Console::terminal, on_terminal},
        {{"LC_ALL=POSIX"}, Console::terminal, on_terminal},
        {{}, Console::terminal, on_terminal},   // no locale set at all
        {{"LC_CTYPE=C", "LANG=de_DE.ISO-8859-1"}, Console::terminal, on_terminal},
        {{"LC_ALL=de_DE.ISO-8859-1"}, Console::terminal, as_stored},
        {{"LC_ALL=C"}, Console::file, as_stored},
        {{"LC_ALL=C"}, Console::pipe, as_stored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.environment.empty() ? "no locale" : c.environment.front())
                                        << (c.console == Console::terminal ? " terminal" : " other"));
        const ScratchDir dir;
        write_file(dir.path("last.dat"), make_record(fields));
        RunOptions options;
        options.environment = c.environment;
        options.environment.push_back("TZ=UTC0");
        options.console = c.console;
        const RunResult run = run_velor({dir.path("last.dat"), dir.path("hist.dat"), dir.path("velor.log"), "4"},
                                        options);
        EXPECT_EQ(0, run.exit_code);
        EXPECT_NE(std::string::npos, run.out.find("\nName..: " + c.name + "\nAlias.: Annie\n")) << run.out;
        EXPECT_NE(std::string::npos, read_file(dir.path("velor.log")).find("VELR Name..: " + as_stored + "\r\n"));
        // The modes that look at the history show it alike.
        const RunResult listed = run_velor({"--list", dir.path("hist.dat")}, options);
        EXPECT_NE(std::string::npos, listed.out.find("  " + c.name + ", Springfield\n")) << listed.out;
    }
}

TEST(Console, OnATerminalTheResultCoversTheWholeProgressLine)
{
    SKIP_UNLESS_POSIX("a pseudo-terminal");
    // "Searched 0 entries in 'H'" is five characters shorter than the progress line, also
    // where the name is one character of two bytes on a UTF-8 terminal.
    struct Case { const char* locale; std::string history; Console console; std::string result; };
    const Case cases[] = {
        {"LC_ALL=C", "H", Console::terminal, "\rSearched 0 entries in 'H'     \n"},
        {"LC_ALL=C.UTF-8", "\xC3\x96", Console::terminal, "\rSearched 0 entries in '\xC3\x96'     \n"},
        // Three bytes, one character: two continuation bytes to count, not one lead byte.
        {"LC_ALL=C.UTF-8", "\xE2\x82\xAC", Console::terminal, "\rSearched 0 entries in '\xE2\x82\xAC'     \n"},
        // A file or a pipe gets no carriage return: the progress line ends, the result is a line.
        {"LC_ALL=C", "H", Console::pipe, "\nSearched 0 entries in 'H'\n"},
        {"LC_ALL=C", "H", Console::file, "\nSearched 0 entries in 'H'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale + (" " + c.history) + (c.console == Console::terminal ? " terminal" : " other"));
        const ScratchDir dir;
        write_file(dir.path("last.dat"), make_record());
        write_file(dir.path(c.history), "");
        RunOptions options;
        options.environment = {"TZ=UTC0", c.locale};
        options.console = c.console;
        options.working_directory = dir.root;
        const RunResult run = run_velor({"last.dat", c.history}, options);
        EXPECT_EQ(0, run.exit_code);
        const std::string tail = "\nSearching for dupe entries ..." + c.result + done_line(c.history);
        ASSERT_GE(run.out.size(), tail.size());
        EXPECT_EQ(tail, run.out.substr(run.out.size() - tail.size()));
    }
}

TEST(Console, OnATerminalTheProgressLineIsShownBeforeTheSearchReadsTheHistory)
{
    SKIP_UNLESS_FAULTS();
    // Killed in its first read of the history, the run leaves only what it had written out:
    // the progress line must be on the screen then, not in a buffer that dies with the run.
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    write_file(dir.path("H"), other_entry('x'));
    RunOptions options;
    options.console = Console::terminal;
    options.environment = {"TZ=UTC0"};
    options.faults = "read:/H:1:kill";
    const RunResult run = run_velor({dir.path("last.dat"), dir.path("H")}, options);
    EXPECT_EQ(-1, run.exit_code);
    EXPECT_EQ(banner() + separator(55) + default_caller_lines() + "\nSearching for dupe entries ...", run.out);
    EXPECT_EQ(other_entry('x'), read_file(dir.path("H")));
}

TEST(Console, TheLogWritersComplaintsStandWhereTheyHappenedAlsoInOneFileWithTheConsole)
{
    // On a terminal standard output is not held back; into a file it is, until something goes
    // to standard error: so a logoff script's ">> file 2>&1" reads in the order of the run.
    // The history's whole name is longer than the progress line, so no blanks pad the result.
    struct Case { const char* what; Console console; };
    const Case cases[] = {{"a terminal", Console::terminal}, {"one file", Console::one_file}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        if (c.console == Console::terminal) {
            continue;   // a pseudo-terminal is POSIX only
        }
#endif
        const ScratchDir dir;
        write_file(dir.path("last.dat"), make_record());
        write_file(dir.path("H"), "");
        RunOptions options;
        options.console = c.console;
        const RunResult run = run_velor({dir.path("last.dat"), dir.path("H"), dir.path("missing/velor.log"), "3"}, options);
        EXPECT_EQ(0, run.exit_code);
        const std::string complaint = "Cannot open " + dir.path("missing/velor.log") + ": No such file or directory!\n";
        // The log's complaint comes once, right where the first line failed.
        const std::string result = c.console == Console::terminal ? "\rSearched 0 entries in '" + dir.path("H") + "'\n"
                                                                   : "\nSearched 0 entries in '" + dir.path("H") + "'\n";
        EXPECT_EQ(banner() + complaint + separator(55) + default_caller_lines() + "\nSearching for dupe entries ..." +
                      result + done_line(dir.path("H")),
                  run.out);
    }
}

#ifdef _WIN32
namespace {

// The text of a console screen buffer: a full row goes on in the next, the others end without
// the blanks that fill them.
std::string screen_text(HANDLE screen)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(screen, &info);
    const auto width = static_cast<std::size_t>(info.dwSize.X);
    std::string text;
    for (SHORT row = 0; row < info.dwSize.Y; ++row) {
        std::wstring cells(width, L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(screen, cells.data(), static_cast<DWORD>(width), COORD{0, row}, &got);
        const bool full = cells.back() != L' ';
        cells.erase(cells.find_last_not_of(L' ') + 1);
        for (const wchar_t cell : cells) {
            text += cell < 0x80 ? static_cast<char>(cell) : '?';   // the texts compared are ASCII
        }
        text += full ? "" : "\n";
    }
    text.erase(text.find_last_not_of('\n') + 1);
    return text;
}

// Two screen buffers the program gets for its standard output and standard error, wide enough
// that no line wraps: where a blank fell on a row's last cell, the row would end as if the line
// did. Under Wine a console exists only on a terminal: the build rules run this suite under a
// pseudo-terminal, and it is skipped elsewhere.
struct Screens {
    Screens()
    {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        for (HANDLE* screen : {&out, &err}) {
            *screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                &inherited, CONSOLE_TEXTMODE_BUFFER, nullptr);
        }
        DWORD mode = 0;
        usable = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) != 0 &&
                 WriteConsoleW(out, L"", 0, &mode, nullptr) != 0 &&
                 SetConsoleScreenBufferSize(out, COORD{200, 300}) != 0 &&
                 SetConsoleScreenBufferSize(err, COORD{200, 300}) != 0;
    }
    ~Screens()
    {
        CloseHandle(out);
        CloseHandle(err);
    }
    Screens(const Screens&) = delete;
    Screens& operator=(const Screens&) = delete;
    HANDLE out = INVALID_HANDLE_VALUE, err = INVALID_HANDLE_VALUE;
    bool usable = false;
};

} // namespace

TEST(WindowsConsole, StandardErrorIsWrittenToItsOwnConsole)
{
    const Screens screens;
    if (!screens.usable) {
        GTEST_SKIP() << "no console to write to";
    }
    const ScratchDir dir;
    const std::string missing = dir.path("missing.dat");
    EXPECT_EQ(2, run_velor_with_handles({missing, dir.path("hist.dat")}, screens.out, screens.err));
    const std::string shown = screen_text(screens.out);
    EXPECT_EQ("velor: " + missing + ": No such file or directory", screen_text(screens.err));
    EXPECT_NE(std::string::npos, shown.find("Failed to open input file '" + missing + "'")) << shown;
    EXPECT_EQ(std::string::npos, shown.find("velor: ")) << shown;
}

TEST(WindowsConsole, ATextOfOver4KibIsShownWhole)
{
    const Screens screens;
    if (!screens.usable) {
        GTEST_SKIP() << "no console to write to";
    }
    // A name of 5,000 letters: "velor: NAME: REASON" and the line that names it are far longer
    // than the usual buffer's 4 KiB.
    const ScratchDir dir;
    const std::string missing = dir.path(std::string(5000, 'n'));
    EXPECT_EQ(2, run_velor_with_handles({missing, dir.path("hist.dat")}, screens.out, screens.err));
    const std::string shown = screen_text(screens.out), complaint = screen_text(screens.err);
    // The line is the screen's last.
    const std::size_t line = shown.rfind("\nFailed to open input file '");
    ASSERT_NE(std::string::npos, line) << shown.substr(0, 300);
    EXPECT_EQ("\nFailed to open input file '" + missing + "'", shown.substr(line)) << shown.size();
    EXPECT_EQ(0u, complaint.find("velor: " + missing + ": ")) << complaint.size();
}

TEST(WindowsConsole, ListGoesToStandardOutputsConsoleLineByLine)
{
    const Screens screens;
    if (!screens.usable) {
        GTEST_SKIP() << "no console to write to";
    }
    // Every line of the list ends in CR LF on the console, the last as the first.
    const ScratchDir dir;
    const std::string history = dir.path("hist.dat");
    write_file(history, default_entry() + other_entry('B') + default_entry() + other_entry('B'));
    EXPECT_EQ(0, run_velor_with_handles({"--list", history}, screens.out, screens.err));
    const std::string ann = "  09.12.97, 20:40 Uhr      12min     1  Ann Example, Springfield\n",
                      bnn = "  09.12.97, 20:40 Uhr      12min     1  Bnn Example, Springfield\n";
    EXPECT_EQ("   Entry  Logon                   Online  Node  Caller\n       1" + ann + "       2" + bnn + "       3" +
                  ann + "       4" + bnn + "Entries: 4, BBS callers: 4, mail sessions: 0, others: 0, in '" + history +
                  "'",
              screen_text(screens.out));
    EXPECT_EQ("", screen_text(screens.err));
}
#endif
