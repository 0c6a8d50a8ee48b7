/*
 * Checks the lookup of folders and files in a scanned tree by absolute path. The first test runs
 * the same queries under both name comparison rules and expects the tree's own rule to decide. The
 * second counts and triggers the cancellation check to see when a lookup asks it. Results are
 * compared as pointers into the tree, so each root must outlive the checks made on it.
 */
#include "scan/scan_fixture.h"
#include "storage/scan_lookup.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(ScanLookupTest, FindsFoldersAndFilesUnderTheTreesRule) {
    for (TNameComparison rule : {TNameComparison::Exact, TNameComparison::CaseInsensitive}) {
        auto root = test::MakeRoot("/scan", rule);
        TIndexedFolder* data = test::AddFolder(root.get(), "Data");
        TIndexedFolder* data2 = test::AddFolder(root.get(), "Data2");
        TIndexedFile* file = test::AddFile(data, "Report.txt", 10);
        const bool folds = rule == TNameComparison::CaseInsensitive;

        EXPECT_EQ(FindFolder(root.get(), "/scan"), root.get());
        EXPECT_EQ(FindFolder(root.get(), "/scan/Data/"), data);
        // Data is a prefix of Data2, so names have to match whole.
        EXPECT_EQ(FindFolder(root.get(), "/scan/Data2"), data2);
        EXPECT_EQ(FindFolder(root.get(), "/scan/data"), folds ? data : nullptr);
        EXPECT_EQ(FindFolder(root.get(), "/scan/Data/Report.txt"), nullptr); // a file is no folder
        EXPECT_EQ(FindFolder(root.get(), "/elsewhere/Data"), nullptr);
        EXPECT_EQ(FindFolder(nullptr, "/scan"), nullptr);
        EXPECT_EQ(FindScannedFile(root.get(), "/scan/Data/Report.txt"), file);
        EXPECT_EQ(FindScannedFile(root.get(), "/scan/DATA/report.TXT"), folds ? file : nullptr);
        // The reverse also holds: a folder is not returned as a file.
        EXPECT_EQ(FindScannedFile(root.get(), "/scan/Data"), nullptr);
        EXPECT_EQ(FindScannedFile(root.get(), "/scan/Data/Missing"), nullptr);
    }
}

TEST(ScanLookupTest, CancellationAndUnscannedFolders) {
    auto root = test::MakeRoot("/scan");
    TIndexedFolder* data = test::AddFolder(root.get(), "Data");
    test::AddFile(data, "a", 1);
    test::AddFile(data, "b", 1);
    int asked = 0;
    // The check never cancels here; it only counts how often it is asked.
    auto count = [&] {
        ++asked;
        return false;
    };
    // A file whose folder was not scanned: no file list is walked.
    EXPECT_EQ(FindScannedFile(root.get(), "/scan/Other/a", count), nullptr);
    // This keeps the count from the failed lookup, so that the next one must raise it.
    const int afterDescent = asked;
    // The file b was added second, hence index 1, and reaching it means passing over a.
    EXPECT_EQ(FindScannedFile(root.get(), "/scan/Data/b", count), data->GetFiles()[1]);
    EXPECT_GT(asked, afterDescent);
    // Both targets exist, so the null results come from the cancellation alone.
    EXPECT_EQ(FindFolder(root.get(), "/scan/Data", [] { return true; }), nullptr);
    EXPECT_EQ(FindScannedFile(root.get(), "/scan/Data/a", [] { return true; }), nullptr);
}

} // namespace
} // namespace bh
