// The Store package removal's dialog, offscreen: it refuses to close while
// the removal runs and closes itself at the next tick after its end.

#include "apps/widgets/installed_app_uninstall_dialog.h"
#include "platform/store_packages.h"
#include "platform/win32_error.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <gtest/gtest.h>

namespace bh {
namespace {

// The tests build the dialog directly or go through the function that shows it and fills a result,
// and check its texts, its refusal to close and its way of ending. Each test gets a temporary data
// folder, and home is declared before data because the environment value is made from its path.
struct UninstallDialogTest : testing::Test {
    test::TempFolder home;
    test::ScopedEnv data{"XDG_DATA_HOME", home / "data"};
};

TEST_F(UninstallDialogTest, ShowsTheApplicationTheSizeAndTheDriveAsPassed) {
    // The size is 3 MiB plus 102 KiB. Since 102 / 1024 is about 0.0996, the total of about 3.0996
    // is shown as 3.1 MB.
    TInstalledAppUninstallDialog dialog(nullptr, "Contoso Notes", "/media/games",
                                        3 * 1024 * 1024 + 1024 * 102);
    EXPECT_EQ(dialog.windowTitle(), "Uninstall application");
    EXPECT_EQ(dialog.GetStatusLabel()->text(), "Uninstalling Contoso Notes...");
    EXPECT_EQ(
        dialog.GetDetailLabel()->text(),
        "Windows is removing the application. Approximately 3.1 MB is associated with it on /media/games. "
        "This operation cannot be cancelled once it starts.");
    EXPECT_EQ(dialog.GetProgressBar()->maximum(), 100);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    test::SetTestThemeMode(TThemeMode::tmLight);
    dialog.show();
    test::CheckScreenshot(dialog, TThemeMode::tmLight, "installed-app-uninstall-dialog");
}

TEST_F(UninstallDialogTest, EscapeAndCloseDoNothingWhileTheRemovalHasNotEnded) {
    // Start is not called here, so a dialog without a finished removal has to refuse closing just
    // as a running one does.
    TInstalledAppUninstallDialog dialog(nullptr, "App", "/", 0);
    dialog.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &escape);
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.IsDone());
}

TEST_F(UninstallDialogTest, AnEmptyPackageNameClosesAtTheNextTickWithItsError) {
    TInstalledAppUninstallResult result;
    // Nothing in the test closes the dialog. The call returns only because the failure ends it,
    // and the reason comes back through result.
    EXPECT_FALSE(ShowInstalledAppUninstallDialog(nullptr, "App", "", "/", 0, result));
    EXPECT_EQ(result.ErrorCode, E_INVALIDARG);
    EXPECT_EQ(result.ErrorMessage, "The application package identity is missing.");
}

TEST_F(UninstallDialogTest, ASuccessfulRemovalEndsAt100) {
    TStorePackageRegistry registry;
    registry.Packages.push_back({.FullName = "Contoso.App_1_x64__abc"});
    // The package has to be registered before Start asks for its removal, so a failed save stops
    // the test here.
    ASSERT_EQ(SaveStorePackageRegistry(registry), ERROR_SUCCESS);
    TInstalledAppUninstallDialog dialog(nullptr, "App", "/", 0);
    dialog.Start("Contoso.App_1_x64__abc");
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(dialog.GetResult().Success);
    EXPECT_EQ(dialog.GetProgressBar()->value(), 100);
}

} // namespace
} // namespace bh
