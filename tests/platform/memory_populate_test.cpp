#include "platform/memory_populate.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace bh {
namespace {

// Advice and population only make pages present: what a block holds stays,
// whether it spans huge-page stretches, part pages or nothing at all.
TEST(MemoryPopulate, BlocksKeepTheirContents) {
    std::vector<uint8_t> memory((6u << 20) + 123);
    for (size_t i = 0; i < memory.size(); ++i)
        memory[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::vector<uint8_t> expected = memory;
    for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{70000}, memory.size() - 17}) {
        AdviseHugePages(memory.data() + 17, size);
        PopulateMemory(memory.data() + 17, size);
    }
    EXPECT_EQ(memory, expected);
}

} // namespace
} // namespace bh
