// The few points where the platforms differ, kept here so every step stays plain C and C++.
// platform_posix.cpp and platform_windows.cpp each implement all of it; the build picks one.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// Before anything is printed: keep the standard streams' numbers from being reused by a
// file the program opens, keep signals from ending the run halfway, and show console text
// as soon as it is printed.
void prepare_standard_streams();
bool standard_output_is_terminal();
// Standard output was closed when the program started, and now writes to the null device.
bool standard_output_was_closed();
// Where a sysop finds the manual on this platform, for --help.
const char* where_the_manual_is();

bool to_local_time(std::time_t seconds, std::tm& local);
bool to_utc_time(std::time_t seconds, std::tm& utc);
// How far the local clock is ahead of UTC at that moment, summer time included; 0 when unknown.
long local_offset_seconds(std::time_t seconds);
// The moment a local clock reading stands for, as mktime finds it with tm_isdst = -1; false
// when there is none the platform can tell.
bool time_of_local_reading(std::tm reading, std::int64_t& seconds);

// The system's text for an error number; on Windows, for a file another program keeps open
// for its own use past the tries, words that say so.
const char* describe_error(int error);

// Memory of a large table that is filled once: where the system allows, in pages of 2 MiB, which
// spares the faults of 512 small ones. Nothing where it does not; the memory is the same either way.
void ask_for_large_pages(void* bytes, std::size_t size);

// Handles are the platform's file numbers. Every call that fails leaves errno saying why.

// Binary reading that never waits for a writer (a FIFO opens at once). A directory is refused
// with EISDIR, as every platform but POSIX refuses it anyway. -1 on failure.
int open_for_reading(const char* path);
bool is_regular_file(int handle);
// Positions the handle count bytes before its end; false when that lies before its start.
bool seek_before_end(int handle, std::int64_t count);
// Reads until count bytes have come, the file ends or a read fails; error is then 0 or the
// failed read's errno.
std::size_t read_fully(int handle, std::uint8_t* bytes, std::size_t count, int& error);

// The log: appended to by every run, never waited on. Writes to it fail at once where they
// would wait (a FIFO whose reader has stopped reading). -1 on failure.
int open_log_for_append(const char* path);

// True when the locale named by LC_ALL, LC_CTYPE or LANG (the first one set) uses UTF-8.
bool locale_names_utf8(const char* lc_all, const char* lc_ctype, const char* lang);
// A POSIX terminal whose locale says UTF-8; never on Windows, whose console takes UTF-16.
bool console_uses_utf8();
// True when the locale named so (the first one set) is C or POSIX, or none is set.
bool locale_names_c(const char* lc_all, const char* lc_ctype, const char* lang);
// Standard output is a POSIX terminal of the C locale, which takes the bytes 0x80 to 0x9F as
// control codes; never on Windows.
bool terminal_takes_c1_controls();

// Text for the console. Where standard output or standard error is a Windows console, it is
// written as UTF-16, so the console shows the letters whatever its code page: the program's
// own texts and the file names are taken from the system's ANSI code page, and the text
// between console_utf8_begin and console_utf8_end as UTF-8 (a caller's texts and the
// separator lines, which only such a console gets so). No Windows file name and no shown
// caller text holds those two control bytes. Elsewhere the bytes go out as they are.
constexpr char console_utf8_begin = '\x01', console_utf8_end = '\x02';
bool console_takes_unicode();   // standard output is a Windows console
// Like vfprintf on stdout or stderr; returns the count of bytes formatted, or -1.
[[gnu::format(printf, 2, 0)]] int vprint_console(std::FILE* stream, const char* format, std::va_list arguments);
// The same for text that is made already, such as the lines of a long list.
void write_console_text(std::FILE* stream, const char* text, std::size_t length);
// Windows only: the UTF-16 for such text, every line feed as CR LF, as the console's text mode
// would write it; cut where wide runs out of room. Returns the count of UTF-16 units.
std::size_t console_text_to_utf16(const char* text, std::size_t length, unsigned ansi_code_page, wchar_t* wide,
                                  std::size_t room);
// Copies text to utf8, converting each byte from 0x80 up from the code page (437, 850) and
// writing '?' for a byte the code page leaves unmapped; false when the platform has no
// converter for the code page. The copy is cut where utf8 runs out of room.
bool code_page_to_utf8(int code_page, const char* text, char* utf8, std::size_t utf8_size);

