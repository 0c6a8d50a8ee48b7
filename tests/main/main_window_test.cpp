// The main window as a user meets it: started with a folder, scanning,
// replacing a scan with another, closing in the middle, the elevation
// question before a direct read, and how it looks in both themes.

#include "foundation/options.h"
#include "main/support/opened_window.h"
#include "main/support/settled_window.h"
#include "main/widgets/main_window.h"
#include "main/widgets/scan_menu.h"
#include "main/widgets/scan_status_bar.h"
#include "platform/file_system.h"
#include "platform/volume_info.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"
#include "support/diagnostic_log_reading.h"
#include "support/file_helpers.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "ui/theme_state.h"
#include "ui/widgets/command_bar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace bh {
namespace {

// Drives a real main window through its event loop and checks the buttons, labels, session state
// and diagnostic log after each step. Tests build a folder tree on a temporary disk, replace the
// window's dialogs and system calls through a services struct, open the window and then poll until
// a condition holds, because scans, capacity measuring and elevation answers arrive from outside
// the UI thread. The fixture's lists collect what would have been shown to the user. The
// generation number and the completed-scan count tell a new scan from an old one. Options are
// shared by the process, so values set in one window are seen by the next.
class MainWindowTest : public ::testing::Test {
protected:
    // Has to stand before the two environment overrides: members are built in declaration order,
    // and their initialisers already use this folder's path.
    test::TempFolder fHome;
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    test::TempFolder fDisk;
    // Filled by the recorder that Services installs, as "caption: text". A test that expects no
    // error checks that this is empty.
    std::vector<std::string> fErrors;
    std::vector<std::string> fInformation;
    // The "Scheduled Scans" windows opened: the initial path and the pending data.
    std::vector<std::pair<std::string, std::string>> fScheduleWindows;

    // The option belongs to the process and not to the fixture, so the "1" an elevation test sets
    // is cleared here. Events still queued are then delivered while the fixture's members exist,
    // since the service recorders hold a pointer to it.
    void TearDown() override {
        GetOptions().SetOption("AlwaysStartAsAdministrator", "");
        QCoreApplication::sendPostedEvents();
    }

    // A folder with `folders` subfolders of `filesEach` files and two files of its own.
    std::string MakeTree(const std::string& name, int folders, int filesEach) {
        // The subfolders are not added to the two files of the root: MakeTree(name, 3, 4) writes 3
        // * 4 + 2 = 14 files in 3 folders, the numbers the status bar has to show. With no files
        // per folder no subfolder is written either.
        for (int f = 0; f < folders; ++f)
            for (int i = 0; i < filesEach; ++i)
                fDisk.WriteFile(name + "/sub" + std::to_string(f) + "/file" + std::to_string(i) + ".txt",
                                "data");
        fDisk.WriteFile(name + "/a.bin", std::string(5000, 'a'));
        fDisk.WriteFile(name + "/b.bin", "b");
        return fDisk / name;
    }

    // Recorders take the place of message boxes, which would wait for a user and hang the run.
    // They capture the fixture, so a window must not outlive it. Services not set here keep the
    // defaults of the struct; a test overrides more on the returned copy before it opens the
    // window.
    TMainWindowServices Services() {
        TMainWindowServices services;
        services.ShowError = [this](QWidget*, const std::string& caption, const std::string& text) {
            fErrors.push_back(caption + ": " + text);
        };
        services.ShowInformation = [this](QWidget*, const std::string& text) {
            fInformation.push_back(text);
        };
        // The callback in the last parameter is dropped and not called, so the window hears
        // nothing back from the schedules dialog.
        services.ShowScheduledScans = [this](QWidget*, const std::string& initialPath,
                                             const std::string& pending, std::function<void()>) {
            fScheduleWindows.emplace_back(initialPath, pending);
        };
        return services;
    }

    // Returns once the window has dealt with its arguments, which happens from the event loop
    // after show. A scan started by them may still be running then. The check is an EXPECT because
    // a fatal gtest assertion cannot be used in a function that returns a value.
    std::unique_ptr<TMainWindow> Open(std::vector<std::string> arguments, TMainWindowServices services) {
        auto window = std::make_unique<TMainWindow>(std::move(arguments), std::move(services));
        window->show();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return window->GetCommandLineHandled(); }));
        return window;
    }
    std::unique_ptr<TMainWindow> Open(std::vector<std::string> arguments) {
        return Open(std::move(arguments), Services());
    }

    // Both conditions are needed. The text alone could be left from an earlier scan, and the count
    // alone could rise before the bar has its final text. After a refresh the caller passes 2,
    // since the first scan already satisfies 1.
    static bool WaitForScanned(TMainWindow& window, int completions = 1) {
        return test::ProcessEventsUntil([&] {
            return window.GetCompletedScanCount() >= completions &&
                   window.GetStatusBarPanels()->ScanProgressBar->GetText().startsWith("Scanned in ");
        });
    }
    // sendEvent calls the widget's handler before it returns, so a test can check the outcome on
    // its next line without running the event loop.
    static void PressEnter(QWidget* widget) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
    }
    static std::string Log() { return test::DiagnosticLogText(); }
    // The search goes on one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    static size_t Count(const std::string& text, const std::string& part) {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }
};

