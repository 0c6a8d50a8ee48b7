// The hint panel, the start hint, the error list and the small commands in
// the real main window: a scan brings up the first hint, application errors
// show in the status bar and the list, a new scan invalidates the deletion
// reviews the window owns, and how the window looks with the panel.

#include "foundation/options.h"
#include "main/support/settled_window.h"
#include "main/widgets/find_files_commands.h"
#include "main/widgets/find_files_tab.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/hints_and_commands_controller.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/scan_menu.h"
#include "main/widgets/scan_status_bar.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/feature_hint_store.h"
#include "ui/theme_state.h"
#include "ui/usage_counters.h"
#include "ui/widgets/about_box.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/feature_hint_panel.h"
#include "ui/widgets/name_list_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace bh {
namespace {

// Drives a real main window over small temporary folders and checks what its hint, error, review,
// folder tree and export commands leave behind. The fixture points the user's settings, data and
// runtime folders into a temporary home, so hint states and counters start empty for each test.
// Most tests get a window through OpenScanned, which returns once the first scan is over, then
// trigger a command and look at widgets or stored state. Work that ends later is awaited with
// ProcessEventsUntil; checks without such a wait expect the effect by the time the call returns.
class MainWindowHintsTest : public ::testing::Test {
protected:
    // Declared before the environment overrides, which build their paths from it. Members are
    // destroyed in reverse order, so the variables are restored before the folder goes.
    test::TempFolder fHome;
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    test::ScopedEnv fRuntime{"XDG_RUNTIME_DIR", fHome.MakePrivateFolder("runtime")};
    test::TempFolder fDisk;
    // Declared before the installation below, which is built from it.
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInstallation{fUser};
    int fScheduleWindows = 0;

    // Delivers what the test body's windows left in the event queue while the fixture's members
    // still exist; they are destroyed only after TearDown.
    void TearDown() override { QCoreApplication::sendPostedEvents(); }

    // Returns a shown window whose scan of the folder is over. The wait uses EXPECT because ASSERT
    // needs a function that returns void, so after a timeout the caller still gets the window.
    std::unique_ptr<TMainWindow> OpenScanned(const std::string& folder) {
        TMainWindowServices services;
        // Errors and information are swallowed, so that no box waits for a user; the Schedules
        // command only counts its calls.
        services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
        services.ShowInformation = [](QWidget*, const std::string&) {};
        services.ShowScheduledScans = [this](QWidget*, const std::string&, const std::string&,
                                             std::function<void()>) { ++fScheduleWindows; };
        auto window = std::make_unique<TMainWindow>(std::vector<std::string>{folder}, services);
        // This replaces the controller's whole set of services, including the exporter the window
        // had handed over. A test that needs the exporter must amend GetServices() instead, as the
        // export test does.
        THintsAndCommandsServices hints;
        hints.IsStoreReviewAvailable = [] { return false; };
        window->GetFeatures().GetHints().SetServices(hints);
        // Wide enough for the hint panel's wide layout, which the first test relies on before it
        // narrows the window to 420.
        window->resize(1100, 600);
        window->show();
        // Both conditions are needed: a completed scan is counted, and the session holds no scan
        // task any more that a following command could run into.
        EXPECT_TRUE(test::ProcessEventsUntil(
            [&] { return window->GetCompletedScanCount() >= 1 && !window->GetSession().HasScanTask(); }));
        return window;
    }
    // Writes twelve files into three folders by i % 3, so file1, file4, file7 and file10 lie in
    // sub1. Sizes run from 100 to 111 bytes, each different. Calling it again writes the same
    // files over.
    std::string Photos() {
        for (int i = 0; i < 12; ++i)
            fDisk.WriteFile("photos/sub" + std::to_string(i % 3) + "/file" + std::to_string(i) + ".jpg",
                            std::string(100 + i, 'x'));
        return fDisk / "photos";
    }
};

TEST_F(MainWindowHintsTest, AScanBringsUpTheFirstHintBelowTheInformationBar) {
    auto window = OpenScanned(Photos());
    TFeatureHintPanel* panel = window->GetFeatures().GetHints().GetFeatureHintPanel();
    ASSERT_NE(panel, nullptr);
    // Picked off the UI thread after the scan's end.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !panel->isHidden(); }));
    // The button's caption tells which hint was picked; the states read at the end list it as
    // save-compare.
    EXPECT_EQ(panel->GetActionButton()->text(), "Save Scan");
    EXPECT_FALSE(panel->IsNarrow());
    TFeatureHintUsage usage;
    ASSERT_TRUE(ReadUsageCounters(usage));
    // Exact, because the fixture's settings folders are new: the one scan of OpenScanned is all
    // that was counted.
    EXPECT_EQ(usage.NumScansRan, 1u);
    // A new scan hides it; no other comes in this run.
    window->btnRefreshClick();
    // Stops at the end of the set-up, when the second scan may still be running, to show that the
    // panel goes at the start of a scan. The same check after the scan's end shows that no new
    // hint came.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window->GetScanSetUp().IsWaiting(); }));
    EXPECT_TRUE(panel->isHidden());
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->GetCompletedScanCount() >= 2; }));
    EXPECT_TRUE(panel->isHidden());
    ASSERT_TRUE(ReadUsageCounters(usage));
    EXPECT_EQ(usage.NumScansRan, 2u);
    // A narrow window puts the buttons under the text.
    window->GetFeatures().GetHints().HideFeatureHint();
    // Shown by hand, since no further hint comes in this run and only the layout is tested from
    // here.
    panel->show();
    // The switch is tried both ways, 1100 to 420 and back, so a layout that stayed narrow would
    // fail. The events are processed after each resize to let the layout follow.
    window->resize(420, 600);
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->IsNarrow());
    window->resize(1100, 600);
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->IsNarrow());
    // The Schedules command opens its window and acknowledges its hint.
    window->btnScheduleScanClick();
    EXPECT_EQ(fScheduleWindows, 1);
    TRegistryKey key;
    // Reads the stored states through the registry layer rather than asking the controller, so it
    // also proves that they were written.
    ASSERT_EQ(TRegistryKey::Open(HKEY_CURRENT_USER, kFeatureHintsKeyPath, TRegAccess::Read, key),
              ERROR_SUCCESS);
    std::string states;
    ASSERT_EQ(key.GetString("States", states), ERROR_SUCCESS);
    // Compared whole: entries are name=state joined by semicolons, so a state stored for another
    // hint would fail the test too.
    EXPECT_EQ(states, "save-compare=deferred;schedule-scans=acknowledged");
}

