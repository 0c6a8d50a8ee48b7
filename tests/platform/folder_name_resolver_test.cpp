/*
 * Checks that names are matched without regard to case on a file system that does regard it, and
 * that the answer carries the spelling found on disk. A single resolver walks each case's names
 * down from a base folder, then lists that folder's subfolders and its other entries.
 */
#include "platform/folder_name_resolver.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(FolderNameResolverTest, MatchesNamesAsWindowsDoes) {
    test::TempFolder temp;
    temp.MakeFolder("Windows/System32/config");
    temp.MakeFolder("users/Ann");
    temp.MakeFolder("Users"); // a case twin: the exact spelling wins
    temp.WriteFile("users/Ann/NTUSER.DAT", "x");
    temp.WriteFile("file", "x");
    std::filesystem::create_directory_symlink(temp / "Windows", temp / "Link");
    const std::string base = temp.Path();
    TFolderNameResolver resolver;
    struct Case {
        std::vector<std::string> Names;
        // When the walk fails, the names that were not matched keep the caller's spelling: "link"
        // stays "link" although "Link" exists, and "FILE" stays so because a file cannot have
        // anything below it.
        std::string Path;
        bool Found;
        TFileKind Kind;
    };
    const Case cases[] = {
        {{"WINDOWS", "system32", "CONFIG"}, base + "/Windows/System32/config", true, fkDirectory},
        {{"users", "ANN", "ntuser.dat"}, base + "/users/Ann/NTUSER.DAT", true, fkFile},
        {{"Users"}, base + "/Users", true, fkDirectory},
        {{"USERS", "Ann"}, base + "/users/Ann", true, fkDirectory},
        {{"Windows", "Missing", "More"}, base + "/Windows/Missing/More", false, fkOther},
        {{"link", "System32"}, base + "/link/System32", false, fkOther}, // a link is not followed
        {{"FILE", "below"}, base + "/FILE/below", false, fkOther},
        {{"FILE"}, base + "/file", true, fkFile},
        {{}, base, true, fkDirectory},
    };
    for (const auto& c : cases) {
        auto result = resolver.Resolve(base, c.Names);
        EXPECT_EQ(result.Path, c.Path);
        EXPECT_EQ(result.Found, c.Found) << c.Path;
        EXPECT_EQ(result.Kind, c.Kind) << c.Path;
    }
    std::vector<std::string> folders = resolver.ListFolders(base);
    // Directory order is unspecified, so the list is sorted first; by bytes, capitals come before
    // small letters.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"Users", "Windows", "users"}));
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(resolver.ListFolders(base + "/missing").empty());
    // The rest: the file and the link to a folder.
    std::vector<std::string> files = resolver.ListFiles(base);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Link", "file"}));
}

} // namespace
} // namespace bh
