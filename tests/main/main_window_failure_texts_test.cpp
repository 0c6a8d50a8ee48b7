// What the real main window says when saving a scan, opening one, writing
// the overview report, exporting the file tree or making a ZIP file fails:
// the cause the system gave, in a Linux user's words, for a folder the user
// may not write to and files they may not open (a FUSE mount that refuses
// them with EACCES), a full disk (a small tmpfs filled up) and a folder or
// file that is not there; a file that is no saved scan says so. No box shows
// a Windows text, an error number or the figures of a damaged file.

#include "main/support/opened_window.h"
#include "main/support/settled_window.h"
#include "main/support/window_finders.h"
#include "main/support/window_test_home.h"
#include "main/widgets/hints_and_commands_controller.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/overview_host.h"
#include "main/widgets/tree_file_commands.h"
#include "overview/widgets/overview_header_button.h"
#include "overview/widgets/overview_pane.h"
#include "savedscans/widgets/save_scan_dialog.h"
#include "savedscans/widgets/saved_scans_controller.h"
#include "support/fuse_test_server.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_mount.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/widgets/path_picker.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <unistd.h>

namespace bh {
namespace {

class MainWindowFailureTextsTest : public ::testing::Test {
protected:
    test::TempFolder fDisk;
    test::TestHome fHome{fDisk};
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fUserInstallation{fUser};
    // The mounts go after the window, which reads them.
    std::optional<test::ScopedMount> fFull;
    std::optional<test::FuseTestServer> fDenied;
    std::unique_ptr<TMainWindow> fWindow;
    // The texts of the boxes and of the questions asked, in order.
    mutable std::mutex fTextsLock;
    std::vector<std::string> fTexts;

    void Note(const std::string& text) {
        std::lock_guard lock(fTextsLock);
        fTexts.push_back(text);
    }
    std::vector<std::string> Texts() const {
        std::lock_guard lock(fTextsLock);
        return fTexts;
    }

    void TearDown() override {
        if (fWindow) {
            EXPECT_TRUE(test::WaitUntilSettled(*fWindow));
        }
        fWindow.reset();
        QCoreApplication::sendPostedEvents();
    }

