// The Windows clean-up windows, offscreen: the progress window's texts, bar,
// Cancel and Hide; the review's rows, order and description; and both driven
// by the operation over emulated handlers: a handler picked in the review is
// purged without a question while its progress window is hidden and brought
// back.

#include "cleanup/widgets/windows_cleanup_progress_form.h"
#include "cleanup/widgets/windows_cleanup_review_form.h"
#include "cleanup/widgets/windows_cleanup_windows.h"
#include "cleanup/windows_cleanup.h"
#include "support/emulated_windows.h"
#include "support/qt/modal_helpers.h"
#include "support/qt/qt_test_support.h"
#include "support/qt/windows_cleanup_window_host.h"
#include "support/scripted_user_interaction.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace bh {
namespace {

// Returns the label's source text as UTF-8, so expectations can be written as plain string
// literals and gtest prints readable values on a mismatch.
std::string Text(const QLabel* label) {
    return label->text().toStdString();
}

// Kind and Recognized are set together so a sample never contradicts itself. The key name, caption
// and detail all differ, so a window that shows the wrong field fails the text comparison. Fields
// not named here, such as HasSettings, keep their defaults.
TWindowsCleanupInfo Handler(const std::string& caption, int64_t amount, bool recognized = false) {
    return {.Kind = recognized ? wckThumbnailCache : wckUnknown,
            .RegistryKeyName = caption + " key",
            .Caption = caption,
            .Detail = caption + " detail",
            .Amount = amount,
            .Recognized = recognized};
}

struct WindowsCleanupFormsTest : testing::Test {
    // The theme mode outlives a single form and the tests switch it to dark, so each test starts
    // from light whatever ran before it.
    void SetUp() override { test::SetTestThemeMode(TThemeMode::tmLight); }
};

TEST_F(WindowsCleanupFormsTest, TheProgressWindowFollowsTheOperationAndCancelsOnce) {
    TWindowsCleanupProgressForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), "Windows cleanup");
    int cancels = 0;
    form.SetOnCancelRequested([&] { ++cancels; });

    // While measuring, the amount of 5000 appears in neither text, and the bar has no range to
    // show yet.
    form.BeginOperation("Thumbnail cache", "thumbnail cache", 5000, TWindowsCleanupStage::wcsMeasuring);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), "Thumbnail cache");
    EXPECT_EQ(Text(form.GetMessageLabel()),
              "Windows is checking how much thumbnail cache can be removed safely.");
    EXPECT_EQ(Text(form.GetStatusLabel()), "Calculating reclaimable space...");
    // QProgressBar shows a busy indicator when its minimum and maximum are both 0, so a maximum of
    // 0 is how the test recognises the marquee state.
    EXPECT_EQ(form.GetProgressBar()->maximum(), 0) << "marquee";

    // Beginning again on the same form replaces the texts of the previous stage. 1'048'576'000
    // bytes is 1000 * 1'048'576, hence the "1000.0 MB" expected below.
    form.BeginOperation("Thumbnail cache", "thumbnail cache", 1'048'576'000,
                        TWindowsCleanupStage::wcsPurging);
    EXPECT_EQ(Text(form.GetMessageLabel()),
              "Windows is cleaning thumbnail cache. You can hide this window and continue using Brenhavel.");
    EXPECT_EQ(Text(form.GetStatusLabel()), "Preparing to remove up to 1000.0 MB...");
    // The bar runs on a fixed scale of 1000 instead of bytes, which would not fit the int range of
    // QProgressBar for large amounts. Here 786'432'000 / 1'048'576'000 is 0.75, so the value is
    // 750.
    form.UpdateProgress(786'432'000, 1'048'576'000, "Removing previews");
    EXPECT_EQ(form.GetProgressBar()->maximum(), 1000);
    EXPECT_EQ(form.GetProgressBar()->value(), 750);
    EXPECT_EQ(Text(form.GetStatusLabel()), "Removing previews");
    // A total of 0 cannot give a fraction, so the bar goes back to marquee instead of dividing.
    form.UpdateProgress(5, 0, "");
    EXPECT_EQ(form.GetProgressBar()->maximum(), 0) << "a report without a total is marquee";
    EXPECT_EQ(Text(form.GetStatusLabel()), "Removing previews") << "an empty text keeps the last";
    // 2 / 3 of 1000 is 666.67, and the expected 667 shows that the value is rounded, not
    // truncated. It also brings the bar back from marquee to its fixed range.
    form.UpdateProgress(2, 3, "");
    EXPECT_EQ(form.GetProgressBar()->value(), 667);
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        // This form was built under another theme, so it has to be told to restyle itself before
        // its picture is compared.
        form.ReapplyTheme();
        test::CheckScreenshot(form, mode, "windows-cleanup-progress");
    }
    test::SetTestThemeMode(TThemeMode::tmLight);

    // The handler is called directly, which bypasses the disabled state of the button. The second
    // call therefore proves that the form itself remembers the request and runs the callback once.
    form.CancelButtonClick();
    form.CancelButtonClick();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(form.GetCancelButton()->isEnabled());
    EXPECT_EQ(Text(form.GetStatusLabel()), "Cancelling when Windows reaches a safe stopping point...");

    // With an empty message the status text comes from the outcome alone. Cancelling leaves the
    // bar where the last report put it, at 667, since the work done so far stays done.
    form.CompleteOperation(TWindowsCleanupOutcome::wcoCancelled, {});
    EXPECT_EQ(Text(form.GetStatusLabel()), "Windows cleanup was cancelled.");
    EXPECT_EQ(form.GetProgressBar()->value(), 667);
    EXPECT_EQ(form.GetHideButton()->text(), "Close");
    // A report can still arrive after the operation has ended. It must change neither the final
    // text nor the bar, or the window would look busy again.
    form.UpdateProgress(3, 3, "late");
    EXPECT_EQ(Text(form.GetStatusLabel()), "Windows cleanup was cancelled.") << "a report after the end";
    form.CancelButtonClick();
    EXPECT_EQ(cancels, 1);

    // Esc and the close box only hide; the next operation shows the window again.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key synchronously, so visibility can be checked at once without
    // running the event loop.
    QCoreApplication::sendEvent(&form, &escape);
    EXPECT_FALSE(form.isVisible());
    // An amount of 0 means there is no size to announce, so the status leaves out the "up to"
    // part. Starting again also resets what the previous end left behind, including the "Close"
    // caption.
    form.BeginOperation("Example", "example", 0, TWindowsCleanupStage::wcsPurging);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Text(form.GetStatusLabel()), "Preparing Windows cleanup...");
    EXPECT_EQ(form.GetHideButton()->text(), "Hide");
    form.close();
    EXPECT_FALSE(form.isVisible());
    // The form is hidden at this point, and completing must still update its texts and bar,
    // because the same window can be shown again later. Failure leaves the bar at 0.
    form.CompleteOperation(TWindowsCleanupOutcome::wcoFailed, {});
    EXPECT_EQ(Text(form.GetStatusLabel()), "Windows cleanup failed.");
    EXPECT_EQ(form.GetProgressBar()->value(), 0);
    // A later completion replaces the earlier one, and success fills the bar to 1000 even though
    // no progress was reported.
    form.CompleteOperation(TWindowsCleanupOutcome::wcoSucceeded, {});
    EXPECT_EQ(Text(form.GetStatusLabel()), "Windows cleanup completed.");
    EXPECT_EQ(form.GetProgressBar()->value(), 1000);
}

