// The overview follows the tree in the main window: after each kind of
// change, once it settled, the pane shows what a fresh calculation of the
// tree gives, its possible duplicates included, and nothing the Trash holds
// is offered for review; a file that keeps growing shows in the total within
// seconds while the whole overview is calculated again at most once in ten;
// a deletion, a move to the Trash or a clean-up costs one calculation; and
// the window waits on no other program meanwhile.

#include "apps/duplicate_candidates.h"
#include "cleanup/widgets/temp_and_trash_cleanup.h"
#include "foundation/file_system_change_store.h"
#include "foundation/size_format.h"
#include "main/support/settled_window.h"
#include "main/widgets/find_files_commands.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/hints_and_commands_controller.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/overview_host.h"
#include "main/widgets/scan_menu.h"
#include "main/widgets/tree_file_commands.h"
#include "overview/overview_action.h"
#include "overview/overview_calculation.h"
#include "overview/widgets/overview_pane.h"
#include "overview/widgets/overview_section.h"
#include "platform/directory_path.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"
#include "support/file_helpers.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/file_list_rows.h"
#include "ui/widgets/file_groups_model.h"
#include "ui/widgets/file_groups_window.h"

#include <QDir>
#include <QItemSelection>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <list>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace bh {
namespace {

constexpr int64_t kMiB = 1 << 20;

// A section's rows as "path amount", in order.
std::vector<std::string> RowsOf(const std::vector<TOverviewEntry>& rows) {
    std::vector<std::string> shown;
    for (const TOverviewEntry& row : rows)
        shown.push_back(row.Path + " " + std::to_string(row.Amount));
    return shown;
}

// The possible duplicates as their rows name them: the first copy, what
// keeping one gives back and the number of copies.
std::vector<std::string> GroupsOf(const TAutomaticDuplicateResult& result) {
    std::vector<std::string> groups;
    for (const TAutomaticDuplicateGroup& group : result.Groups)
        groups.push_back(JoinPath(group.Files.at(0).ParentFolder, group.Files.at(0).FileName) + " " +
                         std::to_string(group.PotentialReclaimableSize) + " " +
                         std::to_string(group.FileCount));
    return groups;
}

std::vector<std::string> DuplicateRowsOf(const std::vector<TOverviewEntry>& rows) {
    std::vector<std::string> groups;
    for (const TOverviewEntry& row : rows)
        groups.push_back(row.Path + " " + std::to_string(row.Amount) + " " + std::to_string(row.ItemCount));
    return groups;
}

class MainWindowOverviewFollowsTest : public ::testing::Test {
protected:
    test::TempFolder fDisk;
    const std::string fHome = fDisk.MakeFolder("home");
    std::list<test::ScopedEnv> fEnvironment;
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fUserInstallation{fUser};
    // The clock of the pace at which the overview follows the tree: the test moves it.
    std::shared_ptr<uint64_t> fNow = std::make_shared<uint64_t>(uint64_t{1} << 32);

    MainWindowOverviewFollowsTest() {
        // The user's folders, the Trash and the temporary folder lie in the scanned tree.
        fDisk.MakeFolder("home/.local/share");
        fEnvironment.emplace_back("HOME", fHome);
        fEnvironment.emplace_back("XDG_CONFIG_HOME", fHome + "/.config");
        fEnvironment.emplace_back("XDG_DATA_HOME", fHome + "/.local/share");
        fEnvironment.emplace_back("XDG_CACHE_HOME", fHome + "/.cache");
        fEnvironment.emplace_back("TMPDIR", fDisk.MakeFolder("tmp"));
        for (const char* name : {"PKEXEC_UID", "SUDO_UID", "npm_config_prefix", "NPM_CONFIG_PREFIX"})
            fEnvironment.emplace_back(name, std::nullopt);
    }
    void TearDown() override { QCoreApplication::sendPostedEvents(); }

