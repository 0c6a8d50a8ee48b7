// Folders kept for a whole pass: as many as the work needs up to a bound, each
// pinned below the nearest kept folder above it, and used again, for its own
// files or for a folder below it, only while its name still leads to it.

#include "platform/pinned_folders.h"
#include "platform/pinned_folders_pool.h"
#include "platform/read_only_file.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

using test::InodeOf;

// The inode of the file opened at `path` through the kept folders; 0 when refused.
uint64_t Opened(TPinnedFolders& folders, const std::string& path) {
    TReadOnlyFile file;
    return file.Open(path, folders, rpRandom) == ERROR_SUCCESS ? file.GetInode() : 0;
}

TEST(PinnedFoldersKeptTest, FilesOfManyFoldersInTurnKeepEveryFolderPinned) {
    test::TempFolder temp;
    std::vector<std::string> paths;
    for (int f = 0; f < 100; ++f)
        paths.push_back(temp.WriteFile("f" + std::to_string(f) + "/a", "x"));
    TPinnedFolders folders;
    size_t keptAfterFirstRound = 0;
    for (int round = 0; round < 3; ++round) {
        for (const std::string& path : paths)
            ASSERT_EQ(Opened(folders, path), InodeOf(path)) << path;
        if (round == 0)
            keptAfterFirstRound = folders.GetKeptCount();
    }
    EXPECT_GE(keptAfterFirstRound, paths.size());
    EXPECT_EQ(folders.GetKeptCount(), keptAfterFirstRound) << "no folder pinned again";

    TPinnedFolders few(8);
    for (const std::string& path : paths)
        ASSERT_EQ(Opened(few, path), InodeOf(path)) << path;
    EXPECT_LE(few.GetKeptCount(), 8u);
}

// Each change to a kept folder, then a folder below it asked for for the
// first time: found as a fresh walk finds it, or refused.
TEST(PinnedFoldersKeptTest, AFolderBelowAKeptFolderIsFoundAsItIsNow) {
    struct Case {
        std::string Title;
        std::function<void(const test::TempFolder&)> Change;
        bool Opens;
    };
    const Case cases[] = {
        {"unchanged", [](const test::TempFolder&) {}, true},
        {"the kept folder replaced",
         [](const test::TempFolder& temp) {
             std::filesystem::rename(temp / "top/mid", temp / "top/mid.old");
             temp.WriteFile("top/mid/below/b", "new");
         },
         true},
        {"a link in place of the kept folder",
         [](const test::TempFolder& temp) {
             std::filesystem::rename(temp / "top/mid", temp / "top/mid.old");
             ASSERT_EQ(::symlink((temp / "top/mid.old").c_str(), (temp / "top/mid").c_str()), 0);
         },
         false},
        {"a link in place of the folder below",
         [](const test::TempFolder& temp) {
             std::filesystem::rename(temp / "top/mid/below", temp / "top/mid/below.old");
             ASSERT_EQ(::symlink("below.old", (temp / "top/mid/below").c_str()), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        test::TempFolder temp;
        const std::string first = temp.WriteFile("top/mid/first/a", "a");
        const std::string below = temp.WriteFile("top/mid/below/b", "b");
        TPinnedFolders folders(kPinnedFoldersByDescriptorLimit, TPinCheck::OncePerRun);
        ASSERT_EQ(Opened(folders, first), InodeOf(first)) << c.Title;
        c.Change(temp);
        EXPECT_EQ(Opened(folders, below), c.Opens ? InodeOf(temp / "top/mid/below/b") : 0u) << c.Title;
    }
}

// A folder kept only on the way to folders below it is listed once its own
// files are asked for.
TEST(PinnedFoldersKeptTest, AFolderFirstPinnedOnTheWayIsListedForItsOwnFiles) {
    test::TempFolder temp;
    const std::string deep = temp.WriteFile("d/deep/a", "a");
    for (int i = 0; i < 50; ++i)
        temp.WriteFile("d/file" + std::to_string(i), "x");
    TPinnedFolders folders(kPinnedFoldersByDescriptorLimit, TPinCheck::OncePerRun);
    ASSERT_EQ(Opened(folders, deep), InodeOf(deep));
    bool listed = false;
    for (int ask = 0; ask < 100 && !listed; ++ask) {
        uint64_t inode = 0;
        listed = folders.PinOf(temp / "d") && folders.ListedFileOf("file7", inode);
        if (listed) {
            EXPECT_EQ(inode, InodeOf(temp / "d/file7"));
        }
    }
    EXPECT_TRUE(listed);
}

TEST(PinnedFoldersKeptTest, APoolLendsItsKeptFoldersToTheNextTask) {
    test::TempFolder temp;
    const std::string path = temp.WriteFile("d/a", "a");
    TPinnedFoldersPool pool(TPinCheck::OncePerRun);
    size_t kept = 0;
    {
        const TPinnedFoldersPool::TLease lease(pool);
        ASSERT_EQ(Opened(*lease, path), InodeOf(path));
        kept = lease.get()->GetKeptCount();
    }
    const TPinnedFoldersPool::TLease again(pool);
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(again.get()->GetKeptCount(), kept);
}

} // namespace
} // namespace bh
