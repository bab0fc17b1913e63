// Words of the command line and the settings: the log level, the mark each level carries, and
// names taken in any case.
#include "run/run.h"

#include <cctype>
#include <limits>

bool same_word_in_any_case(const char* text, const char* word)
{
    for (; *text != '\0' && *word != '\0'; ++text, ++word) {
        if (std::tolower(static_cast<unsigned char>(*text)) != *word) {
            return false;
        }
    }
    return *text == *word;
}

std::int32_t parse_log_level(const char* text)
{
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    const bool negative = *text == '-';
    if (*text == '+' || *text == '-') {
        ++text;
    }
    // Counted in 64 bits and held at the 32-bit limits, so a huge level stays huge.
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > highest + 1) {
            magnitude = highest + 1;
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    return static_cast<std::int32_t>(value < lowest ? lowest : (value > highest ? highest : value));
}

bool level_is_number(const char* text)
{
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    if (*text == '+' || *text == '-') {
        ++text;
    }
    return *text >= '0' && *text <= '9';
}

char level_mark(int level)
{
    constexpr char level_marks[] = "  !?+-";
    return (level >= 0 && level < static_cast<int>(sizeof level_marks - 1)) ? level_marks[level] : ' ';
}
