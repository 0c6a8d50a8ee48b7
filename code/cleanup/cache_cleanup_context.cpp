/*
 * Carries out the small window steps the cache clean-ups share by passing them on to the user
 * interaction, the shell and the refresh requests. The context holds plain references to the
 * session, the shell and the refresh requests, so these have to outlive it.
 */
#include "cleanup/cache_cleanup_context.h"

#include "ui/overview_refresh_requests.h"
#include "session/scan_session.h"
#include "session/shell.h"

namespace bh {

TDialogResult TCacheCleanupContext::ShowBox(const std::string& caption, const std::string& text,
                                            TMessageBoxIcon icon) const {
    return GetUserInteraction()->ShowMessageBox(
        {.Owner = Shell.GetOwner(), .Caption = caption, .Text = text, .Icon = icon});
}

bool TCacheCleanupContext::AskYesNo(const std::string& caption, const std::string& text,
                                    TMessageBoxIcon icon) const {
    return GetUserInteraction()->ShowMessageBox({.Owner = Shell.GetOwner(),
                                                 .Caption = caption,
                                                 .Text = text,
                                                 .Icon = icon,
                                                 .Buttons = mbbYesNo,
                                                 .DefaultButton = idNo}) == idYes;
}

// Nothing here restores the window by itself: whoever disables it has to call EnableMainWindow
// afterwards.
void TCacheCleanupContext::DisableMainWindow() const {
    GetUserInteraction()->DisableWindow(Shell.GetOwner());
}

void TCacheCleanupContext::EnableMainWindow() const {
    GetUserInteraction()->EnableWindow(Shell.GetOwner());
}

void TCacheCleanupContext::RefreshOverview() const {
    OverviewRefreshes.NotifyOverviewRefreshWanted(
        {.Scope = TOverviewScope::osFull, .Presentation = TOverviewPresentation::opReplace});
}

// An unset start test refuses the clean-up; calling the empty function would throw. Services
// itself is not tested and must be set.
bool TCacheCleanupContext::CanStartCleanup() const {
    return Services->CanStartCleanup && Services->CanStartCleanup();
}

} // namespace bh