// Whether two names lead to one file: the same name, or the same existing file (one device
// and inode on POSIX systems, one volume and file index on Windows). Two names of files not
// made yet are one file to be: on POSIX systems when their folders are one and their last
// parts equal, a dangling link counting as its target; on Windows by the full path, compared
// without case.
bool same_file(const char* first, const char* second);

// The history's own handle for one run: the search reads it, the lock among runs is held on
// it, and the append and its take-back go through it, so no name is ever opened twice and a
// file swapped in meanwhile is never touched. With create, a missing file is made, so that
// runs on a new history take turns too. Opening never waits for a FIFO; on Windows it waits
// up to ten seconds for a process that holds the file for its own exclusive use.
struct SharedFile {
    int handle;       // -1: not opened at all
    int error;        // why it could not be opened: 0, EISDIR for a directory, or the open's errno
    int write_error;  // why it may not be written: 0, or the errno of the refused open for writing
    bool created;     // this open made the file
    bool regular;     // false for a directory, a device, a FIFO or a socket
    // The name it was opened by, for a Windows that can open a file again only by its name (XP),
    // and then only the same file.
    const char* path;
    // Which file it is: device and inode, or volume and file index; 0 and 0 where not known.
    std::uint64_t volume;
    std::uint64_t index;
};
SharedFile open_shared_file(const char* path, bool create);
// False only where the name leads to no file, or to another one than the file opened: another
// program put a new file in its place, or renamed it away. A query that fails for another
// reason, or a file not known, counts as the same file.
bool name_leads_to(const SharedFile& file, const char* path);
// Takes the lock among runs on the shared handle, trying for at most seconds. The lock is
// advisory and covers no byte that holds data, so a reader or writer that takes none (the
// mailer) is never held back. Closing the handle lets it go.
enum class LockResult { locked, timed_out, unsupported };   // unsupported: errno says why
LockResult lock_shared_file(int handle, int seconds);
// Lets the lock go while the handle stays open for reading.
void unlock_shared_file(int handle);
// Reads count bytes from offset on, leaving the handle where it was; false when fewer came.
bool read_at(int handle, std::int64_t offset, std::uint8_t* bytes, std::size_t count);

// Binary appends that can be judged and undone, made from the shared file, never from its name.
// Every write goes to the end of the file. -1 when it may not be written; errno says why.
int open_for_append(const SharedFile& file);
// Writes until every byte is written or a write fails: error is then that write's errno, or 0
// when a write took nothing without saying why. Returns the bytes written.
std::size_t write_fully(int handle, const std::uint8_t* bytes, std::size_t count, int& error);
// Windows only, the pieces of write_fully that Wine never shows failing: the loop over parts,
// each written by write_part, which tells the bytes it took also where it fails and leaves
// the reason for GetLastError; and the C library's errno for a system error code.
using WritePart = bool (*)(void* file, const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& took);
std::size_t write_in_parts(void* file, const std::uint8_t* bytes, std::size_t count, int& error, WritePart write_part);
int errno_of_system_error(unsigned long code);
// One write and no more, for lines that must never be split; -1: error.
std::int64_t write_once(int handle, const std::uint8_t* bytes, std::size_t count);
std::int64_t file_size(int handle);                              // -1 when unknown
std::int64_t file_modified_time(int handle);                     // seconds since 1970; -1 when unknown
bool sync_handle(int handle);       // true when on disk, or when the file cannot be synced at all
// Makes the directory entry of a file this run created survive a power cut. True also where
// this user may not open the directory or its file system cannot sync one.
bool sync_directory_of(const char* path);
bool close_handle(int handle);

// A file made afresh for reading and writing, never one that is there already (EEXIST), nor
// through a link. -1 on failure.
int create_new_file(const char* path);
// Moves the handle back to the start of its file; with empty, the file is cut to nothing first.
bool rewind_handle(int handle, bool empty);

// Cuts the shared file back to start when it still ends at end, so bytes others appended
// meanwhile are never removed.
enum class CutBack { done, file_moved_on, failed };
CutBack cut_back_file(const SharedFile& file, std::int64_t start, std::int64_t end);
