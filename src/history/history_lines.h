// The steps and the console and log lines that the plain run and the catch-up share.
#pragma once

#include "history/history.h"

// A search's result: on a terminal written over its progress line and padded to cover all of
// it, elsewhere a line of its own.
[[gnu::format(printf, 2, 3)]] void print_result(const char* history_path, const char* format, ...);
// The result of a search that found no equal entry: its count, or that there was no file to
// search, and the reason where one is due. A read that failed ends the run with exit code 3.
void report_search(const SearchOutcome& search, HeldHistory& held, const char* history_path);
// Opens the history for the append; a failed open ends the run with its lines, its reason and
// exit code 3.
AppendTarget begin_append(HeldHistory& held, const char* history_path);
// slots holds room for one entry, then the new entries, oldest first, 313 bytes each. Lays out
// what the append writes behind a torn last entry and says how that entry is dealt with:
// returns where the bytes begin, and their count, and notes whether a completed piece stops the
// mailer.
const std::uint8_t* lay_out_append(AppendTarget& target, const char* history_path, std::uint8_t* slots,
                                   std::size_t entries, std::size_t& count);
// Writes the bytes at once and lets the history go; a failed write ends the run with its
// lines, its reason, what stays of it, and exit code 3.
void complete_append(AppendTarget& target, HeldHistory& held, const char* history_path, const std::uint8_t* bytes,
                     std::size_t count);
// After the run's last line: the first record it read, or the piece its append completed
// (target; nullptr: none), that stops the mailer's Windows build, which shows no caller behind it.
void report_stopping_entry(const SearchOutcome& search, const AppendTarget* target, const char* history_path);
