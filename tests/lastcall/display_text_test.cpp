// A caller's texts as the log and the console show them.
#include "lastcall/lastcall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace {

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

} // namespace

TEST(MakeLogText, ShowsEveryControlByteAsAQuestionMarkAndKeepsAllOthers)
{
    struct Case { std::string text; std::string shown; };
    const Case cases[] = {
        {"Ann Example", "Ann Example"},
        {"\x01\x07\x08\x09\x0A\x0D\x1B\x1F", "????????"},
        {"a\x7F" "b", "a?b"},
        {" ~\x80\x94\x9B\xFF", " ~\x80\x94\x9B\xFF"},   // the board's letters, also 0x9B
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.shown, make_log_text(c.text.c_str()).data());
        EXPECT_EQ(c.shown, make_console_text(c.text.c_str(), 0).data());
    }
}

TEST(MakeConsoleText, ConvertsTheBoardsLettersAndNeverTheControlBytesMarks)
{
    struct Case { int code_page; std::string text; std::string shown; };
    const Case cases[] = {
        {437, "S\x94ren \xD0\x1B", "S\xC3\xB6ren \xE2\x95\xA8?"},
        {850, "S\x94ren \xD0\x1B", "S\xC3\xB6ren \xC3\xB0?"},
        {437, "\x80", "\xC3\x87"},   // the first byte that is converted: C with cedilla
        {850, "\x80\xFF", "\xC3\x87\xC2\xA0"},
        {437, std::string(35, '\xDB'), repeated("\xE2\x96\x88", 35)},   // a full name, three bytes a letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code_page);
        EXPECT_EQ(c.shown, make_console_text(c.text.c_str(), c.code_page).data());
    }
}

TEST(PutConsoleField, ShowsAFieldUpToItsZeroByteOrItsEndWhereverTheBytesToChangeStand)
{
    // Plain letters go eight at a time: each case puts what must change or stop the text on
    // another side of an eight-byte word.
    struct Case { std::string field; int code_page; std::string shown; };
    const Case cases[] = {
        {"Ann Exam\x1Bple", 0, "Ann Exam?ple"},
        {"Ann Exa\x7F", 0, "Ann Exa?"},
        {"Ann Exa\x1F" "ABCDEFGH", 0, "Ann Exa?ABCDEFGH"},
        {"ABCDEFGH", 0, "ABCDEFGH"},
        {std::string("ABCDEFGH\0IJKLMNOP", 17), 0, "ABCDEFGH"},
        {std::string("ABCDEFG\0IJKLMNOP", 16), 0, "ABCDEFG"},
        {"Sixteen letters!\x94", 437, "Sixteen letters!\xC3\xB6"},
        {"Sixteen letters!\x94", 0, "Sixteen letters!\x94"},
        {"S\x94ren, Somewhere", 850, "S\xC3\xB6ren, Somewhere"},
        {std::string(36, 'x'), 0, std::string(36, 'x')},   // no zero byte: the whole field
        {std::string(35, 'x') + "\x1B", 0, std::string(35, 'x') + "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        std::array<char, longest_shown_text> field{};
        std::copy(c.field.begin(), c.field.end(), field.begin());
        ConsoleText shown{};
        char* end = put_console_field(shown.data(), field.data(), field.size(), c.code_page);
        EXPECT_EQ(c.shown, std::string(shown.data(), end));
        EXPECT_EQ('\0', *end);
    }
}
