/*
 * Checks how a selection of scan tree entries becomes the ordered list of entries to delete. Small
 * trees built in memory pin down the order of the list, the index that ties an entry to its place
 * in the selection, the progress lines and counters, and cancellation. The last case lists a real
 * folder with a symbolic link in it, builds the list from that tree and hands it to the permanent
 * deletion, then looks at the disk to see what is gone and what is left.
 */
#include "fileops/permanent_delete.h"
#include "foundation/silent_progress_callback.h"
#include "foundation/size_format.h"
#include "scan/delete_list_builder.h"
#include "scan/disk_tree.h"
#include "scan/scan_fixture.h"
#include "support/file_helpers.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using test::AddFile;
using test::AddFolder;

// Answers "cancelled" from the given call of HasUserCancelled on.
class CancellingProgress : public TSilentProgressCallback {
public:
    explicit CancellingProgress(int fromCall) : fFromCall(fromCall) {}
    // The count goes up before the comparison, so with 50 the first 49 calls answer false and the
    // 50th answers true. Later calls stay true, because the count only grows.
    bool HasUserCancelled() override { return ++fCalls >= fFromCall; }

private:
    int fFromCall;
    int fCalls = 0;
};

// Turns entries into short strings, so that one vector comparison covers order, root index, kind,
// path and link flag. A linked folder at index 3 reads "3 folder /r/a/link link".
std::vector<std::string> Describe(const std::vector<TDirectDeleteEntry>& entries) {
    std::vector<std::string> out;
    for (const TDirectDeleteEntry& e : entries)
        out.push_back(std::to_string(e.RootIndex) + (e.IsDirectory ? " folder " : " file ") + e.Path +
                      (e.IsSymbolicLink ? " link" : ""));
    return out;
}

class DeleteListBuilderTest : public ::testing::Test {
protected:
    std::unique_ptr<TIndexedRootFolder> fRoot = test::MakeRoot("/r");
    std::shared_ptr<TSilentProgressCallback> fProgress = std::make_shared<TSilentProgressCallback>();
};

TEST_F(DeleteListBuilderTest, FoldersComeBeforeTheirContentAndLinksAreNotEntered) {
    TIndexedFolder* a = AddFolder(fRoot.get(), "a");
    AddFile(a, "f1", 1);
    TIndexedFolder* b = AddFolder(a, "b");
    AddFile(b, "f2", 1);
    // static_cast checks nothing, so this relies on the directory attribute making AddChild create
    // a folder. The child put below it must not show up in the list.
    auto* link = static_cast<TIndexedFolder*>(
        a->AddChild(test::FolderData("link", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT), -1));
    AddFile(link, "behind", 1);
    TIndexedFile* single = AddFile(fRoot.get(), "single", 1);

    // RootIndex is the position in this selection: the null at 1 yields no entry, yet single keeps
    // index 2. The link appears twice, once found below a and once as selected itself.
    auto entries = BuildDeleteEntriesFromSelection({a, nullptr, single, link}, fProgress);
    EXPECT_EQ(Describe(entries), (std::vector<std::string>{
                                     "0 folder /r/a",
                                     "0 file /r/a/f1",
                                     "0 folder /r/a/b",
                                     "0 file /r/a/b/f2",
                                     "0 folder /r/a/link link",
                                     "2 file /r/single",
                                     "3 folder /r/a/link link",
                                 }));
    EXPECT_EQ(fProgress->GetLine(1), "Building the list of files and folders to delete...");
    EXPECT_EQ(fProgress->GetLine(2), "7 items found");
    EXPECT_EQ(fProgress->GetLine(3), "/r/a/link");
    // 1 + 3 files + 2 folders for a, 1 for the file, 1 + 1 + 0 for the link.
    EXPECT_EQ(fProgress->GetTotal(), 9u);
    // Completed counts the entries made. It stays 2 below the total because the file behind the
    // link is in the total of a and of the link, but is listed for neither.
    EXPECT_EQ(fProgress->GetCompleted(), 7u);
}

