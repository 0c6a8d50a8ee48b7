// Reducing paths to the outermost ones under the scan's name rule.

#include "session/top_level_paths.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using Paths = std::vector<std::string>;

TEST(TopLevelPaths, InsideAndSameUnderEachRule) {
    struct Case {
        const char* Path;
        const char* Folder;
        bool Exact;
        bool CaseInsensitive;
    } cases[] = {
        {"/t/A", "/t/A", true, true},    {"/t/A/", "/t/A", true, true},    {"/t/A", "/t/A/", true, true},
        {"/t/A/B", "/t/A", true, true},  {"/t/AB", "/t/A", false, false},  {"/t/a", "/t/A", false, true},
        {"/t/a/B", "/t/A", false, true}, {"/t", "/t/A", false, false},     {"/t/A", "/", true, true},
        {"/", "/", true, true},          {"/t/Ab", "/t/A/", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSameOrInsidePath(c.Path, c.Folder, TNameComparison::Exact), c.Exact)
            << c.Path << " " << c.Folder;
        EXPECT_EQ(IsSameOrInsidePath(c.Path, c.Folder, TNameComparison::CaseInsensitive), c.CaseInsensitive)
            << c.Path << " " << c.Folder;
    }
}

TEST(TopLevelPaths, TheOutermostStayShortestFirst) {
    const Paths paths = {"/t/A/B", "/t/AB", "/t/A/", "/t/a", "/t/A", ""};
    // Linux trees: "/t/a" is another folder.
    EXPECT_EQ(GetTopLevelPaths(paths, TNameComparison::Exact), (Paths{"/t/A", "/t/a", "/t/AB"}));
    // Trees of the Windows file systems: case variants are one folder, the first in order stays.
    EXPECT_EQ(GetTopLevelPaths(paths, TNameComparison::CaseInsensitive), (Paths{"/t/A", "/t/AB"}));
    // The root of the file system stays, and holds everything.
    EXPECT_EQ(GetTopLevelPaths({"/home/x", "/", "/var"}, TNameComparison::Exact), (Paths{"/"}));
    EXPECT_EQ(GetTopLevelPaths({"", "/"}, TNameComparison::Exact), (Paths{"/"}));
    EXPECT_TRUE(GetTopLevelPaths({""}, TNameComparison::Exact).empty());
}

} // namespace
} // namespace bh
