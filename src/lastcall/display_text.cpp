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
// start a log line of their own. Bytes from 0x80 up are the board's letters and stay.
template <std::size_t size>
void copy_harmless(std::array<char, size>& target, const char* text)
{
    std::size_t length = 0;
    for (; text[length] != '\0' && length + 1 < size; ++length) {
        const auto byte = static_cast<unsigned char>(text[length]);
        target[length] = byte < 0x20 || byte == 0x7F ? '?' : text[length];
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
    LogText shown{};
    copy_harmless(shown, text);
    return shown;
}

ConsoleText make_console_text(const char* text, int code_page)
{
    const LogText harmless = make_log_text(text);
    ConsoleText shown{};
    // A Windows console is told which bytes are UTF-8, since all others are in its ANSI code page.
    const bool marked = code_page != 0 && console_takes_unicode();
    char* utf8 = shown.data() + (marked ? 1 : 0);
    // Without a converter for the code page the texts are shown as stored.
    if (code_page == 0 || !code_page_to_utf8(code_page, harmless.data(), utf8, shown.size() - 2)) {
        std::memcpy(shown.data(), harmless.data(), harmless.size());
    } else if (marked) {
        shown[0] = console_utf8_begin;
        const std::size_t length = std::strlen(shown.data());
        shown[length] = console_utf8_end;
        shown[length + 1] = '\0';
    }
    return shown;
}