TEST_F(MainWindowHintsTest, TheStartHintAsksForAScanUntilThereIsOne) {
    // Set before the window is built, so that the screenshot below shows it in the light theme
    // from the start.
    test::SetTestThemeMode(TThemeMode::tmLight);
    TMainWindowServices services;
    auto window = std::make_unique<TMainWindow>(std::vector<std::string>{}, services);
    window->show();
    // Without a folder there is no scan to wait for; the handled command line marks the end of the
    // start instead.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->GetCommandLineHandled(); }));
    window->GetScanMenu().GetMenu()->hide();
    EXPECT_EQ(window->GetStartHint()->text(), "Ready to scan");
    EXPECT_TRUE(window->GetStartHint()->font().bold());
    EXPECT_FALSE(window->GetFeatures().GetHints().GetStartScanningDetail()->font().bold());
    QLabel* detail = window->GetFeatures().GetHints().GetStartScanningDetail();
    EXPECT_TRUE(detail->isVisible());
    EXPECT_EQ(detail->text(), "Click Scan above to choose a drive or folder.");
    // Asks only that the detail starts lower than the heading's middle, which leaves room for
    // fonts and spacing: with a heading 40 pixels high, y must exceed 20.
    EXPECT_GT(detail->y(), window->GetStartHint()->height() / 2);
    test::CheckScreenshot(*window, TThemeMode::tmLight, "main-start-hint");
    EXPECT_TRUE(window->GetFeatures().GetHints().GetFeatureHintPanel()->isHidden());
    // The window hands the exporter over, so "Export" shows; without one it would not.
    TCommandBar* bar = &window->GetCommandBar();
    // The tab is found by its caption, so that reordering the tabs does not matter. If none
    // matches, the index stays -1 and the assertion stops the test before it is used.
    int exportTab = -1;
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i) == "Export")
            exportTab = i;
    ASSERT_GE(exportTab, 0);
    EXPECT_TRUE(bar->isTabVisible(exportTab));
    // Empty services take the exporter away. The tab is hidden, not removed, so the index found
    // above still holds.
    window->GetFeatures().GetHints().SetServices({});
    EXPECT_FALSE(bar->isTabVisible(exportTab));
}

