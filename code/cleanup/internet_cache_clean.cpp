/*
 * Runs the confirmed clean-up of the web cache from question to refresh. The dispatcher row leads
 * to a function that asks, opens a wait window, disables the owner and starts the asynchronous
 * work. One shared state object links the steps: the paths go in first, the free space is added
 * before the removal, and the completion reads both for the refresh. The message is built apart
 * from this flow, from the result alone.
 */
#include "cleanup/internet_cache_clean.h"

#include "apps/action_data_text.h"
#include "cleanup/overview_action_dispatcher.h"
#include "fileops/internet_cache_cleanup.h"
#include "foundation/size_format.h"
#include "overview/overview_entry.h"
#include "platform/win32_error.h"
#include "session/scan_session.h"
#include "session/shell.h"

#include <fmt/format.h>

namespace bh {

TInternetCacheMessage DescribeInternetCacheCleanup(const TInternetCacheCleanupResult& result) {
    // An error counts as total failure only when nothing was removed. With an error after 3
    // removals, the text below reports the 3 and the icon becomes a warning.
    if (result.ErrorCode != ERROR_SUCCESS && result.RemovedCount == 0)
        return {"Brenhavel could not clean the internet cache.\r\n\r\n" +
                    DescribeFailureCause(HResultFromWin32(result.ErrorCode)),
                mbiError};
    const TMessageBoxIcon icon =
        result.SkippedCount > 0 || result.ErrorCode != ERROR_SUCCESS ? mbiWarning : mbiInformation;
    // An error with no removals has already returned, so the icon here is the information one.
    if (result.RemovedCount == 0 && result.SkippedCount == 0)
        return {"The internet cache did not report any removable cached web entries.", icon};
    return {fmt::format(
                "Internet cache cleanup completed.\r\n\r\nRemoved: {} cache entries\r\nCould not remove: {} "
                "cache entries",
                FormatCount(result.RemovedCount), FormatCount(result.SkippedCount)),
            icon};
}

void CleanInternetCache(const TCleanupKit& kit, const TOverviewEntry& entry) {
    if (!kit.CanStart())
        return;
    if (!kit.Ask("Clean internet cache?",
                 fmt::format("Remove approximately {} of cached web content?\r\n\r\nBrenhavel will use the "
                             "internet cache's own interface and will not request removal of cookies or "
                             "browsing-history entries. Entries that are in use may be left in place.",
                             FormatByteSize(entry.Amount, false)),
                 mbiQuestion))
        return;
    struct TRun {
        std::vector<std::string> RefreshPaths;
        std::vector<TSpaceSavingsVolumeState> FreeSpaceBefore;
        std::string Caption;
        ICleanupWaitWindowPtr WaitWindow;
    };
    // Shared because this function returns before the work ends: both callbacks hold the state,
    // which keeps the paths, caption and wait window alive until then.
    auto run = std::make_shared<TRun>();
    run->RefreshPaths = kit.RefreshPathsOf(TextToStringArray(entry.ActionData));
    run->Caption = entry.Caption;
    run->WaitWindow =
        kit.OpenWaitWindow({.Caption = run->Caption,
                            .Text = "Brenhavel is removing cached web content. Cookies, browsing "
                                    "history, and saved sign-ins are not included.",
                            .Cancel = TWaitCancel::wcNone});
    kit.DisableOwner();
    try {
        // The free space is read on the clean-up's thread: a mount may hang.
        auto capture = [run, read = kit.GetSession().GetSpaceSavings().GetCapture()] {
            run->FreeSpaceBefore = read(run->RefreshPaths);
        };
        // The completion takes its own copy of the kit, as the caller's reference may be gone by
        // the time it runs.
        ClearInternetCacheAsync(
            [kit, run](const TInternetCacheCleanupResult& result) {
                // Undone before the closing check, so the owner is enabled again even when the
                // session is ending and the message and refresh are skipped.
                run->WaitWindow.reset();
                kit.EnableOwner();
                if (kit.GetSession().IsClosing())
                    return;
                const TInternetCacheMessage message = DescribeInternetCacheCleanup(result);
                kit.Tell(run->Caption, message.Text, message.Icon);
                // Runs after a failure too, since some entries may already be gone.
                kit.Refresh({.Paths = run->RefreshPaths,
                             .ErrorTitle = run->Caption,
                             .ErrorLead = "Could not completely refresh the internet cache.",
                             .FreeSpaceBefore = run->FreeSpaceBefore});
            },
            std::move(capture));
    } catch (...) {
        // If starting throws, the owner must not stay disabled behind a wait window that offers no
        // cancel.
        run->WaitWindow.reset();
        kit.EnableOwner();
        throw;
    }
}

void RegisterInternetCacheCleanup(TOverviewActionDispatcher& actions) {
    actions.Register(
        {oaCleanInternetCache,
         {TCleanupQuestion::cqConfirm, TCleanupOutput::otMessage, TCleanupRefresh::crFoldersWithSavings},
         &CleanInternetCache});
}

} // namespace bh
