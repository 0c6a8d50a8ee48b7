/*
 * Checks two ways of walking a tree of indexed folders and the lookup of a folder by its path.
 * Walk pulls events from a TIndexedTreeTraversal and writes them down as text, so order, depth and
 * skipping are compared as lists of strings. The same small tree then goes through
 * WalkIndexedTree, where the values returned by the callbacks steer the walk. The lookup tests
 * build their own trees and compare the folder found. Folder pointers are borrowed from the root
 * that owns the tree, so the root has to outlive them.
 */
#include "scan/indexed_tree_traversal.h"
#include "scan/scan_fixture.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using test::AddFile;
using test::AddFolder;

// root: files a, b and folder S holding file c.
class TraversalTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddFile(fRoot.get(), "a", 1);
        AddFile(fRoot.get(), "b", 1);
        fS = AddFolder(fRoot.get(), "S");
        AddFile(fS, "c", 1);
    }

    std::vector<std::string> Walk(TIndexedTreeEventKinds kinds, TIndexedTreeChildAccess access,
                                  const std::string& skipAfter = {}) {
        std::vector<std::string> seen;
        TIndexedTreeTraversal traversal(fRoot.get(), kinds, access);
        TIndexedTreeEvent event;
        while (traversal.MoveNext(event)) {
            // Indexed by the event's kind, so the enumerators must run enter, file, leave from 0.
            // The array hides the parameter of the same name inside the loop.
            static const char* kinds[] = {"enter ", "file ", "leave "};
            seen.push_back(kinds[event.Kind] + std::string(event.Entry->GetName()) + " " +
                           std::to_string(event.Depth));
            // The skip has to come before the next MoveNext, as it applies to the event just
            // delivered.
            if (seen.back() == skipAfter)
                traversal.SkipChildren();
        }
        return seen;
    }

    std::unique_ptr<TIndexedRootFolder> fRoot = test::MakeRoot("/r");
    TIndexedFolder* fS = nullptr;
};

TEST_F(TraversalTest, EventsComeInDepthFirstOrderOfTheKindsAsked) {
    using V = std::vector<std::string>;
    const TIndexedTreeEventKinds all{itekEnterFolder, itekFile, itekLeaveFolder};
    const V everything{"enter /r 0", "file a 1",  "file b 1",  "enter S 1",
                       "file c 2",   "leave S 1", "leave /r 0"};
    EXPECT_EQ(Walk(all, itcaDirect), everything);
    EXPECT_EQ(Walk(all, itcaSnapshot), everything);
    // Leaving files out of the kinds drops their events but changes neither the order nor the
    // depth of the rest.
    EXPECT_EQ(Walk({itekEnterFolder, itekLeaveFolder}, itcaDirect),
              (V{"enter /r 0", "enter S 1", "leave S 1", "leave /r 0"}));
    EXPECT_EQ(Walk({itekLeaveFolder}, itcaSnapshot), (V{"leave S 1", "leave /r 0"}));
    // Skipping after entering S drops c, yet S is still left: enter and leave stay paired.
    EXPECT_EQ(Walk(all, itcaSnapshot, "enter S 1"),
              (V{"enter /r 0", "file a 1", "file b 1", "enter S 1", "leave S 1", "leave /r 0"}));
    EXPECT_EQ(Walk(all, itcaDirect, "file a 1"), everything); // skipping after a file does nothing

    TIndexedTreeTraversal empty(nullptr, all, itcaDirect);
    TIndexedTreeEvent event;
    EXPECT_FALSE(empty.MoveNext(event));
}

