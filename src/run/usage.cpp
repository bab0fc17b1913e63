// The fixed console texts: banner, separator lines and usage text.
#include "run/run.h"

#include <array>
#include <cstdio>

// Sends the program's fixed texts to the console through print_console and keeps no state between
// calls. The separator is the one piece built at run time: it asks the console what it takes, then
// picks the bytes of its line to match. The short usage text draws such a line above itself, while
// the longer option text ends with the place of the manual. Texts that need no arguments go
// through the format "%s", so their own characters are not read as a format.
void print_banner()
{
    print_console("%s", "\nVELOR/2 lastcaller converter v0.8, 9.12.97 by The VELOR project, 0:0/0\n");
}

// A width past 80 is cut to 80 when the line character takes three bytes, and one past 239 is cut
// to 239 when it takes one byte.
void print_separator(std::size_t width)
{
    // 0xC4 is the horizontal line of the PC code pages; a UTF-8 or Windows console gets the
    // same line as U+2500, whatever its code page.
    const bool unicode = console_takes_unicode();
    const char* line = unicode || console_uses_utf8() ? "\xE2\x94\x80" : "\xC4";
    // Room for 80 characters of three bytes, a mark at either end and the closing zero: 240 + 2 +
    // 1 = 243. The zero fill ends the string, as no later step writes a zero.
    std::array<char, 3 * 80 + 3> text{};
    std::size_t at = 0;
    if (unicode) {
        text[at++] = console_utf8_begin;
    }
    // The 4 keeps room for three bytes and the end mark before the last zero. After the begin mark
    // and 79 characters, at is 238 and 242 < 243 lets the 80th in; then at is 241, the end mark
    // goes there and byte 242 stays zero.
    for (std::size_t i = 0; i < width && at + 4 < text.size(); ++i) {
        for (const char* p = line; *p != '\0'; ++p) {
            text[at++] = *p;
        }
    }
    if (unicode) {
        text[at++] = console_utf8_end;
    }
    print_console("%s\n", text.data());
}

void show_usage()
{
    print_separator(73);
    print_console("%s", "Usage: VELOR cc_lastcall_file btxe_history_file logfile loglevel\n"
               "Example: VELOR C:\\CBBS\\LASTCALL.DAT C:\\BTXE\\TASK\\CALLHIST.ALL VELOR.LOG 4\n\n"
               "For a board's first run, and for every run on a board of several nodes:\n"
               "Example: VELOR --catch-up C:\\CBBS\\LASTCALL.DAT C:\\BTXE\\TASK\\CALLHIST.ALL VELOR.LOG 4\n\n"
               "Loglevel:\n"
               "1:   Only Start- and Endmessages\n"
               "2: ! Errors\n"
               "3: ? Trivial messages\n"
               "4: + All ;-)\n"
               "5: - Debug\n\n");
}

void show_options()
{
    print_console("%s", "Synopsis: velor [-c] [-b board] cc_lastcall_file btxe_history_file\n"
                        "                [logfile [loglevel]]\n"
                        "          velor -l btxe_history_file\n"
                        "          velor -t [[-b board] cc_lastcall_file] btxe_history_file\n"
                        "          velor -m btxe_history_file mended_copy\n"
                        "Options, before the file names:\n"
                        "-c, --catch-up  add every caller of cc_lastcall_file that the history missed\n"
                        "                a board of several nodes runs it in every node's logoff script\n"
                        "-b, --board B   the board that wrote cc_lastcall_file: cc (the default),\n"
                        "                ra (RemoteAccess, EleBBS), proboard, maximus or telegard\n"
                        "-l, --list      list the BBS callers of btxe_history_file, as the mailer does\n"
                        "-t, --check     tell what the mailer cannot show right, and what -c would add\n"
                        "-m, --mend      copy btxe_history_file to the new file mended_copy without\n"
                        "                what -t finds; the history itself is not changed\n"
                        "-h, --help      show this text\n"
                        "-V, --version   show the version\n"
                        "Exit codes:\n"
                        "0 the caller was added (-c: every missed caller); -l listed; -t found nothing;\n"
                        "  -m made the copy\n"
                        "1 the usage text was shown: too few file names, or a slip on the command line\n"
                        "2 cc_lastcall_file gave no caller: it cannot be read, or holds none\n"
                        "3 btxe_history_file was not written: it cannot be read or written (-m: nor\n"
                        "  the copy made)\n"
                        "4 the caller is already in btxe_history_file (a catch-up: no caller is missing;\n"
                        "  -m: nothing to mend, no copy made)\n"
                        "5 -t found what the mailer cannot show right\n"
                        "6 -t found nothing, but a caller that -c would add\n");
    // Printed on its own because the place comes from a call and cannot be part of the literal
    // above.
    print_console("The manual: %s\n", where_the_manual_is());
}
