// Files that are not what they should be, full disks and missing standard streams.
#include "end_to_end/program.h"

#include "support/caller_record.h"
#include "support/log_stamps.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(Hostile, ALastCallerFileThatIsNoFileEndsTheRunWithExitCodeTwo)
{
    const ScratchDir dir;
    ASSERT_EQ(0, symlink(dir.path("nowhere").c_str(), dir.path("dangling").c_str()));
    struct Case { std::string path; std::string console; };
    const Case cases[] = {
        {dir.root, "Failed to open input file '" + dir.root + "'\n"},
        {"/dev/null", "Reading input file '/dev/null' failed\n"},
        {dir.path("dangling"), "Failed to open input file '" + dir.path("dangling") + "'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const RunResult run = run_velor({c.path, dir.path("hist.dat")});
        EXPECT_EQ(2, run.exit_code);
        EXPECT_EQ(banner() + separator(55) + c.console, run.out);
        EXPECT_FALSE(file_exists(dir.path("hist.dat")));
    }
}

TEST(Hostile, AHistoryOnTheNullDeviceOrBehindADanglingLinkTakesTheEntry)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    const RunResult null_device = run_velor({dir.path("last.dat"), "/dev/null"});
    EXPECT_EQ(0, null_device.exit_code);
    EXPECT_EQ(shown_caller() + searched_line(0, "/dev/null") + done_line("/dev/null"), null_device.out);

    // Appending through a link creates its target, as any Unix tool that appends does.
    const std::string link = dir.path("hist.lnk");
    ASSERT_EQ(0, symlink(dir.path("hist.dat").c_str(), link.c_str()));
    const RunResult dangling = run_velor({dir.path("last.dat"), link});
    EXPECT_EQ(0, dangling.exit_code);
    EXPECT_EQ(shown_caller() + created_line(link) + done_line(link), dangling.out);
    EXPECT_EQ(default_entry(), read_file(dir.path("hist.dat")));
}

TEST(Hostile, AHistoryOnAFullFileSystemIsLeftAsItWas)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    const std::string volume = dir.path("volume");
    ASSERT_EQ(0, mkdir(volume.c_str(), 0755));
    if (mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    }
    // 4096 bytes leave no room in the last page; 3996 leave room for 100 bytes of the entry.
    for (const std::size_t stored_size : {std::size_t{4096}, std::size_t{3996}}) {
        SCOPED_TRACE(stored_size);
        const std::string history = volume + "/hist.dat", filler = volume + "/filler";
        const std::string stored(stored_size, '\x07');
        write_file(history, stored);
        const int fill = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string page(4096, '\0');
        while (write(fill, page.data(), page.size()) > 0) {
        }
        close(fill);
        const RunResult run = run_velor({dir.path("last.dat"), history});
        EXPECT_EQ(3, run.exit_code);
        EXPECT_EQ(shown_caller() + searched_line(static_cast<int>(stored_size / 313), history) +
                      "\nWriting output file '" + history + "' failed\n",
                  run.out);
        EXPECT_EQ(stored, read_file(history));
        unlink(filler.c_str());
        unlink(history.c_str());
    }
    umount(volume.c_str());
}

TEST(Hostile, MissingOrFullStandardStreamsChangeNothingButTheConsole)
{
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
        EXPECT_EQ(default_entry(), read_file(dir.path("hist.dat")));
        EXPECT_EQ("\r\n  STAMP VELR BEGIN, VELOR/2 0.8\r\n  STAMP VELR END, VELOR/2 0.8\r\n",
                  without_stamps(read_file(dir.path("velor.log"))));
        const RunResult complaining = run_velor({dir.path("last.dat"), dir.path("hist2.dat"),
                                                 dir.path("missing/velor.log")}, options);
        EXPECT_EQ(0, complaining.exit_code);
        EXPECT_EQ(default_entry(), read_file(dir.path("hist2.dat")));
        EXPECT_FALSE(file_exists(dir.path("missing")));
    }
}

TEST(Hostile, ALogThatIsADirectoryIsReportedAndTheRunGoesOn)
{
    const ScratchDir dir;
    write_file(dir.path("last.dat"), make_record());
    const RunResult run = run_velor({dir.path("last.dat"), dir.path("hist.dat"), dir.root});
    EXPECT_EQ(0, run.exit_code);
    const std::string complaint = "Cannot open " + dir.root + ": Is a directory!\n";
    EXPECT_EQ(complaint + complaint, run.err);
    EXPECT_EQ(default_entry(), read_file(dir.path("hist.dat")));
}
