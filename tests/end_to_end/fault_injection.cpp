// Loaded into the program with LD_PRELOAD by the end-to-end tests, on Linux only: fails the
// calls that VELOR_FAULT names and passes every other call through to the C library.
//
// VELOR_FAULT is a comma-separated list of CALL:PATH_SUFFIX:USES:ACTION[:others=K]
//   CALL     open, read, pread, write, fsync, close, ftruncate, lseek, fstat, stat or flock,
//            or malloc or calloc, whose PATH_SUFFIX is the least size in bytes of the uses counted
//   USES     which uses of that call on a path ending in PATH_SUFFIX fail: N, or N-M
//   ACTION   an errno name (EIO, ENOSPC, EACCES, EFBIG, EROFS, EINVAL, ENOLCK), for write
//            short=K, which writes only the first K bytes and reports success for them, or
//            delay=MS, which holds the call that long and then lets it through, or kill,
//            which ends the program with SIGKILL right there, as a power cut would
//   others=K before the call fails, another writer appends K bytes to the file;
//   overwrite=K before the call, another writer puts K bytes over the file's last K;
//   replace     before the call, another program renames PATH.new over the file's name;
//   shrink=K    before the call, another program cuts the file to K bytes
// VELOR_FIXED_TIME=SECONDS makes time() tell that moment, so log stamps can be checked whole.
// VELOR_HELD_CLOCK=FILE holds the monotonic clock: it moves only by the pauses the program
// asks nanosleep for, which then take no time, and at exit FILE tells how many milliseconds
// they came to. A bound on a wait is so checked to the millisecond without waiting.
// Plain names here: with 64-bit file offsets the headers would turn open into open64, and a
// fortified build would define open and read inline; every one of those names is taken over
// below.
#undef _FILE_OFFSET_BITS
#undef _FORTIFY_SOURCE
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1
#endif

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

struct Fault {
    char call[16];
    char suffix[256];
    long first_use, last_use;
    int error;              // 0 for a short write or a delay
    long short_bytes;
    long delay_ms;
    bool kill;
    long others_bytes;
    long overwrite_bytes;
    bool replace;
    long shrink_to;       // -1: no cut
    long uses;              // uses of the call on a matching path so far
};

constexpr int most_faults = 8;
Fault faults[most_faults];
int fault_count = -1;       // -1 until VELOR_FAULT has been read

template <typename Function>
Function next_function(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int errno_named(const char* name)
{
    struct Named { const char* name; int error; };
    static const Named known[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EACCES", EACCES},
                                  {"EFBIG", EFBIG}, {"EROFS", EROFS}, {"EINVAL", EINVAL},
                                  {"ENOLCK", ENOLCK}, {"ENOMEM", ENOMEM}};
    for (const Named& entry : known) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.error;
        }
    }
    std::fprintf(stderr, "fault_injection: unknown errno name '%s'\n", name);
    std::abort();
}

void read_faults()
{
    fault_count = 0;
    const char* setting = std::getenv("VELOR_FAULT");
    if (setting == nullptr) {
        return;
    }
    char list[1024];
    std::snprintf(list, sizeof list, "%s", setting);
    char* rest = list;
    for (char* item = strsep(&rest, ","); item != nullptr && fault_count < most_faults; item = strsep(&rest, ",")) {
        if (item[0] == '\0') {
            continue;
        }
        Fault& fault = faults[fault_count++];
        fault = Fault{};
        char* field = item;
        const char* call = strsep(&field, ":");
        const char* suffix = strsep(&field, ":");
        const char* uses = strsep(&field, ":");
        const char* action = strsep(&field, ":");
        const char* others = strsep(&field, ":");
        if (call == nullptr || suffix == nullptr || uses == nullptr || action == nullptr) {
            std::fprintf(stderr, "fault_injection: cannot read '%s'\n", item);
            std::abort();
        }
        std::snprintf(fault.call, sizeof fault.call, "%s", call);
        std::snprintf(fault.suffix, sizeof fault.suffix, "%s", suffix);
        char* end = nullptr;
        fault.first_use = std::strtol(uses, &end, 10);
        fault.last_use = *end == '-' ? std::strtol(end + 1, nullptr, 10) : fault.first_use;
        if (std::strncmp(action, "short=", 6) == 0) {
            fault.short_bytes = std::strtol(action + 6, nullptr, 10);
        } else if (std::strncmp(action, "delay=", 6) == 0) {
            fault.delay_ms = std::strtol(action + 6, nullptr, 10);
        } else if (std::strcmp(action, "kill") == 0) {
            fault.kill = true;
        } else {
            fault.error = errno_named(action);
        }
        if (others != nullptr && std::strncmp(others, "others=", 7) == 0) {
            fault.others_bytes = std::strtol(others + 7, nullptr, 10);
        }
        if (others != nullptr && std::strncmp(others, "overwrite=", 10) == 0) {
            fault.overwrite_bytes = std::strtol(others + 10, nullptr, 10);
        }
        fault.replace = others != nullptr && std::strcmp(others, "replace") == 0;
        fault.shrink_to = others != nullptr && std::strncmp(others, "shrink=", 7) == 0 ? std::strtol(others + 7, nullptr, 10)
                                                                                      : -1;
    }
}