TEST_F(MainWindowTest, AFolderOnTheCommandLineIsScannedAndTheStatusBarShowsItsTotals) {
    std::string folder = MakeTree("photos", 3, 4);
    auto window = Open({folder});
    ASSERT_TRUE(WaitForScanned(*window));
    TScanStatusBar* panels = window->GetStatusBarPanels();
    EXPECT_EQ(panels->lblFolders->text(), "3 folders");
    EXPECT_EQ(panels->lblFiles->text(), "14 files");
    // How long the scan took is the machine's (a loaded one takes a second or
    // more): each duration's text has tests of its own.
    EXPECT_TRUE(panels->ScanProgressBar->GetText().startsWith("Scanned in "));
    EXPECT_FALSE(panels->ScanProgressBar->GetMarquee());
    // The box shows the path exactly as it was given, without quotes or a closing slash, because
    // the folder was already a real path.
    EXPECT_EQ(panels->edtCurrentPath->text().toStdString(), folder);
    EXPECT_TRUE(panels->edtCurrentPath->isEnabled());
    // The capacity is measured off the UI thread and shows when it arrives.
    EXPECT_TRUE(
        test::ProcessEventsUntil([&] { return panels->DriveCapacityBar->GetText().contains(" free of "); }));
    EXPECT_TRUE(panels->lblErrors->isHidden());
    EXPECT_TRUE(window->GetStartHint()->isHidden());
    EXPECT_EQ(window->windowTitle(), "Brenhavel - Disk Space Analyzer");
    EXPECT_EQ(window->GetCommandBar().tabText(0), "Scan");
    EXPECT_TRUE(fErrors.empty());
    // The task's end frees its slot; the commands follow, Refresh once the
    // analyses after the scan let the tree go.
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return !window->GetSession().HasScanTask(); }));
    // The Stop button follows the task slot and not the "Scanned in" text, so it is checked after
    // the wait for the slot.
    EXPECT_FALSE(window->GetStopButton()->isEnabled());
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return window->GetRefreshButton()->isEnabled(); }));
    std::string log = Log();
    // The line is matched from the path to the failure count: 3 folders without the root, 14
    // files, and Win32 as the mode of an ordinary scan that reads no device directly.
    EXPECT_NE(log.find("[ScanFinished] Path=\"" + folder + "\"; Mode=Win32; Folders=3; Files=14; Failures=0"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[ScanPerformance] Samples="), std::string::npos);

    // Refresh scans the same folder again; Enter in the path box with the scan's
    // path keeps it, another path is not in the scan.
    fDisk.WriteFile("photos/new.txt", "n");
    // The file added just before makes the second result differ from the first, 15 files for 14,
    // so a refresh that merely showed the old tree again would fail.
    window->btnRefreshClick();
    ASSERT_TRUE(WaitForScanned(*window, 2));
    EXPECT_EQ(panels->lblFiles->text(), "15 files");
    // Quotes around a path are accepted, as when it is pasted from a shell. The quoted path has to
    // match the scanned folder, so no message appears.
    panels->edtCurrentPath->setText(QString::fromStdString("\"" + folder + "\""));
    PressEnter(panels->edtCurrentPath);
    EXPECT_TRUE(fInformation.empty());
    panels->edtCurrentPath->setText(QString::fromStdString(folder + "/elsewhere"));
    PressEnter(panels->edtCurrentPath);
    // Comparing the whole list also proves that the message came once and that the earlier Enter
    // added none.
    EXPECT_EQ(fInformation, std::vector<std::string>{"The path is not available in the current scan."});
}

// A scan of a folder that does not exist still runs to its end: it counts as completed and leaves
// a tree whose root carries the failure. The label in the status bar and the error message are
// both derived from that one failure.
TEST_F(MainWindowTest, AFolderThatCannotBeScannedCountsAsAnError) {
    auto window = Open({});
    // A start without a folder drops the Scan menu down. Tests that start this way put it away
    // before they go on.
    window->GetScanMenu().GetMenu()->hide();
    std::string missing = fDisk / "gone";
    window->ScanFolder(missing);
    ASSERT_TRUE(WaitForScanned(*window));
    ASSERT_NE(window->GetSession().GetCurrentScan(), nullptr);
    EXPECT_EQ(window->GetSession().GetCurrentScan()->GetFullPath(), missing);
    EXPECT_GE(window->GetSession().GetCurrentScan()->GetFailCount(), 1);
    EXPECT_FALSE(window->GetStatusBarPanels()->lblErrors->isHidden());
    EXPECT_EQ(window->GetStatusBarPanels()->lblErrors->text(), "1 error");
    EXPECT_EQ(fErrors, std::vector<std::string>{"Scan error: Error scanning " + missing +
                                                "\nNo such file or directory"});
}

// Three starts have to end the same way: a path to a file, a path that does not exist, and no
// argument. None of them may start a scan, since only an existing folder qualifies.
TEST_F(MainWindowTest, WithoutAFolderArgumentTheScanMenuDropsDown) {
    std::string file = fDisk.WriteFile("notes.txt", "x");
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{file}, std::vector<std::string>{fDisk / "missing"},
          std::vector<std::string>{}}) {
        auto window = Open(arguments);
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return window->GetScanMenu().GetMenu()->isVisible(); }));
        EXPECT_FALSE(window->GetSession().HasScanTask());
        EXPECT_EQ(window->GetSession().GetCurrentScan(), nullptr);
        EXPECT_EQ(window->GetScanMenu().GetMenu()->actions().front()->text(), "Select folder...");
        window->GetScanMenu().GetMenu()->hide();
        // Refresh without a scan does nothing.
        int32_t generation = window->GetSession().GetGeneration();
        window->btnRefreshClick();
        // An unchanged generation shows that no scan was asked for. The absence of a task alone
        // would also fit a scan that started and had already ended.
        EXPECT_EQ(window->GetSession().GetGeneration(), generation);
    }
}

