// The identity of a reviewed file: captured when it is listed, compared again
// before and during the move, with the reason of the first difference.

#include "fileops/review_file_identity.h"
#include "platform/file_status.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

// Every case gets its own 7-byte file, captures its identity, changes it and verifies again. Where
// several things differ at once, the expected text fixes which difference is reported first.
TEST(ReviewFileIdentityTest, ReportsTheFirstDifferenceSinceTheCapture) {
    test::TempFolder folder;
    struct Case {
        const char* Name;
        std::function<void(const std::string& path)> Change;
        const char* Reason; // "" when the file still matches
    } cases[] = {
        {"unchanged", [](const std::string&) {}, ""},
        {"removed", [](const std::string& path) { ::unlink(path.c_str()); },
         "it no longer exists or cannot be inspected"},
        {"a folder in its place",
         [](const std::string& path) {
             ::unlink(path.c_str());
             ::mkdir(path.c_str(), 0700);
         },
         "it no longer exists or cannot be inspected"},
        {"replaced by a file of the same name and size",
         [](const std::string& path) {
             // The copy is made while the original still exists, so the two cannot share an inode
             // number. The size stays 7.
             const std::string other = path + ".new";
             std::filesystem::copy_file(path, other);
             std::filesystem::rename(other, path);
         },
         "a different file now occupies the same path"},
        {"grown",
         [](const std::string& path) {
             // Four more bytes take the size from 7 to 11. The write also moves the modification
             // time, so this case shows that the size is compared before the time.
             int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
             (void)!::write(fd, "more", 4);
             ::close(fd);
         },
         "its size has changed"},
        {"touched",
         [](const std::string& path) {
             // UTIME_OMIT leaves the access time alone. The modification time becomes 1000000
             // seconds after the epoch, while inode and size stay as captured.
             const timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
             ::utimensat(AT_FDCWD, path.c_str(), times, 0);
         },
         "its modification time has changed"},
    };
    int number = 0;
    for (const Case& c : cases) {
        TDownloadReviewFile file;
        file.Path = folder.WriteFile("file" + std::to_string(number++) + ".bin", "content");
        CaptureReviewFileIdentity(file);
        ASSERT_TRUE(file.IdentityAvailable) << c.Name;
        EXPECT_EQ(file.IdentitySize, 7) << c.Name;
        c.Change(file.Path);
        // The text starts out filled, so the unchanged case also proves that a match empties the
        // reason.
        std::string reason = "stale";
        EXPECT_EQ(VerifyReviewFileIdentity(file, reason), std::string(c.Reason).empty()) << c.Name;
        EXPECT_EQ(reason, c.Reason) << c.Name;
    }
}

// A missing path and a folder both leave IdentityAvailable false. Verification must then refuse,
// even against an item holding default values, so that unset fields never count as equal.
TEST(ReviewFileIdentityTest, NothingCapturedMatchesNothing) {
    test::TempFolder folder;
    TDownloadReviewFile missing;
    missing.Path = folder / "missing";
    CaptureReviewFileIdentity(missing);
    EXPECT_FALSE(missing.IdentityAvailable);
    TDownloadReviewFile aFolder;
    aFolder.Path = folder.MakeFolder("sub");
    CaptureReviewFileIdentity(aFolder);
    EXPECT_FALSE(aFolder.IdentityAvailable);
    std::string reason;
    EXPECT_FALSE(VerifyReviewFileIdentity(aFolder, reason));
    EXPECT_EQ(reason, "its original file identity could not be captured");
    EXPECT_FALSE(MatchesReviewFileIdentity(aFolder, TFileOperationItem{}, reason));
    EXPECT_EQ(reason, "its original file identity could not be captured");
}

TEST(ReviewFileIdentityTest, TheItemTheMoveFindsIsComparedTheSameWay) {
    test::TempFolder folder;
    TDownloadReviewFile file;
    file.Path = folder.WriteFile("a.txt", "abc");
    CaptureReviewFileIdentity(file);
    TFileStatus status;
    ASSERT_EQ(StatPath(file.Path, status), ERROR_SUCCESS);
    // Built from a fresh status of the same file, so it must match before single fields are
    // altered.
    TFileOperationItem item{file.Path, false, status.Device, status.Inode, status.Size, status.LastWriteTime};
    std::string reason;
    EXPECT_TRUE(MatchesReviewFileIdentity(file, item, reason));
    item.Inode += 1;
    EXPECT_FALSE(MatchesReviewFileIdentity(file, item, reason));
    EXPECT_EQ(reason, "a different file now occupies the same path");
    // The inode is put back first, so that the folder flag alone causes the next refusal.
    item.Inode -= 1;
    item.IsDirectory = true;
    EXPECT_FALSE(MatchesReviewFileIdentity(file, item, reason));
}

} // namespace
} // namespace bh
