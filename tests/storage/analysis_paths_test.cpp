#include "storage/analysis_paths.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

struct WithinCase {
    const char* Path;
    const char* Folder;
    TNameComparison Rule;
    bool Within;
};

TEST(AnalysisPathsTest, IsPathWithin) {
    const auto exact = TNameComparison::Exact;
    const auto folded = TNameComparison::CaseInsensitive;
    const WithinCase cases[] = {
        {"/a/Data", "/a/Data", exact, true},
        {"/a/Data/x", "/a/Data", exact, true},
        {"/a/Data/x", "/a/Data/", exact, true},
        {"/a/Data2", "/a/Data", exact, false}, // "/" is the boundary
        {"/a/Data", "/a/Data/x", exact, false},
        {"/a/data/x", "/a/Data", exact, false},  // case twins stay apart on Linux trees
        {"/a/data/x", "/a/Data/", folded, true}, // and fold on NTFS trees
        {"/a/ÄRGER/x", "/a/ärger", folded, true},
        {"/a/É/x", "/a/é", folded, true}, // the bytes part inside a character
        {"/a/É", "/a/é/", folded, true},
        {"/a/É/x", "/a/é", exact, false},
        {"/a/éx", "/a/É", folded, false},
        {"/a/Data2", "/a/data", folded, false},
        {"/anything", "/", exact, true},
        {"/", "/", exact, true},
        {"", "/a", exact, false},
        {"/a", "", exact, false},
        {"/a\\b", "/a", exact, false}, // a backslash is a character of the name
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPathWithin(c.Path, c.Folder, c.Rule), c.Within) << c.Path << " in " << c.Folder;
    // Without the empty-path rule, two empty paths are the same.
    EXPECT_TRUE(IsSameOrBelowPath("", "", exact));
}

TEST(AnalysisPathsTest, IsSameDriveByMountPoint) {
    std::vector<TMountEntry> mounts(3);
    mounts[0].MountPoint = "/";
    mounts[1].MountPoint = "/home";
    mounts[2].MountPoint = "/media/usb";
    EXPECT_TRUE(IsSameDrive("/home/ann/x", "/home/bob", mounts));
    EXPECT_TRUE(IsSameDrive("/usr/x", "/var/y", mounts));
    EXPECT_FALSE(IsSameDrive("/home/ann", "/usr", mounts));
    EXPECT_FALSE(IsSameDrive("/media/usb/a", "/media/usbstick", mounts));
    EXPECT_TRUE(IsSameDrive("/media/usb/", "/media/usb/a/b", mounts));
    EXPECT_FALSE(IsSameDrive("", "/", mounts));
    EXPECT_FALSE(IsSameDrive("/", "", mounts));
    // Without a mount table every path is on the one unknown drive.
    EXPECT_TRUE(IsSameDrive("/a", "/b", {}));
}

TEST(AnalysisPathsTest, ComponentsAndLineBreaks) {
    EXPECT_EQ(LastPathComponent("/a/b/"), "b");
    EXPECT_EQ(LastPathComponent("/a"), "a");
    EXPECT_EQ(LastPathComponent("/"), "");
    EXPECT_EQ(LastPathComponent("name"), "name");
    EXPECT_EQ(TrimTrailingSeparators("/a//"), "/a");
    EXPECT_EQ(TrimTrailingSeparators("///"), "/");
    EXPECT_TRUE(HasLineBreak("/tmp/x\nP/home/ann"));
    EXPECT_TRUE(HasLineBreak("/tmp/x\r"));
    EXPECT_FALSE(HasLineBreak("/tmp/x\ty"));
}

} // namespace
} // namespace bh
