// The steps and the console and log lines that the plain run and the catch-up share.
#pragma once

#include "history/history.h"

// A search's result, written over its progress line; on a terminal padded to cover all of it.
[[gnu::format(printf, 2, 3)]] void print_result(const char* history_path, const char* format, ...);
// The result of a search that found no equal entry: its count, or that there was no file to
// search, and the reason where one is due.
void report_search(const SearchOutcome& search, const char* history_path);
// Opens the history for the append and says when zeros go ahead of the new entries; a failed
// open ends the run with its lines, its reason and exit code 3.
AppendTarget begin_append(HeldHistory& held, const char* history_path);
// Writes the zeros and the entries at once and lets the history go; a failed write ends the
// run with its lines, its reason, what stays of it, and exit code 3.
void complete_append(AppendTarget& target, HeldHistory& held, const char* history_path, const std::uint8_t* bytes,
                     std::size_t count);
