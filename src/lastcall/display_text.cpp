// How a caller's text is shown: never as bytes that drive the terminal or break a log line,
// and on a UTF-8 console in the letters the board meant.
#include "lastcall/lastcall.h"
#include "run/run.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Callers type these texts: ESC, BEL, BS, CR or LF would act on the sysop's terminal or
// start a log line of their own, so control bytes and DEL are shown as '?'. Bytes from 0x80
// up are the board's letters and stay.
constexpr bool shown_as_question_mark(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

template <std::size_t size>
void copy_harmless(std::array<char, size>& target, const char* text)
{
    std::size_t length = 0;
    for (; text[length] != '\0' && length + 1 < size; ++length) {
        const auto byte = static_cast<unsigned char>(text[length]);
        target[length] = shown_as_question_mark(byte) ? '?' : text[length];
    }
    target[length] = '\0';
}

} // namespace

namespace {

int choose_console_code_page()
{
    if (!console_uses_utf8() && !console_takes_unicode()) {
        return 0;
    }
    const char* setting = std::getenv("VELOR_CODEPAGE");
    if (setting == nullptr || setting[0] == '\0') {
        return 437;
    }
    const bool prefixed = std::tolower(static_cast<unsigned char>(setting[0])) == 'c' &&
                          std::tolower(static_cast<unsigned char>(setting[1])) == 'p';
    const char* number = prefixed ? setting + 2 : setting;
    if (std::strcmp(number, "437") == 0) {
        return 437;
    }
    if (std::strcmp(number, "850") == 0) {
        return 850;
    }
    // A display setting never stops the run; the default still shows the board's letters.
    print_error("velor: VELOR_CODEPAGE: unknown code page '%s', using 437\n", setting);
    log_message(2, "VELOR_CODEPAGE: unknown code page '%s', using 437", setting);
    return 437;
}

} // namespace

int console_code_page()
{
    static const int code_page = choose_console_code_page();
    return code_page;
}

LogText make_log_text(const char* text)
{
    // Left unfilled: the copy ends in its zero byte, and a list of a history makes millions.
    LogText shown;   // NOLINT(cppcoreguidelines-pro-type-member-init)
    copy_harmless(shown, text);
    return shown;
}

namespace {

// How each byte is shown on a console of one code page (0: none), worked out once: a list of a
// history shows millions of texts. Control bytes and DEL are '?', and the letters from 0x80 up
// are UTF-8, or as stored where the platform has no converter for the code page; a terminal of
// the C locale takes 0x80 to 0x9F as control codes (0x9B begins an escape), so they are '?'.
struct ShownBytes {
    int code_page = -1;
    bool converted = false;
    std::array<std::array<char, 4>, 256> text{};
    std::array<std::uint8_t, 256> lengths{};
};

const ShownBytes& shown_bytes(int code_page)
{
    static ShownBytes shown;
    if (shown.code_page == code_page) {
        return shown;
    }
    shown.code_page = code_page;
    shown.converted = code_page != 0;
    for (std::size_t byte = 0x80; byte <= 0xFF && shown.converted; ++byte) {
        const std::array<char, 2> letter{static_cast<char>(byte), '\0'};
        std::array<char, 8> utf8{};
        shown.converted = code_page_to_utf8(code_page, letter.data(), utf8.data(), utf8.size());
        shown.lengths[byte] = static_cast<std::uint8_t>(std::strlen(utf8.data()));
        std::memcpy(shown.text[byte].data(), utf8.data(), shown.text[byte].size());
    }
    const bool c1_controls = !shown.converted && terminal_takes_c1_controls();
    for (std::size_t byte = 0; byte <= 0xFF; ++byte) {
        if (byte < 0x80 || !shown.converted) {
            const bool hidden = shown_as_question_mark(static_cast<unsigned char>(byte)) ||
                                (c1_controls && byte >= 0x80 && byte <= 0x9F);
            shown.text[byte] = {hidden ? '?' : static_cast<char>(byte)};
            shown.lengths[byte] = 1;
        }
    }
    return shown;
}

// Whether all eight bytes are printable ASCII, from blank to tilde: none is zero, a control
// byte, DEL or a letter of the code page.
constexpr bool all_plain(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t below_blank = (word - 0x20 * ones) & ~word & highs;
    const std::uint64_t del = ((word ^ 0x7F * ones) - ones) & ~(word ^ 0x7F * ones) & highs;
    return ((word & highs) | below_blank | del) == 0;
}
static_assert(all_plain(0x2020202020202020ULL) && all_plain(0x7E7E7E7E7E7E7E7EULL) &&
                  !all_plain(0x2020202020202000ULL) && !all_plain(0x202020201F202020ULL) &&
                  !all_plain(0x7F20202020202020ULL) && !all_plain(0x2020202080202020ULL),
              "blank to tilde are plain; zero, control bytes, DEL and letters from 0x80 are not");

// The text up to its zero byte or most bytes; the first readable of them may be read ahead of
// the zero byte, eight at a time. Each byte's text is copied as four bytes: up to three behind
// the last one shown are written too, which sizeof(ConsoleText) leaves room for.
char* put_shown_text(char* at, const char* text, std::size_t most, std::size_t readable, int code_page)
{
    const ShownBytes& shown = shown_bytes(code_page);
    // A Windows console is told which bytes are UTF-8, since all others are in its ANSI code page.
    const bool marked = shown.converted && console_takes_unicode();
    if (marked) {
        *at++ = console_utf8_begin;
    }
    std::size_t i = 0;
    // Most texts are plain letters, taken eight at a time.
    for (std::uint64_t word = 0; i + sizeof word <= readable; i += sizeof word) {
        std::memcpy(&word, text + i, sizeof word);
        if (!all_plain(word)) {
            break;
        }
        std::memcpy(at, &word, sizeof word);
        at += sizeof word;
    }
    for (; i < most && text[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::memcpy(at, shown.text[byte].data(), shown.text[byte].size());
        at += shown.lengths[byte];
    }
    if (marked) {
        *at++ = console_utf8_end;
    }
    *at = '\0';
    return at;
}

} // namespace

char* put_console_field(char* at, const char* field, std::size_t size, int code_page)
{
    return put_shown_text(at, field, size, size, code_page);
}

ConsoleText make_console_text(const char* text, int code_page)
{
    ConsoleText shown;   // NOLINT(cppcoreguidelines-pro-type-member-init): filled up to its zero byte
    put_shown_text(shown.data(), text, longest_shown_text, 0, code_page);
    return shown;
}
