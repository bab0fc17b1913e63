// On any history file, the search finds exactly the first whole entry equal to the new one,
// and the file grows by one whole entry or not at all.
#include "history/history.h"
#include "lastcall/lastcall.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string history_path;

void require(bool holds, const char* rule)
{
    if (!holds) {
        std::fprintf(stderr, "history rule broken: %s\n", rule);
        std::abort();
    }
}

std::string read_all(const char* path)
{
    std::string bytes;
    std::FILE* file = std::fopen(path, "rb");
    require(file != nullptr, "the history can be read back");
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.append(block, got);
    }
    std::fclose(file);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("TZ", "UTC0", 1);
    static_cast<void>(std::freopen("/dev/null", "w", stdout));
    history_path = "/tmp/velor-history-fuzz-" + std::to_string(getpid());
    return 0;
}

// Input: one control byte, a 140-byte last-caller record, then the history's bytes. Control
// bit 0 puts the new entry itself in at the whole-entry position given by the other bits, so
// that equal entries are found often; bit 1 leaves an empty history missing instead.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 + last_caller_record_size) {
        return 0;
    }
    const std::uint8_t control = data[0];
    LastCallerRecord record{};
    std::memcpy(record.bytes.data(), data + 1, record.bytes.size());
    const CallHistoryEntry entry = build_history_entry(decode_last_caller(record));
    const std::string new_entry(reinterpret_cast<const char*>(entry.bytes.data()), entry.bytes.size());

    std::string stored(reinterpret_cast<const char*>(data) + 1 + last_caller_record_size,
                       size - 1 - last_caller_record_size);
    if ((control & 1) != 0) {
        const std::size_t position = (control >> 2) % (stored.size() / 313 + 1);
        stored.insert(position * 313, new_entry);
    }
    unlink(history_path.c_str());
    const bool missing = (control & 2) != 0 && stored.empty();
    if (!missing) {
        std::FILE* file = std::fopen(history_path.c_str(), "wb");
        require(file != nullptr && std::fwrite(stored.data(), 1, stored.size(), file) == stored.size(),
                "the history can be written");
        std::fclose(file);
    }

    std::int64_t first_equal = 0;
    for (std::size_t at = 0; at + 313 <= stored.size() && first_equal == 0; at += 313) {
        if (stored.compare(at, 313, new_entry) == 0) {
            first_equal = static_cast<std::int64_t>(at / 313 + 1);
        }
    }
    const SearchOutcome search = search_history(entry, history_path.c_str());
    if (missing) {
        require(search.result == SearchResult::not_opened, "a missing history is not searched");
    } else if (first_equal != 0) {
        require(search.result == SearchResult::found && search.entries == first_equal,
                "the first equal whole entry is found at its position");
    } else {
        require(search.result == SearchResult::not_found &&
                    search.entries == static_cast<std::int64_t>(stored.size() / 313),
                "no equal entry: every whole entry is counted");
    }
    if (search.result != SearchResult::found) {
        require(append_history_entry(entry, history_path.c_str()).result == AppendResult::appended,
                "the append works");
        require(read_all(history_path.c_str()) == stored + new_entry, "the entry goes behind what was there");
    } else {
        require(read_all(history_path.c_str()) == stored, "a found entry leaves the history unchanged");
    }
    return 0;
}
