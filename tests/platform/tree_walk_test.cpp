// The walk below a folder: each folder's entries before its subfolders,
// to the depth limit, and no further once the visitor ends it.

#include "platform/directory_enumerator.h"
#include "platform/tree_walk.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bh {
namespace {

// Records each visited entry as a path and lets a fixed number of folders be listed.
class RecordingVisitor : public ITreeWalkVisitor {
public:
    explicit RecordingVisitor(int foldersToList) : fFoldersToList(foldersToList) {}

    // Asked before a folder is listed. A budget of 2 answers true, true, then false.
    bool ShouldContinue() override { return fFoldersToList-- > 0; }
    bool Visit(int, const std::string& folderPath, const TDirectoryEntry& entry) override {
        Seen.push_back(folderPath + "/" + std::string(entry.Name));
        // True for a directory, which the walk then enters if the depth limit allows.
        return entry.Status.Kind == fkDirectory;
    }

    std::vector<std::string> Seen;

private:
    int fFoldersToList;
};

TEST(TreeWalkTest, FoldersAreListedToTheDepthLimitAndNoFurtherOnceTheVisitorEndsIt) {
    test::TempFolder temp;
    temp.WriteFile("root/a/b/c/file", "x");
    TUniqueFd root;
    ASSERT_EQ(OpenDirectory(temp / "root", root), ERROR_SUCCESS);
    struct Case {
        int MaxDepth;
        int FoldersToList;
        bool Completes;
        std::vector<std::string> Seen;
    } cases[] = {
        {1, 99, true, {}},
        {2, 99, true, {"r/a"}},
        {3, 99, true, {"r/a", "r/a/b"}},
        {99, 99, true, {"r/a", "r/a/b", "r/a/b/c", "r/a/b/c/file"}},
        {99, 2, false, {"r/a", "r/a/b"}},
    };
    // The walk starts at depth 1, so a limit of 3 shows two levels, r/a and r/a/b. Reaching the
    // limit still counts as complete; running out of budget does not. With a budget of 2, r and
    // r/a are listed and the walk ends before r/a/b.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "max " << c.MaxDepth << ", folders " << c.FoldersToList);
        RecordingVisitor visitor(c.FoldersToList);
        EXPECT_EQ(WalkTreeBelow(root.Get(), "r", 1, c.MaxDepth, visitor), c.Completes);
        EXPECT_EQ(visitor.Seen, c.Seen);
    }
}

} // namespace
} // namespace bh
