// The review of a Git repository, offscreen: "Move" is refused with a beep
// and the footer's request until the acknowledgment box is ticked; a blocked
// review offers "Close" alone.

#include "cleanup/git_review_text.h"
#include "cleanup/widgets/git_repository_review_dialog.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"

#include <QCheckBox>
#include <QCommandLinkButton>
#include <QLabel>
#include <gtest/gtest.h>

namespace bh {
namespace {

TGitRepositoryPreflight Found() {
    TGitRepositoryPreflight result;
    result.Success = true;
    result.TopLevel = "/home/ann/src/tool";
    result.Branch = "main";
    result.UntrackedCount = 2;
    result.Worktrees = {"/home/ann/src/tool"};
    result.Changes = {"?? notes.txt", "?? scratch/"};
    result.StateToken = std::string(64, 'a');
    return result;
}

// A review that may go ahead: the empty sixth argument is where ABlockedReviewOnlyCloses passes
// its reason for blocking. The size is 48 << 20 = 50331648 bytes, or 48 MB.
TGitRepositoryReview UnpublishedWork() {
    return BuildGitRepositoryReview("Brenhavel", Found(), "/home/ann/src/tool", 48 << 20, 133500000000000000,
                                    "", {"2 untracked files"});
}

TEST(GitRepositoryReviewDialog, LooksRightInBothThemes) {
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        // Built inside the loop, after the mode is set, so each dialog is created under the theme
        // it is compared in.
        TGitRepositoryReviewDialog dialog(nullptr, UnpublishedWork());
        dialog.show();
        test::CheckScreenshot(dialog, mode, "git-repository-review");
    }
    test::SetTestThemeMode(TThemeMode::tmLight);
}

TEST(GitRepositoryReviewDialog, MoveNeedsTheAcknowledgmentBox) {
    TGitRepositoryReviewDialog dialog(nullptr, UnpublishedWork());
    int beeps = 0;
    // Replaces the sound with a counter, so the refusal can be checked without a sound device.
    dialog.SetBeep([&beeps] { ++beeps; });
    dialog.show();
    ASSERT_EQ(dialog.GetLinks().size(), 2u);
    EXPECT_EQ(dialog.GetLinks()[0]->text().toStdString(), "Move repository to Trash");
    // The second link is the default button, so pressing Enter does not choose the move.
    EXPECT_TRUE(dialog.GetLinks()[1]->isDefault());

    // The box is still unticked, so the click must leave the dialog open and choose nothing. The
    // same link is clicked again after the tick and then accepts.
    dialog.GetLinks()[0]->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(dialog.GetFooter()->text().toStdString(), kGitReviewAcknowledgeFooter);
    EXPECT_FALSE(dialog.GetMoveChosen());

    dialog.GetVerification()->setChecked(true);
    dialog.GetLinks()[0]->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.GetMoveChosen());
}

TEST(GitRepositoryReviewDialog, ABlockedReviewOnlyCloses) {
    TGitRepositoryReviewDialog dialog(
        nullptr, BuildGitRepositoryReview("Brenhavel", Found(), "/home/ann/src/tool", 0, 0,
                                          "Brenhavel cannot remove the root of the current scan.", {}));
    dialog.show();
    // There is no move to acknowledge, so the box does not exist and the getter returns null.
    // Callers have to check for that.
    EXPECT_EQ(dialog.GetVerification(), nullptr);
    ASSERT_EQ(dialog.GetLinks().size(), 1u);
    EXPECT_EQ(dialog.GetLinks()[0]->text().toStdString(), "Close");
    EXPECT_EQ(dialog.GetFooter()->text().toStdString(), "Brenhavel did not change anything.");
    dialog.GetLinks()[0]->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.GetMoveChosen());
}

} // namespace
} // namespace bh