TEST_F(TraversalTest, WalkVisitorsStopSkipAndCancel) {
    int folders = 0;
    // The tree has two folders, so the count never passes 100 and the walk runs to its end, which
    // is what true reports.
    EXPECT_TRUE(WalkIndexedTree(
        fRoot.get(), nullptr, nullptr, nullptr, [&folders] { return ++folders > 100; }, itcaDirect));
    EXPECT_EQ(folders, 2); // asked once per folder
    EXPECT_TRUE(WalkIndexedTree(fRoot.get(), nullptr, nullptr, nullptr, nullptr, itcaDirect));

    std::vector<std::string> files;
    bool leftAfterStop = false;
    // The stop comes at b, the second file, before S is entered. The root is open at that moment,
    // and its leave callback is not run either.
    EXPECT_FALSE(WalkIndexedTree(
        fRoot.get(), nullptr,
        [&](TIndexedFile* f, int32_t) {
            files.emplace_back(f->GetName());
            return files.size() == 2 ? itwaStop : itwaContinue;
        },
        [&](TIndexedFolder*, int32_t) { leftAfterStop = true; }, nullptr, itcaSnapshot));
    EXPECT_EQ(files, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(leftAfterStop);

    files.clear();
    // Skipping S leaves out c but is no stop, so the result is still true.
    EXPECT_TRUE(WalkIndexedTree(
        fRoot.get(), [&](TIndexedFolder* f, int32_t) { return f == fS ? itwaSkipChildren : itwaContinue; },
        [&](TIndexedFile* f, int32_t) {
            files.emplace_back(f->GetName());
            return itwaSkipChildren; // means nothing for a file
        },
        nullptr, nullptr, itcaDirect));
    EXPECT_EQ(files, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(WalkIndexedTree(
        fRoot.get(), nullptr, nullptr, nullptr, [] { return true; }, itcaDirect));
}

TEST(FindIndexedFolderTest, FindsFoldersByPathUnderTheTreesRule) {
    struct TCase {
        TNameComparison Rule;
        const char* Path;
        const char* Found; // null: none
    };
    const TCase cases[] = {
        {TNameComparison::Exact, "/vol/Windows/System32/", "/vol/Windows/System32"},
        {TNameComparison::Exact, "/vol/Windows", "/vol/Windows"},
        {TNameComparison::Exact, "/vol", "/vol"},
        {TNameComparison::Exact, "/vol/windows", nullptr},
        {TNameComparison::Exact, "/vol/Win", nullptr},
        {TNameComparison::Exact, "/volume/Windows", nullptr},
        {TNameComparison::Exact, "/other/x", nullptr},
        {TNameComparison::Exact, "", nullptr},
        {TNameComparison::CaseInsensitive, "/VOL/windows/system32", "/vol/Windows/System32"},
        {TNameComparison::CaseInsensitive, "/vol/Win", nullptr},
    };
    for (const auto& c : cases) {
        auto root = test::MakeRoot("/vol", c.Rule);
        AddFolder(AddFolder(root.get(), "Windows"), "System32");
        TIndexedFolder* found = FindIndexedFolder(root.get(), c.Path);
        // Compared as text, so that a null result shows as "none" in a failure instead of being
        // dereferenced.
        EXPECT_EQ(found ? found->GetFullPath() : std::string("none"), c.Found ? c.Found : "none") << c.Path;
    }

    // This root's path already ends in the separator, so a lookup that adds one more before the
    // child's name would miss "/etc".
    auto slashRoot = test::MakeRoot("/");
    TIndexedFolder* etc = AddFolder(slashRoot.get(), "etc");
    EXPECT_EQ(FindIndexedFolder(slashRoot.get(), "/etc", nullptr, itcaDirect), etc);
    EXPECT_EQ(FindIndexedFolder(slashRoot.get(), "/"), slashRoot.get());
}

TEST(FindIndexedFolderTest, CountsTheFoldersExamined) {
    auto root = test::MakeRoot("/vol");
    for (int i = 0; i < 10; ++i)
        AddFolder(root.get(), "d" + std::to_string(i));
    int32_t count = 0;
    TIndexedFolder* found = FindIndexedFolderCounted(root.get(), "/vol/d3", count);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetName(), "d3");
    // The root and d0 to d3 make five: the search ends at the match and does not look at d4 to d9.
    EXPECT_EQ(count, 5);
    // A callback that cancels at once gives null although the folder exists.
    EXPECT_EQ(FindIndexedFolderCounted(root.get(), "/vol/d3", count, [] { return true; }), nullptr);
}

} // namespace
} // namespace bh
