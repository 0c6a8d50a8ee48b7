// The roads of the real main window that held the UI thread on a mount or on
// another program: the scheduled scan's OK with the folder to scan on a mount
// that does not answer, Open Folder of a schedule's reports on such a mount
// (both held until the test's end), and the elevated starts, Restart As
// Administrator and a direct read's, while a stand-in pkexec keeps its prompt
// up. On each the UI thread waits at most 50 ms at a time while the road waits,
// and the window's thread asks no mount. The dialog's wait names the mount
// and its Cancel leaves the dialog open; a dialog closed while the disk is
// asked drops the answer; an elevated start goes on once pkexec answered.

#include "foundation/options.h"
#include "main/support/held_mount_window_test.h"
#include "main/support/opened_window.h"
#include "main/support/settled_window.h"
#include "main/support/ui_thread_holds.h"
#include "main/support/window_test_home.h"
#include "main/widgets/main_window.h"
#include "platform/elevation.h"
#include "platform/file_system.h"
#include "platform/volume_info.h"
#include "schedule/recording_systemd.h"
#include "schedule/schedule_paths.h"
#include "schedule/scheduled_scan_tasks.h"
#include "schedule/widgets/scheduled_scan_properties_dialog.h"
#include "schedule/widgets/scheduled_scans_window.h"
#include "support/fuse_test_server.h"
#include "support/qt/qt_test_support.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/widgets/brenhavel_combo_box.h"
#include "ui/widgets/progress_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

using test::TFuseWaits;

constexpr int64_t kLongestWaitMs = 50;

// A stand-in pkexec whose prompt stays up until the test answers it (a line
// written to its fifo), then ends as a dismissed prompt does (126). It tells
// that its prompt is up by a file. Should nobody answer, it gives up after
// 30 s, so that a window that waits for it fails instead of hanging.
class HeldPkexec {
public:
    HeldPkexec() {
        const std::string fifo = fFolder / "answer";
        ::mkfifo(fifo.c_str(), 0600);
        // Kept open for writing: the prompt's read waits for a line, never for a writer.
        fAnswer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        const std::string pkexec =
            fFolder.WriteFile("pkexec", "#!/bin/bash\n: > '" + (fFolder / "up") +
                                            "'\nread -r -t 30 line < '" + fifo + "'\nexit 126\n");
        ::chmod(pkexec.c_str(), 0755);
        SetElevationPrograms({.Pkexec = pkexec});
    }
    ~HeldPkexec() {
        Answer();
        ::close(fAnswer);
        SetElevationPrograms({});
    }
    HeldPkexec(const HeldPkexec&) = delete;
    HeldPkexec& operator=(const HeldPkexec&) = delete;

    bool IsUp() const { return FileExists(fFolder / "up"); }
    void Answer() {
        if (!fAnswered && fAnswer >= 0)
            fAnswered = ::write(fAnswer, "\n", 1) == 1;
    }

private:
    test::TempFolder fFolder;
    int fAnswer = -1;
    bool fAnswered = false;
};

class MainWindowHeldUiRoadsTest : public test::HeldMountWindowTest {
protected:
    MainWindowHeldUiRoadsTest() { SetScheduledScanProgram(GetModuleFileName()); }
    ~MainWindowHeldUiRoadsTest() override { SetScheduledScanProgram(""); }

    test::RecordingSystemd fSystemd;
    std::vector<std::string> fErrors;
    // The window thread's requests to the mounts before the road.
    int32_t fRequestsBefore = 0;

