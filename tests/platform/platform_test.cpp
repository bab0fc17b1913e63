// Which locale settings make the console take UTF-8, the standard streams kept in place, and
// the reading and take-back forms every platform must agree on.
#include "platform/platform.h"

#include "support/files.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#ifndef _WIN32
#include <unistd.h>
#endif

TEST(LocaleNamesUtf8, TakesTheFirstSetVariableAndAnySpellingOfTheCodeset)
{
    struct Case { const char* lc_all; const char* lc_ctype; const char* lang; bool utf8; };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false},
        {"C.UTF-8", nullptr, nullptr, true},
        {nullptr, nullptr, "en_US.utf8", true},
        {nullptr, "de_DE.UTF8@euro", nullptr, true},
        {"", "", "sv_SE.Utf-8", true},
        {"C", nullptr, "en_US.UTF-8", false},        // LC_ALL wins over LANG
        {nullptr, "POSIX", "en_US.UTF-8", false},    // LC_CTYPE wins over LANG
        {nullptr, nullptr, "de_DE.ISO-8859-1", false},
        {nullptr, nullptr, "UTF-8", false},          // no codeset part
        {nullptr, nullptr, "en_US.utf16", false},
        {nullptr, nullptr, "en_US.utf8x", false},
        {nullptr, nullptr, "en_US.utf", false},      // cut off before the 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.lc_all ? c.lc_all : "-") << ' '
                                        << (c.lc_ctype ? c.lc_ctype : "-") << ' ' << (c.lang ? c.lang : "-"));
        EXPECT_EQ(c.utf8, locale_names_utf8(c.lc_all, c.lc_ctype, c.lang));
    }
}

TEST(CutBackFile, CutsOnlyWhileTheFileStillEndsWhereTheBytesEnd)
{
    const ScratchDir dir;
    const std::string path = dir.path("hist.dat");
    struct Case { const char* what; std::string stored; CutBack result; std::string left; };
    const Case cases[] = {
        {"the run's bytes are last", "keptmine", CutBack::done, "kept"},
        {"another writer appended behind them", "keptminetheirs", CutBack::file_moved_on, "keptminetheirs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, c.stored);
        EXPECT_EQ(c.result, cut_back_file(path.c_str(), 4, 8));
        EXPECT_EQ(c.left, read_file(path));
    }
    errno = 0;
    EXPECT_EQ(CutBack::failed, cut_back_file(dir.path("missing").c_str(), 4, 8));
    EXPECT_EQ(ENOENT, errno);
}

TEST(OpenForReading, RefusesADirectoryAsADirectoryOnEveryPlatform)
{
    const ScratchDir dir;
    errno = 0;
    EXPECT_EQ(-1, open_for_reading(dir.root.c_str()));
    EXPECT_EQ(EISDIR, errno);
}

#ifndef _WIN32
TEST(PrepareStandardStreams, KeepsTheNumbersOfClosedStandardStreamsFromFilesOpenedLater)
{
    EXPECT_EXIT(
        {
            close(STDIN_FILENO);
            close(STDOUT_FILENO);
            close(STDERR_FILENO);
            prepare_standard_streams();
            const int reading = open_for_reading("/dev/null");
            bool created = false;
            const int appending = open_for_append("/dev/null", created);
            std::_Exit(reading > 2 && appending > 2 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
#endif