    // The scanned folder holds a full tmpfs ("full") and a mount that
    // refuses its files ("denied").
    bool OpenAndMount() {
        fFull.emplace(test::ScopedMount::Tmpfs(fDisk.MakeFolder("data/full")));
        if (!fFull->Mounted())
            return false;
        fDisk.WriteFile("data/a.txt", std::string(4000, 'a'));
        fDisk.WriteFile("data/gone.txt", std::string(4000, 'g'));
        fDisk.WriteFile("data/damaged.scan", "no saved scan");
        // Read by the scan, then served by the mount.
        fDisk.WriteFile("data/denied/d.txt", std::string(4000, 'x'));
        fDisk.WriteFile("data/denied/o.scan", std::string(4000, 'x'));
        fUser->OnEachBox([this](const TMessageBoxRequest& box) { Note(box.Text); });
        TMainWindowServices services = test::QuietWindowServices();
        // A file the ZIP cannot read is not skipped: the ZIP stops on it.
        services.ShowTaskDialog = [this](QWidget*, const TTaskDialogRequest& request) {
            Note(request.Text);
            return TTaskDialogResult{.CommandLink = 1};
        };
        fWindow = std::make_unique<TMainWindow>(std::vector<std::string>{fDisk / "data"}, services);
        fWindow->resize(1200, 800);
        fWindow->show();
        EXPECT_TRUE(test::WaitUntilSettled(
            *fWindow, {.Condition = [&] { return fWindow->GetCompletedScanCount() >= 1; }}));
        fDenied.emplace(fDisk / "data/denied",
                        test::WindowThreadMountOptions({{"o.scan", 4000}, {"d.txt", 4000}}));
        if (!fDenied->Mounted())
            return false;
        fDenied->RefuseFiles(EACCES);
        // Filled up to its last block.
        const int fd = ::open((fDisk / "data/full/fill").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'f');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
        return true;
    }
};

TEST_F(MainWindowFailureTextsTest, EachFailureNamesTheSystemsCauseInWords) {
    if (!OpenAndMount())
        GTEST_SKIP() << "no tmpfs or FUSE mount here";
    const std::string denied = "Permission denied";
    const std::string full = "No space left on device";
    const struct {
        const char* Road;
        std::string Target; // the file the command writes or reads
        std::string Box;    // how its box starts
        std::string Cause;
    } rows[] = {
        {"Save current scan..", fDisk / "data/denied/s.scan", "Could not save scan\r\n", denied},
        {"Save current scan..", fDisk / "data/full/s.scan", "Could not save scan\r\n", full},
        // A folder that is not there is refused as it is chosen.
        {"Save current scan..", fDisk / "data/none/s.scan", "The selected folder does not exist", ""},
        {"Open scan...", fDisk / "data/denied/o.scan", "Could not read the selected scan.", denied},
        {"Open scan...", fDisk / "data/damaged.scan", "Could not read the selected scan.",
         fDisk / "data/damaged.scan is damaged or not a saved scan of this program."},
        {"Export report", fDisk / "data/denied/r.html", "The overview report could not be saved.", denied},
        {"Export report", fDisk / "data/full/r.html", "The overview report could not be saved.", full},
        {"Export report", fDisk / "data/none/r.html", "data/none does not exist.", ""},
        {"Export > File Tree", fDisk / "data/denied/t.xlsx", "The export could not be completed.", denied},
        {"Export > File Tree", fDisk / "data/full/t.xlsx", "The export could not be completed.", full},
        {"Export > File Tree", fDisk / "data/none/t.xlsx", "data/none does not exist.", ""},
        {"ZIP", fDisk / "data/denied/d.txt", "Error processing file", denied},
        // A file gone since the scan is told so before anything is read.
        {"ZIP", fDisk / "data/gone.txt", "gone.txt no longer exists.", ""},
    };
    const std::map<std::string, std::function<void(const std::string&)>> roads = {
        {"Save current scan..",
         [&](const std::string& target) {
             fWindow->GetFeatures().GetSavedScans().GetSaveScanAction()->trigger();
             TfrmSaveScanDialog* dialog = test::VisibleSaveScanDialog(*fWindow);
             ASSERT_NE(dialog, nullptr);
             dialog->edtFileName->setText(QString::fromStdString(target));
             dialog->btnSave->click();
         }},
        {"Open scan...",
         [&](const std::string& target) {
             test::CompareToAction(*fWindow, "Open scan...")->trigger();
             test::ChoosePath(test::OpenPicker(*fWindow, "Open Scan"), target);
         }},
        {"Export report",
         [&](const std::string& target) {
             ASSERT_TRUE(test::ProcessEventsUntil(
                 [&] { return test::OverviewPane(*fWindow).GetExportButton()->isEnabled(); }));
             test::OverviewPane(*fWindow).GetExportButton()->click();
             test::ChoosePath(test::OpenPicker(*fWindow, "Export overview report"), target);
         }},
        {"Export > File Tree",
         [&](const std::string& target) {
             ASSERT_TRUE(
                 test::ProcessEventsUntil([&] { return fWindow->GetSession().CanStartTreeReader(); }));
             fWindow->GetFeatures().GetHints().StartDataExport(dekFileTree);
             test::ChoosePath(test::OpenPicker(*fWindow, "Export file tree"), target);
         }},
        {"ZIP",
         [&](const std::string& target) {
             test::SelectOnly(*fWindow, target);
             if (target.ends_with("gone.txt")) {
                 ASSERT_EQ(::unlink(target.c_str()), 0);
             }
             fWindow->GetFeatures().GetFileCommands().ZipSelected();
         }},
    };
    // What no box may show: a Windows text, an error number, a damaged file's figures.
    const std::regex foreign(
        R"(Access is denied|The system cannot|not enough space|Windows|0x|[Ee]rror:? *-?\d|=\d|EOF|TStream)");
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.Road) + " " + row.Target);
        const size_t before = Texts().size();
        roads.at(row.Road)(row.Target);
        std::string text;
        const auto shown = [&] {
            const std::vector<std::string> texts = Texts();
            for (size_t i = before; i < texts.size(); ++i)
                if (texts[i].find(row.Box) != std::string::npos)
                    text = texts[i];
            return !text.empty() && test::IsWindowSettled(*fWindow);
        };
        if (!test::ProcessEventsUntil(shown)) {
            ADD_FAILURE() << "no box; last: " << (Texts().empty() ? std::string("none") : Texts().back());
            continue;
        }
        EXPECT_NE(text.find(row.Cause), std::string::npos) << text;
        EXPECT_FALSE(std::regex_search(text, foreign)) << text;
    }
}

} // namespace
} // namespace bh