    // The window, unelevated, with a local folder scanned; "stick" plays a
    // FAT32 stick's mount point, whose direct read the user accepts. A
    // schedule "Held" keeps its reports on a mount, and another mount holds
    // a folder to scan.
    bool OpenAndMount() {
        fDisk.WriteFile("data/a.txt", std::string(4000, 'x'));
        fDisk.WriteFile("stick/s.txt", "s");
        TMainWindowServices services = test::QuietWindowServices();
        services.ShowError = [this](QWidget*, const std::string&, const std::string& text) {
            fErrors.push_back(text);
        };
        services.IsElevated = [] { return false; };
        services.DescribeScanTarget = test::DescribingAsFat32Stick(fDisk / "stick");
        // The answer keeps the option as it is: no setting is written meanwhile.
        GetOptions().SetOption("AlwaysStartAsAdministrator", "0");
        services.ShowElevationPrompt = [](QWidget*, const std::string&, bool& always) {
            always = false;
            return QMessageBox::Yes;
        };
        fWindow = std::make_unique<TMainWindow>(std::vector<std::string>{fDisk / "data"}, services);
        fWindow->resize(1200, 800);
        fWindow->show();
        EXPECT_TRUE(test::WaitUntilSettled(
            *fWindow, {.Condition = [&] { return fWindow->GetCompletedScanCount() >= 1; }}));

        TScheduledScanDefinition held = TScheduledScanDefinition::CreateDefault(fDisk / "data");
        held.Name = "Held";
        held.OutputDirectory = GetScheduledOutputFolder(held.Name);
        EncodeDateTime(TSystemTime{2031, 1, 5, 10, 0, 0, 0}, held.StartAt);
        RegisterScheduledScanTask(held);
        const std::string reports = held.OutputDirectory + "/Reports";
        if (!ForceDirectories(reports))
            return false;
        const std::pair<const char*, std::string> mounts[] = {{"scan", fDisk.MakeFolder("scan")},
                                                              {"reports", reports}};
        for (const auto& [name, folder] : mounts) {
            auto [mount, added] =
                fMounts.try_emplace(name, folder, test::WindowThreadMountOptions({{"folder/", 0}}));
            if (!mount->second.Mounted())
                return false;
        }
        return true;
    }

    // Runs `inside` on the modal window of type T that `open` shows, from
    // within its event loop, and closes the window after.
    template <typename T>
    static void InModal(const std::function<void()>& open, const std::function<void(T&)>& inside) {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            T* window = nullptr;
            EXPECT_TRUE(test::ProcessEventsUntil([&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* shown = qobject_cast<T*>(widget); shown && shown->isVisible())
                        window = shown;
                return window != nullptr;
            }));
            if (window) {
                inside(*window);
                if (window->isVisible())
                    window->reject();
            }
            ran = true;
        });
        open();
        EXPECT_TRUE(ran);
    }

    // The window's thread's requests to the mounts so far.
    int32_t WindowThreadRequests() const {
        int32_t requests = 0;
        for (const auto& [name, mount] : fMounts)
            requests += mount.GetAnsweredThreadRequests();
        return requests;
    }
    // ... since the road began.
    bool WindowThreadAskedAMount() const { return WindowThreadRequests() > fRequestsBefore; }

    // Once the road waits (waiting()), a few more ticks: meanwhile the UI
    // thread waited at most 50 ms at a time and the window's thread asked no
    // mount. Its own running (a repaint of the whole window takes tens of
    // milliseconds on a slow processor) is no wait.
    bool ExpectLive(const test::TUiThreadHolds& holds, const std::function<bool()>& waiting) {
        const auto failed = [&] {
            return holds.LongestWaitMs() > kLongestWaitMs || WindowThreadAskedAMount();
        };
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return waiting() || failed(); }));
        const int ticks = holds.Ticks();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return holds.Ticks() >= ticks + 20 || failed(); }));
        EXPECT_LE(holds.LongestWaitMs(), kLongestWaitMs) << "of a hold of " << holds.LongestMs() << " ms";
        EXPECT_FALSE(WindowThreadAskedAMount()) << "the window's thread asked a mount";
        EXPECT_TRUE(waiting()) << "the road does not wait";
        return !failed() && waiting();
    }

    // The dialog's wait for the disk, named as the mount that does not answer.
    static bool NamesTheMount(TfrmScheduledScanProperties& dialog, const std::string& mount) {
        TProgressWindow* window = dialog.GetDiskWait().GetWindow();
        return window && window->isVisible() &&
               window->GetLineText(2) ==
                   QString::fromStdString(mount + " does not answer. Cancel stops waiting for it.");
    }
};

