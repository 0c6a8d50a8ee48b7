/*
 * Runs the quarantine steps on real repositories in a temporary folder. A repository's directory
 * identities are captured first, as a review would, and then handed to the calls that move it into
 * a hidden sibling folder, restore it or send it to the Trash. Those calls compare the identities
 * with what is on disk and refuse on a mismatch, so the tests check both the result and what is
 * left in the folders afterwards.
 */
#include "cleanup/git_quarantine.h"
#include "cleanup/git_repository_fixture.h"
#include "fileops/trash_folder.h"
#include "platform/file_system.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace bh {
namespace {

// The order of the members matters: they are initialized from top to bottom, and both the data
// folder and the repository are created inside fTemp.
class GitQuarantineTest : public ::testing::Test {
protected:
    test::TempFolder fTemp;
    // The home Trash lies under XDG_DATA_HOME, so this keeps the tests out of the user's own
    // Trash.
    test::ScopedEnv fData{"XDG_DATA_HOME", fTemp.MakeFolder("data")};
    std::string fRepository = test::MakeRepository(fTemp, "work/repo");
    TDirectoryIdentities fReviewed;

    // A fatal failure here makes GoogleTest skip the test body, so no test runs with incomplete
    // identities.
    void SetUp() override { ASSERT_TRUE(CaptureRepositoryIdentities(fRepository, fReviewed)); }

    std::vector<std::string> Entries(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to make comparisons
        // stable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(GitQuarantineTest, QuarantineIsAPrivateHiddenFolderAndRestoreUndoesIt) {
    TQuarantine quarantine;
    std::string error;
    ASSERT_TRUE(QuarantineRepository(fRepository, fReviewed, quarantine, error)) << error;
    const std::string folderName = ExtractFileName(quarantine.QuarantineParent);
    // ".Brenhavel-recycle-" and a GUID of 36 characters.
    EXPECT_EQ(folderName.rfind(kQuarantinePrefix, 0), 0u);
    EXPECT_EQ(folderName.size(), 19u + 36u);
    EXPECT_EQ(quarantine.QuarantinedPath, quarantine.QuarantineParent + "/repo");
    struct stat st {};
    ASSERT_EQ(::stat(quarantine.QuarantineParent.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(DirectoryExists(fRepository));
    // The move keeps the directory objects but changes their full identities. That is why
    // restoring can still accept the identities captured before the move.
    EXPECT_TRUE(SameDirectoryObjects(quarantine.Identities, fReviewed));
    EXPECT_FALSE(SameDirectoryIdentities(quarantine.Identities, fReviewed));

    ASSERT_TRUE(RestoreQuarantinedRepository(quarantine.QuarantinedPath, fRepository,
                                             quarantine.QuarantineParent, fReviewed));
    // The exact list also shows that restoring removed the quarantine folder.
    EXPECT_EQ(Entries(fTemp / "work"), std::vector<std::string>{"repo"});
}

TEST_F(GitQuarantineTest, RestoreNeverReplacesWhatTookTheOriginalPlaceOrAnotherFolder) {
    TQuarantine quarantine;
    std::string error;
    ASSERT_TRUE(QuarantineRepository(fRepository, fReviewed, quarantine, error)) << error;
    // An empty folder at the original path: a plain rename would replace it.
    fTemp.MakeFolder("work/repo");
    EXPECT_FALSE(RestoreQuarantinedRepository(quarantine.QuarantinedPath, fRepository,
                                              quarantine.QuarantineParent, fReviewed));
    EXPECT_TRUE(DirectoryExists(quarantine.QuarantinedPath));
    // rmdir succeeds only on an empty folder, so this confirms that nothing was moved into it. It
    // also frees the path, so the next refusal cannot come from an occupied target.
    ASSERT_EQ(::rmdir(fRepository.c_str()), 0);
    // Another repository in the quarantined place is not taken back.
    TDirectoryIdentities other;
    const std::string stranger = test::MakeRepository(fTemp, "stranger");
    ASSERT_TRUE(CaptureRepositoryIdentities(stranger, other));
    EXPECT_FALSE(RestoreQuarantinedRepository(quarantine.QuarantinedPath, fRepository,
                                              quarantine.QuarantineParent, other));
    EXPECT_FALSE(DirectoryExists(fRepository));

    // One identity taken from the list is too few, and this is reported before any mismatch with
    // the other repository.
    EXPECT_FALSE(QuarantineRepository(stranger, {fReviewed.front()}, quarantine, error));
    EXPECT_EQ(error, "The reviewed directory identity is incomplete.");
}

TEST_F(GitQuarantineTest, AFolderThatIsNotTheReviewedOneIsNotMoved) {
    TDirectoryIdentities other;
    ASSERT_TRUE(CaptureRepositoryIdentities(test::MakeRepository(fTemp, "other"), other));
    TQuarantine quarantine;
    std::string error;
    EXPECT_FALSE(QuarantineRepository(fRepository, other, quarantine, error));
    EXPECT_EQ(error, "The repository identity changed during quarantine.");
    // Checked before the move: it stays where it is, and no quarantine folder is left.
    EXPECT_TRUE(DirectoryExists(fRepository + "/.git"));
    EXPECT_TRUE(quarantine.QuarantinedPath.empty());
    for (const auto& entry : std::filesystem::directory_iterator(ExtractFileDir(fRepository)))
        EXPECT_EQ(entry.path().filename().string().rfind(kQuarantinePrefix, 0), std::string::npos);
}

TEST_F(GitQuarantineTest, TheTrashRecordsTheOriginalPath) {
    TQuarantine quarantine;
    std::string error;
    ASSERT_TRUE(QuarantineRepository(fRepository, fReviewed, quarantine, error)) << error;
    // Identities taken under the original path do not match the quarantined one.
    EXPECT_EQ(MoveQuarantinedRepositoryToTrash(quarantine.QuarantinedPath, fRepository, fReviewed),
              ERROR_RETRY);
    ASSERT_EQ(
        MoveQuarantinedRepositoryToTrash(quarantine.QuarantinedPath, fRepository, quarantine.Identities),
        ERROR_SUCCESS);
    // Unlike restoring, moving to the Trash leaves the emptied quarantine folder for the caller to
    // remove.
    RemoveEmptyDirectory(quarantine.QuarantineParent);
    EXPECT_TRUE(Entries(fTemp / "work").empty());
    const std::string trash = GetHomeTrashPath();
    EXPECT_TRUE(DirectoryExists(trash + "/files/repo/.git"));
    // A missing info file becomes an empty string, so the check below fails instead of an
    // exception being thrown.
    const std::string info = ReadFileBytes(trash + "/info/repo.trashinfo").value_or("");
    // The newlines on both sides require a whole line, so a longer path that merely contains the
    // original one, or the quarantined path, would not match.
    EXPECT_NE(info.find("\nPath=" + fRepository + "\n"), std::string::npos) << info;
}

} // namespace
} // namespace bh