TEST_F(MainWindowHintsTest, ReachingFindFilesOnTheirOwnAcknowledgesTheirHints) {
    // Opens the key anew on each call to see the latest stored text. A key that does not exist yet
    // gives an empty string, in which no hint is found.
    auto states = [] {
        TRegistryKey key;
        std::string text;
        if (TRegistryKey::Open(HKEY_CURRENT_USER, kFeatureHintsKeyPath, TRegAccess::Read, key) ==
            ERROR_SUCCESS)
            key.GetString("States", text);
        return text;
    };
    // Each case is a way to reach the feature and the state it must store; two ways lead to the
    // same search-files hint.
    const struct {
        const char* Name;
        std::function<void(TMainWindow&)> Reach;
        const char* Acknowledged;
    } cases[] = {
        {"the Find Files tab",
         [](TMainWindow& window) {
             TCommandBar& bar = window.GetCommandBar();
             for (int i = 0; i < bar.count(); ++i)
                 if (bar.tabText(i) == "Find Files")
                     bar.setCurrentIndex(i);
         },
         "find-duplicates=acknowledged"},
        {"the search mask's focus",
         [](TMainWindow& window) {
             // The event is sent straight to the edit, so the case does not depend on the window
             // system giving the test window the focus.
             QFocusEvent focusIn(QEvent::FocusIn);
             QCoreApplication::sendEvent(window.GetFeatures().GetFindFiles().GetTab()->GetFileMaskEdit(),
                                         &focusIn);
         },
         "search-files=acknowledged"},
        {"Ctrl+F",
         [](TMainWindow& window) {
             // Emits the signal of the matching shortcut itself, since a simulated key press would
             // need an active window to arrive.
             for (QShortcut* shortcut : window.findChildren<QShortcut*>())
                 if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_F))
                     emit shortcut->activated();
         },
         "search-files=acknowledged"},
    };
    for (const auto& c : cases) {
        // New settings for each case: stored states outlive a window, and the Ctrl+F case would
        // otherwise find search-files acknowledged by the focus case before it. The window is
        // declared last, so it closes while the variable still points here.
        test::TempFolder config;
        test::ScopedEnv fresh("XDG_CONFIG_HOME", config.Path());
        auto window = OpenScanned(Photos());
        // Shows that opening and scanning alone do not acknowledge the hint, so the check after
        // Reach proves that Reach did it.
        EXPECT_EQ(states().find(c.Acknowledged), std::string::npos) << c.Name;
        c.Reach(*window);
        EXPECT_NE(states().find(c.Acknowledged), std::string::npos) << c.Name << ": " << states();
    }
}

TEST_F(MainWindowHintsTest, AboutOpensTheAboutBoxModally) {
    auto window = OpenScanned(Photos());
    THintsAndCommandsServices hints;
    hints.IsStoreReviewAvailable = [] { return false; };
    // Starts as a callable on purpose: it can only test false below if the about service ran and
    // passed an empty function.
    std::function<void()> offered = [] {};
    hints.ShowAboutBox = [&](QWidget* owner, std::function<void()> rate) {
        EXPECT_EQ(owner, nullptr);
        offered = std::move(rate);
    };
    window->GetFeatures().GetHints().SetServices(hints);
    window->GetFeatures().GetHints().btnAboutClick();
    // No software centre: no review link.
    EXPECT_FALSE(offered);

    // The window's own service shows the real box, without owner.
    auto real = std::make_unique<TMainWindow>(std::vector<std::string>{}, TMainWindowServices{});
    std::string title;
    // Queued before the click because the modal box keeps btnAboutClick from returning: the timer
    // fires in the box's own event loop, reads the title and closes it. If no such box is up, the
    // title stays empty and the last check fails.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<TdlgHelp*>(QApplication::activeModalWidget())) {
            title = box->windowTitle().toStdString();
            EXPECT_EQ(box->parentWidget(), nullptr);
            box->accept();
        }
    });
    real->GetFeatures().GetHints().btnAboutClick();
    // A search from position 0 backwards can match only at the start, so this asks for the prefix
    // and leaves the rest of the title open.
    EXPECT_EQ(title.rfind("About ", 0), 0u) << title;
}

