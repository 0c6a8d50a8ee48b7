// A command that changes files on a mount that does not answer shows that it
// waits, names the mount after a few seconds and is cancelled at once: the
// window is enabled again while the thread that waits on the mount is left
// to end when the mount answers, and nothing goes then. Each command has a
// FUSE mount of its own, over a folder the scan read, that answers until the
// command asks (after the user's Yes, or only its new names from the start)
// and from then on until the test's end. Scan > Select folder... with the
// mount's folder typed waits on it the same way, its picker left open. A
// review list acts on its local rows beside one on the mount, and looks
// cancelled again and again hold one thread on it.

#include "cleanup/widgets/temp_and_trash_cleanup.h"
#include "main/support/opened_window.h"
#include "main/support/settled_window.h"
#include "main/support/window_finders.h"
#include "main/support/window_test_home.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/scan_menu.h"
#include "main/widgets/scan_status_bar.h"
#include "main/widgets/tree_file_commands.h"
#include "overview/overview_entry.h"
#include "platform/mount_table.h"
#include "scan/indexed_root_folder.h"
#include "scan/mount_points_below.h"
#include "support/file_helpers.h"
#include "support/fuse_test_server.h"
#include "support/qt/qt_test_support.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/review_rows.h"
#include "ui/widgets/name_list_window.h"
#include "ui/widgets/path_picker.h"
#include "ui/widgets/progress_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <unistd.h>

namespace bh {
namespace {

using test::TFuseWaits;

class MainWindowHungMountCommandsTest : public ::testing::Test {
protected:
    test::TempFolder fDisk;
    // Another disk, which the window does not scan.
    test::TempFolder fElsewhere;
    // The temporary folder lies on a mount, or holds one.
    test::TestHome fHome{fDisk, {.TempDir = fDisk / "tmp"}};
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fUserInstallation{fUser};
    // The mounts go after the window, which reads them.
    std::map<std::string, test::FuseTestServer> fMounts;
    std::unique_ptr<TMainWindow> fWindow;

    // Each command's folder, with its one file.
    const std::map<std::string, std::string> fFolders = {{"trash", "e.txt"},    {"delete", "d.txt"},
                                                         {"tmp", "build.log"},  {"zip", "z.txt"},
                                                         {"compress", "c.txt"}, {"pick", "p.txt"}};

    void TearDown() override {
        for (auto& [folder, mount] : fMounts)
            mount.Hold(TFuseWaits::fwNothing);
        if (fWindow) {
            EXPECT_TRUE(test::WaitUntilSettled(*fWindow));
        }
        fWindow.reset();
        QCoreApplication::sendPostedEvents();
    }

    // The scan reads the disk, then each folder gets its mount, serving the same file.
    // A mount per folder, holding the folder's files.
    bool OpenAndMount(const std::map<std::string, std::vector<std::string>>& folders) {
        for (const auto& [folder, files] : folders)
            for (const std::string& file : files)
                fDisk.WriteFile(folder + "/" + file, std::string(4000, 'x'));
        TMainWindowServices services = test::QuietWindowServices();
        // Tools > Empty Trash lists the home Trash and the Trash of the folder
        // "trash" (a mount, when a test makes one), never the machine's.
        services.ListTrashMountPoints = [trash = fDisk / "trash"] { return std::vector<std::string>{trash}; };
        // Empty Trash leaves a Trash on a mount long after its wait named the
        // mount, so that a test sees the name and cancels first, however loaded.
        services.TrashAnswerWithinMs = 4 * kMountPointAnswerWithinMs;
        fWindow = test::OpenScannedWindow(fDisk.Path(), services);
        for (const auto& [folder, files] : folders) {
            std::vector<std::pair<std::string, uint64_t>> sized;
            for (const std::string& file : files)
                sized.emplace_back(file, 4000);
            auto [mount, added] =
                fMounts.try_emplace(folder, fDisk / folder, test::WindowThreadMountOptions(sized));
            if (!mount->second.Mounted())
                return false;
        }
        return true;
    }

