// The platform points on Windows, built with mingw-w64 against the Windows C library.
#include "platform/platform.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

// The Windows API says why in its own numbers; the reasons are shown in the C library's words.
int errno_of_system_error(unsigned long code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_SHARING_VIOLATION:
        return EBUSY;   // only after the tries: see open_while_held
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
        return EINVAL;
    default:
        return EIO;
    }
}

namespace {

// The clock the program's waits are measured on. VELOR_HELD_CLOCK=FILE holds it, as the fault
// library does on Linux, where a test can reach no Windows call: a pause then takes no time but
// moves the clock, and at exit FILE tells how many milliseconds the pauses came to. So the
// bounds of the waits are checked to the millisecond without waiting for them.
struct WaitClock {
    const char* report;       // nullptr: the real clock
    ULONGLONG paused_ms;
};

WaitClock& wait_clock()
{
    static WaitClock clock{std::getenv("VELOR_HELD_CLOCK"), 0};
    static const bool reported = clock.report != nullptr && std::atexit([] {
        if (std::FILE* file = std::fopen(wait_clock().report, "w")) {
            std::fprintf(file, "%llu\n", wait_clock().paused_ms);
            std::fclose(file);
        }
    }) == 0;
    static_cast<void>(reported);
    return clock;
}

// The functions a later Windows has that do a job better, found at run time: on XP they are
// missing, and the program does the same job with what XP has. VELOR_XP_CALLS takes them as
// missing on any Windows, so that the tests run the XP path as well.
template <typename Function>
Function later_windows_function(const char* name)
{
    if (std::getenv("VELOR_XP_CALLS") != nullptr) {
        return nullptr;
    }
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name)))
                             : nullptr;
}

// Milliseconds that never wrap: XP's count wraps after 49 days, and a wait that spans the wrap
// is told by the count going back.
ULONGLONG tick_count_ms()
{
    using TickCount64 = ULONGLONG(WINAPI*)();
    static const TickCount64 tick_count_64 = later_windows_function<TickCount64>("GetTickCount64");
    if (tick_count_64 != nullptr) {
        return tick_count_64();
    }
    static DWORD last = 0;
    static ULONGLONG wraps = 0;
    const DWORD now = GetTickCount();
    wraps += now < last ? ULONGLONG{1} << 32 : 0;
    last = now;
    return wraps + now;
}

// The threads library that the C++ run-time links in imports GetTickCount64, which would keep
// the program from starting on XP. Its import is taken from here instead, ahead of kernel32's.
extern "C" ULONGLONG WINAPI tick_count_for_threads() { return tick_count_ms(); }

ULONGLONG clock_ms()
{
    const WaitClock& clock = wait_clock();
    return clock.report != nullptr ? 1000000 + clock.paused_ms : tick_count_ms();
}

void pause_for(DWORD ms)
{
    WaitClock& clock = wait_clock();
    if (clock.report != nullptr) {
        clock.paused_ms += ms;
    } else {
        Sleep(ms);
    }
}

bool is_directory(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int errno_of_last_error() { return errno_of_system_error(GetLastError()); }

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The mailer opens the history denying writers while it appends, and tries again for a while
// when it finds it held: so does this program, every 100 ms for up to ten seconds.
constexpr int held_file_tries = 100;
constexpr DWORD held_file_pause_ms = 100;

template <typename Open>
HANDLE open_while_held(Open open)
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt <= held_file_tries; ++attempt) {
        if (attempt > 0) {
            pause_for(held_file_pause_ms);
        }
        handle = open();
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) {
            break;
        }
    }
    return handle;
}

HANDLE open_waiting(const char* path, DWORD access, DWORD disposition)
{
    return open_while_held(
        [&] { return CreateFileA(path, access, share_all, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr); });
}

// Whether two handles are of one file: one volume, one file index.
bool same_file_of_handles(HANDLE first, HANDLE second)
{
    BY_HANDLE_FILE_INFORMATION one{};
    BY_HANDLE_FILE_INFORMATION other{};
    return GetFileInformationByHandle(first, &one) != 0 && GetFileInformationByHandle(second, &other) != 0 &&
           one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
           one.nFileIndexLow == other.nFileIndexLow;
}