bool path_of(int fd, char* path, std::size_t size)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, size - 1);
    if (length < 0) {
        return false;
    }
    path[length] = '\0';
    return true;
}

bool ends_with(const char* text, const char* suffix)
{
    const std::size_t text_length = std::strlen(text), suffix_length = std::strlen(suffix);
    return text_length >= suffix_length && std::strcmp(text + text_length - suffix_length, suffix) == 0;
}

void append_as_another_writer(const char* path, long bytes)
{
    static const auto real_open = next_function<int (*)(const char*, int, ...)>("open");
    static const auto real_write = next_function<ssize_t (*)(int, const void*, std::size_t)>("write");
    static const auto real_close = next_function<int (*)(int)>("close");
    const int other = real_open(path, O_WRONLY | O_APPEND);
    for (long i = 0; other != -1 && i < bytes; ++i) {
        static_cast<void>(real_write(other, "o", 1));
    }
    if (other != -1) {
        real_close(other);
    }
}

// Another writer that takes no lock puts 'o' over the file's last bytes.
void overwrite_as_another_writer(const char* path, long bytes)
{
    static const auto real_open = next_function<int (*)(const char*, int, ...)>("open");
    static const auto real_pwrite = next_function<ssize_t (*)(int, const void*, std::size_t, off_t)>("pwrite");
    static const auto real_close = next_function<int (*)(int)>("close");
    static const auto real_fstat = next_function<int (*)(int, struct stat*)>("fstat");
    struct stat status {};
    const int other = real_open(path, O_WRONLY);
    if (other != -1 && real_fstat(other, &status) == 0) {
        for (long i = 0; i < bytes && i < status.st_size; ++i) {
            static_cast<void>(real_pwrite(other, "o", 1, status.st_size - bytes + i));
        }
    }
    if (other != -1) {
        real_close(other);
    }
}

// The fault this use of the call on this path triggers, or nullptr. Every matching use counts.
Fault* fault_for(const char* call, const char* path)
{
    if (fault_count < 0) {
        read_faults();
    }
    Fault* hit = nullptr;
    for (int i = 0; i < fault_count; ++i) {
        Fault& fault = faults[i];
        if (std::strcmp(fault.call, call) != 0 || !ends_with(path, fault.suffix)) {
            continue;
        }
        ++fault.uses;
        if (hit == nullptr && fault.uses >= fault.first_use && fault.uses <= fault.last_use) {
            hit = &fault;
            if (fault.others_bytes > 0) {
                append_as_another_writer(path, fault.others_bytes);
            }
            if (fault.overwrite_bytes > 0) {
                overwrite_as_another_writer(path, fault.overwrite_bytes);
            }
            if (fault.shrink_to >= 0) {
                static_cast<void>(truncate(path, static_cast<off_t>(fault.shrink_to)));
            }
            if (fault.replace) {
                char replacement[4096];
                std::snprintf(replacement, sizeof replacement, "%s.new", path);
                std::rename(replacement, path);
            }
        }
    }
    return hit;
}

Fault* fault_for_handle(const char* call, int fd)
{
    if (fault_count < 0) {
        read_faults();
    }
    // Most calls of a run have no fault to look for: spare them the look-up of their path.
    if (fault_count == 0) {
        return nullptr;
    }
    char path[4096];
    return path_of(fd, path, sizeof path) ? fault_for(call, path) : nullptr;
}

