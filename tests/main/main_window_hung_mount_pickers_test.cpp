// The file pickers and the Save Scan dialog of the real main window with a
// path typed on a mount that does not answer until the test's end (a FUSE
// mount of its own per road): each look waits with the mount named while the
// window's thread never asks the mount, Cancel leaves the picker or the
// dialog open, and once the mount answers the choice goes on: the Save Scan
// dialog takes the chosen file, its Save starts the save, Open Scan reads the
// file, the report and the export are written. The mounts refuse to be
// written to, so the save, the report and the export end in their error; the
// scan file is not a scan.

#include "main/support/held_mount_window_test.h"
#include "main/support/opened_window.h"
#include "main/support/settled_window.h"
#include "main/support/window_finders.h"
#include "main/support/window_test_home.h"
#include "main/widgets/hints_and_commands_controller.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/overview_host.h"
#include "overview/widgets/overview_header_button.h"
#include "overview/widgets/overview_pane.h"
#include "savedscans/widgets/save_scan_dialog.h"
#include "savedscans/widgets/saved_scans_controller.h"
#include "support/fuse_test_server.h"
#include "support/qt/qt_test_support.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/widgets/path_picker.h"
#include "ui/widgets/progress_window.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace bh {
namespace {

using test::TFuseWaits;

class MainWindowHungMountPickersTest : public test::HeldMountWindowTest {
protected:
    // A local folder scanned, and a mount per road, each holding one file.
    bool OpenAndMount() {
        fDisk.WriteFile("data/a.txt", std::string(4000, 'x'));
        fWindow = test::OpenScannedWindow(fDisk / "data");
        for (const char* folder : {"save", "choose", "open", "report", "export"}) {
            auto [mount, added] = fMounts.try_emplace(folder, fDisk.MakeFolder(folder),
                                                      test::WindowThreadMountOptions({{"o.scan", 4000}}));
            if (!mount->second.Mounted())
                return false;
        }
        return true;
    }

    // The waiting window shown, if any.
    static TProgressWindow* ShownWindow() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<TProgressWindow*>(widget); window && window->isVisible())
                return window;
        return nullptr;
    }
    bool HasBox(const std::string& start) const {
        for (const TMessageBoxRequest& box : fUser->Boxes())
            if (box.Text.starts_with(start))
                return true;
        return false;
    }
};