// The held file opened again with other access. XP opens it again by its name, and takes the
// new handle only where it leads to the same file: one put in its place meanwhile is never
// touched.
HANDLE reopen_waiting(const SharedFile& file, DWORD access)
{
    using ReOpen = HANDLE(WINAPI*)(HANDLE, DWORD, DWORD, DWORD);
    static const ReOpen reopen_file = later_windows_function<ReOpen>("ReOpenFile");
    const HANDLE held = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle));
    if (reopen_file != nullptr) {
        return open_while_held([&] { return reopen_file(held, access, share_all, 0); });
    }
    const HANDLE opened = open_waiting(file.path, access, OPEN_EXISTING);
    if (opened != INVALID_HANDLE_VALUE && !same_file_of_handles(held, opened)) {
        CloseHandle(opened);
        SetLastError(ERROR_FILE_INVALID);
        return INVALID_HANDLE_VALUE;
    }
    return opened;
}

int handle_number(HANDLE handle, int flags)
{
    const int number = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags);
    if (number == -1) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return number;
}

// A device such as NUL or CON opens like a file; only a file on a disk keeps what is written.
bool is_disk_file(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool file_information(const char* path, BY_HANDLE_FILE_INFORMATION& info)
{
    // No access at all is asked for: a file held by another process can still be told apart.
    const HANDLE handle = CreateFileA(path, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return known;
}

} // namespace

#ifndef _WIN64
// The import table's entry of GetTickCount64 that the threads library calls through.
extern "C" ULONGLONG(WINAPI* const threads_tick_count_import)() __asm__("__imp__GetTickCount64@0") =
    tick_count_for_threads;
#endif

namespace {
bool output_was_closed = false;
} // namespace

bool standard_output_was_closed() { return output_was_closed; }

void prepare_standard_streams()
{
    for (int number = 0; number <= 2; ++number) {
        if (_get_osfhandle(number) == -1) {
            output_was_closed = output_was_closed || number == 1;
            _open("NUL", number == 0 ? _O_RDONLY : _O_WRONLY);
        }
    }
    // Text mode, so the console gets CR LF line ends, also where a parent hands its own
    // binary mode on.
    _setmode(_fileno(stdout), _O_TEXT);
    _setmode(_fileno(stderr), _O_TEXT);
    if (standard_output_is_terminal()) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
}

bool standard_output_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

void ask_for_large_pages(void* /*bytes*/, std::size_t /*size*/) {}

const char* describe_error(int error)
{
    // The mailer keeps the history so while it appends; ten seconds of tries were not enough.
    return error == EBUSY ? "another program holds it open and lets no one write (tried for 10 seconds)"
                          : std::strerror(error);
}

// The zip carries the manual page as plain text beside the program.
const char* where_the_manual_is() { return "velor.txt, beside velor.exe"; }

bool to_local_time(std::time_t seconds, std::tm& local) { return localtime_s(&local, &seconds) == 0; }

bool to_utc_time(std::time_t seconds, std::tm& utc) { return gmtime_s(&utc, &seconds) == 0; }

long local_offset_seconds(std::time_t seconds)
{
    // The local reading taken as if it were UTC, less the moment itself.
    std::tm local{};
    if (localtime_s(&local, &seconds) != 0) {
        return 0;
    }
    const __time64_t as_utc = _mkgmtime64(&local);
    return as_utc == -1 ? 0 : static_cast<long>(as_utc - seconds);
}

int open_for_reading(const char* path)
{
    const int handle = _sopen(path, _O_RDONLY | _O_BINARY, _SH_DENYNO);
    if (handle == -1 && errno == EACCES && is_directory(path)) {
        errno = EISDIR;
    }
    return handle;
}

bool time_of_local_reading(std::tm reading, std::int64_t& seconds)
{
    reading.tm_isdst = -1;
    const __time64_t moment = _mktime64(&reading);
    seconds = moment;
    return moment != -1;
}

bool is_regular_file(int handle)
{
    struct _stat64 status {};
    return _fstat64(handle, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}

bool seek_before_end(int handle, std::int64_t count) { return _lseeki64(handle, -count, SEEK_END) != -1; }

std::size_t read_fully(int handle, std::uint8_t* bytes, std::size_t count, int& error)
{
    error = 0;
    std::size_t got = 0;
    while (got < count) {
        const int part = _read(handle, bytes + got, static_cast<unsigned int>(count - got));
        if (part > 0) {
            got += static_cast<std::size_t>(part);
        } else {
            error = part == 0 ? 0 : errno;
            break;
        }
    }
    return got;
}

int open_log_for_append(const char* path)
{
    // Only a handle with append access and no write access makes every write land at the end
    // of the file atomically; the C library's append mode seeks first, and two runs could write
    // over each other.
    const HANDLE file = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share_all, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errno_of_last_error();
        if (errno == EACCES && is_directory(path)) {
            errno = EISDIR;
        }
        return -1;
    }
    return handle_number(file, _O_APPEND | _O_BINARY);
}

bool console_uses_utf8() { return false; }

// A Windows console takes every byte as a letter of its code page.
bool terminal_takes_c1_controls() { return false; }

namespace {

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// Converts one run of text of one code page; returns the UTF-16 units it took.
std::size_t widen(UINT code_page, const char* text, std::size_t length, wchar_t* wide, std::size_t room)
{
    if (length == 0 || room == 0) {
        return 0;
    }
    const int units =
        MultiByteToWideChar(code_page, 0, text, static_cast<int>(length), wide, static_cast<int>(room));
    return units > 0 ? static_cast<std::size_t>(units) : 0;
}

} // namespace

bool console_takes_unicode() { return is_console(GetStdHandle(STD_OUTPUT_HANDLE)); }

std::size_t console_text_to_utf16(const char* text, std::size_t length, unsigned ansi_code_page, wchar_t* wide,
                                  std::size_t room)
{
    std::size_t units = 0;
    UINT code_page = ansi_code_page;
    std::size_t run = 0;   // where the run of one code page began
    for (std::size_t at = 0; at <= length; ++at) {
        const char next = at < length ? text[at] : '\0';
        if (at < length && next != '\n' && next != console_utf8_begin && next != console_utf8_end) {
            continue;
        }
        units += widen(code_page, text + run, at - run, wide + units, room - units);
        run = at + 1;
        if (next == '\n' && units + 2 <= room) {
            wide[units++] = L'\r';
            wide[units++] = L'\n';
        } else if (next == console_utf8_begin) {
            code_page = CP_UTF8;
        } else if (next == console_utf8_end) {
            code_page = ansi_code_page;
        }
    }
    return units;
}

namespace {

// A line feed can become two units and no byte more than two: 2 * length + 2 units of room
// hold any text.
void write_to_console(HANDLE console, std::FILE* stream, const char* text, std::size_t length, wchar_t* wide,
                      std::size_t room)
{
    const std::size_t units = console_text_to_utf16(text, length, GetACP(), wide, room);
    std::fflush(stream);
    DWORD written = 0;
    WriteConsoleW(console, wide, static_cast<DWORD>(units), &written, nullptr);
}

} // namespace

int vprint_console(std::FILE* stream, const char* format, std::va_list arguments)
{
    const HANDLE console = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (!is_console(console)) {
        return std::vfprintf(stream, format, arguments);
    }
    // Most texts fit these; a longer one, with a very long file name, gets buffers of its own.
    static std::array<char, 4096> usual_text;
    static std::array<wchar_t, 2 * 4096> usual_wide;
    std::va_list measuring;
    va_copy(measuring, arguments);
    const int counted = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (counted < 0) {
        return counted;
    }
    const auto length = static_cast<std::size_t>(counted);
    std::vector<char> long_text;
    std::vector<wchar_t> long_wide;
    char* text = usual_text.data();
    wchar_t* wide = usual_wide.data();
    std::size_t text_room = usual_text.size();
    std::size_t wide_room = usual_wide.size();
    if (length + 1 > text_room) {
        long_text.resize(length + 1);
        long_wide.resize(2 * length + 2);
        text = long_text.data();
        wide = long_wide.data();
        text_room = long_text.size();
        wide_room = long_wide.size();
    }
    // Bounded by its buffers, a text that somehow outgrew them comes out short rather than run
    // over memory.
    std::vsnprintf(text, text_room, format, arguments);
    write_to_console(console, stream, text, length < text_room ? length : text_room - 1, wide, wide_room);
    return counted;
}

void write_console_text(std::FILE* stream, const char* text, std::size_t length)
{
    const HANDLE console = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (!is_console(console)) {
        std::fwrite(text, 1, length, stream);
        return;
    }
    std::vector<wchar_t> wide(2 * length + 2);
    write_to_console(console, stream, text, length, wide.data(), wide.size());
}

bool code_page_to_utf8(int code_page, const char* text, char* utf8, std::size_t utf8_size)
{
    const UINT page = static_cast<UINT>(code_page);
    if (IsValidCodePage(page) == 0) {
        return false;
    }
    char* out = utf8;
    std::size_t room = utf8_size - 1;   // the terminating zero byte always fits
    for (const char* p = text; *p != '\0' && room > 0; ++p) {
        // One byte at a time: a single-byte code page needs no more, and it leaves the bytes
        // below 0x80 exactly as they are.
        if (static_cast<unsigned char>(*p) < 0x80) {
            *out++ = *p;
            --room;
            continue;
        }
        wchar_t wide[2];
        const int units = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, p, 1, wide, 2);
        const int bytes = units == 0 ? 0
                                     : WideCharToMultiByte(CP_UTF8, 0, wide, units, out, static_cast<int>(room),
                                                           nullptr, nullptr);
        if (units != 0 && bytes == 0) {
            break;   // no room for the whole character
        }
        if (units == 0) {
            *out = '?';
        }
        const std::size_t used = units == 0 ? 1 : static_cast<std::size_t>(bytes);
        out += used;
        room -= used;
    }
    *out = '\0';
    return true;
}

