// The order in which the features hear a scan's way and run its follow-up
// work, and hear what the other features tell them.

#include "main/scan_follow_ups.h"
#include "savedscans/comparison_controller.h"
#include "support/fake_shell.h"
#include "support/heard_in_order.h"
#include "support/plain_ui_loop_test.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bh {
namespace {

// Records "<slot> <event>" for every notice it hears.
class RecordingObserver : public IScanSessionObserver,
                          public IComparisonObserver,
                          public IOverviewRefreshObserver {
public:
    // The log is kept by reference, so observers built on the same vector write into one common
    // sequence. That is what lets a test compare the order across slots; the vector has to outlive
    // them.
    RecordingObserver(std::string slot, std::vector<std::string>& log) : fSlot(std::move(slot)), fLog(log) {}

    void OnScanRequested(const TScanStart&) override { Record("requested"); }
    void OnScanCancelling(const TScanCancel&) override { Record("cancelling"); }
    void OnScanStarting(TScanStart&) override { Record("starting"); }
    void OnVolumeRead(const TVolumeRead&) override { Record("volume read"); }
    void OnScanCompleted(TScanCompletion&) override { Record("completed"); }
    void OnComparisonChanged(TComparisonChange) override { Record("comparison changed"); }
    void OnOverviewRefreshWanted(const TOverviewRefresh&) override { Record("refresh wanted"); }
    void OnBackgroundWorkEnded() override { Record("work ended"); }

private:
    // Joins slot and event with one space: the slot "Hints" hearing "requested" appends "Hints
    // requested". The tests pass the same event words to Heard, so a word changed here must change
    // there too.
    void Record(const char* event) { fLog.push_back(fSlot + " " + event); }

    std::string fSlot;
    std::vector<std::string>& fLog;
};

class ScanFollowUpsTest : public test::PlainUiLoopTest {
protected:
    // Declared before the observers because they bind to it while they are constructed; members
    // are built from top to bottom and destroyed in reverse.
    std::vector<std::string> fLog;
    TScanSession fSession;
    test::FakeShell fShell;
    TOverviewRefreshRequests fOverviewRefreshes;
    // Built from the session, the shell and the refresh requests, so it has to stay below those
    // three.
    TComparisonController fComparisonController{fSession, fShell, fOverviewRefreshes};
    // Slot names match the designators used in the registration below, but the declaration order
    // does not match the expected order: SavedScans stands near the end here and is heard fifth.
    // The order under test therefore cannot come from where the observers are declared.
    RecordingObserver fFileCommands{"FileCommands", fLog}, fFindFiles{"FindFiles", fLog},
        fHints{"Hints", fLog}, fComparison{"Comparison", fLog}, fWindowsCleanup{"WindowsCleanup", fLog},
        fOverviewPane{"OverviewPane", fLog}, fOverview{"Overview", fLog},
        fInstalledApps{"InstalledApps", fLog}, fDiscoveries{"Discoveries", fLog},
        fSnapshot{"AutomaticSnapshot", fLog}, fFolderTree{"FolderTree", fLog}, fLists{"Lists", fLog},
        fViewFilters{"ViewFilters", fLog}, fSavedScans{"SavedScans", fLog}, fShellObserver{"Shell", fLog};
    // The registrations come after the session and the observers, so they are destroyed before the
    // objects they connect. Designated initializers must follow the order of the struct's own
    // members, so reordering those members stops this from compiling until the list is adapted.
    std::vector<TObserverRegistration> fRegistrations =
        RegisterScanObservers(fSession, {.FileCommands = &fFileCommands,
                                         .FindFiles = &fFindFiles,
                                         .Hints = &fHints,
                                         .Comparison = &fComparison,
                                         .SavedScans = &fSavedScans,
                                         .WindowsCleanup = &fWindowsCleanup,
                                         .OverviewPane = &fOverviewPane,
                                         .Overview = &fOverview,
                                         .InstalledApps = &fInstalledApps,
                                         .Discoveries = &fDiscoveries,
                                         .AutomaticSnapshot = &fSnapshot,
                                         .FolderTree = &fFolderTree,
                                         .Lists = &fLists,
                                         .ViewFilters = &fViewFilters,
                                         .Shell = &fShellObserver});
    // The same observer objects are registered a second time with other sources, so scan notices
    // and feature notices land in one log. The overview pane fills the OverviewComparison place
    // here but still logs as "OverviewPane".
    std::vector<TObserverRegistration> fListeners =
        RegisterFeatureListeners(fComparisonController, fOverviewRefreshes,
                                 {.OverviewComparison = &fOverviewPane,
                                  .ViewFilters = &fViewFilters,
                                  .WindowsCleanup = &fWindowsCleanup,
                                  .Overview = &fOverview,
                                  .InstalledApps = &fInstalledApps,
                                  .Discoveries = &fDiscoveries});

