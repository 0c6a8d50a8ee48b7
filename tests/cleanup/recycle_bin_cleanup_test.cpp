/*
 * Checks the decisions and wordings around emptying a trash folder without touching a real one.
 * The tests hand result codes, tallies and a fake volume lookup to free functions and compare the
 * returned answer, outcome or text. They share no state, so they can run in any order. The outcome
 * tests show that a result code alone does not settle what is reported: what was removed or left
 * counts too.
 */
#include "cleanup/recycle_bin_cleanup.h"
#include "cleanup/temp_folder_totals.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(TrashVolumeTest, TheScanVolumeMustStillBeMountedWhereTheRowLies) {
    int asked = 0;
    // The lookup says yes to a single pair of root and serial and counts its calls, so the test
    // can tell a refusal by lookup from one made before it.
    auto same = [&asked](const std::string& root, uint32_t serial) {
        ++asked;
        return root == "/mnt/usb" && serial == 0x1234;
    };
    EXPECT_TRUE(PassesVolumeTest({"/mnt/usb", 0x1234, "/mnt/usb", same}));
    EXPECT_FALSE(PassesVolumeTest({"/mnt/usb", 0x9999, "/mnt/usb", same})); // swapped volume
    EXPECT_FALSE(PassesVolumeTest({"/mnt/usb", 0x1234, "/mnt/USB", same})); // exact comparison
    // From here the count covers only the next two calls. A serial of 0 and an empty root are both
    // refused without asking, so it stays 0.
    asked = 0;
    EXPECT_FALSE(PassesVolumeTest({"/mnt/usb", 0, "/mnt/usb", same}));
    EXPECT_FALSE(PassesVolumeTest({"", 0x1234, "", same}));
    EXPECT_EQ(asked, 0);
}

TEST(TrashTexts, QuestionNamesTheUsersTrashAndTheLocation) {
    EXPECT_EQ(FormatEmptyTrashQuestion(1234, 0, ""), "Permanently delete 1,234 items from your Trash?");
    EXPECT_EQ(FormatEmptyTrashQuestion(2, 0, "/mnt/usb"),
              "Permanently delete 2 items from your Trash on /mnt/usb?");
}

// What stayed is a summary with its reasons; only an emptying that never
// came to the items is a failure.
TEST(TrashEmptyingReport, FollowsTheResultAndWhatWentOfTheListedItems) {
    struct Case {
        const char* Name;
        HRESULT Result;
        TListedRemovalTally Emptying;
        TEmptyingOutcome Outcome;
    };
    // The same kVolumeChangedHResult gives eoFailed with an empty tally but eoSummary once 3 files
    // were removed and 1 was left. S_OK with an empty tally is still a summary.
    const Case cases[] = {
        {"all gone",
         S_OK,
         {.FilesRemoved = 7, .FoldersRemoved = 3, .BytesFreed = 4096},
         TEmptyingOutcome::eoSummary},
        {"some left", S_OK, {.FilesRemoved = 5, .FilesLeft = 1}, TEmptyingOutcome::eoSummary},
        {"gone before", S_OK, {}, TEmptyingOutcome::eoSummary},
        {"volume swapped", kVolumeChangedHResult, {}, TEmptyingOutcome::eoFailed},
        {"the one item held",
         HResultFromWin32(ERROR_RETRY),
         {.FilesLeft = 1, .Stayed = {.Held = 1, .Holders = {"tail"}}},
         TEmptyingOutcome::eoSummary},
        {"part removed",
         kVolumeChangedHResult,
         {.FilesRemoved = 3, .FilesLeft = 1},
         TEmptyingOutcome::eoSummary},
        {"cancelled", kCancelledHResult, {}, TEmptyingOutcome::eoCancelledQuiet},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideEmptyingOutcome(c.Result, c.Emptying), c.Outcome) << c.Name;
}

TEST(TrashUserFolderReport, KnowsAnUnverifiedFolderAFailedStartAndNothingToTell) {
    const TCacheItemEnumerationResult verified;
    TCacheItemEnumerationResult unverified;
    // One unreadable root is enough: the case gives ufUnverifiable although its result is S_OK and
    // its tally is empty.
    unverified.UnreadableRoots = 1;
    struct Case {
        const char* Name;
        const TCacheItemEnumerationResult& Enumeration;
        HRESULT Result;
        TListedRemovalTally Removal;
        TUserFolderOutcome Outcome;
    };
    // With an empty tally the result decides, E_FAIL for a failed start and S_OK for a mere
    // refresh. With FilesLeft = 1 an error still leads to the summary.
    const Case cases[] = {
        {"unverified", unverified, S_OK, {}, TUserFolderOutcome::ufUnverifiable},
        {"start failed", verified, E_FAIL, {}, TUserFolderOutcome::ufStartFailed},
        {"nothing listed", verified, S_OK, {}, TUserFolderOutcome::ufRefreshOnly},
        {"removed", verified, S_OK, {.FoldersRemoved = 2}, TUserFolderOutcome::ufSummaryAndRefresh},
        {"nothing removed, reasons known",
         verified,
         HResultFromWin32(ERROR_RETRY),
         {.FilesLeft = 1, .Stayed = {.Changed = 1}},
         TUserFolderOutcome::ufSummaryAndRefresh},
    };
    for (const Case& c : cases) {
        TFileOperationResult operation;
        operation.HResult = c.Result;
        EXPECT_EQ(DecideUserFolderOutcome(c.Enumeration, operation, c.Removal), c.Outcome) << c.Name;
    }
}

TEST(TempFolderHeaders, TheRefreshingSuffixIsAddedOnceAndRemovedExactly) {
    const std::string marked = SetRefreshingSuffix("Trash (1.0 KB, 2 files)", true);
    EXPECT_EQ(marked, "Trash (1.0 KB, 2 files) - refreshing...");
    EXPECT_EQ(SetRefreshingSuffix(marked, true), marked);
    EXPECT_EQ(SetRefreshingSuffix(marked, false), "Trash (1.0 KB, 2 files)");
    EXPECT_EQ(SetRefreshingSuffix("Temp folder", false), "Temp folder");
    // A text that is nothing but the suffix becomes empty.
    EXPECT_EQ(SetRefreshingSuffix(" - refreshing...", false), "");
    EXPECT_EQ(FormatTempFolderHeader(0, 0, 0), "Temp folder (0 bytes, 0 files)");
    // 1536 bytes are 1.5 times 1024, hence 1.5 KB, and the count gets its thousands separator.
    EXPECT_EQ(FormatTrashHeader(1536, 1200, 0), "Trash (1.5 KB, 1,200 items)");
}

} // namespace
} // namespace bh
