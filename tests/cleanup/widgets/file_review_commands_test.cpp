// The review rows against a scanned folder: which review opens, with what,
// and what each refusal says.

#include "cleanup/widgets/file_review_commands.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "storage/consumer_review_list.h"
#include "support/fake_shell.h"
#include "support/qt/qt_test_support.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// The arguments of one ShowFileDeletionReview call that the tests compare. The files themselves
// and the int64_t argument are dropped.
struct OpenedReview {
    std::vector<int32_t> Indexes;
    std::string Caption, RefreshFolder, Subject, Warning, Validation;
};

// The commands run against a real scan of a small tree, while the services only record what they
// were asked to open. A refusal therefore shows as a message box in fUser with nothing new in
// fOpened.
class FileReviewCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tree has to be complete before the scan below reads it. Files named by a test but
        // not written here, such as gone.log, count as deleted since the row was made.
        fFolder.WriteFile("tree/Downloads/old.iso", std::string(3000, 'o'));
        fFolder.WriteFile("tree/Downloads/new.zip", "n");
        fFolder.WriteFile("tree/logs/one.log", "1");
        fFolder.WriteFile("tree/logs/two.log", "2");
        auto scan = std::make_unique<TIndexedRootFolder>(MakeScanTarget(fFolder / "tree"));
        scan->CheckInitialize();
        // The scan is moved into the session's state, so it is initialized before this and the
        // local pointer is null afterwards.
        fSession.GetState().PublishCurrentScan(std::move(scan));
        fServices.ShowFileDeletionReview =
            [this](std::vector<TDownloadReviewFile>, std::vector<int32_t> indexes, int64_t,
                   const std::string& caption, const std::string& folder, const std::string& subject,
                   const std::string& warning, const std::string& validation) {
                fOpened.push_back({indexes, caption, folder, subject, warning, validation});
            };
        fServices.ShowPathReviewList = [this](const std::vector<const TIndexedFile*>& files,
                                              const std::vector<int64_t>&, const std::string&,
                                              TReviewInitialSelection order) {
            fListed = files.size();
            fOrder = order;
        };
        // Reads the flag at each call, so a test can change the answer after the commands have
        // been built.
        fServices.VerifyIisLogPaths = [this](const std::string&) { return fIisConfigured; };
    }

    // A row whose age text picks one of three buckets. 0 and 90 hold files, 365 exists but is
    // empty, and an age such as 30 matches none, which gives the tests a case for each outcome.
    TOverviewEntry Bucketed(TOverviewAction action, const std::string& age) {
        TOverviewEntry entry;
        entry.Action = action;
        entry.Path = fFolder / "tree/Downloads";
        entry.ActionData = age;
        entry.SecondaryActionData = "#BrenhavelConsumerReviewV1\r\nP/var/log/iis\r\n";
        // Three default files, just enough for the bucket indexes 0 to 2 to be in range. Captions
        // take their numbers from the bucket: 3001 and 3000 bytes, divided by 1024, both show as
        // 2.9 KB.
        entry.DownloadReviewFiles.resize(3);
        entry.DownloadReviewBuckets = {
            {.MinimumAgeDays = 0, .Amount = 3001, .ItemCount = 2, .FileIndexes = {0, 1}},
            {.MinimumAgeDays = 90, .Amount = 3000, .ItemCount = 1, .FileIndexes = {2}},
            {.MinimumAgeDays = 365, .Amount = 0, .ItemCount = 0}};
        return entry;
    }
    // Joins caption and text of each box, so one comparison covers the wording, the number and the
    // order of the messages.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const TMessageBoxRequest& box : fUser->Boxes())
            texts.push_back(box.Caption + ": " + box.Text);
        return texts;
    }

    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInstallation{fUser};
    test::TempFolder fFolder;
    TScanSession fSession;
    test::FakeShell fShell;
    TFileReviewServices fServices;
    bool fIisConfigured = true;
    std::vector<OpenedReview> fOpened;
    size_t fListed = 0;
    // Starts at a value other than the risOldest the test expects, so a call that never came
    // cannot pass.
    TReviewInitialSelection fOrder = risAll;
};

