// Files that are not what they should be, full disks and missing standard streams.
#include "end_to_end/program.h"

#include "support/caller_record.h"
#include "support/log_stamps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A Unix socket bound at path, which opens as no file can; -1 when it cannot be made.
int bind_socket(const std::string& path)
{
    // Value-initialising clears the whole structure, and the code relies on it: path.copy below
    // writes no terminating zero, so the zero already in sun_path ends the name.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused too, since one byte must stay zero behind it.
    // With the 108 bytes Linux has there, the longest path that passes is 107.
    if (path.size() >= sizeof address.sun_path) {
        return -1;
    }
    path.copy(address.sun_path, path.size());
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    // bind creates the socket's entry in the file system. There is no listen, because the tests
    // need only something at that path that open refuses. The caller owns the returned descriptor
    // and closes it.
    if (listener != -1 && bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(listener);
        return -1;
    }
    return listener;
}

} // namespace

// Each case is handed over as the last caller file. A FIFO without a writer would block a plain
// open for reading, and /dev/zero has no end, so the test also shows that the run turns them down
// without waiting or reading on.
TEST(Hostile, ALastCallerFileThatIsNoRegularFileIsRefusedAtOnceWithExitCodeTwo)
{
    const ScratchDir dir;
    ASSERT_EQ(0, symlink(dir.path("nowhere").c_str(), dir.path("dangling").c_str()));
    ASSERT_EQ(0, mkfifo(dir.path("fifo").c_str(), 0644));   // nobody ever writes to it
    const std::string socket_path = dir.path("socket");
    const int listener = bind_socket(socket_path);
    ASSERT_NE(-1, listener);
    struct Case { std::string path; const char* reason; };
    // Two sorts of reason are expected: the system's own error text where open itself fails (a
    // dangling link, a socket) or a directory is met, and the program's own words for devices and
    // the FIFO, which do open or would wait.
    const Case cases[] = {
        {dir.root, "Is a directory"},
        {dir.path("dangling"), "No such file or directory"},
        {"/dev/null", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {"/dev/urandom", "not a regular file"},
        {dir.path("fifo"), "not a regular file"},
        {socket_path, "No such device or address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const RunResult run = run_velor({c.path, dir.path("hist.dat")});
        EXPECT_EQ(2, run.exit_code);
        EXPECT_EQ(banner() + separator(55) + "Failed to open input file '" + c.path + "'\n", run.out);
        EXPECT_EQ("velor: " + c.path + ": " + c.reason + "\n", run.err);
        // The history must not appear even as an empty file, so the refusal has to come before the
        // history is created. As no case may create it, the cases can share one directory.
        EXPECT_FALSE(file_exists(dir.path("hist.dat")));
    }
    close(listener);
}

// Here the last caller file is good and the history is the odd one. The caller is therefore shown
// before the failure, and the exit code is 3 instead of 2. A socket is expected to be refused for
// its type, not with the open error the last caller test expects.
TEST(Hostile, AHistoryThatIsNoRegularFileIsRefusedAtOnceWithExitCodeThree)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    // Nobody reads or writes the FIFO: an open that waited, or a search that read /dev/zero for
    // ever, would hold the run until the test's time-out.
    ASSERT_EQ(0, mkfifo(dir.path("fifo").c_str(), 0644));
    const std::string socket_path = dir.path("socket");
    const int listener = bind_socket(socket_path);
    ASSERT_NE(-1, listener);
    struct Case { std::string history; const char* reason; };
    const Case cases[] = {
        {dir.root, "Is a directory"},
        {dir.path("fifo"), "is no regular file"},
        {"/dev/zero", "is no regular file"},
        {"/dev/null", "is no regular file"},
        {socket_path, "is no regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.history);
        const std::string log = dir.path("velor.log");
        // The log is compared as a whole below, so lines from the case before must be gone.
        std::remove(log.c_str());
        // With 3 as the last argument the expected log has the lines marked ! but none of the
        // caller's lines marked +, which the FIFO test gets with 4.
        const RunResult run = run_velor({dir.path("last.dat"), c.history, log, "3"});
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ(shown_caller() + "\nUnable to open output file '" + c.history + "'\n", run.out);
        EXPECT_EQ("velor: " + c.history + ": " + c.reason + "\n", run.err);
        // The failure is expected in all three places: console, error output and log.
        // without_stamps puts the word STAMP where the time stood, so the text can be compared
        // exactly.
        EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n! STAMP VELR Unable to open output file '" + c.history +
                      "'\r\n! STAMP VELR " + c.history + ": " + c.reason + "\r\n  STAMP VELR END, VELOR/2 0.8\r\n",
                  without_stamps(read_file(log)));
    }
    close(listener);
}

TEST(Hostile, AHistoryBehindADanglingLinkIsCreatedAsItsTarget)
{
    // Appending through a link creates its target, as any Unix tool that appends does.
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    const std::string link = dir.path("hist.lnk");
    // The target does not exist yet, so the link dangles until the run creates the file behind it.
    ASSERT_EQ(0, symlink(dir.path("hist.dat").c_str(), link.c_str()));
    const RunResult dangling = run_velor({dir.path("last.dat"), link});
    EXPECT_EQ(0, dangling.exit_code);
    // The messages name the link as it was given, while the entry is read back under the target's
    // own name.
    EXPECT_EQ(shown_caller() + created_line(link) + done_line(link), dangling.out);
    EXPECT_EQ(default_entry(), read_file(dir.path("hist.dat")));
}

// A small file system of its own is filled to the last page, so that the append runs out of space
// part of the way or at once. The history must then have its old bytes and its old length again.
TEST(Hostile, AHistoryOnAFullFileSystemIsLeftAsItWas)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    const std::string volume = dir.path("volume");
    ASSERT_EQ(0, mkdir(volume.c_str(), 0755));
    // Mounting needs privileges that an ordinary user or a container often lacks, so a failure
    // skips the test instead of failing it. 64k is room for sixteen pages of 4096 bytes, which the
    // filler uses up quickly.
    if (mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    }
    // 4096 bytes leave no room in the last page; 3996 leave room for 100 bytes of the entry.
    for (const std::size_t stored_size : {std::size_t{4096}, std::size_t{3996}}) {
        SCOPED_TRACE(stored_size);
        const std::string history = volume + "/hist.dat", filler = volume + "/filler";
        const std::string stored(stored_size, '\x07');
        // The history is written before the filler, so it already owns its page. What is free at
        // the end of that page is the only room the append can find.
        write_file(history, stored);
        const int fill = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string page(4096, '\0');
        // The loop ends when write returns -1 because no page is left.
        while (write(fill, page.data(), page.size()) > 0) {
        }
        close(fill);
        const RunResult run = run_velor({dir.path("last.dat"), history});
        EXPECT_EQ(3, run.exit_code);
        // Entries are 313 bytes long. 4096 bytes are 13 entries and 27 bytes over; 3996 are 12
        // entries and 240 over. In the second case 73 of the 100 free bytes complete the torn
        // entry, and 27 bytes of the new one still fit before the write fails.
        EXPECT_EQ(shown_caller() + searched_line(static_cast<int>(stored_size / 313), history) +
                      grid_line(static_cast<long long>(stored_size % 313), history) + "\nWriting output file '" +
                      history + "' failed\n",
                  run.out);
        // Whether nothing fits or only the bytes that complete the torn entry and a part of the
        // entry, the write of what does not fit tells why.
        EXPECT_EQ("velor: " + history + ": No space left on device\n", run.err);
        // For 3996 this proves that the bytes which did fit were taken back, as a mere stop at the
        // error would leave a file of 4096 bytes.
        EXPECT_EQ(stored, read_file(history));
        // Both files go, so that the next size starts with an empty volume and write_file finds
        // room again.
        unlink(filler.c_str());
        unlink(history.c_str());
    }
    // A mounted directory cannot be removed, so this must come before dir goes out of scope. The
    // checks in the loop are EXPECTs, which do not return from the test when they fail, so this
    // line is still reached.
    umount(volume.c_str());
}