// Offscreen windows are on screen at once; tests/main/with_window_manager.sh
// runs this test where a window manager places the window after a while.
TEST_F(MainWindowTest, TheStartUpScanMenuDropsDownUnderItsButton) {
    struct Case {
        const char* Name;
        const char* Left; // of the saved placement; none at the first start
        const char* Maximized;
    } cases[] = {{"first start", "", "0"}, {"maximized", "300", "1"}};
    for (const Case& c : cases) {
        // An empty left edge makes the saved placement incomplete, so the first case opens where a
        // first start would. The second restores the rectangle from 300,200 to 1000,700 and
        // maximizes the window.
        GetOptions().SetOption("MainWindowLeft", c.Left);
        GetOptions().SetOption("MainWindowTop", "200");
        GetOptions().SetOption("MainWindowRight", "1000");
        GetOptions().SetOption("MainWindowBottom", "700");
        GetOptions().SetOption("MainWindowMaximized", c.Maximized);
        auto window = Open({});
        QMenu* menu = window->GetScanMenu().GetMenu();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return menu->isVisible(); })) << c.Name;
        // A window manager that still moved the window would leave the menu behind.
        test::ProcessEventsUntil([] { return false; }, 200);
        // The button is found by its text because the window offers no accessor used here for it.
        // The search covers children at any depth.
        QToolButton* scan = nullptr;
        for (QToolButton* button : window->findChildren<QToolButton*>())
            if (button->text() == "Scan")
                scan = button;
        ASSERT_NE(scan, nullptr);
        // The lower left corner of the button in screen coordinates, the same system the geometry
        // of a popup menu uses.
        const QPoint foot = scan->mapToGlobal(QPoint(0, scan->height()));
        // The distance is the horizontal plus the vertical offset. One pixel off in both
        // directions gives 2 and passes; a menu left at the window's old position would be much
        // further away.
        EXPECT_LE((menu->geometry().topLeft() - foot).manhattanLength(), 2)
            << c.Name << ": menu at " << menu->x() << "," << menu->y() << ", the button's foot at "
            << foot.x() << "," << foot.y();
        menu->hide();
    }
}

