// The fixed console texts: banner, separator lines and usage text.
#include "run/run.h"

#include <cstdio>

void print_banner()
{
    std::fputs("\nVELOR/2 lastcaller converter v0.8, 9.12.97 by The VELOR project, 0:0/0\n", stdout);
}

void print_separator(std::size_t width)
{
    // 0xC4 is the horizontal line of the PC code pages; a UTF-8 console gets the same line as U+2500.
    const char* line = console_uses_utf8() ? "\xE2\x94\x80" : "\xC4";
    for (std::size_t i = 0; i < width; ++i) {
        std::fputs(line, stdout);
    }
    std::fputc('\n', stdout);
}

void show_usage()
{
    print_separator(73);
    std::fputs("Usage: VELOR cc_lastcall_file btxe_history_file logfile loglevel\n"
               "Example: VELOR C:\\CBBS\\LASTCALL.DAT C:\\BTXE\\TASK\\CALLHIST.ALL VELOR.LOG 4\n\n"
               "Loglevel:\n"
               "1:   Only Start- and Endmessages\n"
               "2: ! Errors\n"
               "3: ? Trivial messages\n"
               "4: + All ;-)\n"
               "5: - Debug\n\n",
               stdout);
}

void show_options()
{
    std::fputs("Options, before the file names:\n"
               "-c, --catch-up  add every caller of cc_lastcall_file that the history missed\n"
               "-h, --help      show this text\n"
               "-V, --version   show the version\n",
               stdout);
}