TEST(Hostile, MissingOrFullStandardStreamsChangeNothingButTheConsole)
{
    // For standard_output, "-" closes the stream, a path sends it there, and the empty string
    // leaves it as the other tests have it.
    struct Case { const char* what; std::string standard_output; bool close_standard_error; };
    const Case cases[] = {
        {"standard output closed", "-", false},
        {"standard error closed", "", true},
        {"standard output on a full device", "/dev/full", false},
        {"both closed", "-", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDir dir;
        write_file(dir.path("last.dat"), make_record());
        RunOptions options;
        options.standard_output = c.standard_output;
        options.close_standard_error = c.close_standard_error;
        // One log that opens and one that cannot, so both streams have something to say.
        const RunResult run = run_velor({dir.path("last.dat"), dir.path("hist.dat"), dir.path("velor.log"), "2"},
                                        options);
        EXPECT_EQ(0, run.exit_code);
        // A closed stream frees its descriptor number, and the next file opened gets the lowest
        // free one. Console text could then land in the history or the log, which the exact
        // comparisons here and below would show.
        EXPECT_EQ(default_entry(), read_file(dir.path("hist.dat")));
        EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n  STAMP VELR END, VELOR/2 0.8\r\n",
                  without_stamps(read_file(dir.path("velor.log"))));
        const RunResult complaining = run_velor({dir.path("last.dat"), dir.path("hist2.dat"),
                                                 dir.path("missing/velor.log")}, options);
        EXPECT_EQ(0, complaining.exit_code);
        EXPECT_EQ(default_entry(), read_file(dir.path("hist2.dat")));
        const std::string complaint = "Cannot open " + dir.path("missing/velor.log") + ": No such file or directory!\n";
        // With standard error closed nothing can be captured, so the complaint is lost, yet the
        // exit code and the history stay the same as in the other cases.
        EXPECT_EQ(c.close_standard_error ? "" : complaint, complaining.err);
    }
}

