// Saves render on parallel slices while the tree's changes wait, a delta's
// slices meet the same base slot for two entries of one path, and a loaded
// scan answers many threads at once.

#include "foundation/memory_stream.h"
#include "savedscans/saved_scan.h"
#include "scan/scan_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace bh {
namespace {

// Builds 20 folders of 200 files, 4,000 files in all. `folders` is filled with pointers into the
// tree, which stay usable while the returned root lives.
std::unique_ptr<TIndexedRootFolder> MakeTree(std::vector<TIndexedFolder*>& folders) {
    auto root = test::MakeRoot("/scan");
    for (int f = 0; f < 20; ++f) {
        folders.push_back(test::AddFolder(root.get(), "folder" + std::to_string(f)));
        for (int i = 0; i < 200; ++i)
            test::AddFile(folders.back(), "file" + std::to_string(i), i);
    }
    return root;
}

TEST(SavedScanConcurrency, SavesRunOneAtATimeAndTreeChangesWaitForThem) {
    test::TempFolder logs;
    test::ScopedEnv env("XDG_DATA_HOME", logs.Path());
    std::vector<TIndexedFolder*> folders;
    auto root = MakeTree(folders);
    std::atomic<bool> done{false};
    // Adds files without a pause until the savers are done, going round the folders: n = 20 is
    // back at the first one.
    std::thread changer([&] {
        for (int n = 0; !done; ++n) {
            // The mutation has to exist before the file is added and lasts to the end of the pass,
            // so the tree changes under its protection.
            TTreeMutation mutation(&root->GetTreeEpoch());
            test::AddFile(folders[n % folders.size()], "added" + std::to_string(n), n);
        }
    });
    std::vector<std::thread> savers;
    std::atomic<int> consistent{0};
    for (int t = 0; t < 2; ++t)
        savers.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                TMemoryStream stream;
                // Two threads save the same root, each into a stream of its own, so the tree is
                // all they share.
                TSavedScan::SaveScan(root.get(), stream, {});
                stream.SetPosition(0);
                TSavedScan scan;
                scan.LoadScan(stream);
                const TScanHeader& header = scan.GetHeader();
                // The walk and the sums saw one state of the tree.
                const TIndexedFile* saved = scan.FindSavedEntry("/scan");
                // The root's saved total must equal the header's file count, and the entries must
                // equal folders plus files. A file added between the walk and the sums would break
                // one of the two.
                if (saved && saved->AsFolder()->GetTotalFileNumber() == header.NumFiles &&
                    scan.GetEntryCount() == static_cast<size_t>(header.NumFolders + header.NumFiles))
                    ++consistent;
            }
        });
    // The savers are joined before `done` is set, so the tree keeps changing for as long as any
    // save runs.
    for (auto& saver : savers)
        saver.join();
    done = true;
    changer.join();
    // Two threads with five saves each; a single inconsistent save lowers the count.
    EXPECT_EQ(consistent.load(), 10);
}

// Two folders of one path far apart in the list are classified on different
// slices, which both mark the base's slot of the path.
TEST(SavedScanConcurrency, ADeltaFindsTwoEntriesOfOneKeyOnDifferentSlices) {
    test::TempFolder folder;
    test::ScopedEnv env("XDG_DATA_HOME", folder.Path());
    auto tree = [](bool twice) {
        auto root = test::MakeRoot("/scan");
        test::AddFolder(root.get(), "dup");
        // These 4,000 folders lie between the first "dup" and the second, which puts the two on
        // different slices.
        for (int f = 0; f < 4000; ++f)
            test::AddFolder(root.get(), "folder" + std::to_string(f));
        if (twice)
            root->AddChild(test::FolderData("dup"), -1);
        return root;
    };
    TScanArtifactMetadata artifact = CreateScanArtifactMetadata();
    artifact.ScheduleId.Data1 = 8;
    const std::string base = folder / "base.scan";
    // The base has "dup" once, so it is saved normally and offers one slot for that path.
    TSavedScan::SaveScan(tree(false).get(), base, artifact, {.ForceFullHash = true});
    // Cleared so that the delta does not carry the base's artifact id; the schedule id stays the
    // same for both.
    artifact.ArtifactId = {};
    std::string reason;
    // The temporary tree lives until the whole call has ended, so passing its bare pointer is
    // enough.
    EXPECT_FALSE(
        TSavedScan::TrySaveDelta(tree(true).get(), base, folder / "twice.diff", artifact, {}, reason));
    // Both entries claim the same slot, and the delta must be refused with this reason whichever
    // slice gets there first.
    EXPECT_EQ(reason.rfind("Current scan contains duplicate 8-byte path hashes.", 0), 0u) << reason;
}

TEST(SavedScanConcurrency, ALoadedScanAnswersManyThreads) {
    std::vector<TIndexedFolder*> folders;
    auto root = MakeTree(folders);
    TMemoryStream stream;
    TSavedScan::SaveScan(root.get(), stream, {});
    stream.SetPosition(0);
    TSavedScan scan;
    scan.LoadScan(stream);
    std::atomic<int> matched{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            // Every thread looks up all files in the one loaded scan without a lock, so lookups
            // must not change shared state unprotected.
            for (TIndexedFolder* folder : folders)
                for (TIndexedFile* file : folder->GetFiles())
                    matched += scan.GetMatchingFileOrFolder(file) != nullptr;
        });
    for (auto& reader : readers)
        reader.join();
    // Four threads times 4,000 files gives 16,000: each lookup has to find its file.
    EXPECT_EQ(matched.load(), 4 * 20 * 200);
}

} // namespace
} // namespace bh
