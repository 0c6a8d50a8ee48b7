// The clean-up actions' windows, offscreen: the wait window's layout, its
// Cancel that stays usable over a disabled owner and cancels every running
// verified cache deletion once, Esc and the close box that do not close it;
// and the controller's own row actions: the path copied unchanged, the
// provider row's refresh through the session, and the savings line told of
// every credit while the controller lives.

#include "cleanup/widgets/cleanup_controller.h"
#include "cleanup/widgets/cleanup_wait_window.h"
#include "foundation/file_operation.h"
#include "platform/file_system.h"
#include "support/diagnostic_log_reading.h"
#include "support/fake_shell.h"
#include "support/qt/modal_helpers.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

namespace bh {
namespace {

// The screenshots depend on the theme, so each test starts from light whatever the one before it
// set.
struct CleanupWindowsTest : testing::Test {
    void SetUp() override { test::SetTestThemeMode(TThemeMode::tmLight); }
};

TEST_F(CleanupWindowsTest, TheWaitWindowOfACommandHasNoWayToCloseIt) {
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    // Disabled before the wait window is made, so the window has to show itself over an owner that
    // takes no input.
    owner.setEnabled(false);
    // No Cancel is given, so this is the default form: no button and no close box.
    TCleanupWaitWindow window(&owner, {.Caption = "npm cache cleanup", .Text = kCleanupCommandWaitText});
    window.show();
    EXPECT_EQ(window.windowTitle(), "npm cache cleanup");
    EXPECT_EQ(window.size(), QSize(390, 92));
    // Without a button, text and bar take the full width inside margins of 16: 390 - 2 * 16 = 358.
    EXPECT_EQ(window.GetTextLabel()->geometry(), QRect(16, 14, 358, 36));
    EXPECT_TRUE(window.GetTextLabel()->wordWrap());
    EXPECT_EQ(window.GetProgressBar()->geometry(), QRect(16, 60, 358, 14));
    EXPECT_EQ(window.GetProgressBar()->maximum(), 0) << "a marquee";
    EXPECT_EQ(window.GetCancelButton(), nullptr);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &esc);
    // close() sends the same close event as a close box would. Together with the Esc above it
    // shows that neither way hides the window.
    window.close();
    EXPECT_TRUE(window.isVisible());
    test::CheckScreenshot(window, TThemeMode::tmLight, "cleanup-wait-window");
}

// Each clean-up's summary as the window shows it, in the message box of the
// desktop: its caption, icon and text with the counts and bytes.
TEST_F(CleanupWindowsTest, SummaryBoxesTellWhatWentWithItsBytes) {
    // The odd numbers added below are fractions of this: 104858 is about 0.1, 209715 about 0.2,
    // 262144 a quarter, 524288 a half and 734003 about 0.7. So 4 * kMb + 524288 stands for 4.5 MB.
    constexpr int64_t kMb = 1024 * 1024;
    // Puts the Qt implementation in place for this test, so that real message boxes open.
    TUserInteractionInstallation installed{std::make_shared<TQtUserInteraction>()};
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    struct Case {
        // Also the name of the case's screenshot.
        const char* Name;
        TCleanupTally Tally;
        // Something left in place makes the box a warning, unless the tally marks it as expected,
        // as for the temporary files. Remainders alone, as in the tool's case, do not.
        QMessageBox::Icon Icon;
    } cases[] = {
        {"cleanup-summary-trash",
         {.Title = "Trash cleanup",
          .Removed = {.Files = 2, .Folders = 1, .Bytes = 4 * kMb + 524288},
          .Left = {.Files = 1}},
         QMessageBox::Warning},
        {"cleanup-summary-temporary-files",
         {.Title = "Temporary files cleanup",
          .Removed = {.Files = 97, .Folders = 2, .Bytes = 33 * kMb + 104858},
          .Left = {.Files = 3},
          .LeftInPlace = TLeftInPlace::lipExpected},
         QMessageBox::Information},
        {"cleanup-summary-trash-user-folder",
         {.Title = "Trash for bob",
          .Removed = {.Files = 1, .Folders = 1, .Bytes = 2 * kMb + 262144},
          .Left = {.Folders = 2, .Items = 1}},
         QMessageBox::Warning},
        {"cleanup-summary-verified-cache",
         {.Title = "Discord cache", .Removed = {.Files = 97, .Folders = 1, .Bytes = 33 * kMb + 104858}},
         QMessageBox::Information},
        {"cleanup-summary-tool",
         {.Title = "pip cache cleanup",
          .Removed = {.Files = 540, .Folders = 12, .Bytes = 13 * kMb + 209715},
          .Remainders = {{.Bytes = 61 * kMb + 209715, .Where = "/home/me/.cache/pip/http-v2"}}},
         QMessageBox::Information},
        {"cleanup-summary-git-move",
         {.Title = "Move repository to Trash",
          .Removed = {.Folders = 1, .Bytes = 71 * kMb + 734003},
          .Disposal = TCleanupDisposal::cdMovedToTrash},
         QMessageBox::Information},
    };
    for (const TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark})
        for (const Case& c : cases) {
            test::SetTestThemeMode(mode);
            // The checks sit in the handler for the modal window. If no box opened, none of them
            // would run, and only this flag would tell.
            bool shown = false;
            // Registered before ShowCleanupSummary is called, because the box is modal and the
            // handler has to be waiting when it opens.
            test::OnNextModal([&](QWidget* window) {
                auto* box = qobject_cast<QMessageBox*>(window);
                ASSERT_NE(box, nullptr);
                shown = true;
                EXPECT_EQ(box->windowTitle().toStdString(), c.Tally.Title);
                EXPECT_EQ(box->icon(), c.Icon) << c.Name;
                // The box shows the summary's lines, each break a line feed.
                std::string text = FormatCleanupSummary(c.Tally).Text;
                std::erase(text, '\r');
                EXPECT_EQ(box->text().toStdString(), text) << c.Name;
                test::CheckScreenshot(*box, mode, c.Name);
                // Ends the modal box, so that ShowCleanupSummary can return and the loop go on.
                box->close();
            });
            ShowCleanupSummary(WindowHandleOf(&owner), c.Tally);
            EXPECT_TRUE(shown) << c.Name;
        }
    test::SetTestThemeMode(TThemeMode::tmLight);
}

