// POSIX and Windows forms of the platform points; nothing outside this file asks which it is.
#if !defined(_WIN32) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE 1   // fopencookie
#endif

#include "run/platform.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

// A locale name is language_TERRITORY.codeset@modifier; "UTF-8", "utf8" and the like all
// name the same codeset.
bool codeset_is_utf8(const char* locale)
{
    const char* dot = std::strchr(locale, '.');
    if (dot == nullptr) {
        return false;
    }
    constexpr char utf8[] = "utf8";
    std::size_t matched = 0;
    for (const char* p = dot + 1; *p != '\0' && *p != '@'; ++p) {
        if (*p == '-') {
            continue;
        }
        if (matched == sizeof utf8 - 1 || std::tolower(static_cast<unsigned char>(*p)) != utf8[matched]) {
            return false;
        }
        ++matched;
    }
    return matched == sizeof utf8 - 1;
}

#if !defined(_WIN32)
// On POSIX the C library writes bytes as they are, so a cookie stream adds the CR
// that a DOS-family text-mode stream would add in front of every line feed.
bool put_text_bytes(std::FILE* target, const char* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n' && std::fputc('\r', target) == EOF) {
            return false;
        }
        if (std::fputc(static_cast<unsigned char>(bytes[i]), target) == EOF) {
            return false;
        }
    }
    return true;
}
#endif

#if defined(__APPLE__)
int write_text_cookie(void* cookie, const char* bytes, int count)
{
    return put_text_bytes(static_cast<std::FILE*>(cookie), bytes, static_cast<std::size_t>(count))
               ? count : -1;
}
int close_text_cookie(void* cookie) { return std::fclose(static_cast<std::FILE*>(cookie)); }
#elif !defined(_WIN32)
ssize_t write_text_cookie(void* cookie, const char* bytes, std::size_t count)
{
    return put_text_bytes(static_cast<std::FILE*>(cookie), bytes, count)
               ? static_cast<ssize_t>(count) : -1;
}
int close_text_cookie(void* cookie) { return std::fclose(static_cast<std::FILE*>(cookie)); }
#endif

} // namespace

bool locale_names_utf8(const char* lc_all, const char* lc_ctype, const char* lang)
{
    const auto is_set = [](const char* value) { return value != nullptr && value[0] != '\0'; };
    const char* locale = is_set(lc_all) ? lc_all : (is_set(lc_ctype) ? lc_ctype : lang);
    return is_set(locale) && codeset_is_utf8(locale);
}

#ifdef _WIN32

void prepare_standard_streams()
{
    for (int number = 0; number <= 2; ++number) {
        if (_get_osfhandle(number) == -1) {
            _open("NUL", number == 0 ? _O_RDONLY : _O_WRONLY);
        }
    }
    // Text mode as on the original console, also where a parent hands its own binary mode on.
    _setmode(_fileno(stdout), _O_TEXT);
    _setmode(_fileno(stderr), _O_TEXT);
    if (_isatty(_fileno(stdout)) != 0) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
}

bool to_local_time(std::time_t seconds, std::tm& local) { return localtime_s(&local, &seconds) == 0; }

std::FILE* open_for_reading(const char* path) { return std::fopen(path, "rb"); }

std::FILE* open_text_for_append(const char* path) { return std::fopen(path, "a"); }

bool console_uses_utf8()
{
    DWORD mode = 0;
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return GetConsoleMode(output, &mode) != 0 && GetConsoleOutputCP() == CP_UTF8;
}

int seek_from_end(std::FILE* file, std::int64_t offset) { return _fseeki64(file, offset, SEEK_END); }

int open_for_append(const char* path)
{
    // Only a handle with append access and no write access makes every write land at the end
    // of the file atomically; the C library's append mode seeks first, and two runs could
    // write over each other.
    const HANDLE file = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return -1;
    }
    const int handle = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_APPEND | _O_BINARY);
    if (handle == -1) {
        CloseHandle(file);
    }
    return handle;
}

std::int64_t write_once(int handle, const std::uint8_t* bytes, std::size_t count)
{
    return _write(handle, bytes, static_cast<unsigned int>(count));
}

std::int64_t handle_position(int handle) { return _lseeki64(handle, 0, SEEK_CUR); }

bool sync_handle(int handle)
{
    struct _stat64 status {};
    if (_fstat64(handle, &status) != 0) {
        return false;
    }
    return (status.st_mode & _S_IFMT) != _S_IFREG || _commit(handle) == 0;
}

bool close_handle(int handle) { return _close(handle) == 0; }

void cut_back_file(const char* path, std::int64_t start, std::int64_t end)
{
    const int handle = _sopen(path, _O_WRONLY | _O_BINARY, _SH_DENYNO);
    if (handle == -1) {
        return;
    }
    struct _stat64 status {};
    if (_fstat64(handle, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG && status.st_size == end) {
        _chsize_s(handle, start);
    }
    _close(handle);
}

#else

void prepare_standard_streams()
{
    // A closed standard stream would hand its number to the next file opened, and console
    // text would land in that file: fill each gap with the null device first.
    for (int number = 0; number <= 2; ++number) {
        if (fcntl(number, F_GETFD) == -1 && errno == EBADF) {
            open("/dev/null", number == 0 ? O_RDONLY : O_WRONLY);
        }
    }
    // A reader that went away must not end the run before the history is updated.
    std::signal(SIGPIPE, SIG_IGN);
    if (isatty(fileno(stdout)) != 0) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
}

bool to_local_time(std::time_t seconds, std::tm& local) { return localtime_r(&seconds, &local) != nullptr; }

std::FILE* open_for_reading(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    struct stat status {};
    if (file != nullptr && fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

std::FILE* open_text_for_append(const char* path)
{
    std::FILE* file = std::fopen(path, "ab");
    if (file == nullptr) {
        return nullptr;
    }
#if defined(__APPLE__)
    std::FILE* text = funopen(file, nullptr, write_text_cookie, nullptr, close_text_cookie);
#else
    std::FILE* text = fopencookie(file, "a", {nullptr, write_text_cookie, nullptr, close_text_cookie});
#endif
    if (text == nullptr) {
        const int error = errno;
        std::fclose(file);
        errno = error;
    }
    return text;
}

bool console_uses_utf8()
{
    return locale_names_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

int seek_from_end(std::FILE* file, std::int64_t offset)
{
    return fseeko(file, static_cast<off_t>(offset), SEEK_END);
}

int open_for_append(const char* path)
{
    return open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

std::int64_t write_once(int handle, const std::uint8_t* bytes, std::size_t count)
{
    ssize_t written = 0;
    do {
        written = write(handle, bytes, count);
    } while (written == -1 && errno == EINTR);
    return written;
}

std::int64_t handle_position(int handle) { return lseek(handle, 0, SEEK_CUR); }

bool sync_handle(int handle)
{
    struct stat status {};
    if (fstat(handle, &status) != 0) {
        return false;
    }
    return !S_ISREG(status.st_mode) || fsync(handle) == 0;
}

bool close_handle(int handle) { return close(handle) == 0; }

void cut_back_file(const char* path, std::int64_t start, std::int64_t end)
{
    const int handle = open(path, O_WRONLY | O_CLOEXEC);
    if (handle == -1) {
        return;
    }
    struct stat status {};
    if (fstat(handle, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == end) {
        static_cast<void>(ftruncate(handle, static_cast<off_t>(start)));
    }
    close(handle);
}

#endif
