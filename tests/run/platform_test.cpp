// Which locale settings make the console take UTF-8, and the standard streams kept in place.
#include "run/run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#ifndef _WIN32
#include <unistd.h>
#endif

// Checks when the locale variables announce UTF-8 and, outside Windows, that files opened later
// stay clear of the standard stream numbers.
TEST(LocaleNamesUtf8, TakesTheFirstSetVariableAndAnySpellingOfTheCodeset)
{
    struct Case { const char* lc_all; const char* lc_ctype; const char* lang; bool utf8; };
    // Empty strings are passed over like unset variables, while a set C or POSIX ends the search
    // although LANG names UTF-8.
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.lc_all ? c.lc_all : "-") << ' '
                                        << (c.lc_ctype ? c.lc_ctype : "-") << ' ' << (c.lang ? c.lang : "-"));
        EXPECT_EQ(c.utf8, locale_names_utf8(c.lc_all, c.lc_ctype, c.lang));
    }
}

#ifndef _WIN32
TEST(PrepareStandardStreams, KeepsTheNumbersOfClosedStandardStreamsFromFilesOpenedLater)
{
    // Runs in a child process, so the test program keeps its own streams. prepare_standard_streams
    // must come after the closing and before the opens, which would otherwise be given the freed
    // numbers from 0 up. /dev/null can be opened both ways without leaving a file behind.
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