    // The notices of one event, in the order heard.
    std::vector<std::string> Heard(const std::string& event) const { return test::HeardInOrder(fLog, event); }
};

TEST_F(ScanFollowUpsTest, AScansFollowUpWorkRunsInTheOrderOfItsParts) {
    const std::vector<std::string> order = {
        "FileCommands",      "FindFiles",    "Hints",    "Comparison",    "SavedScans",
        "WindowsCleanup",    "OverviewPane", "Overview", "InstalledApps", "Discoveries",
        "AutomaticSnapshot", "FolderTree",   "Lists",    "ViewFilters",   "Shell"};
    EXPECT_EQ(fSession.GetObserverNames(), order);

    // A scan's way from the command to its completion.
    TScanStart start{.Path = "/data"};
    // One TScanStart serves both the request and the start. It is a named variable because
    // OnScanStarting takes it by non-const reference, which a temporary could not bind to.
    fSession.NotifyScanRequested(start);
    fSession.NotifyScanCancelling({.Generation = 1});
    fSession.NotifyScanStarting(start);
    fSession.NotifyVolumeRead({.RootPath = "/data", .Generation = 1, .ProcessingStateDue = true});
    // Kept in a variable because the observers receive it by non-const reference and the step
    // times are read from it after the call.
    TScanCompletion completion{.TakeAutomaticSnapshot = true, .RunFollowUpWork = true};
    fSession.NotifyScanCompleted(completion);

    for (const char* event : {"requested", "cancelling", "starting", "volume read", "completed"})
        EXPECT_EQ(Heard(event), order) << event;
    // Each event reached everybody before the next one began.
    EXPECT_EQ(fLog.front(), "FileCommands requested");
    // Shell is the last of the fifteen slots and "completed" the last event sent, so this entry
    // must close the log.
    EXPECT_EQ(fLog.back(), "Shell completed");
    // The follow-up work after the scan: the automatic comparison, the
    // Windows clean-up discovery's start (the overview shows it loading), the
    // overview, the discoveries (the installed applications first), the
    // snapshot, then the queued refreshes.
    std::vector<std::string> followUps;
    // Filtering keeps the order heard, so the fifteen completion notices shrink to seven without
    // being rearranged. SavedScans, for example, drops out between Comparison and WindowsCleanup.
    for (const std::string& slot : Heard("completed"))
        if (slot == "Comparison" || slot == "WindowsCleanup" || slot == "Overview" ||
            slot == "InstalledApps" || slot == "Discoveries" || slot == "AutomaticSnapshot" ||
            slot == "FolderTree")
            followUps.push_back(slot);
    EXPECT_EQ(followUps,
              (std::vector<std::string>{"Comparison", "WindowsCleanup", "Overview", "InstalledApps",
                                        "Discoveries", "AutomaticSnapshot", "FolderTree"}));
    // Every observer's share of the completion is timed under its slot's name.
    EXPECT_EQ(completion.StepMs.size(), order.size());
    // Asking for a name that had no step gives 0 instead of failing.
    EXPECT_EQ(completion.GetStepMs("Nobody"), 0u);
}

TEST_F(ScanFollowUpsTest, WhatTheFeaturesTellOneAnotherIsHeardInTheSameOrder) {
    // These four keep the relative order they have in the scan's list, where they stand sixth,
    // eighth, ninth and tenth.
    const std::vector<std::string> refreshOrder = {"WindowsCleanup", "Overview", "InstalledApps",
                                                   "Discoveries"};
    EXPECT_EQ(fOverviewRefreshes.GetObserverNames(), refreshOrder);
    fOverviewRefreshes.NotifyOverviewRefreshWanted({.RediscoverDrive = true});
    fOverviewRefreshes.NotifyBackgroundWorkEnded();
    // A stopped load tells the comparison's listeners that it is no longer loading.
    fComparisonController.CancelComparisonLoad();

    // The whole list is compared, so a refresh notice reaching OverviewPane or ViewFilters, which
    // are registered for the comparison alone, would fail here as surely as a wrong order.
    EXPECT_EQ(Heard("refresh wanted"), refreshOrder);
    EXPECT_EQ(Heard("work ended"), refreshOrder);
    // Two entries for one cancel: each listener is told once. No load was started in this test, so
    // the notice does not depend on one running.
    EXPECT_EQ(Heard("comparison changed"), (std::vector<std::string>{"OverviewPane", "ViewFilters"}));
}

} // namespace
} // namespace bh
