// The work of the file lists and the file-type view on a real tree.

#include "main/file_list_analyses.h"
#include "scan/disk_tree.h"
#include "scan/scan_fixture.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <ctime>
#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

namespace bh {
namespace {

std::vector<std::string> Names(const std::vector<TIndexedFile*>& files) {
    std::vector<std::string> names;
    for (const TIndexedFile* file : files)
        names.emplace_back(file->GetName());
    return names;
}

TEST(FileListAnalyses, TheTypeOfANameIsItsLastExtension) {
    struct TCase {
        const char* Name;
        const char* Type;
    } cases[] = {{"a.JPG", "JPG"},      {"b.jpg", "jpg"},  {"README", ""}, {"archive.tar.gz", "gz"},
                 {".bashrc", "bashrc"}, {"trailing.", ""}, {"x.y.Z", "Z"}};
    for (const TCase& c : cases)
        EXPECT_EQ(FileTypeOf(c.Name), c.Type) << c.Name;
}

TEST(FileListAnalyses, FilesAreListedSortedAndGroupedByType) {
    test::TempFolder disk;
    disk.WriteFile("a.JPG", std::string(9000, 'a'));
    disk.WriteFile("sub/b.jpg", std::string(5000, 'b'));
    disk.WriteFile("sub/c.jpg", std::string(20000, 'c'));
    disk.WriteFile("sub/deeper/README", std::string(100, 'r'));
    disk.WriteFile("sub/archive.tar.gz", std::string(30000, 'g'));
    // A later birth time than the others', so that empty.gz is plainly made
    // last.
    test::WaitForALaterBirthTime();
    disk.WriteFile("sub/empty.gz", "");
    // The later of the creation (now) and the last write counts: written in
    // the future, README is the newest; written in the past, the files count
    // by their creation, the one made last first.
    const time_t now = ::time(nullptr);
    for (auto [relative, seconds] : {std::pair{"sub/deeper/README", now + 3000},
                                     {"sub/c.jpg", now + 2000},
                                     {"sub/b.jpg", now + 1000},
                                     {"a.JPG", now - 1000},
                                     {"sub/archive.tar.gz", now - 9000},
                                     {"sub/empty.gz", now - 5000}}) {
        struct utimbuf times {
            seconds, seconds
        };
        ASSERT_EQ(::utime((disk / relative).c_str(), &times), 0);
    }
    auto root = test::MakeRoot(disk.Path());
    test::ListFromDisk(root.get());
    TIndexedFolder* sub = root->FindChild("sub")->AsFolder();

    std::vector<TIndexedFile*> files = CollectFolderFiles(sub, {});
    EXPECT_EQ(files.size(), 5u);
    SortLargestFirst(files);
    EXPECT_EQ(Names(files).front(), "archive.tar.gz");
    EXPECT_EQ(Names(files).back(), "empty.gz");
    SortMostRecentFirst(files);
    EXPECT_EQ(Names(files),
              (std::vector<std::string>{"README", "c.jpg", "b.jpg", "empty.gz", "archive.tar.gz"}));

    // A walk told to stop ends.
    int asked = 0;
    EXPECT_LT(CollectFolderFiles(root.get(), [&] { return ++asked > 2; }).size(), 6u);

    std::vector<std::string> steps;
    const auto groups = GroupFilesByType(
        CollectFolderFiles(root.get(), {}),
        {.OnStep = [&](const std::string& step) { steps.push_back(step); }, .IsCancelled = {}});
    ASSERT_EQ(groups.size(), 4u);
    // By allocated total: gz (archive and the empty file that counts 0), jpg, JPG, none.
    EXPECT_EQ(Names(groups[0]), (std::vector<std::string>{"archive.tar.gz", "empty.gz"}));
    EXPECT_EQ(Names(groups[1]), (std::vector<std::string>{"c.jpg", "b.jpg"}));
    EXPECT_EQ(Names(groups[2]), (std::vector<std::string>{"a.JPG"}));
    EXPECT_EQ(Names(groups[3]), (std::vector<std::string>{"README"}));
    EXPECT_EQ(steps, (std::vector<std::string>{"Calculating file type sizes", "Sorting file types by size"}));
    EXPECT_TRUE(GroupFilesByType(files, {.OnStep = {}, .IsCancelled = [] { return true; }}).empty());
}

TEST(FileListAnalyses, FileTypeRowsAreTheGroupsOfTheFolderUnlessCancelled) {
    test::TempFolder disk;
    disk.WriteFile("a.JPG", std::string(9000, 'a'));
    disk.WriteFile("sub/b.jpg", std::string(5000, 'b'));
    disk.WriteFile("sub/README", std::string(100, 'r'));
    // Two names of one file count once in their type's totals.
    disk.WriteFile("sub/c.iso", std::string(20000, 'c'));
    ASSERT_EQ(::link((disk / "sub/c.iso").c_str(), (disk / "sub/d.iso").c_str()), 0);
    auto root = test::MakeRoot(disk.Path());
    test::ListFromDisk(root.get());

    std::vector<std::string> steps;
    int asked = 0;
    const TFileGroupsData rows =
        FileTypeGroupRows(root.get(), {.OnStep = [&](const std::string& step) { steps.push_back(step); },
                                       .IsCancelled = [&] { return ++asked < 0; }});
    // The same groups, in the same order and with the same totals, as the window made them from the entries.
    const TFileGroupsData expected =
        TFileGroupsData::FromEntries(GroupFilesByType(CollectFolderFiles(root.get(), {}), {}));
    ASSERT_NE(rows.Rows, nullptr);
    ASSERT_EQ(rows.Groups.size(), 4u);
    ASSERT_EQ(rows.Groups.size(), expected.Groups.size());
    for (size_t g = 0; g < rows.Groups.size(); ++g) {
        std::vector<std::string> paths, expectedPaths;
        for (uint32_t row : rows.Groups[g])
            paths.push_back(rows.Rows->FullPath(row));
        for (uint32_t row : expected.Groups[g])
            expectedPaths.push_back(expected.Rows->FullPath(row));
        EXPECT_EQ(paths, expectedPaths) << g;
        EXPECT_EQ(rows.Sizes[g], expected.Sizes[g]) << g;
        EXPECT_EQ(rows.AllocatedSizes[g], expected.AllocatedSizes[g]) << g;
    }
    EXPECT_EQ(rows.Rows->FileName(rows.Groups[0][0]), "c.iso");
    EXPECT_EQ(rows.Sizes[0], 20000);
    EXPECT_EQ(steps, (std::vector<std::string>{"Building list of file types", "Calculating file type sizes",
                                               "Sorting file types by size", "Displaying results"}));

    // Cancelled at any question, from the walk to the last one before the rows: nothing.
    for (int cancelAt = 1; cancelAt <= asked; ++cancelAt) {
        int count = 0;
        const TFileGroupsData cancelled =
            FileTypeGroupRows(root.get(), {.OnStep = {}, .IsCancelled = [&] { return ++count >= cancelAt; }});
        EXPECT_TRUE(cancelled.Groups.empty()) << cancelAt;
        EXPECT_EQ(cancelled.Rows, nullptr) << cancelAt;
    }
}

} // namespace
} // namespace bh