// The switches are matched without regard to case. The first start ends after --pending-schedule,
// with no value to hand over; in the second "data" is the value, and the folder behind it must not
// be scanned.
TEST_F(MainWindowTest, ManageSchedulesOnTheCommandLineNeitherScansNorDropsTheMenuDown) {
    std::string folder = MakeTree("scheduled", 1, 1);
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"--MANAGE-SCHEDULES", "--pending-schedule"},
          std::vector<std::string>{"--manage-schedules", "--Pending-Schedule", "data", folder}}) {
        auto window = Open(arguments);
        // The condition can't come true, so this simply runs the event loop up to the limit. A
        // menu or scan that wrongly came late would show in the checks below.
        test::ProcessEventsUntil([] { return false; }, 50);
        EXPECT_FALSE(window->GetScanMenu().GetMenu()->isVisible());
        EXPECT_FALSE(window->GetSession().HasScanTask());
        EXPECT_EQ(window->GetSession().GetCurrentScan(), nullptr);
    }
    // The Schedules window opened each time; the handed-over schedule went to it once.
    using TOpened = std::pair<std::string, std::string>;
    EXPECT_EQ(fScheduleWindows, (std::vector<TOpened>{{"", ""}, {"", "data"}}));
    auto window = Open({folder});
    ASSERT_TRUE(WaitForScanned(*window));
    window->btnScheduleScanClick();
    ASSERT_EQ(fScheduleWindows.size(), 3u);
    // The button hands over the path of the current scan. The pending data is empty, as this
    // window was started without any.
    EXPECT_EQ(fScheduleWindows.back(), (TOpened{folder, ""}));
}

// The first tree has 40 * 25 + 2 = 1002 files and the second 4, so the first is likely still being
// read when the second is asked for. The test accepts both orders and uses the log to tell which
// one happened.
TEST_F(MainWindowTest, ASecondScanCancelsTheFirstAndDropsItsLateCompletion) {
    std::string first = MakeTree("first", 40, 25);
    std::string second = MakeTree("second", 2, 1);
    auto window = Open({});
    window->GetScanMenu().GetMenu()->hide();
    ASSERT_TRUE(test::ScanFolderUntilStarted(*window, first));
    int32_t firstGeneration = window->GetSession().GetGeneration();
    EXPECT_TRUE(window->GetSession().HasScanTask());
    EXPECT_TRUE(window->GetStopButton()->isEnabled());
    ASSERT_TRUE(test::ScanFolderUntilStarted(*window, second));
    EXPECT_GT(window->GetSession().GetGeneration(), firstGeneration);
    // The text and the free slot are awaited together: the slot could be empty between the two
    // scans, and the text appears before the task has gone.
    ASSERT_TRUE(test::ProcessEventsUntil([&] {
        return !window->GetSession().HasScanTask() &&
               window->GetStatusBarPanels()->ScanProgressBar->GetText().startsWith("Scanned in ");
    }));
    // Leaves time for a late completion of the first scan to arrive, so that it would be seen in
    // the count and the tree below.
    test::ProcessEventsUntil([] { return false; }, 100);
    // The second scan's folder is looked at off the UI thread: on a fast
    // machine the first may end meanwhile, before the second starts.
    // Otherwise only the second completed; the first one's steps found a newer generation.
    const std::string log = Log();
    const std::string delivered = "[ScanFinished] Completion callback queue wait";
    const size_t secondStarted = log.find("[ScanFolder] Starting scan. Requested=\"" + second + "\"");
    ASSERT_NE(secondStarted, std::string::npos);
    const size_t firstDelivered = log.find(delivered);
    ASSERT_NE(firstDelivered, std::string::npos);
    const int32_t completions = static_cast<int32_t>(Count(log, delivered));
    // One delivery must be the second scan's. Two are allowed only if the first was logged before
    // the second scan started, which means that it ended in time and was not late.
    ASSERT_TRUE(completions == 1 || (completions == 2 && firstDelivered < secondStarted)) << log;
    EXPECT_EQ(window->GetCompletedScanCount(), completions);
    ASSERT_NE(window->GetSession().GetCurrentScan(), nullptr);
    EXPECT_EQ(window->GetSession().GetCurrentScan()->GetFullPath(), second);
    EXPECT_EQ(window->GetStatusBarPanels()->lblFolders->text(), "2 folders");
    // The first tree was retired on a pool task, or, asked to stop before it
    // showed its root, went with its task.
    EXPECT_TRUE(test::ProcessEventsUntil([&] {
        return Log().find("Released previous scan for \"" + first + "\"") != std::string::npos ||
               Log().find("The root is freed with the task: a newer scan was asked for. Path=\"" + first +
                          "\"") != std::string::npos;
    }));
}