TEST_F(MainWindowHungMountPickersTest, APathOnAMountThatDoesNotAnswerWaitsWithCancelAndGoesOnWhenItAnswers) {
    if (!OpenAndMount())
        GTEST_SKIP() << "no FUSE mount here";
    const struct {
        const char* Road;
        const char* Folder;
        std::function<void()> Run;
        // What Cancel leaves open.
        std::function<QWidget*()> Open;
    } roads[] = {
        {"Export report, a name on the mount, Save", "report",
         [&] {
             ASSERT_TRUE(test::ProcessEventsUntil(
                 [&] { return test::OverviewPane(*fWindow).GetExportButton()->isEnabled(); }));
             test::OverviewPane(*fWindow).GetExportButton()->click();
             test::ChoosePath(test::OpenPicker(*fWindow, "Export overview report"), fDisk / "report/r.html");
         },
         [&] { return test::OpenPicker(*fWindow, "Export overview report"); }},
        {"Export > File Tree, a name on the mount, Save", "export",
         [&] {
             // The export reads the tree: once the overview's readers let it.
             ASSERT_TRUE(
                 test::ProcessEventsUntil([&] { return fWindow->GetSession().CanStartTreeReader(); }));
             fWindow->GetFeatures().GetHints().StartDataExport(dekFileTree);
             test::ChoosePath(test::OpenPicker(*fWindow, "Export file tree"), fDisk / "export/t.xlsx");
         },
         [&] { return test::OpenPicker(*fWindow, "Export file tree"); }},
        {"Open scan..., a file on the mount, Open", "open",
         [&] {
             test::CompareToAction(*fWindow, "Open scan...")->trigger();
             test::ChoosePath(test::OpenPicker(*fWindow, "Open Scan"), fDisk / "open/o.scan");
         },
         [&] { return test::OpenPicker(*fWindow, "Open Scan"); }},
        {"Save current scan.., a file name on the mount, Save", "save",
         [&] {
             fWindow->GetFeatures().GetSavedScans().GetSaveScanAction()->trigger();
             TfrmSaveScanDialog* dialog = test::VisibleSaveScanDialog(*fWindow);
             ASSERT_NE(dialog, nullptr);
             dialog->edtFileName->setText(QString::fromStdString(fDisk / "save/s.scan"));
             dialog->btnSave->click();
         },
         [&] { return test::VisibleSaveScanDialog(*fWindow); }},
        {"Save current scan.. > Browse..., a name on the mount, Select", "choose",
         [&] {
             test::VisibleSaveScanDialog(*fWindow)->btnChangeFile->click();
             test::ChoosePath(test::OpenPicker(*fWindow, "Choose Scan File"), fDisk / "choose/c.scan");
         },
         [&] { return test::OpenPicker(*fWindow, "Choose Scan File"); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.Road);
        test::FuseTestServer& mount = fMounts.at(road.Folder);
        mount.Hold(TFuseWaits::fwEveryRequest);
        road.Run();
        const QString named =
            QString::fromStdString(fDisk / road.Folder + " does not answer. Cancel stops waiting for it.");
        if (!test::ProcessEventsUntil([&] {
                return ShownWindow() && ShownWindow()->GetLineText(2) == named && mount.GetWaiting() > 0;
            })) {
            ADD_FAILURE() << "no window names the mount";
            continue;
        }
        ShownWindow()->GetCancelButton()->click();
        EXPECT_EQ(ShownWindow(), nullptr);
        EXPECT_TRUE(road.Open()) << "Cancel closed it";
        EXPECT_EQ(mount.GetAnsweredThreadRequests(), 0) << "the window's thread asked the mount";
    }

    // The test's end: the mounts answer, and each choice goes on.
    for (auto& [folder, mount] : fMounts)
        mount.Hold(TFuseWaits::fwNothing);
    TPathPicker* choose = test::OpenPicker(*fWindow, "Choose Scan File");
    ASSERT_NE(choose, nullptr);
    choose->GetChooseButton()->click();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !test::OpenPicker(*fWindow, "Choose Scan File"); }));
    TfrmSaveScanDialog* dialog = test::VisibleSaveScanDialog(*fWindow);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetFileName(), fDisk / "choose/c.scan");
    // Save goes on to the save, which the mount refuses.
    dialog->edtFileName->setText(QString::fromStdString(fDisk / "save/s.scan"));
    dialog->btnSave->click();
    EXPECT_TRUE(test::ProcessEventsUntil(
        [&] { return !test::VisibleSaveScanDialog(*fWindow) && HasBox("Could not save scan\r\n"); }));

    ASSERT_NE(test::OpenPicker(*fWindow, "Open Scan"), nullptr);
    test::OpenPicker(*fWindow, "Open Scan")->GetChooseButton()->click();
    EXPECT_TRUE(test::ProcessEventsUntil([&] {
        return !test::OpenPicker(*fWindow, "Open Scan") && HasBox("Could not read the selected scan.");
    }));

    ASSERT_NE(test::OpenPicker(*fWindow, "Export overview report"), nullptr);
    test::OpenPicker(*fWindow, "Export overview report")->GetChooseButton()->click();
    EXPECT_TRUE(test::ProcessEventsUntil([&] {
        return !test::OpenPicker(*fWindow, "Export overview report") &&
               HasBox("The overview report could not be saved.");
    }));

    ASSERT_NE(test::OpenPicker(*fWindow, "Export file tree"), nullptr);
    test::OpenPicker(*fWindow, "Export file tree")->GetChooseButton()->click();
    EXPECT_TRUE(test::ProcessEventsUntil([&] {
        return !test::OpenPicker(*fWindow, "Export file tree") &&
               HasBox("The export could not be completed.");
    }));
    EXPECT_TRUE(test::WaitUntilSettled(*fWindow));
}

} // namespace
} // namespace bh
