// The log writer: line form, filter, empty first line, CR LF and the open complaint.
#include "run/run.h"

#include "support/files.h"
#include "support/log_stamps.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Every test gets a fresh log name and the process-wide values back afterwards.
class LogWriter : public testing::Test {
protected:
    void SetUp() override
    {
        log_file_name = path_.c_str();
        first_log_write = true;
    }
    void TearDown() override
    {
        log_file_name = "";
        log_level = 0;
        first_log_write = true;
    }
    const ScratchDir dir_;
    const std::string path_ = dir_.path("velor.log");
};

} // namespace

TEST(FormatLogStamp, PadsEveryFieldToTwoDigitsWithEnglishMonths)
{
    struct Case { int day, month, hour, minute, second; const char* stamp; };
    constexpr Case cases[] = {
        {9, 11, 21, 5, 3, "09 Dec 21:05:03"},
        {1, 0, 0, 0, 0, "01 Jan 00:00:00"},
        {31, 4, 23, 59, 59, "31 May 23:59:59"},
        {15, 8, 12, 30, 60, "15 Sep 12:30:60"},   // a leap second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        std::tm local{};
        local.tm_mday = c.day;
        local.tm_mon = c.month;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        EXPECT_STREQ(c.stamp, format_log_stamp(local).data());
    }
}

TEST_F(LogWriter, WritesEmptyLineFirstThenMarkedLinesUpToTheLevel)
{
    log_level = 3;
    log_message(1, "BEGIN, %s", "VELOR/2 0.8");
    log_message(2, "error %d", 7);
    log_message(3, "progress");
    log_message(4, "detail, filtered out");
    log_message(5, "debug, filtered out");
    EXPECT_EQ("\r\n"
              "  STAMP VELR BEGIN, VELOR/2 0.8\r\n"
              "! STAMP VELR error 7\r\n"
              "? STAMP VELR progress\r\n",
              without_stamps(read_file(path_)));
}

TEST_F(LogWriter, StoresEveryLineFeedAsCrLfAndLeavesOtherBytesAlone)
{
    log_level = 4;
    log_message(4, "Name..: %s", "two\nlines\rand %s \x94\xE1");
    EXPECT_EQ("\r\n+ STAMP VELR Name..: two\r\nlines\rand %s \x94\xE1\r\n", without_stamps(read_file(path_)));
}

TEST_F(LogWriter, AppendsBehindExistingBytesWithOneEmptyLinePerProcess)
{
    { std::ofstream(path_, std::ios::binary) << "old"; }
    log_level = 1;
    log_message(1, "first");
    log_message(1, "second");
    EXPECT_EQ("old\r\n  STAMP VELR first\r\n  STAMP VELR second\r\n", without_stamps(read_file(path_)));
}

TEST_F(LogWriter, WritesNothingWhenOffByLevelOrName)
{
    for (const std::int32_t level : {0, -5}) {
        log_level = level;
        log_message(1, "never");
    }
    log_level = 5;
    log_file_name = "";
    log_message(1, "never");
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_TRUE(first_log_write);
}

TEST_F(LogWriter, ComplainsOnceOnStandardErrorForALogItCannotOpenAndKeepsTheEmptyLineDue)
{
    const std::string missing = dir_.path("no/such/dir/velor.log");
    log_file_name = missing.c_str();
    log_level = 5;
    testing::internal::CaptureStderr();
    log_message(1, "one");
    log_message(4, "two");
    log_message(2, "three");
    EXPECT_EQ("Cannot open " + missing + ": No such file or directory!\n", testing::internal::GetCapturedStderr());
    EXPECT_TRUE(first_log_write);
}

TEST_F(LogWriter, SaysThatALogWhichIsADirectoryIsOne)
{
    // Windows refuses a directory as it refuses a file it may not write; the words tell them apart.
    log_file_name = dir_.root.c_str();
    log_level = 5;
    testing::internal::CaptureStderr();
    log_message(1, "one");
    EXPECT_EQ("Cannot open " + dir_.root + ": Is a directory!\n", testing::internal::GetCapturedStderr());
}

TEST_F(LogWriter, WritesLinesOfAnyLengthWholeAroundItsBuffersSizes)
{
    log_level = 2;
    // The usual buffers hold 4 KiB of text and 8 KiB of line; longer lines get their own. With
    // the empty line, the 23 bytes of prefix, the line feed and the zero byte, two texts of
    // 2,035 bytes fill the text's 4 KiB but for one byte; line feeds double in the line.
    for (const std::string& text : {std::string(2034, 'x'), std::string(2035, 'x'), std::string(2036, 'x'),
                                    std::string(2034, '\n'), std::string(3000, 'x'), std::string(4100, 'x'),
                                    std::string(20000, 'x')}) {
        SCOPED_TRACE(std::to_string(text.size()) + (text[0] == '\n' ? " line feeds" : " letters"));
        std::remove(path_.c_str());
        first_log_write = true;
        log_message(2, "%s\n%s", text.c_str(), text.c_str());
        std::string stored;
        for (const char letter : text + "\n" + text) {
            stored += letter == '\n' ? "\r\n" : std::string(1, letter);
        }
        EXPECT_EQ("\r\n! STAMP VELR " + stored + "\r\n", without_stamps(read_file(path_)));
    }
}