bool same_file(const char* first, const char* second)
{
    if (std::strcmp(first, second) == 0) {
        return true;
    }
    BY_HANDLE_FILE_INFORMATION first_info{};
    BY_HANDLE_FILE_INFORMATION second_info{};
    const bool first_known = file_information(first, first_info);
    const bool second_known = file_information(second, second_info);
    if (first_known && second_known) {
        return first_info.dwVolumeSerialNumber == second_info.dwVolumeSerialNumber &&
               first_info.nFileIndexHigh == second_info.nFileIndexHigh &&
               first_info.nFileIndexLow == second_info.nFileIndexLow;
    }
    if (first_known || second_known) {
        return false;
    }
    // Neither is there yet: the same full path, in any case, is the same file to be.
    std::array<char, MAX_PATH * 4> first_full{};
    std::array<char, MAX_PATH * 4> second_full{};
    const DWORD first_length = GetFullPathNameA(first, static_cast<DWORD>(first_full.size()), first_full.data(), nullptr);
    const DWORD second_length =
        GetFullPathNameA(second, static_cast<DWORD>(second_full.size()), second_full.data(), nullptr);
    return first_length > 0 && first_length < first_full.size() && second_length > 0 &&
           second_length < second_full.size() && _stricmp(first_full.data(), second_full.data()) == 0;
}