TEST_F(WindowsCleanupFormsTest, TheReviewListsTheOtherHandlersLargestFirstAndDescribesTheSelectedOne) {
    constexpr int64_t kGB = 1'073'741'824;
    // The only sample with a settings window of its own. It is the smallest one listed, so it ends
    // up in the last row, index 3.
    TWindowsCleanupInfo settings = Handler("Vendor cache", kGB);
    settings.HasSettings = true;
    settings.SettingsCaption = "Options...";
    settings.Detail = "Caches & logs of the vendor's tools";
    // Six items go in unsorted. The recognised one is left out despite being the largest, and so
    // is the one with amount 0, which leaves four rows. The two entries of 2 GB test the tie.
    const std::vector<TWindowsCleanupInfo> items = {
        Handler("Zeta data", 2 * kGB),   Handler("Thumbnail cache", 9 * kGB, true),
        Handler("alpha files", 2 * kGB), Handler("Empty data", 0),
        Handler("Large data", 3 * kGB),  settings};
    TWindowsCleanupReviewForm form(nullptr, items);
    EXPECT_EQ(form.windowTitle(), "Additional Windows cleanup");
    QTreeWidget* list = form.GetHandlerList();
    // An assertion, because topLevelItem returns null beyond the last row and the loop below would
    // dereference it.
    ASSERT_EQ(list->topLevelItemCount(), 4);
    std::vector<std::string> rows;
    for (int row = 0; row < 4; ++row)
        rows.push_back(list->topLevelItem(row)->text(0).toStdString() + "|" +
                       list->topLevelItem(row)->text(1).toStdString());
    // Equal amounts are ordered by caption without regard to case: "alpha files" comes before
    // "Zeta data", while a plain byte comparison would put the capital Z first.
    EXPECT_EQ(rows, (std::vector<std::string>{"Large data|3.0 GB", "alpha files|2.0 GB", "Zeta data|2.0 GB",
                                              "Vendor cache|1.0 GB"}));
    // The first row is selected from the start, so the description and the button are filled in
    // before the user does anything.
    EXPECT_EQ(form.GetSelectedIndex(), 0);
    EXPECT_EQ(Text(form.GetDescriptionTitleLabel()), "Large data");
    EXPECT_EQ(Text(form.GetDescriptionLabel()), "Large data detail");
    EXPECT_EQ(Text(form.GetBehaviorLabel()), "The registered handler decides what can be removed. Brenhavel "
                                             "does not delete these files directly.");
    EXPECT_EQ(form.GetCleanButton()->text(), "Clean selected...");
    EXPECT_TRUE(form.GetCleanButton()->isEnabled());

    // The handler with settings changes both the behaviour text and the button caption, since its
    // own window opens before anything is removed.
    list->setCurrentItem(list->topLevelItem(3));
    EXPECT_EQ(Text(form.GetDescriptionLabel()), "Caches & logs of the vendor's tools");
    EXPECT_EQ(
        Text(form.GetBehaviorLabel()),
        "Windows will show Options... before cleanup begins. Closing that window continues the cleanup.");
    EXPECT_EQ(form.GetCleanButton()->text(), "Review and clean...");
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        // A new form is built for each theme here, so it picks up the colours on construction and
        // the form under test keeps its state.
        TWindowsCleanupReviewForm shown(nullptr, items);
        shown.GetHandlerList()->setCurrentItem(shown.GetHandlerList()->topLevelItem(3));
        shown.show();
        test::CheckScreenshot(shown, mode, "windows-cleanup-review");
    }
    test::SetTestThemeMode(TThemeMode::tmLight);

    // clearSelection empties the selection but leaves the current item of the tree in place, so
    // the form has to follow the selection to report -1.
    list->clearSelection();
    EXPECT_EQ(form.GetSelectedIndex(), -1);
    EXPECT_EQ(Text(form.GetDescriptionTitleLabel()), "Select a cleanup category");
    EXPECT_EQ(Text(form.GetDescriptionLabel()), "");
    EXPECT_FALSE(form.GetCleanButton()->isEnabled());
    EXPECT_EQ(form.GetCleanButton()->text(), "Clean selected...");
    // A double click normally stands for the clean button, but without a selected row there is
    // nothing to return and the dialog must not be accepted.
    form.HandlerListDblClick();
    EXPECT_NE(form.result(), QDialog::Accepted);

    // Only recognised handlers or none with data: never shown.
    bool shown = false;
    auto closeAnyModal = [&] {
        // The timer is queued before Execute. If a dialog did open, its nested event loop would
        // run the timer, which records the fact and closes the dialog, so the test fails instead
        // of hanging.
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                shown = true;
                modal->close();
            }
        });
    };
    TWindowsCleanupInfo picked;
    // items[1] is recognised and items[3] has amount 0, so neither qualifies; the second case is
    // an empty list.
    for (const std::vector<TWindowsCleanupInfo>& none :
         {std::vector<TWindowsCleanupInfo>{items[1], items[3]}, std::vector<TWindowsCleanupInfo>{}}) {
        closeAnyModal();
        EXPECT_FALSE(TWindowsCleanupReviewForm::Execute(nullptr, none, picked));
        // With no dialog there was no event loop to run the timer. It is drained here so that it
        // cannot fire later and close the dialog opened after the loop.
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(shown);
    test::OnNextModal([](QWidget* window) { window->close(); });
    EXPECT_FALSE(TWindowsCleanupReviewForm::Execute(nullptr, items, picked)) << "closed without a choice";
}

