/*
 * Runs name and date filters against entries of an in-memory folder tree, either by asking a
 * filter directly or by installing it on the root so that insertion consults it. Files are judged
 * by name or by one of their timestamps, while the folders tried here pass even when their name
 * would fail as a file's. The wildcard a filter reports is checked separately from its decision.
 */
#include "scan/file_filters.h"
#include "scan/scan_fixture.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(FileFiltersTest, NameFiltersMatchFileNamesAndPassEveryFolder) {
    auto root = test::MakeRoot();
    struct TCase {
        IFileFilterPtr Filter;
        const char* Name;
        bool Included;
    };
    auto log = std::make_shared<TFileNameFilter>("*.log");
    auto noTmp = std::make_shared<TExcludeFileNameFilter>("*.tmp");
    // Both patterns apply and exclusion wins: "temp1.txt" matches "*.txt" but is refused because
    // it also matches "temp*".
    auto textNotTemp = std::make_shared<TIncludeExcludeFileNameFilter>("*.txt", "temp*");
    auto anything = std::make_shared<TFileNameFilter>("");
    const TCase cases[] = {
        {log, "app.log", true},
        {log, "APP.LOG", true},
        {log, "app.txt", false},
        {noTmp, "a.tmp", false},
        {noTmp, "a.TMP", false},
        {noTmp, "a.txt", true},
        {textNotTemp, "notes.txt", true},
        {textNotTemp, "temp1.txt", false},
        {textNotTemp, "image.png", false},
        {anything, "whatever", true},
    };
    for (const auto& c : cases) {
        TIndexedFilePtr file = TIndexedFile::Create(root.get(), nullptr);
        file->SetName(c.Name);
        EXPECT_EQ(c.Filter->IncludeFileOrFolder(*file), c.Included) << c.Name;
        // The reported wildcard stays "*" whatever the pattern, so the name selection rests on
        // IncludeFileOrFolder.
        EXPECT_EQ(c.Filter->GetWildCard(), "*");
    }
    // As a file name, "temp" would fail "*.log" and be excluded by "temp*", so passing here shows
    // that folders skip the name test.
    TIndexedFolder* temp = test::AddFolder(root.get(), "temp");
    for (const auto& filter : {IFileFilterPtr(log), IFileFilterPtr(noTmp), IFileFilterPtr(textNotTemp)})
        EXPECT_TRUE(filter->IncludeFileOrFolder(*temp));
}

// A filtered scan refuses most of what it lists: a refused entry and its
// name give their room back at once, on every road of insertion.
TEST(FileFiltersTest, RefusedEntriesTakeNoRoom) {
    auto root = test::MakeRoot();
    root->SetFileFilter(std::make_shared<TFileNameFilter>("*.wanted"));
    TPendingFolderSums pending;
    const std::string padding(100, 'p');
    for (int i = 0; i < 20000; ++i) {
        const std::string name = padding + std::to_string(i) + ".other";
        ASSERT_EQ(root->AddChild(test::FileData(name, 10), -1), nullptr);
        // The added "b" gives this road its own name, which still does not match "*.wanted".
        ASSERT_EQ(root->AddChildBatched(test::FileData(name + "b", 10), pending,
                                        {.AuthoritativeAllocatedSize = 4096}),
                  nullptr);
    }
    // Keeping the refused names would take at least 40000 * 100 = 4000000 bytes, far above the
    // limit of 524288.
    EXPECT_LE(root->GetArena().GetReservedBytes(), 512u * 1024) << "40000 names of 100 bytes and more";
    // An accepted entry must still go in and keep its name intact after all those refusals.
    ASSERT_NE(test::AddFile(root.get(), "kept.wanted", 1), nullptr);
    EXPECT_EQ(root->FindChild("kept.wanted")->GetName(), "kept.wanted");
}

TEST(FileFiltersTest, DateFiltersCompareLocalTimesAndPassEveryFolder) {
    auto root = test::MakeRoot();
    const uint64_t now = FileTimeTicks(CurrentFileTime());
    const uint64_t hour = 3600ull * kFileTimeTicksPerSecond;
    // TDateTime counts in days, so subtracting 1 puts the limit 24 hours back. The files lie 1 or
    // 48 hours back, far enough from it that the running time of the test does not matter.
    const TDateTime dayAgo = NowLocal() - 1;
    auto file = [&](const char* name, uint64_t written, uint64_t created) {
        TFindData data = test::FileData(name, 1, 0);
        data.ftLastWriteTime = FileTimeFromTicks(written);
        data.ftCreationTime = FileTimeFromTicks(created);
        return root->AddChild(data, -1);
    };
    // The two files have their write and creation times swapped, so a filter reading the wrong
    // field would give the opposite answer for both.
    TIndexedFile* recent = file("recent", now - hour, now - 48 * hour);
    TIndexedFile* old = file("old", now - 48 * hour, now - hour);
    // A zero write time counts as older than the limit, so the modified filter refuses the file.
    TIndexedFile* never = file("never", 0, 0);
    TModifiedFilter modified(dayAgo);
    TCreateFilter created(dayAgo);
    EXPECT_TRUE(modified.IncludeFileOrFolder(*recent));
    EXPECT_FALSE(modified.IncludeFileOrFolder(*old));
    EXPECT_FALSE(modified.IncludeFileOrFolder(*never));
    EXPECT_FALSE(created.IncludeFileOrFolder(*recent));
    EXPECT_TRUE(created.IncludeFileOrFolder(*old));
    TIndexedFolder* folder = test::AddFolder(root.get(), "ancient");
    EXPECT_TRUE(modified.IncludeFileOrFolder(*folder));
    EXPECT_TRUE(created.IncludeFileOrFolder(*folder));
    EXPECT_EQ(modified.GetWildCard(), "*.*");
    EXPECT_EQ(created.GetWildCard(), "*.*");
}

} // namespace
} // namespace bh