TEST_F(CleanupWindowsTest, CancelStaysUsableOverTheDisabledOwnerAndCancelsDeletionsOnce) {
    QWidget owner;
    owner.show();
    owner.setEnabled(false);
    std::unique_ptr<ICleanupWaitWindow> handle = CreateCleanupWaitWindow(
        &owner, {.Caption = "Cache cleanup", .Text = "Deleting...", .Cancel = TWaitCancel::wcCancellable});
    // The handle is only an interface, so the widget is looked up among the owner's children to
    // reach its button and bar.
    auto* window = owner.findChild<TCleanupWaitWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    QPushButton* cancel = window->GetCancelButton();
    ASSERT_NE(cancel, nullptr);
    // The button ends at 294 + 80 = 374, which leaves the margin of 16 in a width of 390.
    EXPECT_EQ(cancel->geometry(), QRect(294, 53, 80, 26));
    // 262 wide: from the left margin of 16 the bar would end at 278, 16 before the button.
    EXPECT_EQ(window->GetProgressBar()->width(), 390 - 128);
    EXPECT_TRUE(cancel->isEnabled()) << "the owner's disabling does not reach the wait window";
    // The owner has to be enabled in between, as disabling it twice in a row would change nothing
    // and test nothing.
    owner.setEnabled(true);
    owner.setEnabled(false);
    EXPECT_TRUE(cancel->isEnabled()) << "nor does a later one";

    // Read before the first request. Cancelling raises this counter, so the difference tells how
    // many cancellations went out.
    const int32_t generation = GetCacheEnumerationGeneration();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &esc);
    // Esc has already cancelled and disabled the button, and a click on a disabled button does
    // nothing. Two requests therefore raise the generation by 1, not 2.
    cancel->click();
    EXPECT_EQ(GetCacheEnumerationGeneration(), generation + 1);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(cancel->text(), "Cancelling...");
    EXPECT_TRUE(window->isVisible()) << "the deletion's completion takes it away";

    // The window must be gone from the owner as soon as the handle is released, with no event loop
    // run in between.
    handle.reset();
    EXPECT_EQ(owner.findChild<TCleanupWaitWindow*>(), nullptr);
}

TEST_F(CleanupWindowsTest, TheWaitWindowMayGoWithItsOwnerFirst) {
    auto owner = std::make_unique<QWidget>();
    std::unique_ptr<ICleanupWaitWindow> handle =
        CreateCleanupWaitWindow(owner.get(), {.Caption = "x", .Text = "y"});
    // The owner deletes its child widgets, the wait window among them. Releasing the handle
    // afterwards must not delete or touch the window again; there is no expectation because a
    // mistake would show as a crash.
    owner.reset();
    handle.reset();
}

