#pragma once
// The policy each overview row action is registered with: what it asks, how
// its output shows and what it refreshes. One table for the clean-ups' tests
// (the cache and tool rows) and the window's (every row).

#include "cleanup/cache_cleanup_texts.h"
#include "cleanup/cleanup_policy.h"
#include "overview/overview_action.h"

#include <map>
#include <vector>

namespace bh::test {

using TRowPolicies = std::map<int, TCleanupPolicy>;

namespace row_policies_detail {

struct TGroup {
    std::vector<TOverviewAction> Actions;
    TCleanupPolicy Policy;
};

// A duplicate action keeps its first policy, so a table that names one twice is one row short.
inline void Add(TRowPolicies& policies, const std::vector<TGroup>& groups) {
    for (const TGroup& group : groups)
        for (TOverviewAction action : group.Actions)
            policies.emplace(action, group.Policy);
}

} // namespace row_policies_detail

// The 29 rows of the cache and tool clean-ups' own tables.
inline TRowPolicies CacheRowPolicies() {
    using enum TCleanupQuestion;
    using enum TCleanupOutput;
    using enum TCleanupRefresh;
    std::vector<TOverviewAction> verified = {oaCleanCache, oaRemoveCrashReports, oaCleanDebuggerSymbols};
    for (TOverviewAction action : ApplicationCacheActions())
        verified.push_back(action);
    TRowPolicies policies;
    row_policies_detail::Add(policies,
                             {
                                 {verified, {cqConfirm, otSummary, crFoldersWithSavings}},
                                 {{oaCleanInternetCache}, {cqConfirm, otMessage, crFoldersWithSavings}},
                                 {{oaCleanNpmCache, oaCleanNuGetCache, oaCleanPipCache, oaCleanGoBuildCache,
                                   oaCleanGoModuleCache, oaCleanCondaCache, oaCleanDockerStorage},
                                  {cqConfirm, otSummary, crFolders}},
                                 {{oaCleanDeliveryOptimization, oaResetStoreCache, oaCleanScoopCache,
                                   oaCleanChocolateyCache, oaReviewWslStorage},
                                  {cqNone, otMessage, crNone}},
                             });
    return policies;
}

// Every action from 1 on: the cache rows and those of the other features.
inline TRowPolicies RowActionPolicies() {
    using enum TCleanupQuestion;
    using enum TCleanupOutput;
    using enum TCleanupRefresh;
    TRowPolicies policies = CacheRowPolicies();
    row_policies_detail::Add(
        policies, {
                      {{oaReviewWindowsCleanup, oaFreeOneDriveSpace, oaManageRestorePoints},
                       {cqNone, otMessage, crNone}},
                      {{oaEmptyRecycleBin, oaDeleteRecycleBinUser},
                       {cqListThenConfirm, otSummary, crFoldersWithSavings}},
                      {{oaCleanComponentStore}, {cqConfirm, otOutputWindow, crQueuedFolders}},
                      {{oaCleanWindowsHandler}, {cqConfirm, otProgressWindow, crQueuedFolders}},
                      {{oaReviewAdditionalWindowsCleanup}, {cqReview, otProgressWindow, crQueuedFolders}},
                      {{oaReviewFiles, oaReviewFilesOldest, oaReviewFilesBySize, oaReviewDownloads,
                        oaReviewIisLogs, oaCleanTempFiles},
                       {cqReview, otWindow, crNone}},
                      {{oaReviewPrintQueue}, {cqReview, otWindow, crQueuedFolders}},
                      {{oaManageAppleBackups, oaManageOutlook, oaManageDellRecovery, oaManageInstalledApp,
                        oaOpenInWindowsExplorer},
                       {cqNone, otHandover, crNone}},
                      {{oaUninstallApp}, {cqConfirm, otHandover, crFolders}},
                      {{oaManageSavedScans, oaReviewPossibleDuplicates}, {cqNone, otWindow, crNone}},
                      {{oaRefreshDevelopmentArtifacts}, {cqNone, otNone, crOverviewPreserve}},
                      {{oaCopyFullPath}, kNotACleanup},
                  });
    return policies;
}

} // namespace bh::test