TEST_F(MainWindowHintsTest, ARecordedApplicationErrorShowsTheLabelAndRefillsAnOpenList) {
    auto window = OpenScanned(Photos());
    QLabel* label = window->GetStatusBarPanels()->lblErrors;
    EXPECT_TRUE(label->isHidden());
    window->GetFeatures().GetHints().RecordApplicationError("Cleanup", "Could not empty the browser cache.",
                                                            "EOSError: busy");
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->text(), "1 error");
    EXPECT_TRUE(label->font().underline());
    // A click on the label opens the list.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), QPointF(2, 2),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // Sent directly to the label and handled before the call returns, so the list can be fetched
    // on the next line.
    QCoreApplication::sendEvent(label, &release);
    TdlgNameList* list = window->GetFeatures().GetHints().GetErrorsWindow();
    ASSERT_NE(list, nullptr);
    // The window is the list's parent and so deletes it; the test must not.
    EXPECT_EQ(list->parentWidget(), window.get());
    EXPECT_EQ(list->windowTitle(), "1 error");
    window->GetFeatures().GetHints().RecordApplicationError("Uninstall", "The uninstaller failed.",
                                                            "exit code 3");
    // The list was not opened again: the second error has to reach the window that is already
    // showing.
    EXPECT_EQ(list->windowTitle(), "2 errors");
    EXPECT_EQ(label->text(), "2 errors");
    // A new scan keeps the application errors.
    window->btnRefreshClick();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->GetCompletedScanCount() >= 2; }));
    EXPECT_EQ(label->text(), "2 errors");
}

TEST_F(MainWindowHintsTest, ANewScanInvalidatesTheDeletionReviewsOfTheWindow) {
    auto window = OpenScanned(Photos());
    // Owned by its parent window, hence no delete here.
    auto* review = new TdlgNameList(window.get());
    // Ties the review to the scan now shown; the next scan brings a new generation.
    review->SetReviewScanGeneration(window->GetSession().GetGeneration());
    TDownloadReviewFile file;
    // Written after the scan, so the row comes from the fields filled in here and not from the
    // scanned tree.
    file.Path = fDisk.WriteFile("photos/old.iso", "iso");
    file.Name = "old.iso";
    file.Folder = fDisk / "photos";
    file.AllocatedSize = 4096;
    review->ShowFileList({file}, {0}, 4096, "Downloads");
    // Lets the list finish filling first, so that the new scan meets a complete review.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !review->IsSortPending(); }));
    window->btnRefreshClick();
    // Waits for the set-up only: the review must be invalid when the new scan starts, not once it
    // has ended. It is hidden and its button disabled, but the object still exists for the checks
    // below.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window->GetScanSetUp().IsWaiting(); }));
    EXPECT_TRUE(review->IsReviewInvalidated());
    EXPECT_FALSE(review->isVisible());
    EXPECT_FALSE(review->GetDeleteButton()->isEnabled());
}

TEST_F(MainWindowHintsTest, CollapseFolderTreeKeepsOnlyTheRootOpen) {
    auto window = OpenScanned(Photos());
    TFolderTreeModel* model = window->GetFolderTree().GetModel();
    TFolderTreeView* view = window->GetFolderTree().GetView();
    // Revealing the file opens the folders above it; file1 is in sub1 because 1 % 3 is 1.
    ASSERT_TRUE(window->RevealPathInTree(fDisk / "photos/sub1/file1.jpg"));
    TTreeNode* sub = model->FindNodeByPath(fDisk / "photos/sub1");
    ASSERT_NE(sub, nullptr);
    // Without this check, a folder that had not been opened would let the collapse check pass for
    // nothing.
    EXPECT_TRUE(view->IsNodeExpanded(sub));
    window->GetCollapseButton()->click();
    EXPECT_FALSE(view->IsNodeExpanded(sub));
    EXPECT_TRUE(view->IsNodeExpanded(model->GetRootNode()));
}

// Screenshots for a person to look at: written to $BH_SCREENSHOT_DIR when set.
TEST_F(MainWindowHintsTest, TheHintPanelInBothThemes) {
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        // Hint states stored in the light pass would otherwise carry over and could change which
        // hint the dark pass shows.
        test::TempFolder config;
        test::ScopedEnv fresh("XDG_CONFIG_HOME", config.Path());
        auto window = OpenScanned(Photos());
        ASSERT_TRUE(test::ProcessEventsUntil(
            [&] { return !window->GetFeatures().GetHints().GetFeatureHintPanel()->isHidden(); }));
        // Puts the error label into the pictures of the window and gives the error list a row.
        window->GetFeatures().GetHints().RecordApplicationError(
            "Cleanup", "Could not empty the browser cache.", "EOSError: busy");
        test::CheckScreenshot(*window, mode, "main-hint-panel");
        window->resize(420, 600);
        QCoreApplication::processEvents();
        test::CheckScreenshot(*window, mode, "main-hint-panel-narrow");
        window->GetFeatures().GetHints().lblErrorsClick();
        test::CheckScreenshot(*window->GetFeatures().GetHints().GetErrorsWindow(), mode, "main-error-list");
    }
    // The theme mode outlasts this test, so the light one is put back for those that follow.
    test::SetTestThemeMode(TThemeMode::tmLight);
}

