// Flushes asked for while an export grows: asks meeting a running flush make
// one more, a failure is kept for the end, and a file flushed on the way
// arrives whole.

#include "overview/export_background_flush.h"
#include "overview/export_file_writer.h"
#include "support/temp_folder.h"

#include <atomic>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace bh {
namespace {

TEST(ExportBackgroundFlushTest, AsksWhileAFlushRunsMakeOneMoreFlush) {
    std::promise<void> firstStarted, releaseFirst, secondStarted;
    std::shared_future<void> released = releaseFirst.get_future().share();
    std::atomic<int> flushes{0};
    TExportBackgroundFlush flush([&] {
        const int number = ++flushes;
        if (number == 1) {
            firstStarted.set_value();
            released.wait();
        } else if (number == 2) {
            secondStarted.set_value();
        }
        return static_cast<DWORD>(ERROR_SUCCESS);
    });
    flush.Request();
    firstStarted.get_future().wait();
    for (int i = 0; i < 3; ++i)
        flush.Request();
    releaseFirst.set_value();
    secondStarted.get_future().wait();
    EXPECT_EQ(flush.Finish(), ERROR_SUCCESS);
    EXPECT_EQ(flushes, 2);
}

// The system reports a failed flush once: a later flush, here the one that
// succeeds after it, would hide it.
TEST(ExportBackgroundFlushTest, TheFirstFailureIsKeptForTheEnd) {
    std::promise<void> firstDone, secondDone;
    int flushes = 0;
    TExportBackgroundFlush flush([&] {
        if (++flushes == 1) {
            firstDone.set_value();
            return static_cast<DWORD>(ERROR_WRITE_FAULT);
        }
        secondDone.set_value();
        return static_cast<DWORD>(ERROR_SUCCESS);
    });
    flush.Request();
    firstDone.get_future().wait();
    flush.Request();
    secondDone.get_future().wait();
    EXPECT_EQ(flush.Finish(), ERROR_WRITE_FAULT);
    EXPECT_EQ(flush.Finish(), ERROR_WRITE_FAULT);
}

TEST(ExportBackgroundFlushTest, NothingAskedNothingFlushed) {
    bool flushed = false;
    TExportBackgroundFlush flush([&] {
        flushed = true;
        return static_cast<DWORD>(ERROR_SUCCESS);
    });
    EXPECT_EQ(flush.Finish(), ERROR_SUCCESS);
    EXPECT_FALSE(flushed);
}

// Large enough for flushes on the way, the blocks written behind the maker meanwhile.
TEST(ExportBackgroundFlushTest, AFileFlushedWhileItGrowsArrivesWhole) {
    test::TempFolder folder;
    const std::string path = folder.WriteFile("export.csv", "");
    constexpr size_t kBlock = 1 << 20;
    constexpr size_t kBlocks = 80;
    std::string expected = "\xEF\xBB\xBF";
    {
        TExportFileWriter writer(path, TFileMode::OpenRewrite, TExportFileUse::Published);
        TExportBlock block = TExportBlock::WithRoom(kBlock);
        for (size_t i = 0; i < kBlocks; ++i) {
            const std::string text(kBlock - i, static_cast<char>('a' + i % 26));
            text.copy(block.Data.get(), text.size());
            block.Size = text.size();
            expected += text;
            block = writer.HandOn(std::move(block), kBlock);
        }
        writer.Close();
        EXPECT_EQ(writer.GetWrittenSize(), expected.size());
    }
    std::ifstream in(path, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

} // namespace
} // namespace bh
