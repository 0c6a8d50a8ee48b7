#include "foundation/pinned_folder_chain.h"
#include "platform/file_system.h"
#include "support/file_helpers.h"
#include "support/scoped_mount.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Below its boundary the chain stays on the boundary's file system: neither a
// bind mount (same device, a mount root) nor a file system of its own is
// entered, however deep the folder asked for lies below it.
TEST(PinnedFolderChainTest, NeverEntersAnotherFileSystemBelowTheBoundary) {
    test::TempFolder temp;
    std::string tree = temp.MakeFolder("tree");
    std::string bound = temp.MakeFolder("tree/sub/bound");
    std::string memory = temp.MakeFolder("tree/sub/memory");
    temp.MakeFolder("source/inner");
    test::ScopedMount bind = test::ScopedMount::Bind(temp / "source", bound);
    test::ScopedMount tmpfs = test::ScopedMount::Tmpfs(memory);
    if (!bind.Mounted() || !tmpfs.Mounted())
        GTEST_SKIP() << "mounting is not permitted here";
    ASSERT_TRUE(ForceDirectories(memory + "/inner"));
    std::string plain = temp.MakeFolder("tree/sub/plain");

    TPinnedFolderChain chain;
    const TSafeDirectoryPathPin* pin = nullptr;
    for (const std::string& path : {bound, bound + "/inner", memory, memory + "/inner"}) {
        EXPECT_EQ(chain.Pin(path, tree, pin), ERROR_NOT_SAME_DEVICE) << path;
        EXPECT_EQ(pin, nullptr) << path;
    }
    // The folders of the boundary's own file system are pinned, after a refusal too.
    EXPECT_EQ(chain.Pin(plain, tree, pin), ERROR_SUCCESS);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->GetPath(), plain);
    // A boundary that is a mount root starts the chain there.
    EXPECT_EQ(chain.Pin(memory + "/inner", memory, pin), ERROR_SUCCESS);
    EXPECT_EQ(chain.GetBoundaryDevice(), pin->GetIdentity().VolumeSerialNumber);
}

// A symbolic link on the way is never followed, and a folder replaced after
// its identity was recorded is refused, above the boundary as below it.
TEST(PinnedFolderChainTest, LinksAndReplacedFoldersAreRefused) {
    test::TempFolder temp;
    std::string tree = temp.MakeFolder("tree");
    temp.MakeFolder("tree/a/b");
    temp.MakeFolder("elsewhere/b");
    test::MakeSymlink(temp / "elsewhere", temp / "tree/link");
    TPinnedFolderChain chain;
    const TSafeDirectoryPathPin* pin = nullptr;
    EXPECT_EQ(chain.Pin(tree + "/link/b", tree, pin), ERROR_CANT_RESOLVE_FILENAME);

    TCacheRootIdentity recorded;
    ASSERT_TRUE(TryGetDirectoryIdentity(temp.Path(), recorded));
    recorded.FileIndexLow ^= 1; // another folder stands there now
    TPinnedFolderChain checked(RecordedIdentityOf(recorded));
    EXPECT_EQ(checked.Pin(tree + "/a/b", tree, pin), ERROR_RETRY);
    TPinnedFolderChain same(RecordedIdentityOf([&] {
        TCacheRootIdentity now;
        TryGetDirectoryIdentity(temp.Path(), now);
        return now;
    }()));
    EXPECT_EQ(same.Pin(tree + "/a/b", tree, pin), ERROR_SUCCESS);
}

} // namespace
} // namespace bh