// 60 * 30 + 2 = 1802 files keep the scan busy long enough to be interrupted. The first half stops
// it with the button, the second closes the window during the scan.
TEST_F(MainWindowTest, StopAndClosingWhileAScanRunsAreSafe) {
    std::string folder = MakeTree("big", 60, 30);
    {
        auto window = Open({});
        window->GetScanMenu().GetMenu()->hide();
        ASSERT_TRUE(test::ScanFolderUntilStarted(*window, folder));
        window->btnStopClick();
        // The stop goes on from the event loop once the task ended.
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return !window->GetSession().HasScanTask(); }));
        EXPECT_FALSE(window->GetStopButton()->isEnabled());
        // A stopped scan doesn't count as completed, even if part of its tree stays on show.
        EXPECT_EQ(window->GetCompletedScanCount(), 0);
        EXPECT_FALSE(window->GetStatusBarPanels()->ScanProgressBar->GetMarquee());
        // What it read stays shown, and the status bar says it is not all.
        if (window->GetSession().GetCurrentScan()) {
            EXPECT_TRUE(test::ProcessEventsUntil([&] {
                return window->GetStatusBarPanels()->ScanProgressBar->GetText() == "Scan stopped";
            })) << window->GetStatusBarPanels()->ScanProgressBar->GetText().toStdString();
            test::CheckScreenshot(*window, TThemeMode::tmLight, "main-scan-stopped");
        }
    }
    auto window = Open({});
    window->GetScanMenu().GetMenu()->hide();
    ASSERT_TRUE(test::ScanFolderUntilStarted(*window, folder));
    EXPECT_TRUE(window->GetSession().HasScanTask());
    // The close is accepted at once and the window disappears while the task is still running. The
    // session has to keep the task's data alive until its end, which the wait below observes.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(IsMainWindowClosing());
    // The task is kept until it ended.
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return !window->GetSession().HasScanTask(); }));
    test::ProcessEventsUntil([] { return false; }, 100);
    EXPECT_EQ(window->GetCompletedScanCount(), 0);
    // Destroyed here and not at the end of the scope, so that an error reported during destruction
    // would still reach the check that follows.
    window.reset();
    EXPECT_TRUE(fErrors.empty());
}

// Closing writes the geometry to the options and the next window reads it. The scope destroys the
// first window before the second is built.
TEST_F(MainWindowTest, ThePlacementOfTheLastCloseIsRestored) {
    {
        auto window = Open({});
        window->GetScanMenu().GetMenu()->hide();
        window->setGeometry(120, 90, 500, 350);
        EXPECT_TRUE(window->close());
    }
    EXPECT_EQ(GetOptions().GetOption("MainWindowPlacementVersion"), "2");
    EXPECT_EQ(GetOptions().GetOption("MainWindowMaximized"), "0");
    auto window = Open({});
    window->GetScanMenu().GetMenu()->hide();
    EXPECT_EQ(window->geometry().size(), QSize(500, 350));
    EXPECT_EQ(window->geometry().topLeft(), QPoint(120, 90));

    // An incomplete set restores nothing.
    GetOptions().SetOption("MainWindowBottom", "");
    // Set to maximized so that a restore from the incomplete set would be visible: the new window
    // would come up maximized or with the old 500 by 350 size.
    GetOptions().SetOption("MainWindowMaximized", "1");
    auto fresh = Open({});
    fresh->GetScanMenu().GetMenu()->hide();
    EXPECT_FALSE(fresh->isMaximized());
    EXPECT_NE(fresh->geometry().size(), QSize(500, 350));
}

// A symbolic link given as the folder, one met on its way, and "." are
// resolved once: the tree, the path box and the recent folders show the real
// folder, and it scans like any other.
TEST_F(MainWindowTest, TheScannedFolderIsResolvedToTheRealFolder) {
    // Two subfolders with two files, plus the two of the root, give the 6 files expected for each
    // spelling of the path.
    std::string real = MakeTree("var/home/anna", 2, 2);
    // The link "home" leads to "var/home", so "home/anna" passes through a link on its way, while
    // "anna-link" is itself a link to the folder.
    test::MakeSymlink(fDisk / "var/home", fDisk / "home");
    test::MakeSymlink(real, fDisk / "anna-link");
    std::string cwd = std::filesystem::current_path();
    for (const std::string& requested : {fDisk / "anna-link", fDisk / "home/anna", std::string(".")}) {
        std::filesystem::current_path(real);
        auto window = Open({requested});
        // The working directory belongs to the whole process. It is put back before the scan is
        // awaited, so a "." resolved too late would name the wrong folder.
        std::filesystem::current_path(cwd);
        ASSERT_TRUE(WaitForScanned(*window)) << requested;
        TScanStatusBar* panels = window->GetStatusBarPanels();
        EXPECT_EQ(window->GetSession().GetCurrentScan()->GetFullPath(), real) << requested;
        EXPECT_EQ(panels->edtCurrentPath->text().toStdString(), real) << requested;
        EXPECT_EQ(panels->lblFiles->text(), "6 files") << requested;
        EXPECT_TRUE(panels->lblErrors->isHidden()) << requested;
        // Fatal, because calling back() on an empty list in the next check would be undefined
        // behaviour.
        ASSERT_FALSE(window->GetScanMenu().GetRecentFiles().empty());
        EXPECT_EQ(window->GetScanMenu().GetRecentFiles().back(), real) << requested;
        EXPECT_TRUE(fErrors.empty()) << requested;
    }
    // The disk-speed decision is logged once per scan, with its device, rule and task limit.
    std::string log = Log();
    // The three windows asked for different paths, yet the log must hold three entries with the
    // same real root.
    EXPECT_EQ(Count(log, "[ScanFolder] Disk speed. Root=\"" + real + "\"; Device=\""), 3u) << log;
    EXPECT_NE(log.find("\"; TaskLimit="), std::string::npos);
}

