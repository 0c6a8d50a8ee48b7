// Finding entries of a scan by their full paths, under the tree's name rule.

#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "session/scan_path_lookup.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Builds small scan trees in memory and looks up full paths in them, under exact and
// case-insensitive names. Data() makes the entry that AddChild turns into a file or folder. One
// table checks three lookups side by side: the folder at a path, the item of either kind at a
// path, and the innermost folder at or above it. The paths never need to exist on disk.
TFindData Data(const std::string& name, bool folder) {
    TFindData data;
    data.cFileName = name;
    data.dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    return data;
}

TEST(ScanPathLookup, FoldersAndItemsUnderEachRule) {
    for (TNameComparison rule : {TNameComparison::Exact, TNameComparison::CaseInsensitive}) {
        TIndexedRootFolder root(TScanTarget{.RootPath = "/t", .SerialNumber = 1}, rule);
        TIndexedFolder* a = root.AddChild(Data("A", true), -1)->AsFolder();
        TIndexedFolder* b = a->AddChild(Data("B", true), -1)->AsFolder();
        TIndexedFile* file = a->AddChild(Data("f.txt", false), -1);
        // AB shares its first letter with A, so a lookup that compared text without regard to the
        // separator would confuse the two.
        TIndexedFolder* ab = root.AddChild(Data("AB", true), -1)->AsFolder();
        const bool exact = rule == TNameComparison::Exact;
        // Folder is null where the path names a file, while Item is then set; Holder can be set
        // when both are null. For "/t/A/missing/f.txt" the walk stops at the absent folder and A
        // is the holder.
        struct Case {
            const char* Path;
            TIndexedFolder* Folder;
            TIndexedFile* Item;
            TIndexedFolder* Holder; // the innermost folder that is it or holds it
        } cases[] = {
            {"/t", &root, &root, &root},
            {"/t/", &root, &root, &root},
            {"/t/A", a, a, a},
            {"/t/A/", a, a, a},
            {"/t/A/B", b, b, b},
            {"/t/AB", ab, ab, ab},
            {"/t/A/f.txt", nullptr, file, a},
            {"/t/A/missing", nullptr, nullptr, a},
            // Below a folder that is no longer in the tree.
            {"/t/A/missing/f.txt", nullptr, nullptr, a},
            {"/t/A/f.txt/", nullptr, file, a},
            {"/t/gone", nullptr, nullptr, &root},
            {"/tA", nullptr, nullptr, nullptr},
            {"/other/A", nullptr, nullptr, nullptr},
            {"/t/a", exact ? nullptr : a, exact ? nullptr : a, exact ? &root : a},
            {"/T/A/b", exact ? nullptr : b, exact ? nullptr : b, exact ? nullptr : b},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(FindScanFolderByPath(&root, c.Path), c.Folder) << c.Path << " " << exact;
            EXPECT_EQ(FindScanItemByPath(&root, c.Path), c.Item) << c.Path << " " << exact;
            // Under the exact rule "/t/a" still lies inside the root, so the root holds it, but
            // "/T/A/b" already differs in the root's own name and has no holder at all.
            EXPECT_EQ(FindScanFolderHolding(&root, c.Path), c.Holder) << c.Path << " " << exact;
        }
    }
    EXPECT_EQ(FindScanFolderByPath(nullptr, "/t"), nullptr);
    EXPECT_EQ(FindScanFolderHolding(nullptr, "/t"), nullptr);
}

TEST(ScanPathLookup, AScanOfTheRootFileSystem) {
    // This root path is itself just a separator, so child names follow it directly; expecting
    // another slash after it would miss "/home".
    TIndexedRootFolder root(TScanTarget{.RootPath = "/", .SerialNumber = 1});
    TIndexedFolder* home = root.AddChild(Data("home", true), -1)->AsFolder();
    TIndexedFile* file = home->AddChild(Data("x", false), -1);
    EXPECT_EQ(FindScanFolderByPath(&root, "/"), &root);
    EXPECT_EQ(FindScanFolderByPath(&root, "/home"), home);
    EXPECT_EQ(FindScanItemByPath(&root, "/home/x"), file);
    // Repeated separators count as one, at the start as well as between names.
    EXPECT_EQ(FindScanItemByPath(&root, "//home//x"), file);
}

} // namespace
} // namespace bh