struct OverviewRefreshes : IOverviewRefreshObserver {
    std::vector<TOverviewRefresh> Heard;
    void OnOverviewRefreshWanted(const TOverviewRefresh& refresh) override { Heard.push_back(refresh); }
};

TEST_F(CleanupWindowsTest, TheControllersOwnRowActionsAndTheSavingsLine) {
    test::TempFolder home;
    // The savings are kept under a fresh folder, so the total starts at zero and 4096 can be
    // checked exactly.
    test::ScopedEnv config{"XDG_CONFIG_HOME", home.Path()};
    TScanSession session;
    test::FakeShell shell;
    OverviewRefreshes overview;
    TOverviewRefreshRequests overviewRefreshes;
    // Declared after the observer and the request object, so the registration ends before either
    // of them is destroyed.
    TObserverRegistration registration = overviewRefreshes.AddObserver(overview);
    int savingsChanges = 0;
    {
        // The inner block ends the controller's life before the last credit of the test.
        TCleanupControllerServices services;
        services.OnLifetimeSavingsChanged = [&] {
            ++savingsChanges;
            // The new total must already be readable when the callback runs, or a savings line
            // that reads it here would show the old one.
            EXPECT_EQ(TCleanupController::ReadLifetimeSavings().Total, 4096);
        };
        TCleanupController controller(session, shell, overviewRefreshes, std::move(services));
        TOverviewActionEvent onAction = controller.GetOverviewActionEvent();
        TOverviewEntry entry;
        entry.Action = oaCopyFullPath;
        // The path need not exist, and its spaces are copied as they are, without quotes.
        entry.Path = "/home/anna/no longer there/a b.txt";
        onAction(nullptr, entry);
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), entry.Path);

        entry.Action = oaRefreshDevelopmentArtifacts;
        onAction(nullptr, entry);
        // The copy before it asked for no refresh, so this is the first one heard.
        ASSERT_EQ(overview.Heard.size(), 1u);
        EXPECT_EQ(overview.Heard[0].Scope, TOverviewScope::osFull);
        EXPECT_EQ(overview.Heard[0].Presentation, TOverviewPresentation::opPreserve);

        // A clean-up issue's action not wired yet: nothing.
        entry.Action = oaCleanTempFiles;
        onAction(nullptr, entry);
        EXPECT_EQ(overview.Heard.size(), 1u);

        AddLifetimeSpaceSavings(4096);
        EXPECT_EQ(savingsChanges, 1);
    }
    // A callback still registered would raise the count to 2 and also read a total of 4097.
    AddLifetimeSpaceSavings(1);
    EXPECT_EQ(savingsChanges, 1) << "not after the controller went";
}

TEST_F(CleanupWindowsTest, TheProviderRowsRefreshIsLoggedBeforeItIsAskedFor) {
    test::TempFolder home;
    // Points the data folder at an empty one, so that earlier log entries do not get into the text
    // read below.
    test::ScopedEnv data{"XDG_DATA_HOME", home.Path()};
    TScanSession session;
    test::FakeShell shell;
    TOverviewRefreshRequests overviewRefreshes;
    // Copies the log at the moment the refresh is asked for. A line written only afterwards would
    // be missing from the copy, which is how the order is checked.
    struct LogAtRefresh : IOverviewRefreshObserver {
        std::vector<std::string> Logs;
        void OnOverviewRefreshWanted(const TOverviewRefresh&) override {
            Logs.push_back(test::DiagnosticLogText());
        }
    } overview;
    TObserverRegistration registration = overviewRefreshes.AddObserver(overview);
    TCleanupController controller(session, shell, overviewRefreshes);
    TOverviewEntry entry;
    entry.Action = oaRefreshDevelopmentArtifacts;
    // The provider's name, which has to turn up at the end of the log line.
    entry.ActionData = "pip";
    controller.OverviewPaneAction(nullptr, entry);
    ASSERT_EQ(overview.Logs.size(), 1u);
    EXPECT_NE(overview.Logs[0].find("[DevelopmentArtifacts] Refreshing provider row: pip"), std::string::npos)
        << overview.Logs[0];
}

} // namespace
} // namespace bh
