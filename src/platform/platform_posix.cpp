// The platform points on POSIX systems: Linux first, macOS in view.
#include "platform/platform.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace {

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

namespace {
bool output_was_closed = false;
} // namespace

void prepare_standard_streams()
{
    // A closed standard stream would hand its number to the next file opened, and console
    // text would land in that file: fill each gap with the null device first.
    for (int number = 0; number <= 2; ++number) {
        if (fcntl(number, F_GETFD) == -1 && errno == EBADF) {
            output_was_closed = output_was_closed || number == STDOUT_FILENO;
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

bool standard_output_was_closed() { return output_was_closed; }

const char* describe_error(int error) { return std::strerror(error); }

void ask_for_large_pages(void* bytes, std::size_t size)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t large_page = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes);
    const std::uintptr_t first = (begin + large_page - 1) & ~(large_page - 1);
    if (first + large_page <= begin + size) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the first whole large page inside the table.
        madvise(reinterpret_cast<void*>(first), (begin + size - first) & ~(large_page - 1), MADV_HUGEPAGE);
    }
#else
    static_cast<void>(bytes);
    static_cast<void>(size);
#endif
}

const char* where_the_manual_is() { return "man velor"; }

bool to_local_time(std::time_t seconds, std::tm& local) { return localtime_r(&seconds, &local) != nullptr; }

bool to_utc_time(std::time_t seconds, std::tm& utc) { return gmtime_r(&seconds, &utc) != nullptr; }

long local_offset_seconds(std::time_t seconds)
{
    std::tm local{};
    return localtime_r(&seconds, &local) != nullptr ? local.tm_gmtoff : 0;
}

bool time_of_local_reading(std::tm reading, std::int64_t& seconds)
{
    reading.tm_isdst = -1;
    const std::time_t moment = std::mktime(&reading);
    seconds = moment;
    return moment != static_cast<std::time_t>(-1);
}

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

int open_log_for_append(const char* path)
{
    // Kept non-blocking after the open too: a line that cannot be written at once is lost and
    // said, never waited for.
    return open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
}

