// The console and log lines that the plain run and the catch-up share.
#pragma once

#include "history/history.h"

// The result of a search that found no equal entry: its count, or that there was no file to
// search, and the reason where one is due.
void report_search(const SearchOutcome& search, const char* history_path);
// The open for the append failed: its lines, its reason, and exit code 3.
[[noreturn]] void fail_to_open(const AppendTarget& target, const char* history_path);
// Says that zeros go ahead of the new entries, when they do.
void report_padding(const AppendTarget& target, const char* history_path);
// Puts the zeros and then count bytes of entries into bytes; returns how many there are in all.
std::size_t fill_append(std::uint8_t* bytes, std::int64_t padding, const std::uint8_t* entries, std::size_t count);
// The write failed: its lines, its reason, what stays of it, and exit code 3.
[[noreturn]] void fail_to_write(const AppendOutcome& appended, const char* history_path, std::size_t count);
