// Reading the level argument and the marks of the levels.
#include "run/run.h"

#include <gtest/gtest.h>

// Checks how a level argument becomes a number and which character marks each level in the log.
// Parsing skips blanks and tabs but not a line feed, takes at most one sign, and stops at the
// first character that is no digit; without digits the level is 0.
TEST(ParseLogLevel, ReadsLeadingDecimalLikeTheCLibraryAndSaturates)
{
    struct Case { const char* text; std::int32_t level; };
    // The lowest value is written as a subtraction because 2147483648 does not fit a 32-bit int,
    // even with a minus in front.
    constexpr Case cases[] = {
        {"4", 4}, {"  4", 4}, {"\t 4", 4}, {"+4", 4}, {"4abc", 4}, {"abc4", 0},
        {"", 0}, {"0", 0}, {"-3", -3}, {"+-4", 0}, {" - 4", 0}, {"\n4", 0},
        {"2147483647", 2147483647}, {"2147483648", 2147483647},
        {"99999999999999999999999", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"-99999999999999999999999", -2147483647 - 1}, {"007", 7},
        // Past 64 bits too: 2^64 + 5 would wrap round to 5, and 2^63 to a negative number.
        {"18446744073709551621", 2147483647}, {"-18446744073709551621", -2147483647 - 1},
        {"9223372036854775808", 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.level, parse_log_level(c.text));
    }
}

TEST(LevelMark, GivesEachLevelItsCharacterAndHigherLevelsABlank)
{
    // One character per call, in order, so the position in the expected string tells which level
    // is wrong: index 2 is level 2 with its exclamation mark, and the last three blanks are 6, 99
    // and -1.
    const std::string marks = {level_mark(0), level_mark(1), level_mark(2), level_mark(3),
                               level_mark(4), level_mark(5), level_mark(6), level_mark(99),
                               level_mark(-1)};
    EXPECT_EQ("  !?+-   ", marks);
}
