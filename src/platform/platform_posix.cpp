// The platform points on POSIX systems: Linux first, macOS in view.
#if !defined(_GNU_SOURCE)
#define _GNU_SOURCE 1   // fopencookie
#endif

#include "platform/platform.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The C library writes bytes as they are, so a cookie stream adds the CR that a
// DOS-family text-mode stream would add in front of every line feed.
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

#if defined(__APPLE__)
int write_text_cookie(void* cookie, const char* bytes, int count)
{
    return put_text_bytes(static_cast<std::FILE*>(cookie), bytes, static_cast<std::size_t>(count))
               ? count : -1;
}
#else
ssize_t write_text_cookie(void* cookie, const char* bytes, std::size_t count)
{
    return put_text_bytes(static_cast<std::FILE*>(cookie), bytes, count)
               ? static_cast<ssize_t>(count) : -1;
}
#endif
int close_text_cookie(void* cookie) { return std::fclose(static_cast<std::FILE*>(cookie)); }

// Opens never wait; what is read or written after them may, as for any file.
bool make_blocking(int handle)
{
    const int flags = fcntl(handle, F_GETFL);
    return flags != -1 && fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != -1;
}

void close_keeping_errno(int handle)
{
    const int error = errno;
    close(handle);
    errno = error;
}

// A directory on a file system that has no way to sync one.
bool cannot_sync_directory(int error)
{
#if EOPNOTSUPP != ENOTSUP
    if (error == EOPNOTSUPP) {
        return true;
    }
#endif
    return error == EINVAL || error == ENOTSUP;
}

} // namespace

void prepare_standard_streams()
{
    // A closed standard stream would hand its number to the next file opened, and console
    // text would land in that file: fill each gap with the null device first.
    for (int number = 0; number <= 2; ++number) {
        if (fcntl(number, F_GETFD) == -1 && errno == EBADF) {
            open("/dev/null", number == 0 ? O_RDONLY : O_WRONLY);
        }
    }
    // A reader that went away or a file-size limit must not end the run before the history
    // is updated: the write fails instead, and the failure is handled like any other.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    if (standard_output_is_terminal()) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
}

bool standard_output_is_terminal() { return isatty(fileno(stdout)) != 0; }

bool to_local_time(std::time_t seconds, std::tm& local) { return localtime_r(&seconds, &local) != nullptr; }

int open_for_reading(const char* path)
{
    const int handle = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle == -1) {
        return -1;
    }
    // Opening a directory for reading succeeds here, and what its reads do then depends on
    // the file system; other platforms refuse it at once.
    struct stat status {};
    const bool known = fstat(handle, &status) == 0;
    if (!known || S_ISDIR(status.st_mode) || !make_blocking(handle)) {
        if (known && S_ISDIR(status.st_mode)) {
            errno = EISDIR;
        }
        close_keeping_errno(handle);
        return -1;
    }
    return handle;
}

bool is_regular_file(int handle)
{
    struct stat status {};
    return fstat(handle, &status) == 0 && S_ISREG(status.st_mode);
}

bool seek_before_end(int handle, std::int64_t count)
{
    return lseek(handle, static_cast<off_t>(-count), SEEK_END) != -1;
}

std::size_t read_fully(int handle, std::uint8_t* bytes, std::size_t count, int& error)
{
    error = 0;
    std::size_t got = 0;
    while (got < count) {
        const ssize_t part = read(handle, bytes + got, count - got);
        if (part > 0) {
            got += static_cast<std::size_t>(part);
        } else if (part == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    return got;
}

std::FILE* open_text_for_append(const char* path)
{
    const int handle = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (handle == -1) {
        return nullptr;
    }
    std::FILE* file = make_blocking(handle) ? fdopen(handle, "ab") : nullptr;
    if (file == nullptr) {
        close_keeping_errno(handle);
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

bool code_page_to_utf8(int code_page, const char* text, char* utf8, std::size_t utf8_size)
{
    std::array<char, 16> name{};
    std::snprintf(name.data(), name.size(), "CP%d", code_page);
    iconv_t converter = iconv_open("UTF-8", name.data());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open reports failure as this very value.
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    char* out = utf8;
    std::size_t room = utf8_size - 1;   // the terminating zero byte always fits
    for (const char* p = text; *p != '\0'; ++p) {
        // One byte at a time: a single-byte code page needs no more, and it leaves the bytes
        // below 0x80 exactly as they are.
        if (static_cast<unsigned char>(*p) < 0x80) {
            if (room == 0) {
                break;
            }
            *out++ = *p;
            --room;
            continue;
        }
        char byte = *p;
        char* in = &byte;
        std::size_t in_left = 1;
        if (iconv(converter, &in, &in_left, &out, &room) == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG || room == 0) {
                break;
            }
            *out++ = '?';
            --room;
        }
    }
    *out = '\0';
    iconv_close(converter);
    return true;
}

int open_for_append(const char* path, bool& created)
{
    struct stat status {};
    created = stat(path, &status) != 0 && errno == ENOENT;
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

bool sync_directory_of(const char* path)
{
    static std::array<char, 4096> directory;
    const char* slash = std::strrchr(path, '/');
    // "." for a name without a directory, "/" for one right under the root.
    const std::size_t length = slash == nullptr || slash == path ? 1 : static_cast<std::size_t>(slash - path);
    // A longer name could not have been opened either.
    if (length >= directory.size()) {
        return true;
    }
    std::memcpy(directory.data(), slash == nullptr ? "." : path, length);
    directory[length] = '\0';
    const int handle = open(directory.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle == -1) {
        return true;
    }
    const bool synced = fsync(handle) == 0 || cannot_sync_directory(errno);
    close_keeping_errno(handle);
    return synced;
}

bool close_handle(int handle) { return close(handle) == 0; }

CutBack cut_back_file(const char* path, std::int64_t start, std::int64_t end)
{
    // Not blocking: a FIFO without a reader must not hold the run here.
    const int handle = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle == -1) {
        return CutBack::failed;
    }
    struct stat status {};
    CutBack result = CutBack::failed;
    if (fstat(handle, &status) == 0) {
        if (S_ISREG(status.st_mode) && status.st_size != end) {
            result = CutBack::file_moved_on;
        } else if (!S_ISREG(status.st_mode) || ftruncate(handle, static_cast<off_t>(start)) == 0) {
            result = CutBack::done;
        }
    }
    close_keeping_errno(handle);
    return result;
}
