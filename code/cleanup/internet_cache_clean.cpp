#include "cleanup/internet_cache_clean.h"

#include "apps/action_data_text.h"
#include "fileops/internet_cache_cleanup.h"
#include "foundation/size_format.h"
#include "overview/overview_entry.h"
#include "session/scan_session.h"
#include "session/shell.h"

#include <fmt/format.h>

namespace bh {

TInternetCacheMessage DescribeInternetCacheCleanup(const TInternetCacheCleanupResult& result) {
    if (result.ErrorCode != ERROR_SUCCESS && result.RemovedCount == 0)
        return {
            fmt::format("Brenhavel could not clean the internet cache.\r\n\r\nError: {}", result.ErrorCode),
            mbiError};
    const TMessageBoxIcon icon =
        result.SkippedCount > 0 || result.ErrorCode != ERROR_SUCCESS ? mbiWarning : mbiInformation;
    if (result.RemovedCount == 0 && result.SkippedCount == 0)
        return {"The internet cache did not report any removable cached web entries.", icon};
    return {fmt::format(
                "Internet cache cleanup completed.\r\n\r\nRemoved: {} cache entries\r\nCould not remove: {} "
                "cache entries",
                FormatCount(result.RemovedCount), FormatCount(result.SkippedCount)),
            icon};
}

void CleanInternetCache(const TCacheCleanupContext& context, const TOverviewEntry& entry) {
    if (!context.CanStartCleanup())
        return;
    if (!context.AskYesNo(
            "Clean internet cache?",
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
    auto run = std::make_shared<TRun>();
    run->RefreshPaths = context.Services->BuildRefreshPaths(TextToStringArray(entry.ActionData));
    run->FreeSpaceBefore = context.Session.GetSpaceSavings().CaptureVolumes(run->RefreshPaths);
    run->Caption = entry.Caption;
    run->WaitWindow =
        context.Services->ShowWaitWindow(run->Caption,
                                         "Brenhavel is removing cached web content. Cookies, browsing "
                                         "history, and saved sign-ins are not included.",
                                         TWaitCancel::wcNone);
    context.DisableMainWindow();
    try {
        ClearInternetCacheAsync([context, run](const TInternetCacheCleanupResult& result) {
            run->WaitWindow.reset();
            context.EnableMainWindow();
            if (context.Session.IsClosing())
                return;
            const TInternetCacheMessage message = DescribeInternetCacheCleanup(result);
            context.ShowBox(run->Caption, message.Text, message.Icon);
            if (run->RefreshPaths.empty()) {
                context.RefreshOverview();
                return;
            }
            TFolderRefreshRequest request;
            request.Paths = run->RefreshPaths;
            request.ErrorTitle = run->Caption;
            request.ErrorLead = "Could not completely refresh the internet cache.";
            request.TrackSavings = true;
            request.FreeSpaceBefore = run->FreeSpaceBefore;
            request.RefreshOverview = true;
            context.Shell.RefreshScanFolders(std::move(request));
        });
    } catch (...) {
        run->WaitWindow.reset();
        context.EnableMainWindow();
        throw;
    }
}

} // namespace bh