    TFolderTree& Tree() { return fWindow->GetFolderTree(); }
    QAction* ScanMenuAction(const std::string& caption) {
        for (QAction* action : fWindow->GetScanMenu().GetMenu()->actions())
            if (action->text().toStdString() == caption)
                return action;
        ADD_FAILURE() << caption;
        return nullptr;
    }
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        Tree().KeyDown(&event);
    }
    // The progress or waiting window shown, if any.
    static TProgressWindow* ShownWindow() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<TProgressWindow*>(widget); window && window->isVisible())
                return window;
        return nullptr;
    }
    static ptrdiff_t ThreadCount() {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator());
    }
};

TEST_F(MainWindowHungMountCommandsTest, ACommandOnAMountThatDoesNotAnswerNamesItAndIsCancelledAtOnce) {
    std::map<std::string, std::vector<std::string>> folders;
    for (const auto& [folder, file] : fFolders)
        folders[folder] = {file};
    if (!OpenAndMount(folders))
        GTEST_SKIP() << "no FUSE mount here";
    const struct {
        const char* Command;
        const char* Folder;
        // Held from the command's start (only new names, or the free space) or from the user's Yes (every
        // request).
        TFuseWaits Waits;
        std::function<void()> Run;
    } commands[] = {
        {"Del (Move to Trash)", "trash", TFuseWaits::fwEveryRequest,
         [&] {
             test::SelectOnly(*fWindow, fDisk / "trash/e.txt");
             Press(Qt::Key_Delete);
         }},
        {"Shift+Del (delete permanently)", "delete", TFuseWaits::fwEveryRequest,
         [&] {
             test::SelectOnly(*fWindow, fDisk / "delete/d.txt");
             Press(Qt::Key_Delete, Qt::ShiftModifier);
         }},
        {"clean the temporary files", "tmp", TFuseWaits::fwEveryRequest,
         [&] { fWindow->GetFeatures().GetTempAndTrash().CleanTemporaryFiles(); }},
        // After the deletions, which let go of the tree at their Cancel.
        // Before ZIP: a cancelled compression gives up the one turn of compression and ZIP.
        {"Compress", "compress", TFuseWaits::fwStatfs,
         [&] {
             test::SelectOnly(*fWindow, fDisk / "compress/c.txt");
             fMounts.at("compress").Hold(TFuseWaits::fwStatfs);
             fWindow->GetFeatures().GetFileCommands().CompressSelected();
         }},
        {"Zip", "zip", TFuseWaits::fwNewNames,
         [&] {
             test::SelectOnly(*fWindow, fDisk / "zip/z.txt");
             fMounts.at("zip").Hold(TFuseWaits::fwNewNames);
             fWindow->GetFeatures().GetFileCommands().ZipSelected();
         }},
        // No question: the mount holds from the start. The picker stays open to the test's end.
        {"Scan > Select folder... with the mount typed, Choose", "pick", TFuseWaits::fwEveryRequest,
         [&] {
             fMounts.at("pick").Hold(TFuseWaits::fwEveryRequest);
             ScanMenuAction("Select folder...")->trigger();
             auto* picker = fWindow->findChild<TPathPicker*>();
             ASSERT_NE(picker, nullptr);
             ASSERT_TRUE(picker->isVisible());
             picker->GetPathEdit()->setText(QString::fromStdString(fDisk / "pick"));
             picker->GetChooseButton()->click();
         }},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.Command);
        test::FuseTestServer& mount = fMounts.at(command.Folder);
        if (command.Waits == TFuseWaits::fwEveryRequest)
            fUser->OnEachBox([&](const TMessageBoxRequest&) { mount.Hold(command.Waits); });
        fUser->Answer({idYes});
        command.Run();
        const QString named =
            QString::fromStdString(fDisk / command.Folder + " does not answer. Cancel stops waiting for it.");
        const bool shown = test::ProcessEventsUntil([&] {
            return ShownWindow() && ShownWindow()->GetLineText(2) == named && mount.GetWaiting() > 0;
        });
        fUser->OnEachBox(nullptr);
        if (!shown) {
            TProgressWindow* window = ShownWindow();
            ADD_FAILURE() << "no window names the mount; shown: "
                          << (window ? (window->GetLineText(1) + " / " + window->GetLineText(2)).toStdString()
                                     : std::string("none"))
                          << "; requests waiting on the mount: " << mount.GetWaiting() << "; last box: "
                          << (fUser->Boxes().empty() ? std::string("none") : fUser->Boxes().back().Text);
            continue;
        }
        TProgressWindow* window = ShownWindow();
        ASSERT_TRUE(window->GetCancelButton()->isEnabled());
        window->GetCancelButton()->click();
        EXPECT_EQ(ShownWindow(), nullptr);
        EXPECT_TRUE(fWindow->isEnabled());
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return fWindow->GetSession().CanModifyTree(); }))
            << "the cancelled command still reads the tree";
        EXPECT_EQ(mount.GetAnsweredThreadRequests(), 0) << "the window's thread asked the mount";
    }
    auto* picker = fWindow->findChild<TPathPicker*>();
    EXPECT_TRUE(picker && picker->isVisible()) << "Cancel closed the picker";
    // The test's end: the mounts answer, and what was cancelled does not happen.
    for (auto& [folder, mount] : fMounts)
        mount.Hold(TFuseWaits::fwNothing);
    ASSERT_TRUE(test::WaitUntilSettled(*fWindow));
    for (const auto& [folder, file] : fFolders)
        EXPECT_TRUE(fMounts.at(folder).Exists(file)) << folder << "/" << file;
    EXPECT_FALSE(fMounts.at("zip").Exists("z.zip"));
    EXPECT_EQ(fWindow->GetSession().GetCurrentScan()->GetFullPath(), fDisk.Path()) << "the pick was scanned";
    // The picker left open takes the folder once its mount answers, and the
    // window scans it (looked up again after events).
    picker = fWindow->findChild<TPathPicker*>();
    ASSERT_TRUE(picker && picker->isVisible());
    picker->GetChooseButton()->click();
    EXPECT_TRUE(test::WaitUntilSettled(*fWindow, {.Condition = [&] {
        TIndexedRootFolder* scan = fWindow->GetSession().GetCurrentScan();
        return scan && scan->GetFullPath() == fDisk / "pick";
    }}));
    EXPECT_EQ(fWindow->findChild<TPathPicker*>(), nullptr);
}

