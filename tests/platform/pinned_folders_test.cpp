// Folders looked up once per span, whatever other folders are asked for in
// between: a folder renamed or replaced is not used once its span has passed,
// and files looked at in the span's listing of their folder are opened only
// when they are still the regular file listed.

#include "platform/pinned_folders.h"
#include "platform/read_only_file.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

using test::InodeOf;

// Asks for the folder until its run has a listing; false when none came.
bool ListedRun(TPinnedFolders& folders, const std::string& folder, const std::string& name) {
    for (int ask = 0; ask < 1000; ++ask) {
        uint64_t inode = 0;
        if (folders.PinOf(folder) && folders.ListedFileOf(name, inode))
            return true;
    }
    return false;
}

class PinnedFoldersRunTest : public ::testing::Test {
protected:
    // The inode of the file opened at `path` through the kept folders; 0 when refused.
    uint64_t Opened(const std::string& path) { return Opened(path, fFolders); }
    static uint64_t Opened(const std::string& path, TPinnedFolders& folders) {
        TReadOnlyFile file;
        return file.Open(path, folders, rpRandom) == ERROR_SUCCESS ? file.GetInode() : 0;
    }

    // Another folder with a file of the same name in place of "d".
    void ReplaceFolder(const std::string& moved) {
        std::filesystem::rename(fTemp / "d", fTemp / moved);
        fTemp.WriteFile("new/a.bin", "planted");
        std::filesystem::rename(fTemp / "new", fTemp / "d");
    }

    test::TempFolder fTemp;
    TPinnedFolders fFolders{8, TPinCheck::OncePerRun};
};

TEST_F(PinnedFoldersRunTest, AFolderReplacedIsNotUsedOnceItsSpanHasPassed) {
    const std::string listed = fTemp.WriteFile("d/a.bin", "listed");
    const std::string other = fTemp.WriteFile("e/b.bin", "other");
    EXPECT_EQ(Opened(listed), InodeOf(listed));
    EXPECT_EQ(Opened(other), InodeOf(other));

    ReplaceFolder("d.old");
    std::this_thread::sleep_for(kPinRunSpan * 2);
    EXPECT_EQ(Opened(other), InodeOf(other));
    EXPECT_EQ(Opened(listed), InodeOf(fTemp / "d/a.bin"));
    EXPECT_NE(InodeOf(fTemp / "d/a.bin"), InodeOf(fTemp / "d.old/a.bin"));

    // A symbolic link in its place: refused, not read through the kept folder.
    std::filesystem::rename(fTemp / "d", fTemp / "d.2");
    ASSERT_EQ(::symlink((fTemp / "d.old").c_str(), (fTemp / "d").c_str()), 0);
    std::this_thread::sleep_for(kPinRunSpan * 2);
    EXPECT_EQ(Opened(listed), 0u);
}

// A folder's listing, made in a long run of asks for its files, serves the
// asks for it that come after other folders' asks.
TEST_F(PinnedFoldersRunTest, AListingOutlivesOtherFoldersAsks) {
    const std::string other = fTemp.WriteFile("e/b.bin", "other");
    const std::string first = fTemp.WriteFile("d/first.bin", "d");
    const std::string second = fTemp.WriteFile("d/second.bin", "d");
    ASSERT_TRUE(ListedRun(fFolders, fTemp / "d", "first.bin"));
    EXPECT_EQ(Opened(other), InodeOf(other));
    uint64_t inode = 0;
    ASSERT_TRUE(fFolders.PinOf(fTemp / "d"));
    EXPECT_TRUE(fFolders.ListedFileOf("second.bin", inode));
    EXPECT_EQ(inode, InodeOf(second));
    EXPECT_EQ(Opened(first), InodeOf(first));
}

TEST_F(PinnedFoldersRunTest, ARunEndsAfterItsSpan) {
    const std::string listed = fTemp.WriteFile("d/a.bin", "listed");
    EXPECT_EQ(Opened(listed), InodeOf(listed));
    ReplaceFolder("d.old");
    std::this_thread::sleep_for(kPinRunSpan * 2);
    EXPECT_EQ(Opened(listed), InodeOf(fTemp / "d/a.bin"));
    ASSERT_EQ(::unlink((fTemp / "d/a.bin").c_str()), 0);
    ASSERT_EQ(::rmdir((fTemp / "d").c_str()), 0);
    std::this_thread::sleep_for(kPinRunSpan * 2);
    EXPECT_EQ(Opened(listed), 0u);
}

// Each change made after the folder was listed, in the listing's run: the
// name is opened as what is there now, or refused, never waited for.
TEST_F(PinnedFoldersRunTest, AListedFileChangedSinceTheListingIsLookedAtAgain) {
    const std::string other = fTemp.WriteFile("e/b.bin", "other");
    const std::string kept = fTemp.WriteFile("d/kept.bin", "kept");
    struct Case {
        std::string Name;
        std::function<void(const std::string&)> Change;
        bool Opens;
    };
    const Case cases[] = {
        {"same.bin", [](const std::string&) {}, true},
        {"replaced.bin",
         [&](const std::string& path) {
             ASSERT_EQ(std::rename(fTemp.WriteFile("d/new", "new").c_str(), path.c_str()), 0);
         },
         true},
        {"fifo",
         [](const std::string& path) {
             ASSERT_EQ(::unlink(path.c_str()), 0);
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         },
         false},
        {"link",
         [](const std::string& path) {
             ASSERT_EQ(::unlink(path.c_str()), 0);
             ASSERT_EQ(::symlink("kept.bin", path.c_str()), 0);
         },
         false},
        {"gone", [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }, false},
    };
    for (const Case& c : cases) {
        // A listing made after the file was written.
        TPinnedFolders folders{8, TPinCheck::OncePerRun};
        const std::string path = fTemp.WriteFile("d/" + c.Name, "listed");
        EXPECT_EQ(Opened(other, folders), InodeOf(other));
        ASSERT_TRUE(ListedRun(folders, fTemp / "d", c.Name)) << c.Name;
        uint64_t inode = 0;
        ASSERT_TRUE(folders.ListedFileOf(c.Name, inode));
        EXPECT_EQ(inode, InodeOf(path));
        c.Change(path);
        EXPECT_EQ(Opened(path, folders), c.Opens ? InodeOf(path) : 0u) << c.Name;
    }
    // Added since the listing: looked at by its name.
    EXPECT_EQ(Opened(other), InodeOf(other));
    ASSERT_TRUE(ListedRun(fFolders, fTemp / "d", "kept.bin"));
    const std::string added = fTemp.WriteFile("d/added", "added");
    EXPECT_EQ(Opened(added), InodeOf(added));
    EXPECT_EQ(Opened(kept), InodeOf(kept));
}

// A FIFO already there when the folder is listed is never opened: a writer
// waiting for a reader keeps waiting.
TEST_F(PinnedFoldersRunTest, AListedFifoIsNotOpened) {
    const std::string fifo = fTemp / "d/fifo";
    fTemp.WriteFile("d/a.bin", "a");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> writerOpened{false};
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        writerOpened = true;
        if (fd >= 0)
            ::close(fd);
    });
    ASSERT_TRUE(ListedRun(fFolders, fTemp / "d", "a.bin"));
    uint64_t inode = 0;
    EXPECT_FALSE(fFolders.ListedFileOf("fifo", inode));
    EXPECT_EQ(Opened(fifo), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(writerOpened);
    // Lets the writer go.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (reader >= 0)
        ::close(reader);
}

} // namespace
} // namespace bh