    std::string Trash() const { return ResolveFinalPath(fHome + "/.local/share") + "/Trash"; }

    std::unique_ptr<TMainWindow> Open() {
        TMainWindowServices services;
        services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
        services.ShowInformation = [](QWidget*, const std::string&) {};
        // The Trash's clean-ups list the home Trash of the test's own data folder, no mount's.
        services.ListTrashMountPoints = [] { return std::vector<std::string>{}; };
        auto window = std::make_unique<TMainWindow>(std::vector<std::string>{}, services);
        Refresh(*window).SetClock([now = fNow] { return *now; });
        window->resize(1200, 800);
        window->show();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return window->GetCommandLineHandled(); }));
        window->GetScanMenu().GetMenu()->hide();
        return window;
    }
    static TScanOverviewPane& Pane(TMainWindow& window) {
        return *dynamic_cast<TScanOverviewPane*>(window.GetOverviewHost().GetPane());
    }
    static TOverviewRefreshController& Refresh(TMainWindow& window) {
        return window.GetOverviewHost().GetRefresh();
    }
    static bool InTree(TMainWindow& window, const std::string& path) {
        return FindScanItemByPath(window.GetSession().GetCurrentScan(), path) != nullptr;
    }
    // The changes were taken in and everything they started has ended;
    // changes that wait for the overview's pace have their time pass.
    bool Settled(TMainWindow& window, const std::function<bool()>& changed) {
        return test::WaitUntilSettled(window, {.Condition = changed, .EachLook = [&] {
                                                   if (fEachPoll)
                                                       fEachPoll();
                                                   if (Refresh(window).HasChangesToFollow())
                                                       *fNow += 1000;
                                               }});
    }
    // What Settled does at every look besides.
    std::function<void()> fEachPoll;

    // The pane shows what a fresh calculation of the tree gives.
    static void ExpectOverviewOfTree(TMainWindow& window) {
        TIndexedRootFolder* scan = window.GetSession().GetCurrentScan();
        const TScanOverviewResultPtr fresh = CalculateOverview({.CurrentScan = scan});
        ASSERT_TRUE(fresh);
        const TOverviewSectionSet& shown = Pane(window).GetSections();
        EXPECT_EQ(RowsOf(shown.Cleanup->GetSourceEntries()), RowsOf(fresh->Cleanup));
        EXPECT_EQ(RowsOf(shown.Review->GetSourceEntries()), RowsOf(fresh->ReviewItems));
        EXPECT_EQ(RowsOf(shown.Concentrations->GetSourceEntries()), RowsOf(fresh->Concentrations));
        EXPECT_EQ(RowsOf(shown.LargeFiles->GetSourceEntries()), RowsOf(fresh->LargeFiles));
        const std::vector<std::string> duplicates =
            GroupsOf(CalculateAutomaticDuplicateCandidates(scan, TAutomaticDuplicateSearch::kMaxGroups, {}));
        EXPECT_EQ(DuplicateRowsOf(shown.PossibleDuplicates->GetSourceEntries()), duplicates);
        // The possible-duplicates window opens its groups from what the search kept.
        EXPECT_EQ(GroupsOf(Refresh(window).GetAutomaticDuplicates().GetKept().Result), duplicates);
        const std::string usage = Pane(window).GetUsageLabel()->text().toStdString();
        EXPECT_NE(
            usage.find(FormatByteSize(scan->GetTotalAllocatedFolderSize()) + " represented by scanned files"),
            std::string::npos)
            << usage;
    }

    // The possible-duplicates window of the overview's row for `fileName`.
    static TfrmFilesGroups* OpenPossibleDuplicatesOf(TMainWindow& window, const std::string& fileName) {
        for (const TOverviewEntry& row : Pane(window).GetSections().PossibleDuplicates->GetSourceEntries())
            if (row.Caption.rfind(fileName + " (", 0) == 0)
                window.GetFeatures().GetFindFiles().ShowPossibleDuplicatesOf(row);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<TfrmFilesGroups*> windows =
            window.findChildren<TfrmFilesGroups*>(Qt::FindDirectChildrenOnly);
        return windows.size() == 1 ? windows.front() : nullptr;
    }
    static QModelIndex FileRowOf(TfrmFilesGroups& groups, const std::string& path) {
        TFileGroupsModel& model = *groups.GetModel();
        for (int g = 0; g < model.rowCount(); ++g)
            for (int f = 0; f < model.rowCount(model.index(g, 0)); ++f) {
                const QModelIndex file = model.index(f, 0, model.index(g, 0));
                if (model.GetRows()->FullPath(model.RowIdOf(file)) == path)
                    return file;
            }
        return {};
    }

    // No row but the Trash's own offers what the Trash holds.
    void ExpectNothingOfferedFromTheTrash(TMainWindow& window) const {
        const TOverviewSectionSet& shown = Pane(window).GetSections();
        for (const TOverviewSection* section :
             {shown.Cleanup, shown.Review, shown.PossibleDuplicates, shown.Concentrations, shown.LargeFiles})
            for (const TOverviewEntry& row : section->GetSourceEntries()) {
                if (row.Path == Trash())
                    continue;
                EXPECT_FALSE(IsPathWithinRoot(row.Path, Trash())) << row.Caption << ": " << row.Path;
                EXPECT_EQ(row.ActionData.find(Trash()), std::string::npos) << row.Caption;
                for (const TOverviewEntryLocation& location : row.Locations)
                    EXPECT_FALSE(IsPathWithinRoot(location.Path, Trash()))
                        << row.Caption << ": " << location.Path;
            }
    }
};