// The capacity bar's volume is measured only while the bar can be seen.
TEST_F(MainWindowTest, TheDriveIsMeasuredOnlyWhileTheCapacityBarShows) {
    std::string folder = MakeTree("measured", 1, 1);
    // Atomic because the measuring runs off the UI thread, and shared because the service keeps
    // its own reference, whatever the order in which the test's variables go.
    auto measured = std::make_shared<std::atomic<int>>(0);
    TMainWindowServices services = Services();
    services.MeasureDriveCapacity = [measured](const std::string& path) {
        ++*measured;
        return MeasureDriveCapacity(path);
    };
    // Built directly and not through Open, which would show the window. The scan has to finish
    // while the window, and with it the capacity bar, is hidden.
    TMainWindow window({}, services);
    window.ScanFolder(folder);
    ASSERT_TRUE(WaitForScanned(window));
    EXPECT_EQ(measured->load(), 0);
    window.show();
    window.GetScanMenu().GetMenu()->hide();
    EXPECT_TRUE(test::ProcessEventsUntil(
        [&] { return window.GetStatusBarPanels()->DriveCapacityBar->GetText().contains(" free of "); }));
    // At least one measurement, since a window that is shown may measure more than once.
    EXPECT_GE(measured->load(), 1);
}

// Once the user's inotify limit is reached the status bar says that some
// folders no longer follow the disk.
TEST_F(MainWindowTest, TheStatusBarSaysWhenTheWatchLimitIsReached) {
    auto reached = std::make_shared<std::atomic<bool>>(false);
    TMainWindowServices services = Services();
    services.IsWatchLimitReached = [reached] { return reached->load(); };
    auto window = Open({}, services);
    window->GetScanMenu().GetMenu()->hide();
    QLabel* note = window->GetStatusBarPanels()->lblWatchLimit;
    EXPECT_FALSE(note->isVisible());
    *reached = true;
    // The test tells the window nothing about the change, so the note has to appear after the
    // window asks the service again by itself.
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return note->isVisible(); }));
    EXPECT_EQ(note->text(), "Some folders do not follow changes");
}

// One answer to the elevation question with its expected outcome. The first fields are played back
// by the fake services; those from Scans on are what the test checks afterwards.
struct ElevationCase {
    // Also becomes the end of the test's name, so it must be unique and made of characters that a
    // gtest name allows.
    const char* Name;
    QMessageBox::StandardButton Answer;
    // Written to the prompt's output parameter, as if the user had left the "always" box in this
    // state.
    bool AlwaysChecked;
    bool LaunchSucceeds;
    // Outcome
    bool Scans;
    bool Launches;
    bool Closes;
    bool FailureShown;
    // The stored option after the answer. It starts as "1" in every case, so "0" proves that the
    // cleared box was saved.
    const char* OptionAfter;
};

class MainWindowElevationTest : public MainWindowTest, public ::testing::WithParamInterface<ElevationCase> {};

