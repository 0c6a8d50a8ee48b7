// The temporary-folder clean-up in the main window: its commands on the
// "Tools" tab, and a temporary folder inside the scan emptied through the
// tree's deletion road, its node cleared in place and its size credited;
// one outside the scan is credited too, and so is an emptied Trash. A review
// list's permanent deletion leaves what a program holds.

#include "cleanup/widgets/temp_and_trash_cleanup.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/tree_file_commands.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"
#include "support/file_helpers.h"
#include "support/holding_child.h"
#include "support/qt/qt_test_support.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/widgets/command_bar.h"

#include <QToolButton>
#include <atomic>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

TEST(MainWindowTempCleanupTest, AnEmptiedTemporaryFolderIsClearedInTheTreeAndCredited) {
    test::TempFolder home;
    test::ScopedEnv config{"XDG_CONFIG_HOME", home / "config"};
    test::ScopedEnv data{"XDG_DATA_HOME", home / "data"};
    test::TempFolder disk;
    disk.WriteFile("tmp/build.log", std::string(40000, 'l'));
    disk.WriteFile("tmp/session/cache.bin", std::string(20000, 'c'));
    disk.WriteFile("keep/notes.txt", "notes");
    test::ScopedEnv tmpdir{"TMPDIR", disk / "tmp"};
    auto user = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation installation{user};
    // Read off the UI thread.
    std::atomic<int64_t> freeSpace{1'000'000'000};
    std::vector<int64_t> credits;

    TMainWindowServices services;
    services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
    services.ShowInformation = [](QWidget*, const std::string&) {};
    services.ReadFreeSpace = [&freeSpace](const std::string&) -> std::optional<int64_t> {
        return freeSpace.load();
    };
    services.AddLifetimeSpaceSavings = [&credits](int64_t bytes) { credits.push_back(bytes); };
    auto window = std::make_unique<TMainWindow>(std::vector<std::string>{disk.Path()}, services);
    window->show();
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return window->GetCompletedScanCount() >= 1 && !window->GetSession().HasScanTask(); }));

    TCommandBar& bar = window->GetCommandBar();
    EXPECT_NE(bar.findChild<QToolButton*>(QStringLiteral("btnTempFolders")), nullptr);
    EXPECT_NE(bar.findChild<QToolButton*>(QStringLiteral("btnRecycleBin")), nullptr);

    TIndexedFolder* temp = FindScanFolderByPath(window->GetSession().GetCurrentScan(), disk / "tmp");
    ASSERT_NE(temp, nullptr);
    const int64_t before = temp->GetPotentialReclaimableSize();
    // The summary box comes once the items are gone: the volume has the space back by then.
    user->OnEachBox([&freeSpace](const TMessageBoxRequest& box) {
        if (box.Caption == "Temporary files cleanup")
            freeSpace += 1'000'000;
    });
    user->Answer({idYes});
    window->GetFeatures().GetTempAndTrash().CleanTemporaryFiles();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return user->Boxes().size() >= 2 && window->isEnabled(); }));
    EXPECT_EQ(user->Boxes()[1].Caption, "Temporary files cleanup");
    // The folder item counts with the file inside it; the freed amount is what
    // the file system had allocated to them.
    const std::string summary = user->Boxes()[1].Text;
    EXPECT_EQ(summary.rfind("Temporary files cleanup completed.\r\n\r\nRemoved 2 files and 1 folder (", 0),
              0u)
        << summary;
    EXPECT_TRUE(summary.ends_with(" KB).")) << summary;
    temp = FindScanFolderByPath(window->GetSession().GetCurrentScan(), disk / "tmp");
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->GetTotalFileNumber(), 0);
    // Credited once the volume was read again, off the UI thread.
    ASSERT_TRUE(
        test::ProcessEventsUntil([&] { return !window->GetSession().GetSpaceSavings().IsRecording(); }));
    EXPECT_EQ(credits, std::vector<int64_t>{before});
    window.reset();
    QCoreApplication::sendPostedEvents();
}