TEST_F(MainWindowHintsTest, TheExportTabWritesTheShownScanAndTheDuplicatesFindFilesLooksFor) {
    // The two reports agree in name, size and content, other.txt shares only their 300 bytes, and
    // notes.md with its 5 bytes matches nothing.
    fDisk.WriteFile("docs/a/report.txt", std::string(300, 'r'));
    fDisk.WriteFile("docs/b/report.txt", std::string(300, 'r'));
    fDisk.WriteFile("docs/b/other.txt", std::string(300, 'o'));
    fDisk.WriteFile("docs/notes.md", "notes");
    TMainWindowServices services;
    services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
    services.ShowInformation = [](QWidget*, const std::string&) {};
    auto window = std::make_unique<TMainWindow>(std::vector<std::string>{fDisk / "docs"}, services);
    window->show();
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return window->GetCompletedScanCount() >= 1 && !window->GetSession().HasScanTask(); }));
    window->GetScanMenu().GetMenu()->hide();
    THintsAndCommandsController& hints = window->GetFeatures().GetHints();
    // The window's exporter stays; only the save dialog and the opening are the test's.
    THintsAndCommandsServices amended = hints.GetServices();
    std::string chosen;
    std::vector<std::string> opened;
    // Answers at once, with no dialog. The name is captured by reference, so each export takes the
    // value set just before it starts.
    amended.AskExportFileName = [&](QWidget*, const std::string&, const std::string&, const std::string&,
                                    std::function<void(const TExportFileChoice&)> answer) {
        answer({.FileName = chosen, .Format = defCsv});
    };
    amended.OpenDocument = [&](const std::string& path) {
        opened.push_back(path);
        return true;
    };
    hints.SetServices(amended);
    // Runs one export to its end and returns the file's text. It also waits for the tree's readers
    // to finish, so that the next export starts with the tree free. A file that was not written
    // gives an empty text, which fails the searches for names.
    auto exportAs = [&](TScanDataExportKind kind, const std::string& name) {
        chosen = fHome / name;
        hints.StartDataExport(kind);
        EXPECT_TRUE(test::ProcessEventsUntil(
            [&] { return !hints.IsExporting() && !window->GetSession().HasActiveTreeReaders(); }));
        return ReadFileBytes(chosen).value_or("");
    };

    const std::string tree = exportAs(dekFileTree, "tree.csv");
    for (const char* name : {"report.txt", "other.txt", "notes.md"})
        EXPECT_NE(tree.find(name), std::string::npos) << name << " in\n" << tree;

    // "Find Files" asks for equal sizes only: the three files of 300 bytes are one group.
    window->GetFeatures().GetFindFiles().OpenTab();
    TFindFilesTab* tab = window->GetFeatures().GetFindFiles().GetTab();
    ASSERT_NE(tab, nullptr);
    // All four criteria are set, so the result does not depend on which boxes are checked by
    // default.
    tab->GetDupeFileNameMatch()->setChecked(false);
    tab->GetDupeSizeMatch()->setChecked(true);
    tab->GetDupeContentMatch()->setChecked(false);
    tab->GetDupeDateMatch()->setChecked(false);
    const std::string bySize = exportAs(dekDuplicates, "by-size.csv");
    EXPECT_NE(bySize.find("other.txt"), std::string::npos) << bySize;
    EXPECT_EQ(bySize.find("notes.md"), std::string::npos) << bySize;
    // With the names as well, other.txt has no twin.
    tab->GetDupeFileNameMatch()->setChecked(true);
    const std::string byName = exportAs(dekDuplicates, "by-name.csv");
    EXPECT_NE(byName.find("report.txt"), std::string::npos) << byName;
    EXPECT_EQ(byName.find("other.txt"), std::string::npos) << byName;
    // Checks order and number as well: each export opened its own file once, under the name that
    // was chosen.
    EXPECT_EQ(opened,
              (std::vector<std::string>{fHome / "tree.csv", fHome / "by-size.csv", fHome / "by-name.csv"}));
}

} // namespace
} // namespace bh
