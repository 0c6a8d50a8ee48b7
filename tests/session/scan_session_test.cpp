// The session's observers: the order in which the features hear a scan's
// way and run its follow-up work, and an observer that goes while a
// notification runs.

#include "session/scan_follow_ups.h"
#include "session/scan_session.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bh {
namespace {

// Records "<slot> <event>" for every notice it hears.
class RecordingObserver : public IScanSessionObserver {
public:
    RecordingObserver(std::string slot, std::vector<std::string>& log) : fSlot(std::move(slot)), fLog(log) {}

    std::function<void()> OnCompleted;

    void OnScanRequested(const TScanStart&) override { Record("requested"); }
    void OnScanCancelling(const TScanCancel&) override { Record("cancelling"); }
    void OnScanStarting(TScanStart&) override { Record("starting"); }
    void OnVolumeRead(const TVolumeRead&) override { Record("volume read"); }
    void OnRootShown(const std::string&) override { Record("root shown"); }
    void OnScanCompleted(TScanCompletion&) override {
        Record("completed");
        if (OnCompleted)
            OnCompleted();
    }
    void OnClosing() override { Record("closing"); }

private:
    void Record(const char* event) { fLog.push_back(fSlot + " " + event); }

    std::string fSlot;
    std::vector<std::string>& fLog;
};

class ScanSessionTest : public ::testing::Test {
protected:
    std::vector<std::string> fLog;
    TScanSession fSession;
    RecordingObserver fFileCommands{"FileCommands", fLog}, fFindFiles{"FindFiles", fLog},
        fHints{"Hints", fLog}, fComparison{"Comparison", fLog}, fWindowsCleanup{"WindowsCleanup", fLog},
        fOverview{"Overview", fLog}, fInstalledApps{"InstalledApps", fLog}, fDiscoveries{"Discoveries", fLog},
        fSnapshot{"AutomaticSnapshot", fLog}, fFolderTree{"FolderTree", fLog},
        fViewFilters{"ViewFilters", fLog}, fSavedScans{"SavedScans", fLog}, fShell{"Shell", fLog};

    void SetUp() override {
        RegisterScanObservers(fSession, {.FileCommands = &fFileCommands,
                                         .FindFiles = &fFindFiles,
                                         .Hints = &fHints,
                                         .Comparison = &fComparison,
                                         .SavedScans = &fSavedScans,
                                         .WindowsCleanup = &fWindowsCleanup,
                                         .Overview = &fOverview,
                                         .InstalledApps = &fInstalledApps,
                                         .Discoveries = &fDiscoveries,
                                         .AutomaticSnapshot = &fSnapshot,
                                         .FolderTree = &fFolderTree,
                                         .ViewFilters = &fViewFilters,
                                         .Shell = &fShell});
    }

    // The notices of one event, in the order heard.
    std::vector<std::string> Heard(const std::string& event) const {
        std::vector<std::string> slots;
        for (const std::string& line : fLog)
            if (line.size() > event.size() &&
                line.compare(line.size() - event.size(), event.size(), event) == 0)
                slots.push_back(line.substr(0, line.size() - event.size() - 1));
        return slots;
    }
};

TEST_F(ScanSessionTest, AScansFollowUpWorkRunsInTheOrderOfItsParts) {
    const std::vector<std::string> order = {
        "FileCommands",   "FindFiles",   "Hints",         "Comparison",  "SavedScans",
        "WindowsCleanup", "Overview",    "InstalledApps", "Discoveries", "AutomaticSnapshot",
        "FolderTree",     "ViewFilters", "Shell"};
    EXPECT_EQ(fSession.GetObserverNames(), order);

    // A scan's way from the command to its completion.
    TScanStart start{.Path = "/data"};
    fSession.NotifyScanRequested(start);
    fSession.NotifyScanCancelling({.Generation = 1});
    fSession.NotifyScanStarting(start);
    fSession.NotifyVolumeRead({.RootPath = "/data", .Generation = 1, .ProcessingStateDue = true});
    fSession.NotifyRootShown("/data");
    TScanCompletion completion{.TakeAutomaticSnapshot = true, .RunFollowUpWork = true};
    fSession.NotifyScanCompleted(completion);

    for (const char* event :
         {"requested", "cancelling", "starting", "volume read", "root shown", "completed"})
        EXPECT_EQ(Heard(event), order) << event;
    // Each event reached everybody before the next one began.
    EXPECT_EQ(fLog.front(), "FileCommands requested");
    EXPECT_EQ(fLog.back(), "Shell completed");
    // The follow-up work after the scan: the automatic comparison, the
    // Windows clean-up discovery's start (the overview shows it loading), the
    // overview, the discoveries (the installed applications first), the
    // snapshot, then the queued refreshes.
    std::vector<std::string> followUps;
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
    EXPECT_EQ(completion.GetStepMs("Nobody"), 0u);
}

TEST_F(ScanSessionTest, AnObserverRemovedDuringANotificationIsNotCalledAgain) {
    const size_t all = fSession.GetObserverNames().size();
    // The overview takes the discoveries and itself out while the completion runs.
    fOverview.OnCompleted = [this] {
        fSession.RemoveObserver(fDiscoveries);
        fSession.RemoveObserver(fOverview);
    };
    TScanCompletion completion;
    fSession.NotifyScanCompleted(completion);
    const std::vector<std::string> heard = Heard("completed");
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "Discoveries"), 0);
    EXPECT_EQ(heard.back(), "Shell") << "the rest still hear it";
    EXPECT_EQ(fSession.GetObserverNames().size(), all - 2);

    // One that goes during a nested notification stays out of the outer one too.
    fLog.clear();
    fComparison.OnCompleted = [this] {
        fSession.NotifyClosing();
        fSession.RemoveObserver(fSnapshot);
    };
    fSession.NotifyScanCompleted(completion);
    EXPECT_EQ(std::count(fLog.begin(), fLog.end(), "AutomaticSnapshot completed"), 0);
    EXPECT_EQ(std::count(fLog.begin(), fLog.end(), "AutomaticSnapshot closing"), 1);
    EXPECT_EQ(fSession.GetObserverNames().size(), all - 3);
}

} // namespace
} // namespace bh
