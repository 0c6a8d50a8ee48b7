#pragma once
// A window-less world for the cache clean-ups: a real session showing a
// scan of a temporary folder, the fake shell, a scripted user, and clean-up
// services that record what the window would have shown.

#include "cleanup/cache_cleanups.h"
#include "cleanup/overview_action_dispatcher.h"
#include "overview/overview_entry.h"
#include "session/scan_session.h"
#include "support/fake_shell.h"
#include "support/plain_ui_loop_test.h"
#include "support/scripted_user_interaction.h"
#include "ui/overview_refresh_requests.h"

#include <memory>
#include <string>
#include <vector>

namespace bh::test {

constexpr TWindowHandle kMainWindow = 7;
constexpr TWindowHandle kWaitWindow = 9;

class CacheCleanupFixture : public PlainUiLoopTest {
protected:
    CacheCleanupFixture();
    ~CacheCleanupFixture() override;

    // Shows a scan of `root` (its real volume), the world's temporary folder by default.
    void ShowScan(const std::string& root = {});
    // Answers the next boxes, runs the entry's action and waits until its
    // deletion, if any, has ended and its completion's timers have run.
    void Run(const TOverviewEntry& entry, std::vector<TDialogResult> answers = {idYes});

    std::vector<std::string> BoxTexts() const;

    TempFolder fTemp;
    std::shared_ptr<ScriptedUserInteraction> fUser = std::make_shared<ScriptedUserInteraction>();
    TUserInteractionInstallation fUserInstallation{fUser};
    std::vector<int64_t> fCredits;
    TScanSession fSession;
    FakeShell fShell;
    // What the clean-ups ask of the overview; fOverviewRefreshes keeps what it heard.
    TOverviewRefreshRequests fRefreshRequests;
    bool fMayStart = true;
    // "caption|text|cancellable" of each wait window, and how many are still open.
    std::vector<std::string> fWaitWindows;
    int fOpenWaitWindows = 0;
    std::vector<TCleanupTally> fSummaries;
    std::vector<TToolCleanupCommand> fCommands;
    // What the fake runner's routine returned for each command.
    std::vector<TCleanupCommandResult> fCommandResults;
    int fUnsupportedRuns = 0;
    std::vector<TOverviewRefresh> fOverviewRefreshes;
    // The cache clean-ups' rows, registered as the window registers them.
    std::unique_ptr<TOverviewActionDispatcher> fActions;

private:
    class TOverviewWatcher;
    class TFakeCommands;
    std::unique_ptr<TFakeCommands> fFakeCommands;
    std::unique_ptr<IOverviewRefreshObserver> fWatcher;
    TObserverRegistration fWatcherRegistration;
};

} // namespace bh::test