TEST_F(MainWindowOverviewFollowsTest, AfterEachKindOfChangeTheOverviewIsThatOfTheTree) {
    const std::string project = fDisk.WriteFile("home/projects/rust-tool/Cargo.toml", "[package]\n");
    fDisk.WriteFile("home/projects/rust-tool/src/main.rs", "fn main() {}\n");
    fDisk.WriteFile("home/projects/rust-tool/target/debug/rust-tool", std::string(2 * kMiB, 'r'));
    fDisk.WriteFile("home/projects/rust-tool/.git/HEAD", "ref: refs/heads/main\n");
    fDisk.MakeFolder("home/projects/rust-tool/.git/objects");
    fDisk.MakeFolder("home/projects/rust-tool/.git/refs/heads");
    const std::string repository = ExtractFileDir(project);
    const std::string copyA = fDisk.WriteFile("home/media/a/movie.mkv", std::string(12 * kMiB, 'm'));
    const std::string copyB = fDisk.WriteFile("home/media/b/movie.mkv", std::string(12 * kMiB, 'm'));
    const std::string copyC = fDisk.WriteFile("home/old/movie.mkv", std::string(12 * kMiB, 'm'));
    const std::string copyD = fDisk.WriteFile("home/archive/disk.img", std::string(16 * kMiB, 'd'));
    const std::string copyE = fDisk.WriteFile("home/backup/disk.img", std::string(16 * kMiB, 'd'));
    fDisk.WriteFile("home/docs/report.pdf", std::string(kMiB, 'p'));
    fDisk.WriteFile("tmp/build.log", std::string(40000, 'l'));
    fDisk.WriteFile("tmp/session/cache.bin", std::string(20000, 'c'));

    auto window = Open();
    window->ScanFolder(fDisk.Path());
    ASSERT_TRUE(Settled(*window, [&] { return window->GetCompletedScanCount() >= 1; }));
    ASSERT_EQ(Pane(*window).GetSections().PossibleDuplicates->GetSourceEntries().size(), 2u);
    TTreeFileCommands& files = window->GetFeatures().GetFileCommands();
    const std::string trashed = Trash() + "/files/rust-tool";

    const struct {
        const char* Change;
        std::function<void()> Make;
        // The tree holds the change.
        std::function<bool()> Done;
    } changes[] = {
        {"a watcher's change",
         [&] {
             ASSERT_TRUE(window->RevealPathInTree(copyA));
             fDisk.WriteFile("home/media/a/extra.bin", std::string(3 * kMiB, 'x'));
         },
         [&] { return InTree(*window, fHome + "/media/a/extra.bin"); }},
        {"a targeted refresh",
         [&] {
             fDisk.WriteFile("home/docs/scan.pdf", std::string(2 * kMiB, 's'));
             ASSERT_TRUE(window->RefreshScanFolders({.Paths = {fHome + "/docs"}}));
         },
         [&] { return InTree(*window, fHome + "/docs/scan.pdf"); }},
        {"a permanent deletion from the possible duplicates window",
         [&] {
             TfrmFilesGroups* groups = OpenPossibleDuplicatesOf(*window, "disk.img");
             ASSERT_TRUE(groups);
             // A row added to the selection shows its file in the tree: only
             // the kept copy's is shown, so that no watcher tells the tree of
             // the deletion.
             const QModelIndex deleted = FileRowOf(*groups, copyD), kept = FileRowOf(*groups, copyE);
             ASSERT_TRUE(deleted.isValid() && kept.isValid());
             groups->GetTreeView()->SelectOnly(kept);
             QItemSelectionModel* selection = groups->GetTreeView()->selectionModel();
             selection->clearSelection();
             QItemSelection both(deleted, deleted);
             both.select(kept, kept);
             selection->select(both, QItemSelectionModel::Select | QItemSelectionModel::Rows);
             selection->select(kept, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
             ASSERT_EQ(selection->selectedRows(), QModelIndexList{deleted});
             fUser->Answer({idYes});
             QTest::keyClick(groups->GetTreeView(), Qt::Key_Delete, Qt::ShiftModifier);
             ASSERT_TRUE(test::ProcessEventsUntil([&] { return !test::EntryExists(copyD); }));
             groups->close();
         },
         [&] { return !InTree(*window, copyD) && InTree(*window, copyE); }},
        {"a permanent deletion from a review list",
         [&] {
             fUser->Answer({idYes});
             files.DeletePaths({copyB}, TDeletionMode::dmPermanently, {});
         },
         [&] { return !InTree(*window, copyB); }},
        {"a move to the Trash",
         [&] {
             ASSERT_TRUE(window->RevealPathInTree(repository));
             ASSERT_TRUE(window->RevealPathInTree(copyC));
             fUser->Answer({idYes});
             files.DeletePaths({repository, copyC}, TDeletionMode::dmToTrash, {});
         },
         [&] {
             return !InTree(*window, repository) && !InTree(*window, copyC) && InTree(*window, trashed) &&
                    InTree(*window, Trash() + "/files/movie.mkv");
         }},
        {"a permanent deletion in the Trash",
         [&] {
             ASSERT_TRUE(window->RevealPathInTree(trashed));
             fUser->Answer({idYes});
             files.DeletePaths({trashed}, TDeletionMode::dmPermanently, {});
         },
         [&] { return !InTree(*window, trashed); }},
        {"a clean-up",
         [&] {
             fUser->Answer({idYes});
             window->GetFeatures().GetTempAndTrash().CleanTemporaryFiles();
         },
         [&] { return !InTree(*window, fDisk / "tmp/build.log"); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.Change);
        change.Make();
        ASSERT_TRUE(Settled(*window, change.Done));
        ExpectOverviewOfTree(*window);
        ExpectNothingOfferedFromTheTrash(*window);
    }
    // The copies left are one, the other in the Trash; the Trash item deleted took its .trashinfo.
    EXPECT_TRUE(Pane(*window).GetSections().PossibleDuplicates->GetSourceEntries().empty());
    EXPECT_FALSE(test::EntryExists(Trash() + "/info/rust-tool.trashinfo"));
    window.reset();
}

// A log that grows in an open folder: every housekeeping step of the window
// shows the tree's total, while the whole overview is calculated again at
// most once in ten seconds; the rows follow once the file rests.
TEST_F(MainWindowOverviewFollowsTest,
       AGrowingFileShowsInTheTotalWithinSecondsAndIsCalculatedAtMostOnceInTen) {
    constexpr int64_t kBlock = 4096;
    const std::string log = fDisk.WriteFile("home/logs/app.log", std::string(kBlock, 'l'));
    fDisk.WriteFile("home/docs/report.txt", std::string(3 * kBlock, 'r'));
    auto window = Open();
    window->ScanFolder(fDisk.Path());
    ASSERT_TRUE(Settled(*window, [&] { return window->GetCompletedScanCount() >= 1; }));
    ASSERT_TRUE(window->RevealPathInTree(log));
    // The opened folder is compared with the disk first; what that reads again is followed too.
    ASSERT_TRUE(Settled(*window, [] { return true; }));
    TScanSession& session = window->GetSession();
    TFolderTree& tree = window->GetFolderTree();
    // Looked up again after events: a rescan would replace it.
    const auto scan = [&] { return session.GetCurrentScan(); };
    auto treeIdle = [&] {
        return test::ProcessEventsUntil([&] {
            return !Refresh(*window).IsOverviewAnalysisBusy() && !session.HasActiveTreeReaders() &&
                   !tree.IsDiskCheckPending() && !session.IsWorkRunning(TWorkHold::whOverview) &&
                   session.GetDeferredChanges().IsEmpty();
        });
    };
    // The tree's total is below a MiB: the usage line shows it to the tenth of a KB.
    auto showsTreeTotal = [&] {
        return Pane(*window).GetUsageLabel()->text().toStdString().find(
                   FormatByteSize(scan()->GetTotalAllocatedFolderSize()) + " represented by scanned files") !=
               std::string::npos;
    };
    // What the folder's watcher reports.
    auto grow = [&](const std::string& bytes, std::ios::openmode mode) {
        std::ofstream(log, mode) << bytes;
        TFileSystemChangeRecord modified;
        modified.FileName = log;
        modified.ChangeKind = fcModify;
        tree.HandleFolderFileSystemChange(tree.FindNodeDataByPath(ExtractFileDir(log)), modified);
        ASSERT_EQ(FindScanItemByPath(scan(), log)->GetSize(), GetFileSizeFromPath(log));
    };

    constexpr uint64_t kStepMs = 100, kHousekeepingMs = 500, kStretchMs = 30000;
    constexpr uint64_t kFewSecondsMs = 3000, kTenSecondsMs = 10000;
    const struct {
        const char* Name;
        uint64_t EveryMs;
    } cadences[] = {{"appended to every 200 ms", 200}, {"appended to every 600 ms", 600}};
    for (const auto& cadence : cadences) {
        SCOPED_TRACE(cadence.Name);
        const int32_t before = Refresh(*window).GetFullCalculationCount();
        // Since when the total has not shown an append, and the longest such span.
        std::optional<uint64_t> unshownSince;
        uint64_t longestUnshown = 0;
        for (uint64_t t = kStepMs; t <= kStretchMs; t += kStepMs) {
            *fNow += kStepMs;
            if (t % cadence.EveryMs == 0) {
                ASSERT_NO_FATAL_FAILURE(grow(std::string(kBlock, 'l'), std::ios::app));
                if (!unshownSince)
                    unshownSince = *fNow;
            }
            if (t % kHousekeepingMs == 0) {
                session.NotifyHousekeeping();
                // What it started ran in no time of the clock.
                ASSERT_TRUE(treeIdle());
            }
            if (showsTreeTotal())
                unshownSince.reset();
            else if (unshownSince)
                longestUnshown = std::max(longestUnshown, *fNow - *unshownSince);
        }
        EXPECT_LE(longestUnshown, kFewSecondsMs);
        const int32_t calculations = Refresh(*window).GetFullCalculationCount() - before;
        EXPECT_GE(calculations, 2);
        EXPECT_LE(calculations, static_cast<int32_t>(1 + kStretchMs / kTenSecondsMs));
        // Once the file rests the rows follow too; it starts small again for the next cadence.
        ASSERT_TRUE(Settled(*window, showsTreeTotal));
        ExpectOverviewOfTree(*window);
        ASSERT_NO_FATAL_FAILURE(grow(std::string(kBlock, 'l'), std::ios::trunc));
        ASSERT_TRUE(Settled(*window, showsTreeTotal));
    }
}

// Each road by which the user removes something reads again the folders it
// changed and costs the overview one calculation; a move to the Trash reads
// two: the folder that held the item, then the Trash that took it.
TEST_F(MainWindowOverviewFollowsTest, ADeletionAMoveToTheTrashAndACleanUpEachCostOneCalculation) {
    // Large enough for the Trash to have its row once it holds it.
    const std::string movie = fDisk.WriteFile("home/media/a/movie.mkv", std::string(30 * kMiB, 'm'));
    const std::string clip = fDisk.WriteFile("home/media/b/clip.mkv", std::string(kMiB, 'c'));
    fDisk.WriteFile("tmp/build.log", std::string(40000, 'l'));
    const std::string trashed = Trash() + "/files/movie.mkv";
    auto window = Open();
    window->ScanFolder(fDisk.Path());
    ASSERT_TRUE(Settled(*window, [&] { return window->GetCompletedScanCount() >= 1; }));
    // The folders are open, as the user has them: their watchers see what goes.
    ASSERT_TRUE(window->RevealPathInTree(movie));
    ASSERT_TRUE(window->RevealPathInTree(clip));
    // The opened folders are compared with the disk first (the window keeps
    // its settings below the scanned home): what that reads again is followed
    // before any road is counted.
    ASSERT_TRUE(Settled(*window, [] { return true; }));
    TTreeFileCommands& files = window->GetFeatures().GetFileCommands();
    auto trashRow = [&] {
        for (const TOverviewEntry& row : Pane(*window).GetSections().Cleanup->GetSourceEntries())
            if (row.Action == oaEmptyRecycleBin)
                return row;
        ADD_FAILURE() << "no Trash row";
        return TOverviewEntry{};
    };

    const struct {
        const char* Road;
        std::function<void()> Take;
        std::function<bool()> Done;
    } roads[] = {
        {"a move to the Trash",
         [&] {
             fUser->Answer({idYes});
             files.DeletePaths({movie}, TDeletionMode::dmToTrash, {});
         },
         [&] { return !InTree(*window, movie) && InTree(*window, trashed); }},
        {"a permanent deletion",
         [&] {
             fUser->Answer({idYes});
             files.DeletePaths({clip}, TDeletionMode::dmPermanently, {});
         },
         [&] { return !InTree(*window, clip); }},
        {"the temporary files' clean-up",
         [&] {
             fUser->Answer({idYes});
             window->GetFeatures().GetTempAndTrash().CleanTemporaryFiles();
         },
         [&] { return !InTree(*window, fDisk / "tmp/build.log"); }},
        {"the Trash row's clean-up",
         [&] {
             ASSERT_TRUE(window->RevealPathInTree(trashed));
             fUser->Answer({idYes});
             window->GetOverviewHost().GetPaneEvents().OnAction(nullptr, trashRow());
         },
         [&] { return !InTree(*window, trashed); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.Road);
        const int32_t before = Refresh(*window).GetFullCalculationCount();
        road.Take();
        ASSERT_TRUE(Settled(*window, road.Done));
        EXPECT_EQ(Refresh(*window).GetFullCalculationCount() - before, 1);
        ExpectOverviewOfTree(*window);
    }
}

// Whether the desktop has a software centre (for the rating link) is asked
// of xdg-mime once, off the UI thread: a stand-in that answers only once the
// test, on the UI thread, let it, answers every time it was asked, through a
// scan, a deletion, a move to the Trash and a clean-up.
TEST_F(MainWindowOverviewFollowsTest,
       TheWindowWaitsOnNoProgramThroughAScanADeletionAMoveToTheTrashAndACleanUp) {
    const std::string tools = fDisk.MakeFolder("tools");
    const std::string asked = fDisk.MakeFolder("asked");
    auto addTool = [&](const std::string& name, const std::string& body) {
        const std::string path = fDisk.WriteFile("tools/" + name, "#!/bin/bash\n" + body + "\n");
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    };
    addTool("software-centre", "exit 0");
    // Each run waits until its own release is there, then answers.
    addTool("xdg-mime", "ASKED='" + asked + "'\n" + R"(touch "$ASKED/started.$$"
while [ ! -e "$ASKED/release.$$" ]; do sleep 0.01; done
echo brenhavel-test-centre.desktop
touch "$ASKED/answered.$$")");
    fDisk.WriteFile("home/.local/share/applications/brenhavel-test-centre.desktop",
                    "[Desktop Entry]\nExec=software-centre %u\n");
    fEnvironment.emplace_back("PATH",
                              tools + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    fEnvironment.emplace_back("XDG_DATA_DIRS", fDisk / "no-system-data");
    auto runs = [&](const char* state) {
        std::vector<std::string> ids;
        for (const QString& name : QDir(QString::fromStdString(asked)).entryList({QString(state) + ".*"}))
            ids.push_back(name.section('.', 1).toStdString());
        return ids;
    };
    // The UI thread lets each run answer once it sees it started.
    fEachPoll = [&] {
        for (const std::string& id : runs("started"))
            if (!test::EntryExists(asked + "/release." + id))
                fDisk.WriteFile("asked/release." + id, "");
    };

    const std::string copy = fDisk.WriteFile("home/media/copy.mkv", std::string(kMiB, 'c'));
    const std::string other = fDisk.WriteFile("home/media/other.mkv", std::string(kMiB, 'o'));
    fDisk.WriteFile("tmp/build.log", std::string(40000, 'l'));
    auto window = Open();
    TTreeFileCommands& files = window->GetFeatures().GetFileCommands();
    const struct {
        const char* Road;
        std::function<void()> Take;
        std::function<bool()> Done;
    } roads[] = {
        {"a scan", [&] { window->ScanFolder(fDisk.Path()); },
         [&] { return window->GetCompletedScanCount() >= 1; }},
        {"a deletion",
         [&] {
             fUser->Answer({idYes});
             files.DeletePaths({copy}, TDeletionMode::dmPermanently, {});
         },
         [&] { return !InTree(*window, copy); }},
        {"a move to the Trash",
         [&] {
             fUser->Answer({idYes});
             files.DeletePaths({other}, TDeletionMode::dmToTrash, {});
         },
         [&] { return !InTree(*window, other); }},
        {"a clean-up",
         [&] {
             fUser->Answer({idYes});
             window->GetFeatures().GetTempAndTrash().CleanTemporaryFiles();
         },
         [&] { return !InTree(*window, fDisk / "tmp/build.log"); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.Road);
        road.Take();
        ASSERT_TRUE(Settled(*window, road.Done));
    }
    // A run the UI thread waited for could not see its release: the wait ended it unanswered.
    const std::vector<std::string> started = runs("started");
    ASSERT_FALSE(started.empty());
    ASSERT_TRUE(test::ProcessEventsUntil([&] {
        fEachPoll();
        return runs("answered").size() == started.size();
    }));
    // The answer came, and the rating link follows it.
    EXPECT_TRUE(
        test::ProcessEventsUntil([&] { return window->GetFeatures().GetHints().IsRateLinkOffered(); }));
    fEachPoll = {};
    window.reset();
}

} // namespace
} // namespace bh
