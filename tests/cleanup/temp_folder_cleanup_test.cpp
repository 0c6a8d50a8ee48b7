#include "cleanup/temp_folder_cleanup.h"
#include "support/file_helpers.h"
#include "support/holding_child.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace bh {
namespace {

std::vector<std::string> NamesOf(const TTempCleanupSelection& selection) {
    std::vector<std::string> names;
    for (const TTempFolderItem& item : selection.Items)
        names.push_back(item.Name);
    std::sort(names.begin(), names.end());
    return names;
}

void MakeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// A shared temporary folder as a running desktop leaves it.
class SharedTempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fTemp.WriteFile("plain.txt", std::string(10000, 'p'));
        fTemp.WriteFile("plain-folder/a/b.txt", "b");
        fTemp.WriteFile("plain-folder/c.txt", "cc");
        fTemp.WriteFile("other-user.txt", "o");
        test::GiveTree(fTemp / "other-user.txt", 65534);
        test::MakeSymlink(fOutside.Path(), fTemp / "link-to-outside");
        ASSERT_EQ(::mkfifo((fTemp / "fifo").c_str(), 0600), 0);
        MakeSocket(fTemp / "s");
        fTemp.WriteFile("held-open.txt", "h");
        fTemp.WriteFile("working/inner/file.txt", "w");
        fTemp.WriteFile("mapped/lib.so", std::string(4096, 'l'));
    }

    test::TempFolder fOutside;
    test::TempFolder fTemp;
};

TEST_F(SharedTempFolder, OnlyThePlainOwnItemsThatNoProcessHoldsAreOffered) {
    test::HoldingChild child({.OpenFile = fTemp / "held-open.txt",
                              .WorkingFolder = fTemp / "working/inner",
                              .MappedFile = fTemp / "mapped/lib.so"});
    ASSERT_TRUE(child.Started());
    const TTempCleanupSelection selection =
        SelectTempCleanupItems(fTemp.Path() + "/", ::getuid(), ReadProcessHeldPaths());
    EXPECT_EQ(selection.Error, ERROR_SUCCESS);
    EXPECT_EQ(selection.Folder, fTemp.Path());
    EXPECT_EQ(NamesOf(selection), (std::vector<std::string>{"plain-folder", "plain.txt"}));
    EXPECT_EQ(selection.HeldCount, 3);
    EXPECT_EQ(selection.EntryCount, 9);
}

TEST_F(SharedTempFolder, TotalsMeasureTheSelectionOnly) {
    const TTempCleanupSelection selection = SelectTempCleanupItems(fTemp.Path(), ::getuid(), THeldPaths());
    const TTempFolderTotals totals = MeasureTempCleanupItems(selection, {});
    // plain.txt, b.txt, c.txt, held-open.txt, working/inner/file.txt, mapped/lib.so.
    EXPECT_EQ(totals.Files, 6);
    EXPECT_GE(totals.Size, 10000);
    EXPECT_FALSE(totals.Cancelled);

    const TTempFolderTotals cancelled = MeasureTempCleanupItems(selection, [] { return true; });
    EXPECT_TRUE(cancelled.Cancelled);
}

TEST_F(SharedTempFolder, SharedFoldersAndDisplayLocksAreNeverOffered) {
    // What an X session leaves, made by the user the clean-up acts for.
    for (const auto& [name, mode] : {std::pair{".X11-unix", 01777}, {".ICE-unix", 01755}, {"open", 0777}}) {
        fTemp.MakeFolder(name);
        ASSERT_EQ(::chmod((fTemp / name).c_str(), mode), 0);
    }
    fTemp.WriteFile(".X0-lock", "       812\n");
    fTemp.WriteFile(".X-lockless", "x");
    const std::vector<std::string> names =
        NamesOf(SelectTempCleanupItems(fTemp.Path(), ::getuid(), THeldPaths()));
    for (const char* never : {".X11-unix", ".ICE-unix", "open", ".X0-lock"})
        EXPECT_EQ(std::count(names.begin(), names.end(), never), 0) << never;
    EXPECT_EQ(std::count(names.begin(), names.end(), ".X-lockless"), 1);
}

TEST_F(SharedTempFolder, AnItemIsVerifiedByOwnerKindAndIdentity) {
    const TTempCleanupSelection selection = SelectTempCleanupItems(fTemp.Path(), ::getuid(), THeldPaths());
    auto item = [&](const std::string& name) {
        return *std::find_if(selection.Items.begin(), selection.Items.end(),
                             [&](const TTempFolderItem& i) { return i.Name == name; });
    };
    const TTempFolderItem plain = item("plain.txt");
    const TTempFolderItem folder = item("plain-folder");
    const TTempFolderItem held = item("held-open.txt");
    EXPECT_TRUE(VerifyTempItem(fTemp.Path(), plain, ::getuid()));
    EXPECT_TRUE(VerifyTempItem(fTemp.Path(), folder, ::getuid()));

    // Replaced by another file, handed to another user, swapped for a link.
    // (made before the old one goes, so that its inode number cannot be reused)
    ASSERT_EQ(::rename(fTemp.WriteFile("plain.new", "new").c_str(), (fTemp / "plain.txt").c_str()), 0);
    EXPECT_FALSE(VerifyTempItem(fTemp.Path(), plain, ::getuid()));
    test::GiveTree(fTemp / "plain-folder", 65534);
    EXPECT_FALSE(VerifyTempItem(fTemp.Path(), folder, ::getuid()));
    ASSERT_EQ(::unlink((fTemp / "held-open.txt").c_str()), 0);
    test::MakeSymlink(fOutside.Path(), fTemp / "held-open.txt");
    EXPECT_FALSE(VerifyTempItem(fTemp.Path(), held, ::getuid()));
}

TEST(TempFolderEmptiness, OnlyAFolderWithoutAnyEntryIsEmpty) {
    test::TempFolder temp;
    EXPECT_TRUE(IsFolderWithoutEntries(temp.Path()));
    temp.WriteFile(".hidden", "");
    EXPECT_FALSE(IsFolderWithoutEntries(temp.Path()));
    EXPECT_FALSE(IsFolderWithoutEntries(temp / "missing"));
}

} // namespace
} // namespace bh