bool console_uses_utf8()
{
    return locale_names_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

bool terminal_takes_c1_controls()
{
    return standard_output_is_terminal() &&
           locale_names_c(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

bool console_takes_unicode() { return false; }

int vprint_console(std::FILE* stream, const char* format, std::va_list arguments)
{
    return std::vfprintf(stream, format, arguments);
}

namespace {

// The UTF-8 of each byte from 0x80 up, worked out with one converter a run for one code page:
// opening one for every text, or every letter, costs a run more than all the rest of its work.
struct CodePageTable {
    int code_page = 0;
    bool known = false;
    std::array<std::array<char, 4>, 128> letters{};   // "?" where unmapped
    std::array<std::uint8_t, 128> lengths{};
};

bool fill_code_page_table(CodePageTable& table, int code_page)
{
    table.code_page = code_page;
    std::array<char, 16> name{};
    std::snprintf(name.data(), name.size(), "CP%d", code_page);
    iconv_t converter = iconv_open("UTF-8", name.data());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open reports failure as this very value.
    table.known = converter != reinterpret_cast<iconv_t>(-1);
    for (std::size_t byte = 0; byte < table.letters.size() && table.known; ++byte) {
        char letter = static_cast<char>(0x80 + byte);
        char* in = &letter;
        std::size_t in_left = 1;
        std::array<char, 4>& shown = table.letters[byte];
        shown = {};
        char* out = shown.data();
        std::size_t room = shown.size() - 1;
        if (iconv(converter, &in, &in_left, &out, &room) == static_cast<std::size_t>(-1)) {
            shown = {'?', '\0'};
        }
        table.lengths[byte] = static_cast<std::uint8_t>(std::strlen(shown.data()));
    }
    if (table.known) {
        iconv_close(converter);
    }
    return table.known;
}

} // namespace

void write_console_text(std::FILE* stream, const char* text, std::size_t length)
{
    std::fwrite(text, 1, length, stream);
}

bool code_page_to_utf8(int code_page, const char* text, char* utf8, std::size_t utf8_size)
{
    static CodePageTable table;
    if (table.code_page != code_page && !fill_code_page_table(table, code_page)) {
        return false;
    }
    if (!table.known) {
        return false;
    }
    char* out = utf8;
    const char* const end = utf8 + utf8_size - 1;   // the terminating zero byte always fits
    for (const char* p = text; *p != '\0'; ++p) {
        // The bytes below 0x80 stay exactly as they are.
        const auto byte = static_cast<unsigned char>(*p);
        const char* shown = byte < 0x80 ? p : table.letters[byte - 0x80].data();
        const std::size_t length = byte < 0x80 ? 1 : table.lengths[byte - 0x80];
        if (static_cast<std::size_t>(end - out) < length) {
            break;
        }
        std::memcpy(out, shown, length);
        out += length;
    }
    *out = '\0';
    return true;
}

namespace {

// Opens an existing file with flags, or makes a missing one, and says which it did. Another
// run may make the file between the two opens, and a dangling link makes every exclusive
// create fail: so a few turns, then a plain create, which follows the link.
int open_or_create(const char* path, int flags, bool& created)
{
    created = false;
    for (int turn = 0; turn < 3; ++turn) {
        const int handle = open(path, flags | O_NONBLOCK | O_CLOEXEC);
        if (handle != -1 || errno != ENOENT) {
            return handle;
        }
        const int create = flags | O_CREAT | O_NONBLOCK | O_CLOEXEC | (turn < 2 ? O_EXCL : 0);
        const int made = open(path, create, 0666);
        if (made != -1 || errno != EEXIST) {
            created = made != -1;
            return made;
        }
    }
    return -1;
}

std::int64_t monotonic_milliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

namespace {

using PathText = std::array<char, 4096>;

// Where a name that leads to no file would make one: the name, or the target of the dangling
// link it is, several links deep. False when that cannot be told.
bool name_to_be_made(const char* name, PathText& path)
{
    if (std::strlen(name) >= path.size()) {
        return false;
    }
    std::strcpy(path.data(), name);
    for (int depth = 0; depth < 16; ++depth) {
        PathText target{};
        const ssize_t length = readlink(path.data(), target.data(), target.size() - 1);
        if (length < 0) {
            return errno == EINVAL || errno == ENOENT;   // no link: the name itself
        }
        // A relative target is read from the link's own folder.
        const char* slash = std::strrchr(path.data(), '/');
        const std::size_t folder = target[0] == '/' || slash == nullptr ? 0 : static_cast<std::size_t>(slash - path.data()) + 1;
        if (folder + static_cast<std::size_t>(length) >= path.size()) {
            return false;
        }
        std::memcpy(path.data() + folder, target.data(), static_cast<std::size_t>(length) + 1);
    }
    return false;
}

// The folder a path names its file in, as a file of its own, and the last part of the path.
bool folder_and_last_part(PathText& path, struct stat& folder, const char*& last_part)
{
    char* slash = std::strrchr(path.data(), '/');
    last_part = slash == nullptr ? path.data() : slash + 1;
    if (slash == nullptr) {
        return stat(".", &folder) == 0;
    }
    const char kept = slash[1];
    slash[1] = '\0';   // the root keeps its slash, and "a/" names a
    const bool known = stat(path.data(), &folder) == 0;
    slash[1] = kept;
    return known;
}

} // namespace

bool same_file(const char* first, const char* second)
{
    if (std::strcmp(first, second) == 0) {
        return true;
    }
    struct stat first_status {};
    struct stat second_status {};
    const bool first_known = stat(first, &first_status) == 0;
    const bool second_known = stat(second, &second_status) == 0;
    if (first_known || second_known) {
        return first_known && second_known && first_status.st_dev == second_status.st_dev &&
               first_status.st_ino == second_status.st_ino;
    }
    // Neither is there yet: one file to be when both are made in one folder under one name.
    static PathText first_path;
    static PathText second_path;
    const char* first_last = nullptr;
    const char* second_last = nullptr;
    return name_to_be_made(first, first_path) && name_to_be_made(second, second_path) &&
           folder_and_last_part(first_path, first_status, first_last) &&
           folder_and_last_part(second_path, second_status, second_last) && std::strcmp(first_last, second_last) == 0 &&
           first_status.st_dev == second_status.st_dev && first_status.st_ino == second_status.st_ino;
}

namespace {

// Refusals of the open for writing after which the file may still be read and searched.
bool may_still_read(int error) { return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY; }

} // namespace

SharedFile open_shared_file(const char* path, bool create)
{
    SharedFile file{-1, 0, 0, false, true, path, 0, 0};
    constexpr int flags = O_RDWR | O_APPEND;
    file.handle = create ? open_or_create(path, flags, file.created) : open(path, flags | O_NONBLOCK | O_CLOEXEC);
    if (file.handle == -1 && may_still_read(errno)) {
        // Searched all the same: an append that is then needed fails with this reason.
        file.write_error = errno;
        file.handle = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    file.error = file.handle == -1 ? errno : 0;
    struct stat status {};
    const bool known = file.handle != -1 ? fstat(file.handle, &status) == 0 : stat(path, &status) == 0;
    file.regular = !known || S_ISREG(status.st_mode);
    if (known && S_ISDIR(status.st_mode)) {
        file.error = EISDIR;
    }
    if (known && file.handle != -1) {
        file.volume = static_cast<std::uint64_t>(status.st_dev);
        file.index = static_cast<std::uint64_t>(status.st_ino);
    }
    if (file.handle != -1 && file.regular && !make_blocking(file.handle)) {
        file.error = errno;
        close_keeping_errno(file.handle);
        file.handle = -1;
    }
    return file;
}

bool name_leads_to(const SharedFile& file, const char* path)
{
    struct stat named {};
    if (stat(path, &named) != 0) {
        return errno != ENOENT && errno != ENOTDIR;
    }
    return (file.volume == 0 && file.index == 0) ||
           (static_cast<std::uint64_t>(named.st_dev) == file.volume && static_cast<std::uint64_t>(named.st_ino) == file.index);
}

LockResult lock_shared_file(int handle, int seconds)
{
    const std::int64_t deadline = monotonic_milliseconds() + std::int64_t{seconds} * 1000;
    long pause_ms = 1;
    for (;;) {
        if (flock(handle, LOCK_EX | LOCK_NB) == 0) {
            return LockResult::locked;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return LockResult::unsupported;
        }
        const std::int64_t left_ms = deadline - monotonic_milliseconds();
        if (left_ms <= 0) {
            return LockResult::timed_out;
        }
        // Short pauses at first: most turns are over within milliseconds.
        const long wait_ms = pause_ms < left_ms ? pause_ms : static_cast<long>(left_ms);
        const timespec pause{wait_ms / 1000, (wait_ms % 1000) * 1000000};
        nanosleep(&pause, nullptr);
        pause_ms = pause_ms < 32 ? pause_ms * 2 : 32;
    }
}

void unlock_shared_file(int handle) { flock(handle, LOCK_UN); }

bool read_at(int handle, std::int64_t offset, std::uint8_t* bytes, std::size_t count)
{
    std::size_t got = 0;
    while (got < count) {
        const ssize_t part = pread(handle, bytes + got, count - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (part > 0) {
            got += static_cast<std::size_t>(part);
        } else if (part == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

int open_for_append(const SharedFile& file)
{
    if (file.write_error != 0) {
        errno = file.write_error;
        return -1;
    }
    // A second number for the same open file: its close reports what a close would, while the
    // shared handle stays open for a take-back.
    return fcntl(file.handle, F_DUPFD_CLOEXEC, 3);
}

std::size_t write_fully(int handle, const std::uint8_t* bytes, std::size_t count, int& error)
{
    error = 0;
    std::size_t written = 0;
    while (written < count) {
        const ssize_t part = write(handle, bytes + written, count - written);
        if (part > 0) {
            written += static_cast<std::size_t>(part);
        } else if (part == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    return written;
}

std::int64_t write_once(int handle, const std::uint8_t* bytes, std::size_t count)
{
    ssize_t written = 0;
    do {
        written = write(handle, bytes, count);
    } while (written == -1 && errno == EINTR);
    return written;
}

std::int64_t file_size(int handle)
{
    struct stat status {};
    return fstat(handle, &status) == 0 ? status.st_size : -1;
}

std::int64_t file_modified_time(int handle)
{
    struct stat status {};
    return fstat(handle, &status) == 0 ? static_cast<std::int64_t>(status.st_mtime) : -1;
}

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
        // A directory this user may only pass through cannot be synced by anybody but root.
        return errno == EACCES;
    }
    const bool synced = fsync(handle) == 0 || cannot_sync_directory(errno);
    close_keeping_errno(handle);
    return synced;
}

bool close_handle(int handle) { return close(handle) == 0; }

int create_new_file(const char* path) { return open(path, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666); }

bool rewind_handle(int handle, bool empty)
{
    return (!empty || ftruncate(handle, 0) == 0) && lseek(handle, 0, SEEK_SET) == 0;
}

CutBack cut_back_file(const SharedFile& file, std::int64_t start, std::int64_t end)
{
    struct stat status {};
    if (fstat(file.handle, &status) != 0) {
        return CutBack::failed;
    }
    if (status.st_size != end) {
        return CutBack::file_moved_on;
    }
    return ftruncate(file.handle, static_cast<off_t>(start)) == 0 ? CutBack::done : CutBack::failed;
}