// A review list holding a row on the mount and rows on the local disk: the
// local file's move to the Trash goes through and its row leaves, and so does
// the row of a file a shell removed, which only the list's look at the disk
// finds: that look waits on the mount's own thread for the mount's row alone.
TEST_F(MainWindowHungMountCommandsTest, AReviewListDeletesBesideARowOnAMountThatDoesNotAnswer) {
    // The temporary folder holds local folders and the mount. The list shows
    // the oldest first, selected: the removed file's row is never selected,
    // which would show its folder in the tree, compared with the disk.
    const std::string local = fDisk.WriteFile("tmp/local/l.log", std::string(5000, 'l'));
    const std::string removed = fDisk.WriteFile("tmp/removed/r.log", std::string(3000, 'r'));
    const auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(local, now - std::chrono::hours(2));
    std::filesystem::last_write_time(removed, now - std::chrono::hours(1));
    if (!OpenAndMount({{"tmp/held", {"h.log"}}}))
        GTEST_SKIP() << "no FUSE mount here";
    test::FuseTestServer& mount = fMounts.at("tmp/held");
    fWindow->GetFeatures().GetTempAndTrash().ReviewTemporaryFiles(
        {.Kind = oekCleanup, .Path = fDisk / "tmp", .Caption = "Temporary files"});
    TdlgNameList* review = nullptr;
    auto rows = [&] {
        std::vector<std::string> paths;
        for (int row = 0; row < review->GetRowCount(); ++row)
            paths.push_back(review->CellText(row, rcFolder) + "/" + review->CellText(row, rcName));
        return paths;
    };
    ASSERT_TRUE(test::ProcessEventsUntil([&] {
        const QList<TdlgNameList*> lists = fWindow->findChildren<TdlgNameList*>(Qt::FindDirectChildrenOnly);
        review = lists.empty() ? nullptr : lists.front();
        return review && review->GetRowCount() == 3;
    }));
    const std::string held = fDisk / "tmp/held/h.log";
    ASSERT_EQ(rows(), (std::vector{local, removed, held}));
    ASSERT_EQ(review->SelectedPaths(), std::vector{local});
    ASSERT_TRUE(test::WaitUntilSettled(*fWindow));
    ASSERT_TRUE(std::filesystem::remove(removed));

    mount.Hold(TFuseWaits::fwEveryRequest);
    fUser->Answer({idYes});
    QTest::keyClick(review->GetListView(), Qt::Key_Delete);
    EXPECT_TRUE(test::ProcessEventsUntil([&] {
        return !std::filesystem::exists(local) && rows() == std::vector{held} && mount.GetWaiting() > 0;
    })) << "the local rows did not leave while the mount waits";
    EXPECT_TRUE(fWindow->isEnabled());
    EXPECT_TRUE(review->isVisible() && review->isEnabled());
    EXPECT_EQ(mount.GetAnsweredThreadRequests(), 0) << "the window's thread asked the mount";

    // The test's end: the mount answers, and its row, whose file is there, stays.
    mount.Hold(TFuseWaits::fwNothing);
    ASSERT_TRUE(test::WaitUntilSettled(*fWindow));
    EXPECT_EQ(rows(), std::vector{held});
}