TEST_F(MainWindowHeldUiRoadsTest, TheUiThreadNeverWaitsForAMountOrAPasswordPrompt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "FUSE mounts and stand-ins for pkexec need root";
    if (!OpenAndMount())
        GTEST_SKIP() << "no FUSE mount here";
    const std::string scanMount = fDisk / "scan";
    const std::string reportsMount = GetScheduledOutputFolder("Held") + "/Reports";

    const auto scheduleOk = [&] {
        InModal<TfrmScheduledScans>(
            [&] { fWindow->btnScheduleScanClick(); },
            [&](TfrmScheduledScans& schedules) {
                InModal<TfrmScheduledScanProperties>(
                    [&] { schedules.btnAddClick(); },
                    [&](TfrmScheduledScanProperties& dialog) {
                        dialog.edtScanPath->setText(QString::fromStdString(scanMount + "/folder"));
                        fMounts.at("scan").Hold(TFuseWaits::fwEveryRequest);
                        const test::TUiThreadHolds holds;
                        dialog.btnOK->click();
                        if (!ExpectLive(holds, [&] { return NamesTheMount(dialog, scanMount); }))
                            return;
                        dialog.GetDiskWait().GetWindow()->GetCancelButton()->click();
                        EXPECT_FALSE(dialog.GetDiskWait().IsWaiting());
                        EXPECT_TRUE(dialog.isVisible()) << "Cancel of the wait closed the dialog";
                        // OK again, and the dialog closed while the disk is asked:
                        // the answer, once the mount answers at the test's end, is dropped.
                        dialog.btnOK->click();
                        EXPECT_TRUE(dialog.GetDiskWait().IsWaiting());
                        dialog.btnCancel->click();
                    });
            });
    };
    const auto openReportsFolder = [&] {
        InModal<TfrmScheduledScans>(
            [&] { fWindow->btnScheduleScanClick(); },
            [&](TfrmScheduledScans& schedules) {
                ASSERT_TRUE(test::ProcessEventsUntil(
                    [&] { return schedules.listSchedules->topLevelItemCount() == 1; }));
                schedules.listSchedules->topLevelItem(0)->setSelected(true);
                InModal<TfrmScheduledScanProperties>(
                    [&] { schedules.btnEditClick(); },
                    [&](TfrmScheduledScanProperties& dialog) {
                        // A report makes the reports folder's button available.
                        dialog.cmbReportData->setCurrentIndex(1);
                        fMounts.at("reports").Hold(TFuseWaits::fwEveryRequest);
                        const test::TUiThreadHolds holds;
                        dialog.btnOpenReportsFolder->click();
                        if (!ExpectLive(holds, [&] { return NamesTheMount(dialog, reportsMount); }))
                            return;
                        dialog.GetDiskWait().GetWindow()->GetCancelButton()->click();
                        EXPECT_FALSE(dialog.GetDiskWait().IsWaiting());
                        EXPECT_TRUE(dialog.isVisible()) << "Cancel of the wait closed the dialog";
                    });
            });
    };
    const auto restartAsAdministrator = [&] {
        HeldPkexec pkexec;
        const test::TUiThreadHolds holds;
        fWindow->GetRestartAsAdminButton()->click();
        if (!ExpectLive(holds, [&] { return pkexec.IsUp() && fWindow->GetElevation().IsWaiting(); }))
            return;
        // The prompt dismissed: the window stays, and says nothing.
        pkexec.Answer();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fWindow->GetElevation().IsWaiting(); }));
        EXPECT_TRUE(fWindow->isVisible());
        EXPECT_TRUE(fErrors.empty());
    };
    const auto directRead = [&] {
        HeldPkexec pkexec;
        const int scans = fWindow->GetCompletedScanCount();
        const test::TUiThreadHolds holds;
        fWindow->ScanFolder(fDisk / "stick");
        if (!ExpectLive(holds, [&] { return pkexec.IsUp() && fWindow->GetElevation().IsWaiting(); }))
            return;
        // The prompt dismissed: the stick is read plainly.
        pkexec.Answer();
        EXPECT_TRUE(test::WaitUntilSettled(*fWindow, {.Condition = [&] {
            return fWindow->GetCompletedScanCount() > scans && !fWindow->GetElevation().IsWaiting();
        }}));
        EXPECT_FALSE(fWindow->GetSession().GetState().LastScanUsedDirect);
    };
    const struct {
        const char* Road;
        std::function<void()> Take;
    } roads[] = {
        {"Schedules > Add, the folder to scan on the mount, OK", scheduleOk},
        {"Restart As Administrator, the password prompt up", restartAsAdministrator},
        {"a scan of a FAT32 stick, Yes to the direct read, the password prompt up", directRead},
        // Last: the held mount lies in the saved scans' folder, which a scan's end lists.
        {"Schedules > Edit, a report, Open Folder of the reports on the mount", openReportsFolder},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.Road);
        // What the road before left to do is not measured with this one.
        ASSERT_TRUE(test::WaitUntilSettled(*fWindow));
        fRequestsBefore = WindowThreadRequests();
        road.Take();
    }
}

} // namespace
} // namespace bh
