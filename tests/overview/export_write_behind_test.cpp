// Blocks written behind their maker: in order, whole, and a failed write
// reaches the maker without anything after it being written.

#include "overview/export_write_behind.h"
#include "platform/exceptions.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bh {
namespace {

TExportBlock BlockOf(const std::string& text, size_t capacity) {
    TExportBlock block = TExportBlock::WithRoom(std::max(capacity, text.size()));
    text.copy(block.Data.get(), text.size());
    block.Size = text.size();
    return block;
}

// Sizes around and far beyond the capacity asked for the next block, empty ones among them.
TEST(ExportWriteBehindTest, BlocksOfAnySizeArriveWholeAndInOrder) {
    const std::vector<size_t> sizes = {0, 1, 4096, 4095, 4097, 3'000'000, 0, 7, 65'536, 1, 2'000'001, 12};
    std::string written;
    std::string expected;
    {
        TExportWriteBehind behind([&](std::string_view text) { written += text; });
        TExportBlock next = TExportBlock::WithRoom(4096);
        for (size_t round = 0; round < 3; ++round)
            for (size_t i = 0; i < sizes.size(); ++i) {
                const std::string text(sizes[i], static_cast<char>('a' + (round * sizes.size() + i) % 26));
                expected += text;
                if (next.Capacity < text.size())
                    next = TExportBlock::WithRoom(text.size());
                text.copy(next.Data.get(), text.size());
                next.Size = text.size();
                next = behind.HandOn(std::move(next), 4096);
                ASSERT_GE(next.Capacity, 4096u);
                ASSERT_EQ(next.Size, 0u);
            }
        behind.Finish();
        EXPECT_TRUE(written == expected);
    }
    EXPECT_TRUE(written == expected);
}

TEST(ExportWriteBehindTest, AFailedWriteReachesTheMakerAndStopsTheRest) {
    std::vector<std::string> written;
    TExportWriteBehind behind([&](std::string_view text) {
        if (text == "fails")
            throw EWriteError("No space left on device");
        written.emplace_back(text);
    });
    bool raised = false;
    try {
        behind.HandOn(BlockOf("first", 16), 16);
        behind.HandOn(BlockOf("fails", 16), 16);
        for (int i = 0; i < 100; ++i)
            behind.HandOn(BlockOf("after", 16), 16);
    } catch (const EWriteError& e) {
        raised = true;
        EXPECT_STREQ(e.what(), "No space left on device");
    }
    if (!raised) {
        EXPECT_THROW(behind.Finish(), EWriteError);
    }
    // Raised again for a maker that goes on regardless.
    EXPECT_THROW(behind.Finish(), EWriteError);
    EXPECT_THROW(behind.HandOn(BlockOf("later", 16), 16), EWriteError);
    EXPECT_EQ(written, std::vector<std::string>{"first"});
}

// A maker leaving on its own failure drops the queue: nothing is left running or held.
TEST(ExportWriteBehindTest, LeavingWithoutFinishingDropsWhatWaits) {
    for (int round = 0; round < 20; ++round) {
        std::string written;
        {
            TExportWriteBehind behind([&](std::string_view text) { written += text; });
            for (int i = 0; i < 5; ++i)
                behind.HandOn(BlockOf(std::string(1000, 'x'), 1000), 1000);
        }
        EXPECT_EQ(written.size() % 1000, 0u);
    }
}

} // namespace
} // namespace bh
