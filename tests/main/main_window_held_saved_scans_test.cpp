// The saved scans' folder linked to a FUSE mount that does not answer from
// before the window's start to the test's end, as a NAS that went away: the
// real main window starts and scans a local folder, ends a scan, drops down
// its Compare menu and opens Manage Saved Scans (which names the mount)
// without its thread asking the mount anything (the mount answers the
// window's thread at once and counts it) or waiting on anything; and the
// commands of Manage Saved Scans, whose folder turned into the mount after
// its list was read, wait on the mount's thread and name it.

#include "main/support/held_mount_window_test.h"
#include "main/support/opened_window.h"
#include "main/support/settled_window.h"
#include "main/support/ui_thread_holds.h"
#include "main/support/window_test_home.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "savedscans/comparison_controller.h"
#include "savedscans/scan_file_builder.h"
#include "savedscans/widgets/manage_scans_window.h"
#include "savedscans/widgets/saved_scans_controller.h"
#include "support/fuse_test_server.h"
#include "support/qt/qt_test_support.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>

namespace bh {
namespace {

using test::TFuseWaits;

class MainWindowHeldSavedScansTest : public test::HeldMountWindowTest {
protected:
    test::FuseTestServer& Mount() { return fMounts.at("nas"); }

    // The saved scans' folder is a link to the mount, which holds a saved
    // scan and the automatic snapshots' folder, and every request waits.
    bool LinkTheSavedScansToAHeldMount() {
        fDisk.WriteFile("data/a.txt", std::string(4000, 'x'));
        fMounts.try_emplace("nas", fDisk.MakeFolder("nas"),
                            test::WindowThreadMountOptions({{"Automatic/home/", 0}, {"old.scan", 4000}}));
        if (!Mount().Mounted())
            return false;
        const std::string app = fDisk.MakeFolder("home/.local/share/Tollerbyworks/Brenhavel");
        std::filesystem::create_directory_symlink(fDisk / "nas", app + "/Scans");
        Mount().Hold(TFuseWaits::fwEveryRequest);
        return true;
    }

    void Open() {
        fWindow = std::make_unique<TMainWindow>(std::vector<std::string>{fDisk / "data"},
                                                test::QuietWindowServices());
        fWindow->resize(1200, 800);
    }

    QMenu* CompareMenu() const {
        auto* button = fWindow->findChild<QToolButton*>(QStringLiteral("btnViewCompare"));
        return button ? button->menu() : nullptr;
    }

    static TfrmManageScans* ShownManageScans() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<TfrmManageScans*>(widget); window && window->isVisible())
                return window;
        return nullptr;
    }
};

TEST_F(MainWindowHeldSavedScansTest, TheWindowNeverWaitsOnTheSavedScansFolder) {
    if (!LinkTheSavedScansToAHeldMount())
        GTEST_SKIP() << "no FUSE mount here";
    // What the Manage Saved Scans window showed, from within its own loop.
    QString manageText;
    // Of each road the UI thread's waits count: what a mount holds. Its own
    // running (a repaint of the whole window takes tens of milliseconds on
    // a slow processor) is no wait. The window is built before the measure
    // and shows within a second.
    const struct {
        const char* Road;
        std::function<void()> Before;
        std::function<void()> Run;
        std::function<bool()> Done;
    } roads[] = {
        {"Start-up: the window shows and scans a local folder", [&] { Open(); },
         [&] {
             QElapsedTimer shown;
             shown.start();
             fWindow->show();
             EXPECT_TRUE(QTest::qWaitForWindowExposed(fWindow.get()));
             EXPECT_LT(shown.elapsed(), 1000);
         },
         [&] { return fWindow->GetCompletedScanCount() >= 1; }},
        {"A scan's end",
         {},
         [&] { ASSERT_TRUE(test::ScanFolderUntilStarted(*fWindow, fDisk / "data")); },
         [&] { return fWindow->GetCompletedScanCount() >= 2; }},
        {"The Compare menu drops down",
         {},
         [&] {
             auto* button = fWindow->findChild<QToolButton*>(QStringLiteral("btnViewCompare"));
             ASSERT_NE(button, nullptr);
             button->menu()->popup(button->mapToGlobal(QPoint(0, button->height())));
         },
         [&] { return CompareMenu()->isVisible(); }},
        {"Manage Saved Scans opens and names the mount",
         {},
         [&] {
             CompareMenu()->hide();
             // The comparison's choices, which wait on the mount, no longer keep the command shut.
             ASSERT_TRUE(test::ProcessEventsUntil(
                 [&] { return fWindow->GetFeatures().GetComparison().CanChangeComparison(); }));
             // The window is modal: it is looked at, and closed, from its own loop.
             auto* look = new QTimer(fWindow.get());
             QObject::connect(look, &QTimer::timeout, [&manageText, look] {
                 TfrmManageScans* window = ShownManageScans();
                 // It names the mount, or (read on the window's thread) shows its list.
                 if (!window || (window->IsLoadingScans() &&
                                 !window->lblReading->text().contains(QStringLiteral("does not answer"))))
                     return;
                 manageText = window->IsLoadingScans() ? window->lblReading->text() : QStringLiteral("read");
                 look->deleteLater();
                 window->reject();
             });
             look->start(10);
             QTimer::singleShot(0, fWindow.get(),
                                [this] { fWindow->GetFeatures().GetSavedScans().ManageSavedScans(); });
         },
         [&] { return !manageText.isEmpty() && !ShownManageScans(); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.Road);
        const int32_t asked = Mount().GetAnsweredThreadRequests();
        if (road.Before)
            road.Before();
        const test::TUiThreadHolds holds;
        road.Run();
        EXPECT_TRUE(test::ProcessEventsUntil(road.Done));
        const int ticks = holds.Ticks();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return holds.Ticks() > ticks; }));
        EXPECT_LE(holds.LongestWaitMs(), 50) << "of a hold of " << holds.LongestMs() << " ms";
        EXPECT_EQ(Mount().GetAnsweredThreadRequests() - asked, 0) << "the window's thread asked the mount";
    }
    EXPECT_TRUE(manageText.startsWith(QString::fromStdString(fDisk / "nas does not answer.")))
        << manageText.toStdString();
    // Held to the end: the mount never answered.
    EXPECT_GT(Mount().GetWaiting(), 0);
    EXPECT_FALSE(fWindow->GetFeatures().GetComparison().IsSavedScanWatcherRunning());
}

