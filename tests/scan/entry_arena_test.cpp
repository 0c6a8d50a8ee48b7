#include "scan/entry_arena.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace bh {
namespace {

struct TWritten {
    char* Block;
    size_t Size;
    char Fill;
};

// Blocks and names of a tree past the size where chunks are faulted in ahead
// of their cursors: every block keeps what was written into it, across chunk
// and fault-step boundaries, with several threads allocating at once.
TEST(EntryArenaTest, ALargeArenaKeepsEveryBlockAndNameOfEveryThread) {
    TEntryArena arena;
    constexpr int kThreads = 3;
    constexpr int kPerThread = 40000; // about 16 MB in all
    std::vector<std::vector<TWritten>> blocks(kThreads);
    std::vector<std::vector<std::pair<const char*, std::string>>> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const bool folder = i % 17 == 0;
                const size_t size = folder ? 248 : 64;
                auto* block = static_cast<char*>(arena.Allocate(size, 64));
                ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
                const char fill = static_cast<char>('a' + (t * 7 + i) % 26);
                std::memset(block, fill, size);
                blocks[t].push_back({block, size, fill});
                // Names of 1 to 300 bytes: some take the long length form.
                std::string name(1 + (i * 31 + t) % 300, static_cast<char>('A' + i % 26));
                names[t].emplace_back(arena.StoreText(name), name);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GE(arena.GetReservedBytes(), 8u * 1024 * 1024);
    for (int t = 0; t < kThreads; ++t) {
        for (const TWritten& written : blocks[t])
            for (size_t k = 0; k < written.Size; ++k)
                ASSERT_EQ(written.Block[k], written.Fill);
        for (const auto& [stored, name] : names[t])
            ASSERT_EQ(DecodeArenaText(stored), name);
    }
    // As a tree's end does: an arena this large is freed on the pool, and
    // its own end then frees nothing twice.
    arena.FreeChunks();
}

// A process that ends just after handing a large arena to the pool leaves
// the chunks not freed yet to the kernel: it ends at once and cleanly, and
// those chunks stay known to the end (a leak check as it ends finds none).
void FreeALargeArenaAndEnd() {
    TEntryArena arena;
    for (int i = 0; i < 200'000; ++i) // about 32 MB: over a hundred chunks
        std::memset(arena.Allocate(160, 8), 1, 160);
    arena.FreeChunks();
    std::exit(0);
}

TEST(EntryArenaDeathTest, AProcessEndingWhileALargeArenaIsFreedEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int run = 0; run < 3; ++run)
        EXPECT_EXIT(FreeALargeArenaAndEnd(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace bh
