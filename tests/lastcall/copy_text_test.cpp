// Texts copied eight letters at a time, up to a zero byte or a count.
#include "lastcall/lastcall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

TEST(CopyText, CopiesTheLettersUpToTheFirstZeroByteOrTheCountAndNothingBehindTheCount)
{
    // Letters a word's zero test can stumble on: 0x01 behind a zero byte borrows, 0x80 has the
    // high bit, 0xFF has every bit.
    constexpr std::uint8_t letters[] = {0x01, 0x80, 0xFF, 'a', 0x7F, 0x81, 0xFE, 'Z', 0x02};
    constexpr std::uint8_t untouched = 0xEE;
    for (std::size_t count = 0; count <= 40; ++count) {
        for (std::size_t zero_at = 0; zero_at <= count; ++zero_at) {
            SCOPED_TRACE(testing::Message() << "count " << count << ", zero byte at " << zero_at);
            // Exactly count bytes, so that a sanitizer sees any read past them.
            std::vector<std::uint8_t> text(count);
            for (std::size_t i = 0; i < count; ++i) {
                text[i] = i == zero_at ? 0 : letters[(i + zero_at) % sizeof letters];
            }
            if (zero_at + 1 < count) {
                text[zero_at + 1] = 0x01;
            }
            std::vector<std::uint8_t> copy(count + 8, untouched);
            std::fill(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(count), std::uint8_t{0});

            const std::size_t copied = copy_text(copy.data(), text.data(), count);

            ASSERT_EQ(zero_at, copied);
            for (std::size_t i = 0; i < count + 8; ++i) {
                const std::uint8_t expected = i < copied ? text[i] : i < count ? 0 : untouched;
                ASSERT_EQ(expected, copy[i]) << "at " << i;
            }
        }
    }
}

} // namespace
