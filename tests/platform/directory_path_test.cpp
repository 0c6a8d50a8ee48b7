/*
 * Checks the functions that work on folder paths: normalizing, listing ancestors, testing
 * containment and resolving symbolic links. The first three are tested on path text alone, apart
 * from relative paths, which are joined to the working directory; only the last needs links on
 * disk.
 */
#include "platform/directory_path.h"
#include "platform/exceptions.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

// Changes the working directory for its scope. The directory belongs to the whole process, so
// other threads see the change too.
class CurrentFolder {
public:
    // getcwd with a null buffer allocates one of the needed size, which the destructor must free.
    // The old folder is taken before chdir.
    explicit CurrentFolder(const std::string& path) : fOld(::getcwd(nullptr, 0)) {
        EXPECT_EQ(::chdir(path.c_str()), 0);
    }
    ~CurrentFolder() {
        EXPECT_EQ(::chdir(fOld), 0);
        std::free(fOld);
    }

private:
    char* fOld;
};

TEST(NormalizeDirectoryPath, ResolvesAgainstTheCurrentFolderByName) {
    test::TempFolder temp;
    // Declared after `temp`, so the process leaves the folder before it is removed.
    CurrentFolder cwd(temp.Path());
    // ".." above the root stays at the root, so /a/../../b becomes /b. Empty, blank and
    // NUL-holding paths give an empty string; the explicit length of 4 keeps the NUL that a plain
    // literal would end at.
    const std::pair<std::string, std::string> cases[] = {
        {"/", "/"},
        {"//", "/"},
        {"/data/", "/data"},
        {"//data//x///", "/data/x"},
        {"/a/./b/../c", "/a/c"},
        {"/..", "/"},
        {"/a/../../b", "/b"},
        {"rel", temp.Path() + "/rel"},
        {"./rel/../other/", temp.Path() + "/other"},
        {".", temp.Path()},
        {"/with space/<>|\"*?\x01", "/with space/<>|\"*?\x01"},
        {"", ""},
        {"   ", ""},
        {std::string("/a\0b", 4), ""},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(NormalizeDirectoryPath(path), expected) << path;
}

TEST(NormalizeDirectoryPath, HasNoLengthLimit) {
    // 100 parts of 101 bytes make 10,100, beyond PATH_MAX.
    std::string deep;
    for (int i = 0; i < 100; ++i)
        deep += "/" + std::string(100, 'x');
    EXPECT_EQ(NormalizeDirectoryPath(deep + "/"), deep);
}

TEST(GetDirectoryChain, ListsRootAndEveryAncestor) {
    EXPECT_EQ(GetDirectoryChain("/"), std::vector<std::string>{"/"});
    EXPECT_EQ(GetDirectoryChain("/home/ann/.cache"),
              (std::vector<std::string>{"/", "/home", "/home/ann", "/home/ann/.cache"}));
    EXPECT_TRUE(GetDirectoryChain("relative/path").empty());
    EXPECT_TRUE(GetDirectoryChain("").empty());
}

TEST(IsPathWithinRoot, ComparesWholeComponentsExactly) {
    struct Case {
        const char* Path;
        const char* Root;
        bool Within;
    };
    // After the root's text a separator must follow, which keeps /database out of /data. An empty
    // root holds only the empty path.
    const Case cases[] = {
        {"/data", "/data", true},      {"/data/x", "/data", true},  {"/data/x/y", "/data/", true},
        {"/database", "/data", false}, {"/Data/x", "/data", false}, {"/data", "/data/x", false},
        {"/data", "/", true},          {"/anything", "", false},    {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPathWithinRoot(c.Path, c.Root), c.Within) << c.Path << " in " << c.Root;
}

TEST(ResolveFinalPath, ResolvesLinksAndKeepsWhatCannotBeResolved) {
    test::TempFolder temp;
    std::string real = temp.MakeFolder("real/inner");
    ASSERT_EQ(::symlink((temp / "real").c_str(), (temp / "link").c_str()), 0);
    // The expected value is resolved as well, since the temporary folder may itself lie below a
    // link.
    std::string resolvedTarget = ResolveFinalPath(real);
    EXPECT_EQ(ResolveFinalPath(temp / "link/inner"), resolvedTarget);
    EXPECT_EQ(ResolveFinalPath(temp / "link/../link/inner/"), resolvedTarget);
    // Nothing here can be resolved on disk, so ".." is taken away by name.
    EXPECT_EQ(ResolveFinalPath("/no/such/folder/../file"), "/no/such/file");
    EXPECT_THROW(ResolveFinalPath(""), EArgumentException);
}

} // namespace
} // namespace bh
