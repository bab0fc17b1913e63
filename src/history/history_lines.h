// The console and log lines that the plain run and the catch-up share.
#pragma once

#include "history/history.h"

// A search's result, written over its progress line; on a terminal padded to cover all of it.
[[gnu::format(printf, 2, 3)]] void print_result(const char* history_path, const char* format, ...);
// The result of a search that found no equal entry: its count, or that there was no file to
// search, and the reason where one is due.
void report_search(const SearchOutcome& search, const char* history_path);
// The open for the append failed: its lines, its reason, and exit code 3.
[[noreturn]] void fail_to_open(const AppendTarget& target, const char* history_path);
// Says that zeros go ahead of the new entries, when they do.
void report_padding(const AppendTarget& target, const char* history_path);
// The write failed: its lines, its reason, what stays of it, and exit code 3.
[[noreturn]] void fail_to_write(const AppendOutcome& appended, const char* history_path, std::size_t count);