TEST_F(FileReviewCommandsTest, DownloadsAndIisLogsOpenTheirBucket) {
    TFileReviewCommands commands(fSession, fShell, fServices);
    // An age that is no number falls back to a default that differs by action: Downloads open the
    // bucket of 0 days with files 0 and 1, IIS logs the one of 90 days with file 2.
    commands.ReviewDownloads(Bucketed(oaReviewDownloads, "not a number"));
    commands.ReviewIisLogs(Bucketed(oaReviewIisLogs, "not a number"));
    ASSERT_EQ(fOpened.size(), 2u);
    EXPECT_EQ(fOpened[0].Indexes, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(fOpened[0].Caption, "Downloads (2 files, 2.9 KB)");
    EXPECT_EQ(fOpened[0].RefreshFolder, fFolder / "tree/Downloads");
    EXPECT_EQ(fOpened[0].Subject, "Downloads");
    EXPECT_EQ(fOpened[0].Validation, "");
    EXPECT_EQ(fOpened[1].Indexes, std::vector<int32_t>{2});
    EXPECT_EQ(fOpened[1].Caption, "IIS logs older than three months (1 file, 2.9 KB)");
    EXPECT_EQ(fOpened[1].RefreshFolder, "");
    EXPECT_NE(fOpened[1].Warning.find("retention requirements"), std::string::npos);
    // Bucketed gives the same list whatever the age, so a fresh row serves as the expected value:
    // the list reaches the review unchanged.
    EXPECT_EQ(fOpened[1].Validation, Bucketed(oaReviewIisLogs, "").SecondaryActionData);
    EXPECT_TRUE(fUser->Boxes().empty());
}

TEST_F(FileReviewCommandsTest, EachRefusalSaysWhy) {
    TFileReviewCommands commands(fSession, fShell, fServices);
    TOverviewEntry gone = Bucketed(oaReviewDownloads, "0");
    // A folder the scan does not hold. The buckets are intact, so the path alone causes this
    // refusal.
    gone.Path = fFolder / "tree/Elsewhere";
    commands.ReviewDownloads(gone);
    TOverviewEntry calculating = Bucketed(oaReviewDownloads, "0");
    // No buckets at all means that the figures are not ready, which is told apart from an age
    // without a bucket.
    calculating.DownloadReviewBuckets.clear();
    commands.ReviewDownloads(calculating);
    // The next two differ: there is no bucket for 30 days, while the one for 365 exists with no
    // files in it. Each has its own message.
    commands.ReviewDownloads(Bucketed(oaReviewDownloads, "30"));
    commands.ReviewDownloads(Bucketed(oaReviewDownloads, "365"));
    fIisConfigured = false;
    // The bucket of 90 days has a file to show, so only the failed check of the log paths can stop
    // this review.
    commands.ReviewIisLogs(Bucketed(oaReviewIisLogs, "90"));
    EXPECT_TRUE(fOpened.empty());
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Downloads: The Downloads folder is no longer available in the current scan.",
                           "Downloads: Downloads review data is still being calculated. Please try again.",
                           "Downloads: The selected Downloads age range is no longer available. Refresh the "
                           "overview and try again.",
                           "Downloads: No matching Downloads are available to review.",
                           "IIS logs: The current IIS logging configuration no longer matches this review. "
                           "Refresh the overview and try again."}));
}

TEST_F(FileReviewCommandsTest, APathListOpensAListSelectsTheOnlyItemOrSaysNoneIsLeft) {
    TFileReviewCommands commands(fSession, fShell, fServices);
    TOverviewEntry entry;
    entry.Caption = "Old logs";
    entry.Action = oaReviewFilesOldest;
    const std::string logs = fFolder / "tree/logs";
    entry.ActionData = BuildConsumerReviewList({logs + "/one.log", logs + "/two.log"}, {});
    commands.ShowFileReview(entry);
    EXPECT_EQ(fListed, 2u);
    EXPECT_EQ(fOrder, risOldest);

    // Only two.log is still in the scan. With a single item left no list opens; the item is shown
    // in its folder instead, and the box expected at the end belongs to the third call alone.
    entry.ActionData = BuildConsumerReviewList({logs + "/two.log", logs + "/gone.log"}, {});
    commands.ShowFileReview(entry);
    EXPECT_EQ(fShell.Revealed, std::vector<std::string>{logs + "/two.log"});

    entry.ActionData = BuildConsumerReviewList({logs + "/gone.log"}, {});
    commands.ShowFileReview(entry);
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "Old logs: None of the items from the scan are still available to review."});
}

} // namespace
} // namespace bh