// Opening a FIFO for writing waits until a reader comes, unless the open is non-blocking; then it
// fails at once with "No such device or address", the reason expected here. A log that cannot be
// opened costs one complaint and neither the entry nor the exit code.
TEST(Hostile, ALogThatIsADirectoryOrAFifoNobodyReadsIsReportedAtOnceAndTheRunGoesOn)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    struct Case { std::string log; const char* reason; };
    const Case cases[] = {{dir.root, "Is a directory"}, {fifo, "No such device or address"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        const std::string history = dir.path("hist.dat");
        // Without this the second case would find the caller that the first one stored, and the
        // run would not create a new history.
        std::remove(history.c_str());
        const RunResult run = run_velor({dir.path("last.dat"), history, c.log});
        EXPECT_EQ(0, run.exit_code);
        const std::string complaint = "Cannot open " + c.log + ": " + c.reason + "!\n";
        EXPECT_EQ(complaint, run.err);
        EXPECT_EQ(default_entry(), read_file(history));
    }
}

// Log files that take nothing or only the start of a line are made in several ways: a file size
// limit, a full device and a full pipe. The complaints must be exact and the history must be
// written all the same.
TEST(Hostile, ALogLineThatCannotBeWrittenAtOnceIsLostAndSaid)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    const std::string at_limit = dir.path("velor.log"), full(2000, 'L');
    write_file(at_limit, full);
    // A FIFO whose reader has stopped reading: its pipe is full, and nothing will empty it.
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    // The reader has to be opened first: a non-blocking open for writing fails while a FIFO has no
    // reader, whereas one for reading succeeds at once.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    const std::string page(4096, 'f');
    while (write(filler, page.data(), page.size()) > 0) {
    }
    // The bytes stay in the pipe because reader is still open. That also lets the run open the
    // FIFO for writing, so it is the write that fails and not the open.
    close(filler);
    // Room for 10 bytes of the first line, of 45: that line is cut short, and the rest fail.
    const std::string near_limit = dir.path("near.log"), one_byte = dir.path("one.log"), thousand(1000, 'N');
    write_file(near_limit, thousand);
    write_file(one_byte, thousand);
    const auto complaint_of = [](const std::string& log, const std::string& reason) {
        return "Cannot write " + log + ": " + reason + "!\n";
    };
    struct Case { std::string log; long long limit; std::string err; };
    // The limit less the size already there is the room left: 2000 - 2000 = 0, 1010 - 1000 = 10
    // and 1001 - 1000 = 1, the last with "was" for a single byte. After a line is cut short the
    // file is at its limit, so the next write fails outright and brings a second complaint. -1
    // sets no limit.
    const Case cases[] = {
        {at_limit, 2000, complaint_of(at_limit, "File too large")},
        {near_limit, 1010,
         complaint_of(near_limit, "only 10 of the line's 45 bytes were written") + complaint_of(near_limit, "File too large")},
        {one_byte, 1001,
         complaint_of(one_byte, "only 1 of the line's 45 bytes was written") + complaint_of(one_byte, "File too large")},
        {"/dev/full", -1, complaint_of("/dev/full", "No space left on device")},
        {fifo, -1, complaint_of(fifo, "Resource temporarily unavailable")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        const std::string history = dir.path("hist.dat");
        std::remove(history.c_str());
        RunOptions options;
        // The limit holds for every file the run writes, but the new history of one 313-byte entry
        // stays well below the smallest, 1001, so only the log is hit.
        options.file_size_limit = c.limit;
        const RunResult run = run_velor({dir.path("last.dat"), history, c.log, "1"}, options);
        EXPECT_EQ(0, run.exit_code);
        EXPECT_EQ(shown_caller() + created_line(history) + done_line(history), run.out);
        EXPECT_EQ(c.err, run.err);
        EXPECT_EQ(default_entry(), read_file(history));
    }
    EXPECT_EQ(full, read_file(at_limit));
    // Of the 10 bytes that fit, the first four are a line end and two blanks. The other six belong
    // to the time stamp and differ from run to run, so only their number is checked, by the size
    // of 1010.
    EXPECT_EQ(thousand + "\r\n  ", read_file(near_limit).substr(0, 1004));
    EXPECT_EQ(1010u, read_file(near_limit).size());
    close(reader);
}

