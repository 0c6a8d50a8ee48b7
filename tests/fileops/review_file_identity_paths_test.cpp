/*
 * Checks whether a file listed earlier is still the same file when its path is looked at again.
 * Usually a file is written, given a fixed time and captured, then changed in one respect, and
 * verification must answer with the matching reason. A record whose capture failed is refused
 * later, even if a file has since appeared at its path.
 */
#include "fileops/review_file_identity.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace bh {
namespace {

class ReviewFileIdentityPathTest : public ::testing::Test {
protected:
    TDownloadReviewFile Listed(const std::string& name, const std::string& bytes) {
        TDownloadReviewFile file;
        file.Path = fFolder.WriteFile(name, bytes);
        // A fixed time lets a test restore it exactly after a change, so that size, time and file
        // index can be varied one by one.
        test::SetModified(file.Path, 1'600'000'000);
        CaptureReviewFileIdentity(file);
        EXPECT_TRUE(file.IdentityAvailable) << name;
        return file;
    }
    static std::string Reason(const TDownloadReviewFile& file) {
        // Starting with text shows that a successful check clears the reason; an empty reason and
        // a true result must go together.
        std::string reason = "stale";
        const bool same = VerifyReviewFileIdentity(file, reason);
        EXPECT_EQ(same, reason.empty());
        return reason;
    }

    test::TempFolder fFolder;
};

TEST_F(ReviewFileIdentityPathTest, StillTheListedFile) {
    TDownloadReviewFile file = Listed("a.iso", "12345");
    EXPECT_EQ(file.IdentitySize, 5);
    EXPECT_NE(file.IdentityFileIndex, 0u);
    // The time is kept as 100-nanosecond ticks since 1601. 11,644,473,600 seconds lie between 1601
    // and 1970, so the sum is 13,244,473,600 seconds, times 10,000,000 ticks.
    EXPECT_EQ(file.IdentityModified, (1'600'000'000 + 11'644'473'600LL) * 10'000'000);
    EXPECT_EQ(Reason(file), "");
}

TEST_F(ReviewFileIdentityPathTest, ChangedFilesGiveTheirReasons) {
    // Replaced by a copy with the same size and time.
    TDownloadReviewFile replaced = Listed("replaced.bin", "same");
    const std::string copy = fFolder.WriteFile("copy.bin", "same");
    test::SetModified(copy, 1'600'000'000);
    // Renaming brings the copy's own file index to the path, the only thing left that differs.
    std::filesystem::rename(copy, replaced.Path);
    EXPECT_EQ(Reason(replaced), "a different file now occupies the same path");

    TDownloadReviewFile appended = Listed("appended.bin", "data");
    std::ofstream(appended.Path, std::ios::app) << "more";
    // Appending moved the time as well; setting it back leaves the size as the sole difference.
    test::SetModified(appended.Path, 1'600'000'000);
    EXPECT_EQ(Reason(appended), "its size has changed");

    TDownloadReviewFile touched = Listed("touched.bin", "data");
    // Same file and size, one second later.
    test::SetModified(touched.Path, 1'600'000'001);
    EXPECT_EQ(Reason(touched), "its modification time has changed");

    // Moved away and replaced by a link to it: the link is not the file.
    TDownloadReviewFile linked = Listed("linked.bin", "data");
    const std::string moved = fFolder / "moved.bin";
    std::filesystem::rename(linked.Path, moved);
    test::MakeSymlink(moved, linked.Path);
    EXPECT_EQ(Reason(linked), "it no longer exists or cannot be inspected");
    // A link in the folders on the way counts as much.
    TDownloadReviewFile inner = Listed("sub/inner.bin", "data");
    std::filesystem::rename(fFolder / "sub", fFolder / "sub2");
    test::MakeSymlink(fFolder / "sub2", fFolder / "sub");
    EXPECT_EQ(Reason(inner), "it no longer exists or cannot be inspected");

    TDownloadReviewFile folder = Listed("folder", "data");
    // A folder under the same name is reported like a missing file, not as a different one.
    std::filesystem::remove(folder.Path);
    fFolder.MakeFolder("folder");
    EXPECT_EQ(Reason(folder), "it no longer exists or cannot be inspected");

    TDownloadReviewFile gone = Listed("gone.bin", "data");
    std::filesystem::remove(gone.Path);
    EXPECT_EQ(Reason(gone), "it no longer exists or cannot be inspected");
}

TEST_F(ReviewFileIdentityPathTest, FailedCapturesNeverPass) {
    TDownloadReviewFile file;
    file.Path = fFolder / "missing.bin";
    // A leftover value that the failed capture has to reset to 0.
    file.IdentitySize = 7;
    CaptureReviewFileIdentity(file);
    EXPECT_FALSE(file.IdentityAvailable);
    EXPECT_EQ(file.IdentitySize, 0);
    // The path now leads to a file, but there is no captured identity to compare it with.
    fFolder.WriteFile("missing.bin", "now here");
    EXPECT_EQ(Reason(file), "its original file identity could not be captured");

    // An empty path, a relative one and one ending in a slash are not captured.
    for (const std::string& path : {std::string(), std::string("relative.bin"), fFolder.Path() + "/"}) {
        TDownloadReviewFile odd;
        odd.Path = path;
        CaptureReviewFileIdentity(odd);
        EXPECT_FALSE(odd.IdentityAvailable) << path;
    }
}

} // namespace
} // namespace bh
