// Which locale settings make the console take UTF-8, the standard streams kept in place, and
// the reading and take-back forms every platform must agree on.
#include "platform/platform.h"

#include "support/files.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include <cerrno>
#include <cstdlib>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

// Checks the platform functions that hide system differences: reading locale variables, telling
// whether two paths name one file, opening and cutting back files, and keeping the standard stream
// numbers occupied. Windows adds writing in parts, turning system errors into errno values and
// console text into UTF-16. Most tests walk a table of cases and put the row into SCOPED_TRACE, so
// a failure names its input. Tests that touch files work in a ScratchDir of their own, and the
// stream test runs in a child process because it closes the streams.
TEST(LocaleNamesUtf8, TakesTheFirstSetVariableAndAnySpellingOfTheCodeset)
{
    struct Case { const char* lc_all; const char* lc_ctype; const char* lang; bool utf8; };
    // An empty string counts as unset, so the row with two of them goes on to LANG. Letter case
    // and the hyphen in the codeset do not matter, and a modifier such as @euro is left out of the
    // comparison. The whole codeset must match: utf8x fails although it begins with utf8.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false},
        {"C.UTF-8", nullptr, nullptr, true},
        {nullptr, nullptr, "en_US.utf8", true},
        {nullptr, "de_DE.UTF8@euro", nullptr, true},
        {"", "", "sv_SE.Utf-8", true},
        {"C", nullptr, "en_US.UTF-8", false},        // LC_ALL wins over LANG
        {nullptr, "POSIX", "en_US.UTF-8", false},    // LC_CTYPE wins over LANG
        {nullptr, nullptr, "de_DE.ISO-8859-1", false},
        {nullptr, nullptr, "UTF-8", false},          // no codeset part
        {nullptr, nullptr, "en_US.utf16", false},
        {nullptr, nullptr, "en_US.utf8x", false},
        {nullptr, nullptr, "en_US.utf", false},      // cut off before the 8
    };
    for (const Case& c : cases) {
        // A null shows as a dash, which keeps an unset variable apart from an empty one in the
        // failure text.
        SCOPED_TRACE(testing::Message() << (c.lc_all ? c.lc_all : "-") << ' '
                                        << (c.lc_ctype ? c.lc_ctype : "-") << ' ' << (c.lang ? c.lang : "-"));
        EXPECT_EQ(c.utf8, locale_names_utf8(c.lc_all, c.lc_ctype, c.lang));
    }
}

TEST(LocaleNamesC, TakesTheFirstSetVariableAndNoneSetAsTheCLocale)
{
    struct Case { const char* lc_all; const char* lc_ctype; const char* lang; bool c_locale; };
    // With nothing set, or only empty strings, the answer is true, as the C library then falls
    // back to its C locale. Otherwise the first non-empty value must be exactly C or POSIX, so
    // C.UTF-8 does not count.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, true},
        {"", "", "", true},
        {"C", nullptr, nullptr, true},
        {nullptr, "POSIX", nullptr, true},
        {nullptr, nullptr, "C", true},
        {"C", nullptr, "en_US.UTF-8", true},                 // LC_ALL wins over LANG
        {"de_DE.ISO-8859-1", "C", nullptr, false},           // and over LC_CTYPE
        {nullptr, "C.UTF-8", nullptr, false},
        {nullptr, nullptr, "en_US", false},
        {"c", nullptr, nullptr, false},                       // the names are spelt so
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.lc_all ? c.lc_all : "-") << ' '
                                        << (c.lc_ctype ? c.lc_ctype : "-") << ' ' << (c.lang ? c.lang : "-"));
        EXPECT_EQ(c.c_locale, locale_names_c(c.lc_all, c.lc_ctype, c.lang));
    }
}