TEST(MainWindowTempCleanupTest, AServicesPrivateFolderHeldInItsOwnMountNamespaceStays) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    test::TempFolder home;
    test::ScopedEnv config{"XDG_CONFIG_HOME", home / "config"};
    test::ScopedEnv data{"XDG_DATA_HOME", home / "data"};
    test::TempFolder disk;
    disk.WriteFile("tmp/build.log", std::string(4000, 'l'));
    // A stand-in for a service's private /tmp, which the service sees at "private" instead.
    disk.WriteFile("tmp/service-tmp/tmp/state.db", "s");
    disk.MakeFolder("tmp/service-tmp/tmp/work");
    disk.MakeFolder("private");
    test::HoldingChild service({.OpenFile = disk / "private/state.db",
                                .WorkingFolder = disk / "private/work",
                                .MappedFile = "",
                                .BindSource = disk / "tmp/service-tmp/tmp",
                                .BindTarget = disk / "private"});
    if (!service.Started())
        GTEST_SKIP() << "mount namespaces are not permitted here";
    test::ScopedEnv tmpdir{"TMPDIR", disk / "tmp"};
    auto user = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation installation{user};
    TMainWindowServices services;
    services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
    services.ShowInformation = [](QWidget*, const std::string&) {};
    auto window = std::make_unique<TMainWindow>(std::vector<std::string>{disk.Path()}, services);
    window->show();
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return window->GetCompletedScanCount() >= 1 && !window->GetSession().HasScanTask(); }));

    user->Answer({idYes});
    window->GetFeatures().GetTempAndTrash().CleanTemporaryFiles();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return user->Boxes().size() >= 2 && window->isEnabled(); }));
    EXPECT_FALSE(test::EntryExists(disk / "tmp/build.log"));
    EXPECT_TRUE(test::EntryExists(disk / "tmp/service-tmp/tmp/state.db"));
    EXPECT_TRUE(test::EntryExists(disk / "tmp/service-tmp/tmp/work"));
    window.reset();
    QCoreApplication::sendPostedEvents();
}

// The window as the program wires it on a scanned folder, with what it credits.
class MainWindowRemovalTest : public ::testing::Test {
protected:
    void Open(const std::string& scanned) {
        TMainWindowServices services;
        services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
        services.ShowInformation = [](QWidget*, const std::string&) {};
        services.ReadFreeSpace = [this](const std::string&) -> std::optional<int64_t> { return fFreeSpace; };
        services.AddLifetimeSpaceSavings = [this](int64_t bytes) { fCredits.push_back(bytes); };
        // Tools > Empty Trash lists the home Trash of the test's own data folder, no mount's.
        services.ListTrashMountPoints = [] { return std::vector<std::string>{}; };
        fWindow = std::make_unique<TMainWindow>(std::vector<std::string>{scanned}, services);
        fWindow->show();
        ASSERT_TRUE(test::ProcessEventsUntil(
            [&] { return fWindow->GetCompletedScanCount() >= 1 && !fWindow->GetSession().HasScanTask(); }));
    }
    void TearDown() override {
        fWindow.reset();
        QCoreApplication::sendPostedEvents();
    }

    test::TempFolder fHome;
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    test::TempFolder fDisk;
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInstallation{fUser};
    std::atomic<int64_t> fFreeSpace = 1'000'000'000;
    std::vector<int64_t> fCredits;
    std::unique_ptr<TMainWindow> fWindow;
};

// Tools > Empty Temp folder with the temporary folder outside the scanned
// one: nothing of the scan is read again, and what came free is credited.
TEST_F(MainWindowRemovalTest, ATemporaryFolderOutsideTheScanIsCreditedToo) {
    fDisk.WriteFile("keep/notes.txt", "notes");
    test::TempFolder temp;
    const int64_t bytes = test::AllocatedOf(temp.WriteFile("build.log", std::string(40000, 'l')));
    test::ScopedEnv tmpdir{"TMPDIR", temp.Path()};
    Open(fDisk / "keep");
    fUser->OnEachBox([this](const TMessageBoxRequest& box) {
        if (box.Caption == "Temporary files cleanup")
            fFreeSpace += 1'000'000;
    });
    fUser->Answer({idYes});
    fWindow->GetFeatures().GetTempAndTrash().CleanTemporaryFiles();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return fUser->Boxes().size() >= 2 && fWindow->isEnabled(); }));
    EXPECT_FALSE(test::EntryExists(temp / "build.log"));
    // The free space after it is read off the UI thread, then credited.
    ASSERT_TRUE(
        test::ProcessEventsUntil([&] { return !fWindow->GetSession().GetSpaceSavings().IsRecording(); }));
    EXPECT_EQ(fCredits, std::vector<int64_t>{bytes});
}