// Looks at a file of a mount that does not answer, each cancelled, hold one
// thread on the mount however many there are: a later look waits behind the
// one the mount holds.
TEST_F(MainWindowHungMountCommandsTest, CancelledLooksOnAMountThatDoesNotAnswerHoldOneThread) {
    if (!OpenAndMount({{"looks", {"l.txt"}}}))
        GTEST_SKIP() << "no FUSE mount here";
    test::FuseTestServer& mount = fMounts.at("looks");
    test::SelectOnly(*fWindow, fDisk / "looks/l.txt");
    mount.Hold(TFuseWaits::fwEveryRequest);
    const ptrdiff_t before = ThreadCount();
    constexpr int kLooks = 50;
    for (int look = 0; look < kLooks; ++look) {
        SCOPED_TRACE(look);
        Press(Qt::Key_Delete);
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return ShownWindow() && mount.GetWaiting() > 0; }))
            << "no waiting window";
        ShownWindow()->GetCancelButton()->click();
        ASSERT_EQ(ShownWindow(), nullptr);
        ASSERT_TRUE(fWindow->isEnabled());
    }
    // One thread waits on the mount; a few others may come and go.
    EXPECT_LE(ThreadCount(), before + 3) << "from " << before << " threads";
    EXPECT_EQ(mount.GetAnsweredThreadRequests(), 0) << "the window's thread asked the mount";
}

