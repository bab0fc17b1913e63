// The few points where the platforms differ, kept here so every step stays plain C and C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// Before anything is printed: keep the standard streams' numbers from being reused by a
// file the program opens, and show console text as soon as it is printed.
void prepare_standard_streams();

bool to_local_time(std::time_t seconds, std::tm& local);

// Binary reading, refused for a directory as on every platform but POSIX, where opening one
// would succeed and only its reads or seeks fail, differently from one file system to another.
std::FILE* open_for_reading(const char* path);

// A log line is text shared with DOS-family tools: every line feed is stored as CR LF.
std::FILE* open_text_for_append(const char* path);

// True when the locale named by LC_ALL, LC_CTYPE or LANG (the first one set) uses UTF-8.
bool locale_names_utf8(const char* lc_all, const char* lc_ctype, const char* lang);
bool console_uses_utf8();

// Positions a stream relative to its end with a 64-bit offset; 0 on success.
int seek_from_end(std::FILE* file, std::int64_t offset);

// Binary appends that can be judged and undone. Handles are the platform's file numbers.
int open_for_append(const char* path);                      // -1 when it cannot be opened
std::int64_t write_once(int handle, const std::uint8_t* bytes, std::size_t count);  // -1: error
std::int64_t handle_position(int handle);                   // -1 when unknown
bool sync_handle(int handle);       // true when on disk, or when the file cannot be synced at all
bool close_handle(int handle);
// Cuts a regular file back to start when it still ends at end, so bytes others
// appended meanwhile are never removed.
void cut_back_file(const char* path, std::int64_t start, std::int64_t end);
