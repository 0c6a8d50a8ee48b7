// The session's observers: an observer that goes while a notification runs.

#include "session/scan_session.h"
#include "support/heard_in_order.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace bh {
namespace {

// Records "<slot> <event>" for every notice it hears.
class RecordingObserver : public IScanSessionObserver {
public:
    RecordingObserver(std::string slot, std::vector<std::string>& log) : fSlot(std::move(slot)), fLog(log) {}

    // Runs after the notice has been recorded, so an observer that removes itself here has already
    // left its own entry in the log. Left empty, it does nothing.
    std::function<void()> OnCompleted;

    void OnScanRequested(const TScanStart&) override { Record("requested"); }
    void OnScanCancelling(const TScanCancel&) override { Record("cancelling"); }
    void OnScanStarting(TScanStart&) override { Record("starting"); }
    void OnVolumeRead(const TVolumeRead&) override { Record("volume read"); }
    void OnScanCompleted(TScanCompletion&) override {
        Record("completed");
        if (OnCompleted)
            OnCompleted();
    }
    void OnClosing() override { Record("closing"); }

private:
    void Record(const char* event) { fLog.push_back(fSlot + " " + event); }

    std::string fSlot;
    // One log is shared by the observers of a test, which keeps the order between them and not
    // just within each.
    std::vector<std::string>& fLog;
};

class ScanSessionTest : public ::testing::Test {
protected:
    // Declared ahead of the observers, because each binds a reference to it while it is
    // constructed.
    std::vector<std::string> fLog;
    TScanSession fSession;
    RecordingObserver fFileCommands{"FileCommands", fLog}, fFindFiles{"FindFiles", fLog},
        fHints{"Hints", fLog}, fComparison{"Comparison", fLog}, fWindowsCleanup{"WindowsCleanup", fLog},
        fOverview{"Overview", fLog}, fInstalledApps{"InstalledApps", fLog}, fDiscoveries{"Discoveries", fLog},
        fSnapshot{"AutomaticSnapshot", fLog}, fFolderTree{"FolderTree", fLog},
        fViewFilters{"ViewFilters", fLog}, fSavedScans{"SavedScans", fLog}, fShell{"Shell", fLog};

    // By name; each observer leaves when its registration goes.
    std::map<std::string, TObserverRegistration> fRegistrations;

    // The registrations are the fixture's last member and so are destroyed first, while the
    // session and the observers still exist.
    void SetUp() override {
        for (const auto& [observer, name] : std::initializer_list<std::pair<RecordingObserver*, const char*>>{
                 {&fFileCommands, "FileCommands"},
                 {&fFindFiles, "FindFiles"},
                 {&fHints, "Hints"},
                 {&fComparison, "Comparison"},
                 {&fSavedScans, "SavedScans"},
                 {&fWindowsCleanup, "WindowsCleanup"},
                 {&fOverview, "Overview"},
                 {&fInstalledApps, "InstalledApps"},
                 {&fDiscoveries, "Discoveries"},
                 {&fSnapshot, "AutomaticSnapshot"},
                 {&fFolderTree, "FolderTree"},
                 {&fViewFilters, "ViewFilters"},
                 {&fShell, "Shell"}})
            fRegistrations[name] = fSession.AddObserver(*observer, name);
    }

    // The notices of one event, in the order heard.
    std::vector<std::string> Heard(const std::string& event) const { return test::HeardInOrder(fLog, event); }
};

TEST_F(ScanSessionTest, AnObserverRemovedDuringANotificationIsNotCalledAgain) {
    // Taken before anything is removed, as the base for both later counts: with the 13 observers
    // of SetUp, 11 remain after the first part and 10 after the second.
    const size_t all = fSession.GetObserverNames().size();
    // The overview takes the discoveries and itself out while the completion runs.
    fOverview.OnCompleted = [this] {
        fRegistrations["Discoveries"].Reset();
        // The overview ends its own registration from inside its own callback. The running
        // function lives in the observer, not in the registration, so it survives the reset.
        fRegistrations["Overview"].Reset();
    };
    TScanCompletion completion;
    fSession.NotifyScanCompleted(completion);
    const std::vector<std::string> heard = Heard("completed");
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "Discoveries"), 0);
    EXPECT_EQ(heard.back(), "Shell") << "the rest still hear it";
    EXPECT_EQ(fSession.GetObserverNames().size(), all - 2);

    // One that goes during a nested notification stays out of the outer one too.
    fLog.clear();
    // The overview has left by now, so its callback does not run again and this one is the single
    // hook that acts.
    fComparison.OnCompleted = [this] {
        // The closing notice must run before the reset: the snapshot hears it once, then goes
        // before the outer completion gets to it.
        fSession.NotifyClosing();
        fRegistrations["AutomaticSnapshot"].Reset();
    };
    fSession.NotifyScanCompleted(completion);
    // The log now mixes two events, so whole entries are counted: no "completed" but one "closing"
    // for the same observer.
    EXPECT_EQ(std::count(fLog.begin(), fLog.end(), "AutomaticSnapshot completed"), 0);
    EXPECT_EQ(std::count(fLog.begin(), fLog.end(), "AutomaticSnapshot closing"), 1);
    EXPECT_EQ(fSession.GetObserverNames().size(), all - 3);
}

} // namespace
} // namespace bh
