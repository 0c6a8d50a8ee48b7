/*
 * Checks the gate a folder has to pass before it may be emptied as a cache. Pinning accepts a real
 * folder by its normalised absolute path and records in Protection why a protected one was
 * refused; verification later tells whether the path still leads through the same folders. The
 * order is therefore pin first, verify afterwards, and a root that was never pinned fails
 * verification. The refusals covered are the file-system root, the home folder and those above it,
 * system folders and mount roots.
 */
#include "fileops/validated_cache_root.h"
#include "support/file_helpers.h"
#include "support/plain_ui_loop_test.h"
#include "support/scoped_mount.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

class ValidatedCacheRootTest : public test::PlainUiLoopTest {
protected:
    test::TempFolder fTemp;
    // Declared after fTemp because its initialiser uses it. HOME is set before the folder exists;
    // SetUp makes the folder.
    test::ScopedEnv fHome{"HOME", fTemp / "home"};

    void SetUp() override { fTemp.MakeFolder("home"); }
};

TEST_F(ValidatedCacheRootTest, OnlyARealFolderByItsNormalisedPathIsPinned) {
    std::string cache = fTemp.MakeFolder("a/cache");
    fTemp.WriteFile("a/file", "");
    test::MakeSymlink(fTemp / "a", fTemp / "link");
    test::MakeSymlink(cache, fTemp / "a/cache-link");
    // In order: a link among the ancestors, a link as the last part, a file, a missing folder, a
    // trailing slash and a relative path. The first, second and fifth do lead to the real cache
    // folder, and are refused all the same for the way they are written.
    for (const std::string& path : {fTemp / "link/cache", fTemp / "a/cache-link", fTemp / "a/file",
                                    fTemp / "a/missing", cache + "/", std::string("relative/cache")}) {
        SCOPED_TRACE(path);
        TValidatedCacheRoot root(path);
        EXPECT_FALSE(PinValidatedCacheRoot(root));
        EXPECT_FALSE(root.Pin);
        // These paths are refused for their form or kind, not because they are protected, so no
        // protection is recorded.
        EXPECT_EQ(root.Protection, pfNone);
        EXPECT_FALSE(VerifyValidatedCacheRoot(root));
    }
    TValidatedCacheRoot root(cache);
    ASSERT_TRUE(PinValidatedCacheRoot(root));
    EXPECT_EQ(root.Pin->GetPath(), cache);
    EXPECT_TRUE(VerifyValidatedCacheRoot(root));
}

TEST_F(ValidatedCacheRootTest, VerificationFailsOnceAnyFolderOfTheChainIsReplaced) {
    struct Case {
        const char* Name;
        void (*Replace)(const test::TempFolder& temp);
    };
    const Case cases[] = {
        {"cache renamed and made again",
         [](const test::TempFolder& t) {
             // The path is the same afterwards, but the folder at it is a new one.
             std::filesystem::rename(t / "a/b/cache", t / "a/b/old");
             t.MakeFolder("a/b/cache");
         }},
        {"ancestor replaced by a link to its copy",
         [](const test::TempFolder& t) {
             // The path still reaches the very folder that was pinned, now through a link.
             // Comparing the last folder alone would miss this.
             std::filesystem::rename(t / "a", t / "moved");
             test::MakeSymlink(t / "moved", t / "a");
         }},
        {"cache removed", [](const test::TempFolder& t) { std::filesystem::remove(t / "a/b/cache"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case rearranges the tree, so each gets a fresh one.
        test::TempFolder temp;
        TValidatedCacheRoot root(temp.MakeFolder("a/b/cache"));
        ASSERT_TRUE(PinValidatedCacheRoot(root));
        c.Replace(temp);
        EXPECT_FALSE(VerifyValidatedCacheRoot(root));
    }
}

TEST_F(ValidatedCacheRootTest, TheRootFolderAndTheHomeFolderAreNeverCacheFolders) {
    // The home folder is known by its identity, whatever path leads to it.
    test::MakeSymlink(fTemp / "home", fTemp / "home-link");
    test::ScopedEnv linkedHome("HOME", fTemp / "home-link");
    struct Case {
        std::string Path;
        TProtectedFolderKind Kind;
        std::string LogText;
    };
    // The root is above the home folder too, yet it is reported as the file-system root: the more
    // specific reason wins. The temporary folder and its parent both lie above the home folder,
    // one and two levels up.
    const Case cases[] = {
        {"/", pfFileSystemRoot, "the file-system root"},
        {fTemp / "home", pfHomeFolder, "the home folder"},
        {fTemp.Path(), pfHomeAncestor, "a folder above the home folder"},
        {ExtractFileDir(fTemp.Path()), pfHomeAncestor, "a folder above the home folder"},
        {"/usr", pfSystemFolder, "a system folder"},
        {"/etc", pfSystemFolder, "a system folder"},
        {"/var", pfSystemFolder, "a system folder"},
        {"/root", pfSystemFolder, "a system folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        TValidatedCacheRoot root(c.Path);
        EXPECT_FALSE(PinValidatedCacheRoot(root));
        EXPECT_FALSE(root.Pin);
        EXPECT_EQ(root.Protection, c.Kind);
        EXPECT_NE(Log().find("[ValidatedCacheRoot] Refused cache folder: " + c.LogText +
                             " is never emptied as a cache folder. Path=\"" + c.Path + "\""),
                  std::string::npos)
            << Log();
    }
    // Protection covers the home folder and what lies above it, not what lies below, where caches
    // usually are.
    TValidatedCacheRoot below(fTemp.MakeFolder("home/.cache"));
    EXPECT_TRUE(PinValidatedCacheRoot(below));
}

TEST_F(ValidatedCacheRootTest, MountRootsAreNeverCacheFolders) {
    std::string tmpfs = fTemp.MakeFolder("tmpfs");
    std::string bound = fTemp.MakeFolder("bound");
    test::ScopedMount mount = test::ScopedMount::Tmpfs(tmpfs);
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting is not permitted here";
    // A bind mount lies on the same device as its parent folder.
    test::ScopedMount bind = test::ScopedMount::Bind(fTemp.MakeFolder("source"), bound);
    // Mounting has just been shown to work, so a failure here is an error and no reason to skip.
    ASSERT_TRUE(bind.Mounted());
    for (const std::string& path : {tmpfs, bound}) {
        SCOPED_TRACE(path);
        TValidatedCacheRoot root(path);
        EXPECT_FALSE(PinValidatedCacheRoot(root));
        EXPECT_EQ(root.Protection, pfMountRoot);
        EXPECT_NE(
            Log().find("Refused cache folder: a mount root is never emptied as a cache folder. Path=\"" +
                       path + "\""),
            std::string::npos);
    }
    // Only the mount root itself is refused; a folder on the mounted file system can be pinned
    // although its chain passes through that root.
    TValidatedCacheRoot inside(tmpfs + "/cache");
    ASSERT_TRUE(ForceDirectories(inside.Path));
    EXPECT_TRUE(PinValidatedCacheRoot(inside));
    EXPECT_EQ(inside.Protection, pfNone);
}

} // namespace
} // namespace bh
