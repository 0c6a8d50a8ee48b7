#include "cleanup/recycle_bin_cleanup.h"
#include "cleanup/temp_folder_totals.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(TrashVolumeTest, TheScanVolumeMustStillBeMountedWhereTheRowLies) {
    int asked = 0;
    auto same = [&asked](const std::string& root, uint32_t serial) {
        ++asked;
        return root == "/mnt/usb" && serial == 0x1234;
    };
    EXPECT_TRUE(PassesVolumeTest({"/mnt/usb", 0x1234, "/mnt/usb", same}));
    EXPECT_FALSE(PassesVolumeTest({"/mnt/usb", 0x9999, "/mnt/usb", same})); // swapped volume
    EXPECT_FALSE(PassesVolumeTest({"/mnt/usb", 0x1234, "/mnt/USB", same})); // exact comparison
    asked = 0;
    EXPECT_FALSE(PassesVolumeTest({"/mnt/usb", 0, "/mnt/usb", same}));
    EXPECT_FALSE(PassesVolumeTest({"", 0x1234, "", same}));
    EXPECT_EQ(asked, 0);
}

TEST(TrashTexts, QuestionNamesTheUsersTrashAndTheLocation) {
    EXPECT_EQ(FormatEmptyTrashQuestion(1234, ""), "Permanently delete 1,234 items from your Trash?");
    EXPECT_EQ(FormatEmptyTrashQuestion(2, "/mnt/usb"),
              "Permanently delete 2 items from your Trash on /mnt/usb?");
    EXPECT_EQ(FormatHResult(kVolumeChangedHResult), "0x80070011");
}

TEST(TrashEmptyingReport, FollowsTheResultAndWhatWentOfTheListedItems) {
    struct Case {
        HRESULT Result;
        TRecycleBinEmptying Emptying;
        TEmptyingOutcome Outcome;
        int64_t Removed, Left;
    };
    const Case cases[] = {
        {S_OK,
         {.FilesRemoved = 7, .FoldersRemoved = 3, .BytesFreed = 4096},
         TEmptyingOutcome::eoSummary,
         10,
         0},
        {S_OK,
         {.FilesRemoved = 5, .FoldersRemoved = 2, .FilesLeft = 1, .FoldersLeft = 2},
         TEmptyingOutcome::eoSummary,
         7,
         3},
        {S_OK, {}, TEmptyingOutcome::eoSummary, 0, 0},                               // all gone before
        {kVolumeChangedHResult, {.FilesLeft = 4}, TEmptyingOutcome::eoFailed, 0, 4}, // nothing happened
        {kVolumeChangedHResult, {.FilesRemoved = 3, .FilesLeft = 1}, TEmptyingOutcome::eoSummary, 3, 1},
        {kCancelledHResult, {}, TEmptyingOutcome::eoCancelledQuiet, 0, 0},
    };
    for (const Case& c : cases) {
        const TEmptyingReport report = DecideEmptyingReport(c.Result, c.Emptying);
        EXPECT_EQ(report.Outcome, c.Outcome) << c.Removed << " " << c.Left;
        EXPECT_EQ(report.Removed, c.Removed);
        EXPECT_EQ(report.Left, c.Left);
        EXPECT_EQ(report.FilesRemoved, c.Emptying.FilesRemoved);
        EXPECT_EQ(report.FoldersRemoved, c.Emptying.FoldersRemoved);
        EXPECT_EQ(report.FilesLeft, c.Emptying.FilesLeft);
        EXPECT_EQ(report.FoldersLeft, c.Emptying.FoldersLeft);
        EXPECT_EQ(report.BytesFreed, c.Emptying.BytesFreed);
    }
}

TEST(TrashUserFolderReport, CountsSkippedAndKnowsACancelFromAFailure) {
    auto enumeration = [](int items, int unreadable) {
        TCacheItemEnumerationResult result;
        for (int i = 0; i < items; ++i)
            result.Items.push_back("/t/" + std::to_string(i));
        result.UnreadableRoots = unreadable;
        return result;
    };
    auto operation = [](HRESULT hr, int deleted, bool aborted) {
        TFileOperationResult result;
        result.HResult = hr;
        result.DeletedFiles.assign(static_cast<size_t>(deleted), "/t/x");
        result.AnyOperationsAborted = aborted;
        return result;
    };
    struct Case {
        TCacheItemEnumerationResult Enumeration;
        TFileOperationResult Operation;
        TUserFolderOutcome Outcome;
        int64_t Removed, Skipped;
    };
    const Case cases[] = {
        {enumeration(0, 0), operation(E_FAIL, 0, false), TUserFolderOutcome::ufStartFailed, 0, 0},
        {enumeration(0, 0), operation(S_OK, 0, false), TUserFolderOutcome::ufRefreshOnly, 0, 0},
        {enumeration(0, 1), operation(S_OK, 0, false), TUserFolderOutcome::ufUnverifiable, 0, 0},
        {enumeration(3, 0), operation(S_OK, 3, false), TUserFolderOutcome::ufSummaryAndRefresh, 3, 0},
        {enumeration(3, 1), operation(S_OK, 1, true), TUserFolderOutcome::ufSummaryAndRefresh, 1, 3},
        {enumeration(3, 0), operation(kCancelledHResult, 0, true), TUserFolderOutcome::ufRefreshOnly, 0, 3},
        {enumeration(3, 0), operation(E_FAIL, 0, true), TUserFolderOutcome::ufSummaryAndRefresh, 0, 3},
    };
    for (const Case& c : cases) {
        const TUserFolderReport report = DecideUserFolderReport(c.Enumeration, c.Operation);
        EXPECT_EQ(report.Outcome, c.Outcome);
        EXPECT_EQ(report.Removed, c.Removed);
        EXPECT_EQ(report.Skipped, c.Skipped);
    }
}

TEST(TempFolderHeaders, TheRefreshingSuffixIsAddedOnceAndRemovedExactly) {
    const std::string marked = SetRefreshingSuffix("Trash (1.0 KB, 2 files)", true);
    EXPECT_EQ(marked, "Trash (1.0 KB, 2 files) - refreshing...");
    EXPECT_EQ(SetRefreshingSuffix(marked, true), marked);
    EXPECT_EQ(SetRefreshingSuffix(marked, false), "Trash (1.0 KB, 2 files)");
    EXPECT_EQ(SetRefreshingSuffix("Temp folder", false), "Temp folder");
    EXPECT_EQ(SetRefreshingSuffix(" - refreshing...", false), "");
    EXPECT_EQ(FormatTempFolderHeader(0, 0, 0), "Temp folder (0 bytes, 0 files)");
    EXPECT_EQ(FormatTrashHeader(1536, 1200), "Trash (1.5 KB, 1,200 items)");
}

} // namespace
} // namespace bh
