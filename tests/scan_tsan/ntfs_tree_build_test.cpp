// The NTFS build's parallel passes under ThreadSanitizer: pool tasks make
// the folders of a level side by side, then insert files into shared folders
// and register hard links at once.

#include "scan/indexed_root_folder.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "volume/ntfs_reader_support.h"

#include <gtest/gtest.h>
#include <map>

namespace bh {
namespace {

TEST(NtfsTreeBuild_tsan, ParallelPassesKeepEveryTotalExact) {
    test::TempFolder logs;
    test::ScopedEnv env("XDG_DATA_HOME", logs.Path());
    // Thousands of files in a few folders; names of one file in several folders.
    for (const char* image : {"ntfs-fragmented.img", "ntfs-small.img"}) {
        SCOPED_TRACE(image);
        auto reader = test::ReadVolume(test::FixtureImagePath(image));
        TIndexedRootFolder root(TScanTarget{.RootPath = "/vol", .SerialNumber = 1},
                                TNameComparison::CaseInsensitive);
        // Every level's folders on as many lanes as it has parents.
        root.InitializeFromNtfsReader(reader.get(), {.FoldersPerLane = 1});

        int64_t files = 0, folders = 0, size = 0;
        std::map<uint32_t, int> names;
        for (const test::TManifestEntry& e : test::LoadManifest(image)) {
            if (e.Type == 'd') {
                ++folders;
                continue;
            }
            ++files;
            size += static_cast<int64_t>(e.Size);
            ++names[e.Inode];
        }
        EXPECT_EQ(root.GetTotalFileNumber(), files);
        EXPECT_EQ(root.GetTotalFolderNumber(), folders);
        EXPECT_EQ(root.GetTotalFolderSize(), size);
        size_t hardLinked = 0;
        for (const auto& [inode, count] : names)
            hardLinked += count > 1;
        EXPECT_EQ(root.GetHardLinkStateCount(), hardLinked);
        EXPECT_TRUE(root.IsInitDone());
    }
}

} // namespace
} // namespace bh