// A delay holds the call and then lets it through; anything else fails it.
bool fails(const Fault* fault)
{
    if (fault == nullptr) {
        return false;
    }
    if (fault->kill) {
        raise(SIGKILL);
    }
    if (fault->delay_ms > 0) {
        const timespec pause{fault->delay_ms / 1000, (fault->delay_ms % 1000) * 1000000};
        nanosleep(&pause, nullptr);
        return false;
    }
    return true;
}

int fail_with(const Fault* fault)
{
    errno = fault->error;
    return -1;
}

int open_with(const char* name, const char* path, int flags, va_list arguments)
{
    static const auto real_open = next_function<int (*)(const char*, int, ...)>("open");
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
    if (const Fault* fault = fault_for(name, path); fails(fault)) {
        return fail_with(fault);
    }
    return real_open(path, flags, mode);
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int result = open_with("open", path, flags, arguments);
    va_end(arguments);
    return result;
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int result = open_with("open", path, flags, arguments);
    va_end(arguments);
    return result;
}

// The fortified forms that a hardened build calls in place of open and read.
int __open_2(const char* path, int flags)
{
    return open(path, flags);
}

int __open64_2(const char* path, int flags)
{
    return open(path, flags);
}

ssize_t __read_chk(int fd, void* bytes, std::size_t count, std::size_t)
{
    return read(fd, bytes, count);
}

ssize_t read(int fd, void* bytes, std::size_t count)
{
    static const auto real_read = next_function<ssize_t (*)(int, void*, std::size_t)>("read");
    if (const Fault* fault = fault_for_handle("read", fd); fails(fault)) {
        return fail_with(fault);
    }
    return real_read(fd, bytes, count);
}

ssize_t pread(int fd, void* bytes, std::size_t count, off_t offset)
{
    static const auto real_pread = next_function<ssize_t (*)(int, void*, std::size_t, off_t)>("pread");
    if (const Fault* fault = fault_for_handle("pread", fd); fails(fault)) {
        return fail_with(fault);
    }
    return real_pread(fd, bytes, count, offset);
}

ssize_t pread64(int fd, void* bytes, std::size_t count, off64_t offset)
{
    static const auto real_pread64 = next_function<ssize_t (*)(int, void*, std::size_t, off64_t)>("pread64");
    if (const Fault* fault = fault_for_handle("pread", fd); fails(fault)) {
        return fail_with(fault);
    }
    return real_pread64(fd, bytes, count, offset);
}

ssize_t write(int fd, const void* bytes, std::size_t count)
{
    static const auto real_write = next_function<ssize_t (*)(int, const void*, std::size_t)>("write");
    if (const Fault* fault = fault_for_handle("write", fd); fails(fault)) {
        if (fault->error == 0) {
            const std::size_t part = static_cast<std::size_t>(fault->short_bytes);
            return real_write(fd, bytes, part < count ? part : count);
        }
        return fail_with(fault);
    }
    return real_write(fd, bytes, count);
}

int fsync(int fd)
{
    static const auto real_fsync = next_function<int (*)(int)>("fsync");
    if (const Fault* fault = fault_for_handle("fsync", fd); fails(fault)) {
        return fail_with(fault);
    }
    return real_fsync(fd);
}

// A failed close still releases the descriptor, as on Linux.
int close(int fd)
{
    static const auto real_close = next_function<int (*)(int)>("close");
    if (const Fault* fault = fault_for_handle("close", fd); fails(fault)) {
        real_close(fd);
        return fail_with(fault);
    }
    return real_close(fd);
}

