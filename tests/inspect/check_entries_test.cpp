// The check's look-up of the entries out of the order of their start times.
#include "inspect/inspect.h"

#include "support/caller_record.h"
#include "support/files.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A BBS caller of a minute at that start, on node 1.
std::string call_at(std::uint32_t start)
{
    std::string entry(313, '\0');
    entry[0] = 1;
    entry[3] = 1;
    put_le(entry, 5, start, 4);
    put_le(entry, 9, 60, 4);
    entry[13] = 1;
    entry.replace(14, 3, "Ann");
    return entry;
}

} // namespace

// The table of entries out of order grows by doubling from a small one; a copy of an entry that
// went in before a doubling is found after it, and its slot's tag tells its place in each.
TEST(CheckEntries, FindsCopiesOfEntriesOutOfOrderAcrossEachDoublingOfTheirTable)
{
    constexpr std::uint32_t calls = 5000, first_start = 900000000;
    std::vector<std::uint32_t> order;
    for (std::uint32_t k = 0; k < calls; ++k) {
        order.push_back(k * 7 % calls);
    }
    // The first 715 rise; the others go to the table, which holds 768 of them in 1024 slots, then
    // 1536 in 2048 and 3072 in 4096. Copies of calls that went in at each size, and of the first.
    const std::vector<std::uint32_t> copied = {order[1000], order[2000], order[3000], order[4500], order[0]};
    std::string stored;
    for (const std::uint32_t k : order) {
        stored += call_at(first_start + 60 * k);
    }
    for (const std::uint32_t k : copied) {
        stored += call_at(first_start + 60 * k);
    }
    const ScratchDir dir;
    const std::string history = dir.path("hist.dat");
    write_file(history, stored);
    const int handle = open_for_reading(history.c_str());
    ASSERT_NE(-1, handle);

    static HistoryCheck check;
    begin_history_check(check, handle);
    const auto* entries = reinterpret_cast<const std::uint8_t*>(stored.data());
    check_entries(check, entries, stored.size() / 313, 1);
    close_handle(handle);

    EXPECT_EQ(8192U, check.disordered.size());
    ASSERT_EQ(5, check.findings);
    for (std::size_t at = 0; at < copied.size(); ++at) {
        SCOPED_TRACE(at);
        const Finding& finding = check.kept[at];
        EXPECT_EQ(FindingKind::copy, finding.kind);
        EXPECT_EQ(calls + at + 1, finding.entry);
        const auto first = std::find(order.begin(), order.end(), copied[at]) - order.begin();
        EXPECT_EQ(first + 1, finding.other);
    }
}
