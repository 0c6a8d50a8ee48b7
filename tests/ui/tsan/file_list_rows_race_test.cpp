// The rows of a file list made on a task, as "Large Files" makes them: the
// pool's slices write the rows and number the folders while another thread
// reads the tree, and the thread that takes the finished list reads it whole.

#include "scan/scan_fixture.h"
#include "ui/file_list_rows.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace bh {
namespace {

TEST(FileListRowsRaceTest, RowsMadeOnATaskAreWholeForTheThreadThatTakesThem) {
    auto root = test::MakeRoot();
    std::vector<TIndexedFolder*> folders;
    std::vector<TIndexedFile*> files;
    for (int f = 0; f < 200; ++f) {
        folders.push_back(test::AddFolder(root.get(), "folder" + std::to_string(f)));
        for (int i = 0; i < 50; ++i)
            files.push_back(test::AddFile(folders.back(), "file" + std::to_string(i), (i * 7919 + f) % 5000));
    }
    // Largest first: every slice meets the folders in an order of its own.
    std::stable_sort(files.begin(), files.end(), [](const TIndexedFile* a, const TIndexedFile* b) {
        return a->GetSize() > b->GetSize();
    });

    std::atomic<bool> built{false};
    TFileListRowsPtr rows;
    std::thread task([&] {
        rows = TFileListRows::FromEntries(files);
        built.store(true);
    });
    // Meanwhile the window's thread reads the folders under their locks.
    size_t read = 0;
    do
        for (TIndexedFolder* folder : folders) {
            folder->Protect();
            read += folder->GetFullPath().size();
            folder->Unprotect();
        }
    while (!built.load());
    task.join();
    EXPECT_GT(read, 0u);

    ASSERT_EQ(rows->Count(), files.size());
    EXPECT_EQ(rows->FolderCount(), folders.size());
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_EQ(rows->FileName(i), files[i]->GetName()) << i;
        ASSERT_EQ(rows->ParentFolder(i), files[i]->GetParent()->GetFullPath()) << i;
        ASSERT_EQ(rows->Row(i).Size, files[i]->GetSize()) << i;
    }
}

} // namespace
} // namespace bh