TEST(CutBackFile, CutsOnlyWhileTheFileStillEndsWhereTheBytesEnd)
{
    const ScratchDir dir;
    const std::string path = dir.path("hist.dat");
    struct Case { const char* what; std::string stored; CutBack result; std::string left; };
    // Both rows treat "mine" as the run's own bytes, from offset 4 up to offset 8. The first file
    // is 8 bytes long, so it ends there and is cut to 4. The second is 14 bytes long, so cutting
    // it would destroy "theirs", and it must stay whole.
    const Case cases[] = {
        {"the run's bytes are last", "keptmine", CutBack::done, "kept"},
        {"another writer appended behind them", "keptminetheirs", CutBack::file_moved_on, "keptminetheirs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, c.stored);
        const SharedFile file = open_shared_file(path.c_str(), false);
        // An assertion, not an expectation: without an open file the cut below would test nothing.
        ASSERT_NE(-1, file.handle);
        EXPECT_EQ(c.result, cut_back_file(file, 4, 8));
        // Closed in each round before the file is read back and before the next row writes the
        // same path again.
        close_handle(file.handle);
        EXPECT_EQ(c.left, read_file(path));
    }
}

TEST(SameFile, TellsOneFileByAnyOfItsNamesAndAFileToBeByItsName)
{
    const ScratchDir dir;
    // Both files hold the same byte, so equal contents cannot pass for being the same file.
    write_file(dir.path("hist.dat"), "x");
    write_file(dir.path("other.dat"), "x");
    struct Case { std::string first, second; bool same; };
    // new.dat, newer.dat and the folder missing are never created, so those rows must be settled
    // from the names. The row with /../ climbs out of the scratch folder and returns through its
    // own name, which leads to the same folder. The row through missing has the same last part but
    // no existing folder to compare, so it is false.
    const Case cases[] = {
        {dir.path("hist.dat"), dir.path("hist.dat"), true},
        {dir.path("hist.dat"), dir.root + "/./hist.dat", true},
        {dir.path("hist.dat"), dir.path("other.dat"), false},
        {dir.path("new.dat"), dir.path("new.dat"), true},
        {dir.path("new.dat"), dir.path("hist.dat"), false},
        {dir.path("new.dat"), dir.path("newer.dat"), false},
        // Files not there yet: one folder, one last part.
        {dir.path("new.dat"), dir.root + "/./new.dat", true},
        {dir.path("new.dat"), dir.root + "/../" + std::filesystem::path(dir.root).filename().string() + "/new.dat", true},
        {dir.path("new.dat"), dir.root + "/missing/new.dat", false},
#ifdef _WIN32
        // A file not there yet, named in other letters: Windows names know no case.
        {dir.path("new.dat"), dir.path("NEW.DAT"), true},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " " + c.second);
        EXPECT_EQ(c.same, same_file(c.first.c_str(), c.second.c_str()));
    }
}