TEST_F(MainWindowHeldSavedScansTest, ItsCommandsNeverWaitOnTheSavedScansFolder) {
    fDisk.WriteFile("data/a.txt", std::string(4000, 'x'));
    fMounts.try_emplace("nas", fDisk.MakeFolder("nas"), test::WindowThreadMountOptions({{"one.scan", 4000}}));
    if (!Mount().Mounted())
        GTEST_SKIP() << "no FUSE mount here";
    // Two saved scans on the local disk, where the folder's link leads while the list is read.
    const std::string local = fDisk.MakeFolder("scans");
    for (const auto& [file, name, id] :
         {std::tuple{"one.scan", u"One", 1u}, std::tuple{"two.scan", u"Two", 2u}}) {
        test::HeaderFields header;
        header.DisplayName = name;
        header.ArtifactId = test::GuidOf(id);
        fDisk.WriteFile(std::string("scans/") + file, test::MakeFullFile(header, {}, {}));
    }
    const std::string app = fDisk.MakeFolder("home/.local/share/Tollerbyworks/Brenhavel");
    const auto linkTo = [&](const std::string& target) {
        std::filesystem::create_directory_symlink(target, app + "/Scans.turning");
        std::filesystem::rename(app + "/Scans.turning", app + "/Scans");
    };
    linkTo(local);
    Mount().Hold(TFuseWaits::fwEveryRequest);
    Open();
    fWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fWindow.get()));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return fWindow->GetCompletedScanCount() >= 1; }));

    const struct {
        const char* Road;
        std::function<void(TfrmManageScans& window)> Run;
    } commands[] = {
        {"Properties", [](TfrmManageScans& window) { window.tbbProperties->trigger(); }},
        {"Rename",
         [](TfrmManageScans& window) {
             window.StartRename();
             QLineEdit* editor = window.listScans->viewport()->findChild<QLineEdit*>();
             ASSERT_NE(editor, nullptr);
             editor->setText(QStringLiteral("Renamed"));
             QTest::keyClick(editor, Qt::Key_Return);
         }},
        {"Delete",
         [this](TfrmManageScans& window) {
             fUser->Answer({idYes});
             window.tbbDelete->trigger();
         }},
        {"Delete All",
         [this](TfrmManageScans& window) {
             fUser->Answer({idYes});
             window.tbbDeleteAll->trigger();
         }},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.Road);
        linkTo(local);
        ASSERT_TRUE(test::ProcessEventsUntil(
            [&] { return fWindow->GetFeatures().GetComparison().CanChangeComparison(); }));
        QString named;
        // The window is modal: the command runs from its own loop.
        QTimer::singleShot(0, fWindow.get(), [&] {
            TfrmManageScans* window = nullptr;
            const bool listed = test::ProcessEventsUntil([&] {
                window = ShownManageScans();
                return window && !window->IsLoadingScans() && window->listScans->topLevelItemCount() == 2;
            });
            EXPECT_TRUE(listed) << (window ? window->lblReading->text().toStdString() + ", " +
                                                 std::to_string(window->listScans->topLevelItemCount()) +
                                                 " listed"
                                           : std::string("no window"));
            if (!listed) {
                if (window)
                    window->reject();
                return;
            }
            // The folder is now the mount: the command's part there waits.
            linkTo(fDisk / "nas");
            const int32_t asked = Mount().GetAnsweredThreadRequests();
            const test::TUiThreadHolds holds;
            window->listScans->topLevelItem(0)->setSelected(true);
            command.Run(*window);
            EXPECT_TRUE(test::ProcessEventsUntil([&] {
                return window->lblReading->isVisible() &&
                       window->lblReading->text().contains(QStringLiteral("does not answer"));
            }));
            named = window->lblReading->text();
            EXPECT_TRUE(window->IsRunningCommand());
            EXPECT_FALSE(window->tbbDeleteAll->isEnabled());
            const int ticks = holds.Ticks();
            EXPECT_TRUE(test::ProcessEventsUntil([&] { return holds.Ticks() > ticks; }));
            EXPECT_LE(holds.LongestWaitMs(), 50) << "of a hold of " << holds.LongestMs() << " ms";
            EXPECT_EQ(Mount().GetAnsweredThreadRequests() - asked, 0)
                << "the window's thread asked the mount";
            window->reject();
        });
        fWindow->GetFeatures().GetSavedScans().ManageSavedScans();
        EXPECT_EQ(named.toStdString(), fDisk / "nas does not answer. The command goes on once it does.");
    }
    // Held to the end: the mount never answered, and the local scans are as they were.
    EXPECT_GT(Mount().GetWaiting(), 0);
    EXPECT_TRUE(std::filesystem::exists(local + "/one.scan"));
    EXPECT_TRUE(std::filesystem::exists(local + "/two.scan"));
}

} // namespace
} // namespace bh
