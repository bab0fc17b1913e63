// The platform points on Windows, built with mingw-w64 against the Windows C library.
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

bool is_directory(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The Windows API says why in its own numbers; the reasons are shown in the C library's words.
int errno_of_last_error()
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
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

// Only a handle with append access and no write access makes every write land at the end of
// the file atomically; the C library's append mode seeks first, and two runs could write
// over each other.
int open_appending(const char* path, bool& created)
{
    const HANDLE file = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errno_of_last_error();
        if (errno == EACCES && is_directory(path)) {
            errno = EISDIR;
        }
        return -1;
    }
    created = GetLastError() != ERROR_ALREADY_EXISTS;
    const int handle = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_APPEND | _O_BINARY);
    if (handle == -1) {
        CloseHandle(file);
        errno = EMFILE;
    }
    return handle;
}

} // namespace

void prepare_standard_streams()
{
    for (int number = 0; number <= 2; ++number) {
        if (_get_osfhandle(number) == -1) {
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

bool to_local_time(std::time_t seconds, std::tm& local) { return localtime_s(&local, &seconds) == 0; }

int open_for_reading(const char* path)
{
    const int handle = _sopen(path, _O_RDONLY | _O_BINARY, _SH_DENYNO);
    if (handle == -1 && errno == EACCES && is_directory(path)) {
        errno = EISDIR;
    }
    return handle;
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
    bool created = false;
    return open_appending(path, created);
}

bool console_uses_utf8()
{
    DWORD mode = 0;
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return GetConsoleMode(output, &mode) != 0 && GetConsoleOutputCP() == CP_UTF8;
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

SharedFile open_shared_file(const char* path, bool create)
{
    SharedFile file{-1, 0, false, false, true};
    constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = CreateFileA(path, GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Made here, and only here counted as this run's own: another run may make it first.
    if (handle == INVALID_HANDLE_VALUE && create && GetLastError() == ERROR_FILE_NOT_FOUND) {
        handle = CreateFileA(path, GENERIC_READ, share_all, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    file.regular = GetFileType(handle) == FILE_TYPE_DISK;
    file.handle = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (file.handle == -1) {
        CloseHandle(handle);
        file.error = EMFILE;
        return file;
    }
    file.readable = true;
    return file;
}

LockResult lock_shared_file(int handle, int seconds)
{
    // One byte far beyond any real file's end: locking bytes that hold data would keep the
    // mailer from reading them.
    OVERLAPPED where{};
    where.Offset = 0;
    where.OffsetHigh = 0x40000000;
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    DWORD pause_ms = 1;
    for (;;) {
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0) {
            return LockResult::locked;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
            errno = errno_of_last_error();
            return LockResult::unsupported;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            return LockResult::timed_out;
        }
        // Short pauses at first: most turns are over within milliseconds.
        const ULONGLONG left_ms = deadline - now;
        Sleep(pause_ms < left_ms ? pause_ms : static_cast<DWORD>(left_ms));
        pause_ms = pause_ms < 32 ? pause_ms * 2 : 32;
    }
}

int open_for_append(const char* path, bool& created) { return open_appending(path, created); }

std::int64_t write_once(int handle, const std::uint8_t* bytes, std::size_t count)
{
    return _write(handle, bytes, static_cast<unsigned int>(count));
}

std::int64_t handle_position(int handle) { return _lseeki64(handle, 0, SEEK_CUR); }

std::int64_t file_size(int handle)
{
    struct _stat64 status {};
    return _fstat64(handle, &status) == 0 ? status.st_size : -1;
}

bool sync_handle(int handle)
{
    struct _stat64 status {};
    if (_fstat64(handle, &status) != 0) {
        return false;
    }
    return (status.st_mode & _S_IFMT) != _S_IFREG || _commit(handle) == 0;
}

// A directory entry on Windows is made durable with the file itself.
bool sync_directory_of(const char* /*path*/) { return true; }

bool close_handle(int handle) { return _close(handle) == 0; }

CutBack cut_back_file(const char* path, std::int64_t start, std::int64_t end)
{
    const int handle = _sopen(path, _O_WRONLY | _O_BINARY, _SH_DENYNO);
    if (handle == -1) {
        return CutBack::failed;
    }
    struct _stat64 status {};
    CutBack result = CutBack::failed;
    if (_fstat64(handle, &status) == 0) {
        const bool regular = (status.st_mode & _S_IFMT) == _S_IFREG;
        if (regular && status.st_size != end) {
            result = CutBack::file_moved_on;
        } else if (const errno_t error = regular ? _chsize_s(handle, start) : 0; error == 0) {
            result = CutBack::done;
        } else {
            errno = error;
        }
    }
    const int error = errno;
    _close(handle);
    errno = error;
    return result;
}