SharedFile open_shared_file(const char* path, bool create)
{
    SharedFile file{-1, 0, 0, false, true, path, 0, 0};
    // Read-only and shared with everyone, so the mailer's own open is never refused meanwhile.
    HANDLE handle = open_waiting(path, GENERIC_READ, OPEN_EXISTING);
    // Made here, and only here counted as this run's own: another run may make it first.
    if (handle == INVALID_HANDLE_VALUE && create && GetLastError() == ERROR_FILE_NOT_FOUND) {
        handle = open_waiting(path, GENERIC_READ, OPEN_ALWAYS);
        file.created = handle != INVALID_HANDLE_VALUE && GetLastError() != ERROR_ALREADY_EXISTS;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        file.error = errno_of_last_error();
        if (file.error == EACCES && is_directory(path)) {
            file.error = EISDIR;
            file.regular = false;
        }
        return file;
    }
    // Consoles, NUL, pipes and ports are no files the mailer could read back.
    file.regular = is_disk_file(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) != 0) {
        file.volume = info.dwVolumeSerialNumber;
        file.index = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    }
    file.handle = handle_number(handle, _O_RDONLY | _O_BINARY);
    file.error = file.handle == -1 ? errno : 0;
    return file;
}

bool name_leads_to(const SharedFile& file, const char* path)
{
    BY_HANDLE_FILE_INFORMATION named{};
    if (!file_information(path, named)) {
        const DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    return (file.volume == 0 && file.index == 0) ||
           (named.dwVolumeSerialNumber == file.volume &&
            (std::uint64_t{named.nFileIndexHigh} << 32 | named.nFileIndexLow) == file.index);
}

namespace {

// One byte far beyond any real file's end: Windows locks bytes against every other handle,
// and locking bytes that hold data would keep the mailer from reading them. Wine does not
// enforce byte ranges, so no test here can show a wrong offset: keep it here, by the calls.
OVERLAPPED lock_place()
{
    constexpr std::uint64_t lock_offset = std::uint64_t{1} << 62;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(lock_offset & 0xFFFFFFFF);
    where.OffsetHigh = static_cast<DWORD>(lock_offset >> 32);
    return where;
}

} // namespace

LockResult lock_shared_file(int handle, int seconds)
{
    OVERLAPPED where = lock_place();
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
    const ULONGLONG deadline = clock_ms() + static_cast<ULONGLONG>(seconds) * 1000;
    DWORD pause_ms = 1;
    for (;;) {
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0) {
            return LockResult::locked;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
            errno = errno_of_last_error();
            return LockResult::unsupported;
        }
        const ULONGLONG now = clock_ms();
        if (now >= deadline) {
            return LockResult::timed_out;
        }
        // Short pauses at first: most turns are over within milliseconds.
        const ULONGLONG left_ms = deadline - now;
        pause_for(pause_ms < left_ms ? pause_ms : static_cast<DWORD>(left_ms));
        pause_ms = pause_ms < 32 ? pause_ms * 2 : 32;
    }
}