// Tools > Empty Trash credits what came free once, wherever the Trash lies:
// outside the scanned folder directly, inside it through the folder read again.
TEST_F(MainWindowRemovalTest, AnEmptiedTrashIsCreditedOnceInsideOrOutsideTheScan) {
    fDisk.WriteFile("keep/notes.txt", "notes");
    const struct {
        const char* Name;
        std::string Scanned;
    } cases[] = {{"a Trash outside the scan", fDisk / "keep"}, {"a Trash inside the scan", fHome.Path()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const int64_t bytes =
            test::AllocatedOf(fHome.WriteFile("data/Trash/files/disk.img", std::string(60000, 'd'))) +
            test::AllocatedOf(fHome.WriteFile("data/Trash/info/disk.img.trashinfo",
                                              "[Trash Info]\nPath=" + fHome / "disk.img" +
                                                  "\nDeletionDate=2024-01-01T00:00:00\n"));
        fWindow.reset();
        fCredits.clear();
        Open(c.Scanned);
        // The summary box comes once the items are gone: the volume has the space back by then.
        fUser->OnEachBox([this](const TMessageBoxRequest& box) {
            if (box.Caption == "Trash for current user cleanup")
                fFreeSpace += 1'000'000;
        });
        const size_t boxes = fUser->Boxes().size();
        fUser->Answer({idYes});
        fWindow->GetFeatures().GetTempAndTrash().EmptyCurrentUserRecycleBin();
        ASSERT_TRUE(test::ProcessEventsUntil(
            [&] { return fUser->Boxes().size() >= boxes + 2 && fWindow->isEnabled(); }));
        EXPECT_EQ(fUser->Boxes().back().Caption, "Trash for current user cleanup");
        EXPECT_FALSE(test::EntryExists(fHome / "data/Trash/files/disk.img"));
        ASSERT_TRUE(
            test::ProcessEventsUntil([&] { return !fWindow->GetSession().GetSpaceSavings().IsRecording(); }));
        EXPECT_EQ(fCredits, std::vector<int64_t>{bytes});
    }
}

// Delete permanently from a review list: a log that tail follows stays (its
// space would come back only when tail ends), the box names tail as every other
// road does, and the other file goes. Beside a file marked immutable (chattr
// +i), in either order, the box says each cause once with its own count.
TEST_F(MainWindowRemovalTest, APermanentDeletionFromAReviewListLeavesWhatAProgramHolds) {
    const std::string held = fDisk.WriteFile("logs/app.log", std::string(50000, 'a'));
    const std::string old = fDisk.WriteFile("logs/old.log", std::string(30000, 'o'));
    const std::string locked = fDisk.WriteFile("logs/locked.log", std::string(20000, 'l'));
    if (test::RunTool({"chattr", "+i", locked}).ExitCode != 0)
        GTEST_SKIP() << "no immutable files here";
    struct Unmark {
        std::string Path;
        ~Unmark() { test::RunTool({"chattr", "-i", Path}); }
    } unmark{locked};
    test::HoldingChild tail({.OpenFile = held, .WorkingFolder = "", .MappedFile = "", .Name = "tail"});
    ASSERT_TRUE(tail.Started());
    Open(fDisk.Path());
    const std::string heldReason = "1 item is in use by tail and stays.";
    const std::string lockedReason =
        "1 item could not be removed: Operation not permitted: a file or folder "
        "marked immutable cannot be removed or moved, nor can anything inside it.";
    const struct {
        const char* Name;
        std::vector<std::string> Paths;
        std::string Reasons;
    } cases[] = {
        {"beside a file that goes", {held, old}, heldReason},
        {"held, then immutable", {held, locked}, heldReason + "\r\n" + lockedReason},
        {"immutable, then held", {locked, held}, heldReason + "\r\n" + lockedReason},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fUser->Answer({idYes});
        bool ended = false;
        fWindow->GetFeatures().GetFileCommands().DeletePaths(c.Paths, TDeletionMode::dmPermanently,
                                                             [&ended] { ended = true; });
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return ended && fWindow->isEnabled(); }));
        EXPECT_TRUE(test::EntryExists(held));
        EXPECT_TRUE(test::EntryExists(locked));
        EXPECT_FALSE(test::EntryExists(old));
        ASSERT_GE(fUser->Boxes().size(), 2u);
        EXPECT_EQ(fUser->Boxes().back().Text, "The deletion could not be completed.\r\n\r\n" + c.Reasons);
    }
}

TEST(MainWindowTempCleanupTest, TheToolsTabsButtonsShowTheBundledIconsInEachTheme) {
    test::TempFolder home;
    test::ScopedEnv config{"XDG_CONFIG_HOME", home / "config"};
    test::ScopedEnv data{"XDG_DATA_HOME", home / "data"};
    TMainWindowServices services;
    services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
    services.ShowInformation = [](QWidget*, const std::string&) {};
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        auto window = std::make_unique<TMainWindow>(std::vector<std::string>{}, services);
        window->show();
        TCommandBar& bar = window->GetCommandBar();
        for (int i = 0; i < bar.count(); ++i)
            if (bar.tabText(i) == QStringLiteral("Tools"))
                bar.setCurrentIndex(i);
        for (const char* name : {"btnTempFolders", "btnRecycleBin"}) {
            auto* button = bar.findChild<QToolButton*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_FALSE(button->icon().isNull()) << name;
            EXPECT_TRUE(button->isVisible()) << name;
        }
        test::CheckScreenshot(bar, mode, "tools-tab");
        window.reset();
        QCoreApplication::sendPostedEvents();
    }
    test::SetTestThemeMode(TThemeMode::tmLight);
}

} // namespace
} // namespace bh