int ftruncate(int fd, off_t length)
{
    static const auto real_ftruncate = next_function<int (*)(int, off_t)>("ftruncate");
    if (const Fault* fault = fault_for_handle("ftruncate", fd); fails(fault)) {
        return fail_with(fault);
    }
    return real_ftruncate(fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    return ftruncate(fd, length);
}

off_t lseek(int fd, off_t offset, int whence)
{
    static const auto real_lseek = next_function<off_t (*)(int, off_t, int)>("lseek");
    if (const Fault* fault = fault_for_handle("lseek", fd); fails(fault)) {
        return fail_with(fault);
    }
    return real_lseek(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence)
{
    return lseek(fd, offset, whence);
}

// The sanitizers' runtime has an allocator of its own, which the blocks it frees must come
// from: there malloc is left alone, and its faults never come.
#ifndef __SANITIZE_ADDRESS__
void* __libc_malloc(std::size_t size);   // glibc's own allocator, reached without dlsym
void* __libc_calloc(std::size_t count, std::size_t size);

// Whether this use of the allocator asking for size bytes is one the faults fail.
bool memory_refused(const char* call, std::size_t size)
{
    if (fault_count < 0) {
        read_faults();
    }
    for (int i = 0; i < fault_count; ++i) {
        Fault& fault = faults[i];
        if (std::strcmp(fault.call, call) != 0 || size < std::strtoul(fault.suffix, nullptr, 10)) {
            continue;
        }
        ++fault.uses;
        if (fault.uses >= fault.first_use && fault.uses <= fault.last_use) {
            errno = fault.error;
            return true;
        }
    }
    return false;
}

void* malloc(std::size_t size)
{
    return memory_refused("malloc", size) ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    return memory_refused("calloc", count * size) ? nullptr : __libc_calloc(count, size);
}
#endif

int fstat(int fd, struct stat* status)
{
    static const auto real_fstat = next_function<int (*)(int, struct stat*)>("fstat");
    if (const Fault* fault = fault_for_handle("fstat", fd); fails(fault)) {
        return fail_with(fault);
    }
    return real_fstat(fd, status);
}

int fstat64(int fd, struct stat64* status)
{
    static const auto real_fstat64 = next_function<int (*)(int, struct stat64*)>("fstat64");
    if (const Fault* fault = fault_for_handle("fstat", fd); fails(fault)) {
        return fail_with(fault);
    }
    return real_fstat64(fd, status);
}

int stat(const char* path, struct stat* status)
{
    static const auto real_stat = next_function<int (*)(const char*, struct stat*)>("stat");
    if (const Fault* fault = fault_for("stat", path); fails(fault)) {
        return fail_with(fault);
    }
    return real_stat(path, status);
}

int stat64(const char* path, struct stat64* status)
{
    static const auto real_stat64 = next_function<int (*)(const char*, struct stat64*)>("stat64");
    if (const Fault* fault = fault_for("stat", path); fails(fault)) {
        return fail_with(fault);
    }
    return real_stat64(path, status);
}

int flock(int fd, int operation)
{
    static const auto real_flock = next_function<int (*)(int, int)>("flock");
    if (const Fault* fault = fault_for_handle("flock", fd); fails(fault)) {
        return fail_with(fault);
    }
    return real_flock(fd, operation);
}

// The held clock's reading, in nanoseconds since it was first asked.
long long held_nanoseconds = 0;

const char* held_clock_report() { return std::getenv("VELOR_HELD_CLOCK"); }

__attribute__((destructor)) void report_held_clock()
{
    const char* report = held_clock_report();
    if (report == nullptr) {
        return;
    }
    static const auto real_open = next_function<int (*)(const char*, int, ...)>("open");
    static const auto real_write = next_function<ssize_t (*)(int, const void*, std::size_t)>("write");
    static const auto real_close = next_function<int (*)(int)>("close");
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%lld", held_nanoseconds / 1000000);
    const int file = real_open(report, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file != -1) {
        static_cast<void>(real_write(file, text, static_cast<std::size_t>(length)));
        real_close(file);
    }
}

int clock_gettime(clockid_t clock, timespec* now)
{
    static const auto real_clock_gettime = next_function<int (*)(clockid_t, timespec*)>("clock_gettime");
    if (clock != CLOCK_MONOTONIC || held_clock_report() == nullptr) {
        return real_clock_gettime(clock, now);
    }
    now->tv_sec = static_cast<time_t>(1000 + held_nanoseconds / 1000000000);
    now->tv_nsec = static_cast<long>(held_nanoseconds % 1000000000);
    return 0;
}

int nanosleep(const timespec* pause, timespec* left)
{
    static const auto real_nanosleep = next_function<int (*)(const timespec*, timespec*)>("nanosleep");
    if (held_clock_report() == nullptr) {
        return real_nanosleep(pause, left);
    }
    held_nanoseconds += static_cast<long long>(pause->tv_sec) * 1000000000 + pause->tv_nsec;
    return 0;
}

time_t time(time_t* result)
{
    static const auto real_time = next_function<time_t (*)(time_t*)>("time");
    const char* fixed = std::getenv("VELOR_FIXED_TIME");
    if (fixed == nullptr) {
        return real_time(result);
    }
    const auto moment = static_cast<time_t>(std::strtoll(fixed, nullptr, 10));
    if (result != nullptr) {
        *result = moment;
    }
    return moment;
}

} // extern "C"
