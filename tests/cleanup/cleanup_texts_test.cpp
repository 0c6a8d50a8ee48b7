// The clean-ups' words on screen: Linux names, and every count with the noun
// that fits it at one and at two.

#include "cleanup/cache_cleanup_texts.h"
#include "cleanup/git_review_text.h"
#include "cleanup/recycle_bin_cleanup.h"
#include "cleanup/temp_folder_totals.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(CleanupTexts, CountsTakeTheirNounAndTheTrashIsTheUsers) {
    struct Case {
        std::string Actual;
        std::string Expected;
        // The long questions are checked up to their count's noun and what follows it.
        bool Whole = true;
    } cases[] = {
        {FormatEmptyTrashQuestion(1, ""), "Permanently delete 1 item from your Trash?"},
        {FormatEmptyTrashQuestion(2, ""), "Permanently delete 2 items from your Trash?"},
        {FormatEmptyTrashQuestion(1, "/media/ann/Backup"),
         "Permanently delete 1 item from your Trash on /media/ann/Backup?"},
        {FormatTrashHeader(1024, 1), "Trash (1.0 KB, 1 item)"},
        {FormatTrashHeader(2048, 2), "Trash (2.0 KB, 2 items)"},
        {FormatTempFolderHeader(1024, 1, 0), "Temp folder (1.0 KB, 1 file)"},
        {FormatTempFolderHeader(2048, 2, 0), "Temp folder (2.0 KB, 2 files)"},
        // What a process holds is left out, and said so.
        {FormatTempFolderHeader(2048, 13, 1), "Temp folder (2.0 KB, 13 files; 1 in use stays)"},
        {FormatTempFolderHeader(2048, 1, 2), "Temp folder (2.0 KB, 1 file; 2 in use stay)"},
        {FormatTempCleanupQuestion(1, 0, "/tmp"),
         "Delete as many as possible of the 1 item inside:\r\n/tmp\r\n", false},
        {FormatTempCleanupQuestion(2, 0, "/tmp"),
         "Delete as many as possible of the 2 items inside:\r\n/tmp\r\n", false},
        {FormatTempCleanupQuestion(13, 1, "/tmp"),
         "Delete as many as possible of the 13 items inside (1 in use stays):\r\n/tmp\r\n", false},
        {BuildCacheCleanupPrompt(TCacheCleanupKind::ccCache, "npm", 1, 2048, ""),
         "Delete cached data from npm?\r\n\r\nThe scan found approximately 1 file using 2.0 KB.", false},
        {BuildCacheCleanupPrompt(TCacheCleanupKind::ccCache, "npm", 2, 2048, ""),
         "Delete cached data from npm?\r\n\r\nThe scan found approximately 2 files using 2.0 KB.", false},
        {BuildCacheCleanupPrompt(TCacheCleanupKind::ccCrashReports, "", 1, 2048, ""),
         "Permanently remove the crash reports and dumps?\r\n\r\nThe scan found approximately 1 diagnostic "
         "file using 2.0 KB.",
         false},
        {BuildCacheCleanupPrompt(TCacheCleanupKind::ccCrashReports, "", 2, 2048, ""),
         "Permanently remove the crash reports and dumps?\r\n\r\nThe scan found approximately 2 diagnostic "
         "files using 2.0 KB.",
         false},
    };
    for (const Case& c : cases) {
        if (c.Whole)
            EXPECT_EQ(c.Actual, c.Expected);
        else
            EXPECT_TRUE(c.Actual.starts_with(c.Expected)) << c.Actual;
    }
}

TEST(CleanupTexts, TheGitReviewMovesToTheTrash) {
    TGitRepositoryPreflight preflight;
    preflight.Success = true;
    preflight.TopLevel = "/src/r";
    preflight.Worktrees = {"/src/r"};
    preflight.StashCount = 1;
    preflight.ReflogOnlyCommitCount = 1;
    for (const bool unpublished : {false, true}) {
        SCOPED_TRACE(unpublished);
        const TGitRepositoryReview review = BuildGitRepositoryReview(
            "Brenhavel", preflight, "/src/r", 2048, 0, "",
            unpublished ? std::vector<std::string>{"1 staged file"} : std::vector<std::string>{});
        const std::string& details = review.Request.ExpandedInformation;
        EXPECT_NE(details.find("Branch position: 0 ahead, 0 behind; 1 stash\r\n"), std::string::npos)
            << details;
        EXPECT_NE(details.find("Local-only reachability: 0 branch, 0 tag, 1 refs/reflog commit\r\n"),
                  std::string::npos)
            << details;
        EXPECT_EQ(review.Request.VerificationText,
                  "I closed tools and agent tasks using this repository, "
                  "reviewed this snapshot, and want to move it to the Trash.");
        ASSERT_EQ(review.Request.CommandLinks.size(), 2u);
        EXPECT_EQ(review.Request.CommandLinks[0].Note,
                  unpublished ? "Move it to the Trash anyway, including all unpublished work."
                              : "Move the complete repository folder to the Trash.");
    }
}

} // namespace
} // namespace bh