#ifdef _WIN32
TEST(SameFile, TellsAFileAnotherProgramHoldsWithoutSharingByAnyOfItsNames)
{
    // The mailer holds the history so while it appends. Two names of one file, as a hard link
    // gives them, differ in every letter of their full paths: only the file's index tells.
    const ScratchDir dir;
    write_file(dir.path("hist.dat"), "x");
    write_file(dir.path("other.dat"), "x");
    ASSERT_NE(0, CreateHardLinkA(dir.path("alias.dat").c_str(), dir.path("hist.dat").c_str(), nullptr));
    // Share mode 0 makes other opens for reading or writing fail with a sharing violation until
    // the handle is closed. same_file must therefore reach its answer without such access.
    const HANDLE held = CreateFileA(dir.path("hist.dat").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_TRUE(same_file(dir.path("hist.dat").c_str(), dir.path("alias.dat").c_str()));
    EXPECT_FALSE(same_file(dir.path("hist.dat").c_str(), dir.path("other.dat").c_str()));
    // One name exists and is held, the other does not exist: that must come out as different, not
    // as an error taken for a match.
    EXPECT_FALSE(same_file(dir.path("alias.dat").c_str(), dir.path("new.dat").c_str()));
    CloseHandle(held);
}
#endif

TEST(SameFile, TellsADanglingLinkByTheFileItWouldMake)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: links";
#else
    const ScratchDir dir;
    std::filesystem::create_directory(dir.path("sub"));
    // A relative target counts from the folder the link stands in, not from the working directory.
    // So sub/up with ../new.dat leads to new.dat in the scratch folder, and chain gets there in
    // two steps through link. new.dat is never created, which leaves these links dangling.
    std::filesystem::create_symlink("new.dat", dir.path("link"));
    std::filesystem::create_symlink("link", dir.path("chain"));
    std::filesystem::create_symlink("../new.dat", dir.path("sub/up"));
    std::filesystem::create_symlink(dir.path("new.dat"), dir.path("sub/absolute"));
    std::filesystem::create_symlink("other.dat", dir.path("elsewhere"));
    // A link to itself never reaches a file, so following it needs a limit; the row below expects
    // false rather than an endless loop.
    std::filesystem::create_symlink("loop", dir.path("loop"));
    struct Case { std::string first, second; bool same; };
    const Case cases[] = {
        {dir.path("link"), dir.path("new.dat"), true},
        {dir.path("chain"), dir.path("new.dat"), true},
        {dir.path("sub/up"), dir.path("new.dat"), true},
        {dir.path("sub/absolute"), dir.path("link"), true},
        {dir.path("elsewhere"), dir.path("new.dat"), false},
        {dir.path("loop"), dir.path("new.dat"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " " + c.second);
        EXPECT_EQ(c.same, same_file(c.first.c_str(), c.second.c_str()));
    }
#endif
}

TEST(OpenForReading, RefusesADirectoryAsADirectoryOnEveryPlatform)
{
    const ScratchDir dir;
    // Cleared first, so that EISDIR can only come from the call below. POSIX open() accepts a
    // directory for reading, so the refusal has to be made on purpose.
    errno = 0;
    EXPECT_EQ(-1, open_for_reading(dir.root.c_str()));
    EXPECT_EQ(EISDIR, errno);
}

namespace {

// Meant for the child process of a death test only: in the test program itself it would cut off
// the output of all later tests.
void close_standard_streams()
{
    for (int number = 0; number <= 2; ++number) {
#ifdef _WIN32
        _close(number);
#else
        close(number);
#endif
    }
}

} // namespace

TEST(PrepareStandardStreams, KeepsTheNumbersOfClosedStandardStreamsFromFilesOpenedLater)
{
    // A program started without standard streams: the files it opens must not take their
    // numbers, or its complaints would land in them.
    const ScratchDir dir;
    const std::string path = dir.path("hist.dat");
    write_file(path, "x");
    // The block runs in a child process, which reports by its exit code since its streams are
    // closed. POSIX hands out the lowest free number, so without prepare_standard_streams the
    // first open would get 0. The order matters: close, prepare, then open. A failed open gives
    // -1, which is not above 2 either, and so also ends in exit code 1.
    EXPECT_EXIT(
        {
            close_standard_streams();
            prepare_standard_streams();
            const int reading = open_for_reading(path.c_str());
            const SharedFile shared = open_shared_file(path.c_str(), false);
            const int appending = open_for_append(shared);
            std::_Exit(reading > 2 && shared.handle > 2 && appending > 2 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

#ifdef _WIN32
// Wine never fails a write after taking a part of it, nor with ERROR_HANDLE_DISK_FULL: the
// loop and the reasons are shown here with writes of the test's making.
TEST(WriteInParts, CountsThePartAFailedWriteTookAndGivesTheSystemsReason)
{
    // took is the most one call accepts and code the error it leaves behind; written and error are
    // what the whole loop must report.
    struct Case { const char* what; std::uint32_t took; DWORD code; std::size_t written; int error; };
    const Case cases[] = {
        {"a full disk after 100 bytes", 100, ERROR_HANDLE_DISK_FULL, 100, ENOSPC},
        {"a full disk at once", 0, ERROR_DISK_FULL, 0, ENOSPC},
        {"a lock on the bytes", 7, ERROR_LOCK_VIOLATION, 7, EACCES},
        {"an unknown reason", 0, ERROR_NOT_READY, 0, EIO},
        {"no failure: every byte", 313, ERROR_SUCCESS, 313, 0},
        {"parts of 100 bytes each", 100, ERROR_SUCCESS, 313, 0},
        {"a write that takes nothing without failing", 0, ERROR_SUCCESS, 0, 0},
    };
    // The lambda captures nothing, so it finds the current row through this static pointer, which
    // the loop sets before each call.
    static const Case* current = nullptr;
    const WritePart write_part = [](void*, const std::uint8_t*, std::uint32_t count, std::uint32_t& took) {
        // Never more than was asked for: with 313 bytes and took at 100, the calls take 100, 100,
        // 100 and 13.
        took = current->took < count ? current->took : count;
        SetLastError(current->code);
        return current->code == ERROR_SUCCESS;
    };
    const std::array<std::uint8_t, 313> entry{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        current = &c;
        // Starts at a value no row expects, so the 0 of a successful write must have been stored
        // by the function. The last row also shows that a call which takes nothing ends the loop
        // instead of repeating it forever.
        int error = -1;
        EXPECT_EQ(c.written, write_in_parts(nullptr, entry.data(), entry.size(), error, write_part));
        EXPECT_EQ(c.error, error);
    }
}

TEST(ErrnoOfSystemError, GivesTheCLibrarysReasonForEachWayAFileFails)
{
    struct Case { DWORD code; int error; };
    // Several system codes share one errno value, but a sharing violation stays apart as EBUSY
    // while a lock violation becomes EACCES like a denied access.
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT}, {ERROR_PATH_NOT_FOUND, ENOENT}, {ERROR_INVALID_DRIVE, ENOENT},
        {ERROR_SHARING_VIOLATION, EBUSY}, {ERROR_ACCESS_DENIED, EACCES}, {ERROR_LOCK_VIOLATION, EACCES},
        {ERROR_WRITE_PROTECT, EACCES}, {ERROR_DISK_FULL, ENOSPC}, {ERROR_HANDLE_DISK_FULL, ENOSPC},
        {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG}, {ERROR_INVALID_NAME, EINVAL}, {ERROR_CRC, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.error, errno_of_system_error(c.code));
    }
}
#endif

#ifdef _WIN32
TEST(ConsoleTextToUtf16, TakesMarkedTextAsUtf8AndTheRestFromTheAnsiCodePage)
{
    struct Case { const char* what; std::string text; std::wstring wide; };
    // Byte 0x01 opens a UTF-8 stretch and 0x02 closes it; neither reaches the output. In the
    // second row 0xE4 outside the marks becomes U+00E4 by code page 1252, while C3 B6 inside them
    // becomes the single unit U+00F6.
    const Case cases[] = {
        {"plain text, each line feed as CR LF", "Name..: \nDone\n", L"Name..: \r\nDone\r\n"},
        // A file name in the ANSI code page 1252, a caller's name marked as UTF-8.
        {"both code pages on one line", "'C:\\\xE4' \x01S\xC3\xB6ren\x02\n", L"'C:\\\x00E4' S\x00F6ren\r\n"},
        {"a separator line", "\x01\xE2\x94\x80\xE2\x94\x80\x02\n", L"\x2500\x2500\r\n"},
        {"a carriage return stays alone", "a\rb", L"a\rb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wchar_t wide[64];
        // The code page is passed in, so the result does not depend on the machine's setting. The
        // text is compared by the returned number of units, with no need for a closing zero.
        const std::size_t units = console_text_to_utf16(c.text.data(), c.text.size(), 1252, wide, 64);
        EXPECT_EQ(c.wide, std::wstring(wide, units));
    }
}
#endif
