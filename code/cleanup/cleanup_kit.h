#pragma once
// What every clean-up works with, by one name each: the start test, the
// question, the wait window, the owner's enabled state, the summary, the
// error report, the folders to read again, the tool commands' runner and the
// refresh its policy names. The windows (or a test) give the parts only they
// have; each part left empty is the plain one. A row's handler gets the kit
// of the policy its row was registered with: that policy is its refresh.
// UI thread only.

#include "cleanup/cleanup_command.h"
#include "cleanup/cleanup_policy.h"
#include "foundation/user_interaction.h"
#include "session/folder_refresh.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bh {

class IShell;
class TOverviewRefreshRequests;
class TScanSession;

struct TCleanupKitParts {
    // None: the session's start test of a clean-up.
    std::function<bool()> CanStart{};
    // None: no wait window.
    TCreateCleanupWaitWindowFunc OpenWaitWindow{};
    // None: logged.
    TReportCleanupErrorProc ReportError{};
    // The tool commands' runner; asserted when a command runs.
    ICleanupCommands* Commands = nullptr;
    // None: the summary box over the owner.
    std::function<void(const TCleanupTally& tally)> ShowSummary{};
    // None: BuildCleanupRefreshPaths over the current scan.
    std::function<std::vector<std::string>(const std::vector<std::string>& paths)> RefreshPathsOf{};
    // None: the session's folder refresher.
    std::function<bool(TFolderRefreshRequest request)> RefreshFolders{};
};

struct TCleanupRefreshRequest {
    // None: the refresh of the row's policy. Named only for an outcome the
    // row's refresh does not fit (a stale row, nothing removed, no row).
    std::optional<TCleanupRefresh> Policy{};
    // Folders of the scan, as RefreshPathsOf gave them.
    std::vector<std::string> Paths{};
    std::string ErrorTitle{};
    std::string ErrorLead{};
    // Only with crFoldersWithSavings.
    std::vector<TSpaceSavingsVolumeState> FreeSpaceBefore{};
    // Runs when the folders' refresh ends, and also when none started.
    std::function<void()> OnComplete{};
    // Only with crQueuedFolders: dropped when the overview's presentation
    // moved on from this generation before its turn (-1: tied to none), and
    // whether the overview is refreshed after the folders.
    int32_t ExpectedPresentationGeneration = -1;
    bool RefreshOverview = true;
};

// A copyable handle: every copy shares the same parts.
class TCleanupKit {
public:
    TCleanupKit(TScanSession& session, IShell& shell, TOverviewRefreshRequests& overviewRefreshes,
                TCleanupKitParts parts = {});

    // The same parts for a run of a row registered with `policy`.
    TCleanupKit ForPolicy(const TCleanupPolicy& policy) const;

    TScanSession& GetSession() const { return *fSession; }
    IShell& GetShell() const { return *fShell; }
    const TCleanupKitParts& GetParts() const { return *fParts; }

    // The session's own start test of a clean-up.
    bool CanStart() const;
    // Yes and No over the owner, No the default: true only for Yes.
    bool Ask(const std::string& caption, const std::string& text, TMessageBoxIcon icon) const;
    // A box with OK over the owner.
    void Tell(const std::string& caption, const std::string& text, TMessageBoxIcon icon) const;
    ICleanupWaitWindowPtr OpenWaitWindow(const TCleanupWaitWindowRequest& request) const;
    void DisableOwner() const;
    void EnableOwner() const;
    void ShowSummary(const TCleanupTally& tally) const;
    void ReportError(const std::string& caption, const std::string& summary,
                     const std::string& details) const;
    std::vector<std::string> RefreshPathsOf(const std::vector<std::string>& paths) const;
    // Hands the command to the tool commands' runner, to be followed by the row's refresh.
    void RunCommand(TToolCleanupCommand command) const;
    // The refresh the request or else the row's policy names.
    void Refresh(TCleanupRefreshRequest request) const;

private:
    TScanSession* fSession;
    IShell* fShell;
    TOverviewRefreshRequests* fOverviewRefreshes;
    std::shared_ptr<const TCleanupKitParts> fParts;
    // The policy of the row this kit runs for; none outside a row's run.
    std::optional<TCleanupPolicy> fPolicy;

    TCleanupRefresh RowRefresh() const;
};

} // namespace bh