TEST_F(DeleteListBuilderTest, EmptySelectionAndSingleFile) {
    EXPECT_TRUE(BuildDeleteEntriesFromSelection({}, fProgress).empty());
    EXPECT_EQ(fProgress->GetLine(2), "0 items found");
    EXPECT_EQ(fProgress->GetLine(3), "");
    EXPECT_EQ(fProgress->GetTotal(), 0u);

    auto entries = BuildDeleteEntriesFromSelection({AddFile(fRoot.get(), "f", 1)}, fProgress);
    EXPECT_EQ(Describe(entries), std::vector<std::string>{"0 file /r/f"});
    EXPECT_EQ(fProgress->GetLine(2), "1 item found");
    EXPECT_EQ(fProgress->GetCompleted(), 1u);
    EXPECT_EQ(fProgress->GetTotal(), 1u);
    // A null progress is accepted and the list is still built.
    EXPECT_EQ(BuildDeleteEntriesFromSelection({AddFile(fRoot.get(), "g", 1)}, nullptr).size(), 1u);
}

TEST_F(DeleteListBuilderTest, ReportsEvery128EntriesAndCancelsToNothing) {
    TIndexedFolder* big = AddFolder(fRoot.get(), "big");
    for (int i = 0; i < 300; ++i)
        AddFile(big, std::string("f").append(std::to_string(i)), 1);
    std::vector<std::string> reports;
    struct Recording : TSilentProgressCallback {
        std::vector<std::string>* Reports;
        HRESULT SetLine(uint32_t n, const std::string& text, bool compact) override {
            if (n == 2)
                Reports->push_back(text);
            return TSilentProgressCallback::SetLine(n, text, compact);
        }
    };
    auto recording = std::make_shared<Recording>();
    recording->Reports = &reports;
    // The folder itself comes on top of its 300 files. With 301 entries the count is reported at
    // 0, 128 and 256, and once more at the end.
    EXPECT_EQ(BuildDeleteEntriesFromSelection({big}, recording).size(), 301u);
    EXPECT_EQ(reports, (std::vector<std::string>{"0 items found", "128 items found", "256 items found",
                                                 FormatCount(301) + " items found"}));

    // Cancelling at the 50th query comes after the work has begun, and the result must be empty
    // rather than a partial list that could be deleted.
    EXPECT_TRUE(BuildDeleteEntriesFromSelection({big}, std::make_shared<CancellingProgress>(50)).empty());
}

// From a tree listed off the disk to the deletion: a link in the selection
// loses only itself.
TEST(DeleteListBuilderDiskTest, APlanFromTheScanDeletesOnlyWhatWasSelected) {
    test::TempFolder data;
    // Declared after data, so the variable is restored before the folder it points to is removed.
    test::ScopedEnv env("XDG_DATA_HOME", data.Path());
    test::TempFolder temp;
    std::string outside = temp.WriteFile("outside/keep.txt", "keep");
    temp.WriteFile("scan/selected/a.txt", "a");
    temp.WriteFile("scan/selected/sub/b.txt", "b");
    temp.WriteFile("scan/other.txt", "o");
    test::MakeSymlink(temp / "outside", temp / "scan/selected/link");
    auto root = test::MakeRoot(temp / "scan");
    test::ListFromDisk(root.get());
    TIndexedFile* selected = nullptr;
    for (TIndexedFolder* folder : root->GetFolders())
        if (folder->GetName() == "selected")
            selected = folder;
    // Stops here if the folder was not listed, since its path is read below.
    ASSERT_NE(selected, nullptr);

    auto plan = BuildDeleteEntriesFromSelection({selected}, nullptr);
    // The five are selected, a.txt, sub, sub/b.txt and the link. Entering the link would add
    // keep.txt.
    EXPECT_EQ(plan.size(), 5u);
    TFileOperationResult result;
    ExecutePermanentDeleteFiles(
        result, {.FileNames = {selected->GetFullPath()}, .ContinueOnError = false, .PreparedEntries = plan});
    EXPECT_EQ(result.HResult, S_OK);
    EXPECT_FALSE(test::EntryExists(temp / "scan/selected"));
    EXPECT_TRUE(test::EntryExists(temp / "scan/other.txt"));
    // The link led to this file's folder, so it survives only if the deletion removed the link and
    // not its target.
    EXPECT_TRUE(test::EntryExists(outside));
}

} // namespace
} // namespace bh