void unlock_shared_file(int handle)
{
    OVERLAPPED where = lock_place();
    UnlockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(handle)), 0, 1, 0, &where);
}

// The handle's own position is kept: a pass that reads on from it meanwhile goes on where it was.
bool read_at(int handle, std::int64_t offset, std::uint8_t* bytes, std::size_t count)
{
    const __int64 position = _telli64(handle);
    int error = 0;
    const bool read = _lseeki64(handle, offset, SEEK_SET) == offset && read_fully(handle, bytes, count, error) == count;
    return _lseeki64(handle, position, SEEK_SET) == position && read;
}

int open_for_append(const SharedFile& file)
{
    // Only append access makes every write land at the end of the file atomically.
    const HANDLE appending = reopen_waiting(file, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE);
    if (appending == INVALID_HANDLE_VALUE) {
        errno = errno_of_last_error();
        return -1;
    }
    return handle_number(appending, _O_APPEND | _O_BINARY);
}

std::size_t write_in_parts(void* file, const std::uint8_t* bytes, std::size_t count, int& error, WritePart write_part)
{
    // The system's own count and reason: the C library's _write gives -1 after writing a part.
    error = 0;
    std::size_t written = 0;
    while (written < count) {
        const std::size_t left = count - written;
        const std::uint32_t part = left < 0x40000000 ? static_cast<std::uint32_t>(left) : 0x40000000;
        std::uint32_t took = 0;
        if (!write_part(file, bytes + written, part, took)) {
            written += took;
            error = errno_of_last_error();
            break;
        }
        if (took == 0) {
            break;
        }
        written += took;
    }
    return written;
}

std::size_t write_fully(int handle, const std::uint8_t* bytes, std::size_t count, int& error)
{
    const auto write_file_part = [](void* file, const std::uint8_t* part, std::uint32_t size, std::uint32_t& took) {
        DWORD got = 0;
        const bool written = WriteFile(file, part, size, &got, nullptr) != 0;
        took = got;
        return written;
    };
    return write_in_parts(reinterpret_cast<HANDLE>(_get_osfhandle(handle)), bytes, count, error, write_file_part);
}

std::int64_t write_once(int handle, const std::uint8_t* bytes, std::size_t count)
{
    return _write(handle, bytes, static_cast<unsigned int>(count));
}

std::int64_t file_size(int handle)
{
    struct _stat64 status {};
    return _fstat64(handle, &status) == 0 ? status.st_size : -1;
}

std::int64_t file_modified_time(int handle)
{
    struct _stat64 status {};
    return _fstat64(handle, &status) == 0 ? static_cast<std::int64_t>(status.st_mtime) : -1;
}

bool sync_handle(int handle)
{
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
    if (!is_disk_file(file)) {
        return true;
    }
    if (FlushFileBuffers(file) == 0) {
        errno = errno_of_last_error();
        return false;
    }
    return true;
}

// A directory entry on Windows is made durable with the file itself.
bool sync_directory_of(const char* /*path*/) { return true; }

bool close_handle(int handle) { return _close(handle) == 0; }

int create_new_file(const char* path)
{
    return _sopen(path, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, _S_IREAD | _S_IWRITE);
}

bool rewind_handle(int handle, bool empty)
{
    return (!empty || _chsize_s(handle, 0) == 0) && _lseeki64(handle, 0, SEEK_SET) == 0;
}

CutBack cut_back_file(const SharedFile& file, std::int64_t start, std::int64_t end)
{
    const HANDLE writing = reopen_waiting(file, GENERIC_WRITE);
    if (writing == INVALID_HANDLE_VALUE) {
        errno = errno_of_last_error();
        return CutBack::failed;
    }
    CutBack result = CutBack::failed;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(writing, &size) == 0) {
        errno = errno_of_last_error();
    } else if (size.QuadPart != end) {
        result = CutBack::file_moved_on;
    } else {
        // The handle is this cut's own, so moving its position harms nothing.
        LARGE_INTEGER cut{};
        cut.QuadPart = start;
        if (SetFilePointerEx(writing, cut, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(writing) != 0) {
            result = CutBack::done;
        } else {
            errno = errno_of_last_error();
        }
    }
    const int error = errno;
    CloseHandle(writing);
    errno = error;
    return result;
}