TEST_P(MainWindowElevationTest, DirectReadOfAnUnelevatedProcessAsksFirst) {
    const ElevationCase& c = GetParam();
    std::string folder = MakeTree("usb stick", 2, 2);
    // Starts from the checked state, so that the cases with a cleared box have something to
    // change.
    GetOptions().SetOption("AlwaysStartAsAdministrator", "1");
    std::vector<std::string> launched;
    std::vector<DWORD> failures;
    std::string askedFor;
    // The lambdas below capture the test's local variables by reference. This holds because the
    // window is declared after them and is therefore destroyed first.
    TMainWindowServices services = Services();
    // Fixed to false so that the result does not depend on the user who runs the tests.
    services.IsElevated = [] { return false; };
    services.DescribeScanTarget = test::DescribingAsFat32Stick(folder);
    services.ShowElevationPrompt = [&](QWidget*, const std::string& fileSystem, bool& always) {
        askedFor = fileSystem;
        always = c.AlwaysChecked;
        return c.Answer;
    };
    services.ShowElevationFailure = [&](QWidget*, DWORD error) { failures.push_back(error); };
    services.LaunchElevated = [&](const std::string&, const std::vector<std::string>& arguments,
                                  DWORD& error) {
        launched = arguments;
        error = c.LaunchSucceeds ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
        return c.LaunchSucceeds;
    };
    auto window = Open({}, services);
    window->GetScanMenu().GetMenu()->hide();
    int32_t generation = window->GetSession().GetGeneration();
    // The closing slash is deliberate: the launch further down must receive the folder without it.
    ASSERT_TRUE(test::ScanFolderUntilStarted(*window, folder + "/"));
    // pkexec answers off the UI thread; the start goes on with its answer.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window->GetElevation().IsWaiting(); }));
    EXPECT_EQ(askedFor, "FAT32");
    EXPECT_EQ(!launched.empty(), c.Launches);
    if (c.Launches) {
        EXPECT_EQ(launched, std::vector<std::string>{folder}); // one argument, unquoted
    }
    EXPECT_EQ(window->isVisible(), !c.Closes);
    EXPECT_EQ(!failures.empty(), c.FailureShown);
    EXPECT_EQ(GetOptions().GetOption("AlwaysStartAsAdministrator"), c.OptionAfter);
    if (c.Scans) {
        ASSERT_TRUE(WaitForScanned(*window));
        // An unelevated process goes on with an ordinary scan after a No or a failed launch, and
        // doesn't read the device directly.
        EXPECT_FALSE(window->GetSession().GetState().LastScanUsedDirect);
        EXPECT_EQ(window->GetStatusBarPanels()->lblFiles->text(), "6 files");
    } else {
        // The generation is compared only where the window stays open, as after Cancel, which must
        // not have begun a new scan.
        if (!c.Closes) {
            EXPECT_EQ(window->GetSession().GetGeneration(), generation);
        }
        EXPECT_EQ(window->GetSession().GetCurrentScan(), nullptr);
        EXPECT_FALSE(window->GetSession().HasScanTask());
    }
}

// Cancel leaves the window open and scans nothing. No scans without launching, and saves the box.
// Yes launches: on success the window closes, on failure it scans after all. The failure is shown
// when the box was checked, as in YesFailedAlways, and stays silent when it was cleared, as in
// YesFailedOnce.
INSTANTIATE_TEST_SUITE_P(
    Answers, MainWindowElevationTest,
    ::testing::Values(
        ElevationCase{"Cancel", QMessageBox::Cancel, true, true, false, false, false, false, "1"},
        ElevationCase{"NoKeepsOption", QMessageBox::No, true, true, true, false, false, false, "1"},
        ElevationCase{"NoClearedBox", QMessageBox::No, false, true, true, false, false, false, "0"},
        ElevationCase{"YesStarted", QMessageBox::Yes, true, true, false, true, true, false, "1"},
        ElevationCase{"YesFailedAlways", QMessageBox::Yes, true, false, true, true, false, true, "1"},
        ElevationCase{"YesFailedOnce", QMessageBox::Yes, false, false, true, true, false, false, "0"}),
    [](const ::testing::TestParamInfo<ElevationCase>& info) { return std::string(info.param.Name); });

TEST_F(MainWindowTest, RestartAsAdministratorPassesTheScanPathAsOneArgument) {
    // Holds blanks, quotation marks and a final backslash, the characters that a joined command
    // line would have to escape. As one element of the argument list the path must arrive
    // unchanged.
    std::string folder = MakeTree("My \"Files\" \\", 1, 1);
    std::vector<std::string> launched;
    TMainWindowServices services = Services();
    services.IsElevated = [] { return false; };
    services.LaunchElevated = [&](const std::string&, const std::vector<std::string>& arguments,
                                  DWORD& error) {
        launched = arguments;
        error = 0;
        return true;
    };
    auto window = Open({folder}, services);
    // Asks whether the button itself is hidden inside the window, apart from whether the window is
    // on screen.
    EXPECT_TRUE(window->GetRestartAsAdminButton()->isVisibleTo(window.get()));
    ASSERT_TRUE(WaitForScanned(*window));
    // A close waits for the readers of the tree, such as the overview's search for possible duplicates.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window->GetSession().HasActiveTreeReaders(); }));
    window->btnRestartAsAdminClick();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window->GetElevation().IsWaiting(); }));
    EXPECT_EQ(launched, std::vector<std::string>{folder});
    // A launch that succeeded closes this window, as the elevated process takes over.
    EXPECT_FALSE(window->isVisible());

    // An elevated process has nothing to restart.
    services.IsElevated = [] { return true; };
    // Open receives a copy of the services, so the changed answer applies to this second window
    // and not to the first.
    auto elevated = Open({}, services);
    elevated->GetScanMenu().GetMenu()->hide();
    EXPECT_FALSE(elevated->GetRestartAsAdminButton()->isVisibleTo(elevated.get()));
}

