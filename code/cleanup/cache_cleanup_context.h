#pragma once
// What every cache and tool clean-up works with: the session, the shell, the
// overview's refresh requests and the shared clean-up services, with the small steps they all take (a box
// owned by the main window, the main window's enabled state, the overview's
// refresh). UI thread only.

#include "cleanup/cache_cleanup_services.h"
#include "foundation/user_interaction.h"

#include <memory>
#include <string>

namespace bh {

class IShell;
class TOverviewRefreshRequests;
class TScanSession;

struct TCacheCleanupContext {
    TScanSession& Session;
    IShell& Shell;
    TOverviewRefreshRequests& OverviewRefreshes;
    std::shared_ptr<const TCacheCleanupServices> Services;

    // A box owned by the main window.
    TDialogResult ShowBox(const std::string& caption, const std::string& text, TMessageBoxIcon icon) const;
    // Yes and No, No the default: true only for Yes.
    bool AskYesNo(const std::string& caption, const std::string& text, TMessageBoxIcon icon) const;
    void DisableMainWindow() const;
    void EnableMainWindow() const;
    // The whole overview again, its rows replaced.
    void RefreshOverview() const;
    bool CanStartCleanup() const;
};

} // namespace bh