// A reader that takes 16 bytes every 2 ms lags behind the run, yet no line may be missing or
// complained about.
TEST(Hostile, AFifoLogWhoseReaderIsSlowGetsEveryLine)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    // The test keeps a writer of its own, so the reader sees no end between the run's lines.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int keeper = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    std::atomic<bool> run_over{false};
    std::string arrived;
    std::thread slow_reader([&] {
        char bytes[16];
        for (;;) {
            const ssize_t got = read(reader, bytes, sizeof bytes);
            if (got > 0) {
                // Reads arrive in pieces that ignore line ends, so they are only strung together
                // here and compared once the thread has ended.
                arrived.append(bytes, static_cast<std::size_t>(got));
            } else if (run_over) {
                // An empty pipe alone does not end the loop, as the run may just be between two
                // lines; it must also be over.
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const std::string history = dir.path("hist.dat");
    const RunResult run = run_velor({dir.path("last.dat"), history, fifo, "4"});
    run_over = true;
    // The join comes before the descriptors are closed and before arrived is read, because the
    // thread uses all of them without a lock.
    slow_reader.join();
    close(keeper);
    close(reader);
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ("", run.err);
    EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n"
              "+ STAMP VELR Name..: Ann Example\r\n+ STAMP VELR Alias.: Annie\r\n+ STAMP VELR City..: Springfield\r\n"
              "+ STAMP VELR Rate..: 28800\r\n+ STAMP VELR Age...: 27\r\n+ STAMP VELR Node..: 1\r\n"
              "+ STAMP VELR Attr..: D-R-----\r\n+ STAMP VELR Online: 12min (754s)\r\n"
              "+ STAMP VELR Logon.: 09.12.97, 20:40 Uhr\r\n+ STAMP VELR Logoff: 09.12.97, 20:52 Uhr\r\n"
              "? STAMP VELR History doesn't exist, creating '" + history + "'\r\n"
              "? STAMP VELR Appended info (313b) to '" + history + "'\r\n"
              "  STAMP VELR END, VELOR/2 0.8\r\n",
              without_stamps(arrived));
}

// A hundred runs append to one log at the same time. Each line found must be a complete line of
// one run, so a line written in several pieces would show up as soon as another run got in
// between.
TEST(Hostile, LongLogLinesOfManyRunsAtOnceStayWhole)
{
    // A directory name of about 1900 bytes makes the command line's log line over 5 KiB.
    const ScratchDir dir;
    std::string deep = dir.root;
    for (int i = 0; i < 8; ++i) {
        // A single name may have 255 bytes on common file systems, so the length comes from
        // nesting: 8 levels of 231 bytes with the slash make 1848, and the command line holds that
        // three times, 5544 bytes.
        deep += "/" + std::string(230, static_cast<char>('a' + i));
        ASSERT_EQ(0, mkdir(deep.c_str(), 0755));
    }
    const std::string last = deep + "/last.dat", history = deep + "/hist.dat", log = deep + "/velor.log";
    write_file(last, make_record());
    constexpr int runs = 100;
    std::vector<std::intptr_t> processes;
    for (int i = 0; i < runs; ++i) {
        // start_velor does not wait for the run, so the runs overlap; each handle is then waited
        // for below, before the log is read.
        processes.push_back(start_velor({last, history, log, "5"}));
    }
    for (const std::intptr_t process : processes) {
        const int exit_code = wait_for_exit(process);
        // All runs bring the same caller, so those that come later find it already stored. Which
        // run is first is left to chance, hence either code is accepted.
        EXPECT_TRUE(exit_code == 0 || exit_code == 4) << exit_code;
    }
    const std::string command_line = "- STAMP VELR Commandline: " PROGRAM_UNDER_TEST " " + last + " " + history + " " +
                                     log + " 5";
    ASSERT_GT(command_line.size(), 5000u);
    // The empty first alternative matches the blank line before each BEGIN. The third group
    // catches the path in messages that name one; in the other alternatives it stays unmatched and
    // has length 0.
    const std::regex whole_line("|  STAMP VELR (BEGIN|END), VELOR/2 0\\.8|\\+ STAMP VELR [A-Z][a-z.]{5}:.*|"
                                "\\? STAMP VELR Searching for dupe entries|"
                                "\\? STAMP VELR (History doesn't exist, creating '|Searched [0-9]+ entries in '|"
                                "Appended info \\(313b\\) to '|Lastcaller is already in '|"
                                "Waiting for another run of velor to finish with ')(.*)('|' #1, skipping|' \\.\\.\\.)");
    const std::string logged = without_stamps(read_file(log));
    int command_lines = 0;
    std::size_t at = 0;
    // at is moved behind the line end before the next search starts from it, so after the loop it
    // points behind the last complete line.
    for (std::size_t end = logged.find("\r\n"); end != std::string::npos; at = end + 2, end = logged.find("\r\n", at)) {
        const std::string line = logged.substr(at, end - at);
        if (line == command_line) {
            ++command_lines;
        } else {
            std::smatch parts;
            EXPECT_TRUE(std::regex_match(line, parts, whole_line)) << line.substr(0, 200);
            // The pattern lets any text stand between the quotes, so a path with a piece of
            // another line in it would pass there; comparing it with the history catches that.
            EXPECT_TRUE(parts[3].length() == 0 || parts[3] == history) << line.substr(0, 200);
        }
    }
    // Anything behind the last line end would be a line without its end.
    EXPECT_EQ(logged.size(), at);
    EXPECT_EQ(runs, command_lines);
}

// For --list, --check and --mend the output is the result, so losing it is an error, unlike in a
// run that stores a caller. The history must stay as it was, and --mend must not leave its copy
// behind.
TEST(Hostile, AModeWhoseOutputIsLostEndsWithExitCodeThreeAndLeavesNoCopy)
{
    const ScratchDir dir;
    const std::string history = dir.path("hist.dat"), copy = dir.path("mended.dat");
    // Two thousand callers and a copy of one: every mode has lines to show, more than a pipe takes.
    std::string stored;
    for (int i = 0; i < 2000; ++i) {
        stored += other_entry(static_cast<char>('0' + i % 10));
    }
    stored += default_entry() + default_entry();
    write_file(history, stored);
    struct Output { const char* what; Console console; std::string standard_output; std::string err; };
    const Output outputs[] = {
        {"a full device", Console::file, "/dev/full", "velor: standard output: No space left on device\n"},
        {"closed", Console::file, "-", "velor: standard output: Bad file descriptor\n"},
        // Nobody is left to tell.
        {"a reader that went away", Console::broken_pipe, "", ""},
    };
    const std::vector<std::string> modes[] = {{"--list", history}, {"--check", history}, {"--mend", history, copy}};
    for (const Output& output : outputs) {
        for (const std::vector<std::string>& mode : modes) {
            SCOPED_TRACE(mode[0] + " on " + output.what);
            RunOptions options;
            options.console = output.console;
            options.standard_output = output.standard_output;
            const RunResult run = run_velor(mode, options);
            // Writing to a pipe without a reader raises SIGPIPE, which by default kills the
            // process. Exit code 3 in that case too means the run outlives the signal and ends by
            // itself.
            EXPECT_EQ(3, run.exit_code);
            EXPECT_EQ(output.err, run.err);
            EXPECT_FALSE(file_exists(copy));
            EXPECT_EQ(stored, read_file(history));
        }
    }
    // What a pipe took whole before its reader left is shown.
    RunOptions piped;
    piped.console = Console::pipe;
    // One entry keeps the listing short enough for the pipe to hold it all, so no write fails and
    // the exit code is 0.
    write_file(history, default_entry());
    EXPECT_EQ(0, run_velor({"--list", history}, piped).exit_code);
}

// The same broken pipe as in the test above, but for a run that stores a caller: what counts is
// the entry, so the lost console text leaves the exit code at 0.
TEST(Hostile, AReaderThatWentAwayNeverChangesTheExitCode)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    RunOptions options;
    options.console = Console::broken_pipe;
    EXPECT_EQ(0, run_velor({dir.path("last.dat"), dir.path("hist.dat")}, options).exit_code);
    EXPECT_EQ(default_entry(), read_file(dir.path("hist.dat")));
}

TEST(Hostile, EveryLogLineLetsItsFileGoSoTenOpenFilesAreEnough)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    RunOptions options;
    // The three standard streams count too, which leaves seven. Sixteen lines that each kept a
    // descriptor open would run out of them well before the end.
    options.open_files_limit = 10;
    const std::string log = dir.path("velor.log");
    const RunResult run = run_velor({dir.path("last.dat"), dir.path("hist.dat"), log, "5"}, options);
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ("", run.err);
    const std::string logged = without_stamps(read_file(log));
    std::size_t lines = 0;
    for (std::size_t at = logged.find("\r\n"); at != std::string::npos; at = logged.find("\r\n", at + 2)) {
        ++lines;
    }
    // The fifteen are BEGIN, the command line, ten lines about the caller, two about the history
    // and END.
    EXPECT_EQ(16u, lines);   // the empty line, then fifteen
    EXPECT_NE(std::string::npos, logged.find("  STAMP VELR END, VELOR/2 0.8\r\n"));
}