TEST_F(MainWindowTest, RestartAsAdministratorSaysWhyItDidNotStart) {
    const struct {
        const char* Name;
        DWORD Error;
        const char* Says; // null: nothing is shown
    } cases[] = {
        {"pkexec missing", ERROR_FILE_NOT_FOUND, "pkexec was not found"},
        {"not authorized", ERROR_ACCESS_DENIED, "you are not authorized"},
        {"other failure", ERROR_NOT_ENOUGH_MEMORY, "could not restart as administrator: "},
        {"prompt dismissed", ERROR_CANCELLED, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> shown;
        TMainWindowServices services = Services();
        services.IsElevated = [] { return false; };
        services.LaunchElevated = [&](const std::string&, const std::vector<std::string>&, DWORD& error) {
            error = c.Error;
            return false;
        };
        // Replaces the fixture's recorder with a list of this case's own, so messages from earlier
        // cases cannot be counted.
        services.ShowError = [&](QWidget*, const std::string& caption, const std::string& text) {
            shown.push_back(caption + ": " + text);
        };
        auto window = Open({}, services);
        window->GetScanMenu().GetMenu()->hide();
        window->btnRestartAsAdminClick();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window->GetElevation().IsWaiting(); })) << c.Name;
        // A failed launch, whatever its reason, leaves the window open.
        EXPECT_TRUE(window->isVisible()) << c.Name;
        // Dismissing the password prompt is the user's own decision and is not reported as an
        // error.
        if (!c.Says) {
            EXPECT_TRUE(shown.empty()) << c.Name;
            continue;
        }
        ASSERT_EQ(shown.size(), 1u) << c.Name;
        // With a start position of 0, rfind can match only at the beginning, so this tests that
        // the message starts with the common text.
        EXPECT_EQ(
            shown[0].rfind("Restart As Administrator: Brenhavel could not restart as administrator: ", 0), 0u)
            << shown[0];
        EXPECT_NE(shown[0].find(c.Says), std::string::npos) << shown[0];
    }
}

// Screenshots for a person to look at: written to $BH_SCREENSHOT_DIR when set.
TEST_F(MainWindowTest, LooksRightInBothThemesAfterAScan) {
    std::string folder = MakeTree("Documents", 5, 3);
    // What the default columns must show whole: a hard-linked file and a common type.
    std::string archive = fDisk.WriteFile("Documents/backup.tar.gz", std::string(5'000'000, 'z'));
    // A hard link gives the same file a second name without copying its data. With the next line
    // the archive has three names in three folders.
    ASSERT_EQ(::link(archive.c_str(), (fDisk / "Documents/sub0/backup.tar.gz").c_str()), 0);
    ASSERT_EQ(::link(archive.c_str(), (fDisk / "Documents/sub1/backup.tar.gz").c_str()), 0);
    fDisk.WriteFile("Documents/sub0/logs.gz", std::string(300'000, 'l'));
    // Names with a line break and a tab show on one line, with symbols.
    fDisk.WriteFile("Documents/line\nbreak.txt", "n");
    fDisk.WriteFile("Documents/tab\tin name.txt", "t");
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        // The theme is set before the window is built, so the window is drawn in it from the
        // start.
        test::SetTestThemeMode(mode);
        auto window = Open({folder});
        window->resize(1100, 600);
        ASSERT_TRUE(WaitForScanned(*window));
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window->GetSession().HasScanTask(); }));
        // Makes the archive's row visible in the tree, so the picture shows the hard-linked file.
        ASSERT_TRUE(window->RevealPathInTree(archive));
        QImage image = window->grab().toImage();
        EXPECT_FALSE(image.isNull());
        // The status bar's background follows the theme.
        QColor background = image.pixelColor(image.width() - 3, image.height() - 3);
        // Lightness runs from 0 to 255. The limits leave a gap: a middle grey of 130 fails in both
        // themes, so a background that did not follow the theme is noticed.
        if (mode == TThemeMode::tmDark)
            EXPECT_LT(background.lightness(), 110);
        else
            EXPECT_GT(background.lightness(), 150);
        if (const char* dir = std::getenv("BH_SCREENSHOT_DIR")) {
            const QString theme = mode == TThemeMode::tmDark ? "dark" : "light";
            image.save(QString::fromUtf8(dir) + "/main-" + theme + ".png");
            // Wide enough for every column.
            window->resize(1900, 600);
            test::ProcessEventsUntil([] { return false; }, 50);
            window->grab().save(QString::fromUtf8(dir) + "/main-wide-" + theme + ".png");
        }
    }
    // The theme mode outlives this test, so it is set back to light for the tests that run after
    // it in the same process.
    test::SetTestThemeMode(TThemeMode::tmLight);
}

} // namespace
} // namespace bh