// Mounts that never answer until the test's end hold up only the work on
// them: a look through a link into one waits on it alone, each drive's
// capacity and each known folder come on their own, the temporary folder's
// clean-up waits with the mount named while the Trash's goes on, Tools >
// Empty Trash names a Trash's mount and, past a few seconds, leaves that
// Trash while the local one is emptied, and deletions cancelled while their
// free space is read hold one thread.
TEST_F(MainWindowHungMountCommandsTest, AMountThatDoesNotAnswerHoldsUpOnlyWorkOnIt) {
    // The user's Documents and Music lie on a mount that does not answer from the window's start.
    const std::string xdg = fElsewhere.MakeFolder("xdg");
    fDisk.WriteFile("home/.config/user-dirs.dirs",
                    "XDG_DOCUMENTS_DIR=\"" + xdg + "/Documents\"\nXDG_MUSIC_DIR=\"" + xdg + "/Music\"\n");
    auto [xdgMount, added] =
        fMounts.try_emplace("xdg", xdg, test::WindowThreadMountOptions({{"Documents/", 0}, {"Music/", 0}}));
    if (!xdgMount->second.Mounted())
        GTEST_SKIP() << "no FUSE mount here";
    xdgMount->second.Hold(TFuseWaits::fwEveryRequest);
    fDisk.WriteFile("local/x.txt", "x");
    fDisk.WriteFile("local/a/one.txt", "1");
    fDisk.WriteFile("local/b/two.txt", "2");
    fDisk.WriteFile("home/.local/share/Trash/files/old.txt", "o");
    fDisk.WriteFile("home/.local/share/Trash/info/old.txt.trashinfo",
                    "[Trash Info]\nPath=" + fDisk / "old.txt" + "\nDeletionDate=2024-01-01T00:00:00\n");
    // The home holds a link to a share, as users make for a NAS.
    std::filesystem::create_directory_symlink(fDisk / "share", fDisk / "home/nas");
    // A file for each Shift+Del: a cancelled one may still have removed its own.
    constexpr int kCancelledDeletions = 50;
    std::vector<std::string> statfsFiles;
    for (int run = 0; run < kCancelledDeletions; ++run)
        statfsFiles.push_back("f" + std::to_string(run) + ".txt");
    const std::string heldTrash = ".Trash-" + std::to_string(::getuid());
    if (!OpenAndMount({{"share", {"docs/s.txt"}},
                       {"tmp", {"build.log"}},
                       {"space", {"p.txt"}},
                       {"trash", {heldTrash + "/files/h.txt", heldTrash + "/info/h.txt.trashinfo"}},
                       {"statfs", statfsFiles}}))
        GTEST_SKIP() << "no FUSE mount here";
    const std::string localDrive = MountPointHoldingResolvedPath(fDisk / "local");
    auto barText = [&] { return fWindow->GetStatusBarPanels()->DriveCapacityBar->GetText().toStdString(); };
    auto named = [&](const std::string& folder) {
        const QString text =
            QString::fromStdString(fDisk / folder + " does not answer. Cancel stops waiting for it.");
        return test::ProcessEventsUntil(
            [&] { return ShownWindow() && ShownWindow()->GetLineText(2) == text; });
    };
    auto asked = [&](const std::string& caption) {
        for (const TMessageBoxRequest& box : fUser->Boxes())
            if (box.Caption == caption)
                return true;
        return false;
    };
    const struct {
        const char* Row;
        std::function<void()> Run;
    } rows[] = {
        {"the known folders on the mount, Home at once",
         [&] {
             fWindow->GetScanMenu().CheckRebuild();
             auto shown = [&](const std::string& path) {
                 for (QAction* group : fWindow->GetScanMenu().GetMenu()->actions())
                     if (group->menu() && group->isVisible())
                         for (QAction* action : group->menu()->actions())
                             if (action->data().toString().toStdString() == path)
                                 return true;
                 return false;
             };
             EXPECT_TRUE(test::ProcessEventsUntil([&] { return shown(fHome.Path()) && shown("/usr"); }));
             EXPECT_FALSE(shown(xdg + "/Documents"));
         }},
        {"through a link into the mount, then a local folder and a local file",
         [&] {
             ScanMenuAction("Select folder...")->trigger();
             auto* picker = fWindow->findChild<TPathPicker*>();
             ASSERT_NE(picker, nullptr);
             picker->GetPathEdit()->setText(QString::fromStdString(fDisk / "home/nas/docs"));
             fMounts.at("share").Hold(TFuseWaits::fwEveryRequest);
             picker->GetChooseButton()->click();
             ASSERT_TRUE(named("share")) << "the wait does not name the mount the link leads to";
             ShownWindow()->GetCancelButton()->click();
             picker->GetPathEdit()->setText(QString::fromStdString(fDisk / "local"));
             picker->GetChooseButton()->click();
             ASSERT_TRUE(test::WaitUntilSettled(*fWindow, {.Condition = [&] {
                 TIndexedRootFolder* scan = fWindow->GetSession().GetCurrentScan();
                 return scan && scan->GetFullPath() == fDisk / "local";
             }})) << "the local folder waited for the mount";
             test::SelectOnly(*fWindow, fDisk / "local/x.txt");
             fUser->Answer({idNo});
             Press(Qt::Key_Delete);
             EXPECT_TRUE(test::ProcessEventsUntil([&] { return asked("Move to Trash?"); }))
                 << "Del on a local file waited for the mount";
         }},
        {"the drive bar after a reading on the mount, then a local folder's scan",
         [&] {
             fWindow->ScanFolder(fDisk / "space");
             ASSERT_TRUE(test::ProcessEventsUntil([&] { return barText().starts_with(fDisk / "space "); }))
                 << barText();
             fMounts.at("space").Hold(TFuseWaits::fwStatfs);
             fWindow->ScanFolder(fDisk / "space");
             ASSERT_TRUE(test::ProcessEventsUntil([&] { return fMounts.at("space").GetWaiting() > 0; }));
             fWindow->ScanFolder(fDisk / "local");
             EXPECT_TRUE(test::ProcessEventsUntil([&] {
                 return barText().starts_with(localDrive + " ") &&
                        barText().find(" free of ") != std::string::npos;
             })) << barText();
         }},
        {"two tree commands waiting for the tree, both asked in order",
         [&] {
             ASSERT_TRUE(test::WaitUntilSettled(*fWindow));
             TScanSession& session = fWindow->GetSession();
             const ITreeReaderLeasePtr reader =
                 session.TryAcquireTreeReaderLease(session.GetCurrentScan(), session.GetGeneration());
             ASSERT_NE(reader, nullptr);
             const size_t before = fUser->Boxes().size();
             fUser->Answer({idNo, idNo});
             TTreeFileCommands& commands = fWindow->GetFeatures().GetFileCommands();
             commands.DeletePaths({fDisk / "local/a/one.txt"}, TDeletionMode::dmPermanently, {});
             commands.DeletePaths({fDisk / "local/b/two.txt"}, TDeletionMode::dmPermanently, {});
             reader->LetGoOfTree();
             reader->Complete();
             ASSERT_TRUE(test::WaitUntilSettled(*fWindow, {.Condition = [&] {
                 return fUser->Boxes().size() >= before + 2;
             }})) << "a command waiting for the tree was not asked";
             const std::vector<TMessageBoxRequest> boxes = fUser->Boxes();
             EXPECT_NE(boxes[before].Text.find("one.txt"), std::string::npos) << boxes[before].Text;
             EXPECT_NE(boxes[before + 1].Text.find("two.txt"), std::string::npos) << boxes[before + 1].Text;
         }},
        {"Empty Temp folder on the mount, Empty Trash of the local Trash meanwhile",
         [&] {
             fMounts.at("tmp").Hold(TFuseWaits::fwEveryRequest);
             fWindow->GetFeatures().GetTempAndTrash().CleanTemporaryFiles();
             ASSERT_TRUE(named("tmp")) << "no wait window names the temporary folder's mount";
             fUser->Answer({idNo});
             fWindow->GetFeatures().GetTempAndTrash().EmptyRecycleBinForEntry(
                 {.Kind = oekCleanup, .Path = fDisk / "home/.local/share/Trash", .Caption = "Trash"});
             EXPECT_TRUE(test::ProcessEventsUntil([&] { return asked("Empty Trash?"); }))
                 << "the Trash waited for the temporary folder";
             ASSERT_NE(ShownWindow(), nullptr);
             ShownWindow()->GetCancelButton()->click();
             EXPECT_EQ(ShownWindow(), nullptr);
         }},
        {"Tools > Empty Trash with a Trash on the mount: named, a row's Empty Trash meanwhile, Cancel; "
         "then the local Trash emptied and the mount's named and left",
         [&] {
             test::FuseTestServer& mount = fMounts.at("trash");
             mount.Hold(TFuseWaits::fwEveryRequest);
             TTempAndTrashCleanup& cleanup = fWindow->GetFeatures().GetTempAndTrash();
             const std::string localTrash = fDisk / "home/.local/share/Trash";
             cleanup.GetEmptyTrashAction()->trigger();
             ASSERT_TRUE(test::ProcessEventsUntil([&] { return ShownWindow() && mount.GetWaiting() > 0; }))
                 << "no wait window";
             const size_t before = fUser->Boxes().size();
             fUser->Answer({idNo});
             cleanup.EmptyRecycleBinForEntry({.Kind = oekCleanup, .Path = localTrash, .Caption = "Trash"});
             EXPECT_TRUE(test::ProcessEventsUntil([&] {
                 return fUser->Boxes().size() > before && fUser->Boxes().back().Caption == "Empty Trash?";
             })) << "the row's Empty Trash waited for the mount";
             ASSERT_TRUE(named("trash")) << "no wait window names the Trash's mount";
             ASSERT_NE(ShownWindow(), nullptr) << "the wait gave up before Cancel";
             ShownWindow()->GetCancelButton()->click();
             EXPECT_EQ(ShownWindow(), nullptr);
             EXPECT_TRUE(fWindow->isEnabled());

             // Again, to its end: past a few seconds the mount's Trash is named and left.
             fUser->Answer({idYes});
             cleanup.GetEmptyTrashAction()->trigger();
             ASSERT_TRUE(test::WaitUntilSettled(*fWindow, {.Condition = [&] {
                 return !fUser->Boxes().empty() &&
                        fUser->Boxes().back().Caption == "Trash for current user cleanup";
             }})) << (fUser->Boxes().empty() ? std::string() : fUser->Boxes().back().Text);
             std::vector<TMessageBoxRequest> questions = fUser->Boxes();
             std::erase_if(questions, [](const TMessageBoxRequest& box) {
                 return box.Caption != "Empty Trash for current user?";
             });
             ASSERT_EQ(questions.size(), 1u) << "the cancelled Empty Trash asked once its wait gave up";
             EXPECT_EQ(questions[0].Text,
                       "Permanently delete 1 item from your Trash?\r\n\r\nThe Trash on " + fDisk / "trash" +
                           " could not be read and stays as it is: " + fDisk / "trash" + " does not answer.");
             EXPECT_FALSE(test::EntryExists(localTrash + "/files/old.txt"));
             EXPECT_TRUE(mount.Exists(heldTrash + "/files/h.txt"));
         }},
        {"50 Shift+Del cancelled while the free space is read",
         [&] {
             test::FuseTestServer& mount = fMounts.at("statfs");
             fWindow->ScanFolder(fDisk / "statfs");
             test::SelectOnly(*fWindow, fDisk / ("statfs/" + statfsFiles[0]));
             mount.Hold(TFuseWaits::fwStatfs);
             const ptrdiff_t before = ThreadCount();
             for (int run = 0; run < kCancelledDeletions; ++run) {
                 SCOPED_TRACE(run);
                 // The window is not settled while the reading waits: the tree is free once the run ended.
                 ASSERT_TRUE(fWindow->RevealPathInTree(fDisk / ("statfs/" + statfsFiles[run])));
                 fUser->Answer({idYes});
                 Press(Qt::Key_Delete, Qt::ShiftModifier);
                 ASSERT_TRUE(
                     test::ProcessEventsUntil([&] { return ShownWindow() && mount.GetWaiting() > 0; }));
                 ShownWindow()->GetCancelButton()->click();
                 ASSERT_TRUE(test::ProcessEventsUntil([&] {
                     return !ShownWindow() && fWindow->isEnabled() && fWindow->GetSession().CanModifyTree();
                 }));
             }
             EXPECT_LE(ThreadCount(), before + 3) << "from " << before << " threads";
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Row);
        row.Run();
    }
    for (const auto& [folder, mount] : fMounts)
        EXPECT_EQ(mount.GetAnsweredThreadRequests(), 0) << folder << ": the window's thread asked the mount";
}

} // namespace
} // namespace bh