// The operation drives the real windows: the review offers the unrecognised
// handler, which is purged without a question and without a limit; the
// progress window is hidden meanwhile and a click on a handler's row only
// brings it back.
TEST_F(WindowsCleanupFormsTest,
       AHandlerPickedInTheReviewIsPurgedWithoutAQuestionWhileItsProgressWindowComesBack) {
    test::EmulatedWindows windows;
    windows.Register("Thumbnail Cache", 10'000);
    // Only this handler has a display name; the others are offered under their key names.
    windows.Register("Example Cache", 4'000'000, {.Display = "Example data"});
    windows.Register("Other Cache", 2'000);
    windows.Save();
    std::vector<TWindowsCleanupInfo> items;
    std::string error;
    DiscoverWindowsCleanupHandlers(items, windows.Drive(), nullptr, nullptr, error);
    ASSERT_EQ(items.size(), 3u);
    TVolumeCacheClass& example = windows.ClassOf("Example Cache");
    // The size grows from 4'000'000 to 5'000'000 after discovery, so the purge call can show which
    // figure was used. 200 steps of 5 ms stretch the purge to about a second, enough to hide and
    // reopen the window while it runs.
    example.SpaceUsed = 5'000'000;
    example.PurgeSteps = 200;
    example.PurgeStepMs = 5;
    windows.Save();

    QWidget owner;
    TWindowsCleanupWindows cleanupWindows(&owner);
    test::WindowsCleanupWindowHost host(cleanupWindows, windows.Drive());
    auto user = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation interaction(user);
    // The operation works on the caller's list, not on a copy: the purged handler disappears from
    // items at the end. The list must therefore outlive the operation.
    TWindowsCleanupOperation operation(host, items);

    std::vector<std::string> offered;
    // Registered before ReviewAdditional, which blocks in the modal dialog until this callback
    // clicks the clean button. A failed assertion inside the lambda leaves only the lambda, not
    // the test.
    test::OnNextModal([&](QWidget* window) {
        auto* review = qobject_cast<TWindowsCleanupReviewForm*>(window);
        ASSERT_NE(review, nullptr);
        for (const TWindowsCleanupInfo& item : review->GetItems())
            offered.push_back(item.Caption);
        review->GetHandlerList()->setCurrentItem(review->GetHandlerList()->topLevelItem(0));
        review->CleanButtonClick();
    });
    operation.ReviewAdditional(cleanupWindows.GetReviewPick());
    EXPECT_EQ(offered, (std::vector<std::string>{"Example data", "Other Cache"}));
    ASSERT_TRUE(operation.IsPending());
    TWindowsCleanupProgressForm* progress = cleanupWindows.FindProgressWindow();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->parentWidget(), &owner);

    // Waits until the purge has reported some progress, so that hiding happens in the middle of
    // the work and not before it starts.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return progress->GetProgressBar()->value() > 0; }, 20'000));
    EXPECT_EQ(Text(progress->GetMessageLabel()),
              "Windows is cleaning example data. You can hide this window and continue using Brenhavel.");
    progress->HideButtonClick();
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(operation.IsRunning()) << "hiding the window leaves the purge going";
    // A different handler is requested while one is running. No second purge is started or queued;
    // the message still names the example data.
    operation.CleanHandler("Thumbnail Cache");
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(Text(progress->GetMessageLabel()),
              "Windows is cleaning example data. You can hide this window and continue using Brenhavel.");

    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !operation.IsPending(); }, 20'000));
    EXPECT_TRUE(user->Boxes().empty()) << "no question, no message";
    EXPECT_EQ(Text(progress->GetStatusLabel()), "Windows cleanup completed.");
    EXPECT_EQ(progress->GetHideButton()->text(), "Close");
    std::vector<uint64_t> purges;
    for (const TVolumeCacheCall& call : GetVolumeCacheCalls())
        if (call.Call == "Purge")
            purges.push_back(call.Value);
    // Exactly one purge took place, and it was given 5'000'000, the current size, instead of the
    // 4'000'000 found at discovery.
    EXPECT_EQ(purges, std::vector<uint64_t>{5'000'000}) << "not limited to the discovered amount";
    // Only the purged handler has left the list, which moves "Other Cache" up from index 2 to 1.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].RegistryKeyName, "Other Cache");
}

} // namespace
} // namespace bh
