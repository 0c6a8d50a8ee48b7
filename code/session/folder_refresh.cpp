/*
 * Re-reads the targets one after another and gathers the failure texts and savings candidates in a
 * single outcome. A failure shows itself either as an exception or as growth of the root's list of
 * failed folders during the read. Both add error lines and no candidate for that target, and the
 * loop goes on with the next one.
 */
#include "session/folder_refresh.h"

#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "platform/exceptions.h"
#include "scan/indexed_root_folder.h"

#include <exception>

namespace bh {

namespace {

// A folder that could not be listed: its path and why.
std::string DescribeFailure(const TScanError& failure) {
    std::string reason =
        failure.MessageText.empty() ? SysErrorMessage(failure.ErrorCode) : failure.MessageText;
    return failure.FileName + ": " + reason;
}

} // namespace

TFolderRefreshOutcome RefreshFolderTargets(const std::vector<TFolderRefreshTarget>& targets,
                                           const TFolderRefreshRequest& request) {
    TFolderRefreshOutcome outcome;
    outcome.SavingsCandidates = request.AdditionalSavingsCandidates;
    auto addError = [&outcome](const std::string& line) {
        if (!outcome.ErrorMessage.empty())
            outcome.ErrorMessage += "\r\n";
        outcome.ErrorMessage += line;
    };
    for (const TFolderRefreshTarget& target : targets) {
        TIndexedRootFolder* root = target.Folder->GetRootFolder();
        // Entries past this count are taken as this read's own: with 2 before and 5 after, indexes
        // 2 to 4 are reported.
        const size_t failedBefore = root ? root->GetFailedFolders().size() : 0;
        try {
            if (target.Scope == TFolderRefreshScope::frsOwnEntries)
                target.Folder->RefreshOwnEntries();
            else
                target.Folder->Refresh();
            // Folders that cannot be listed become failed folders of the scan, not exceptions.
            if (root) {
                const std::vector<TScanError> failures = root->GetFailedFolders();
                if (failures.size() > failedBefore) {
                    for (size_t i = failedBefore; i < failures.size(); ++i)
                        addError(DescribeFailure(failures[i]));
                    // After an incomplete read a smaller size need not mean freed space, so no
                    // candidate is made.
                    continue;
                }
            }
            int64_t freed = 0;
            const int64_t now = target.Folder->GetTotalAllocatedFolderSize();
            // Growth counts as 0, never as a negative amount: 500 before and 300 now gives 200,
            // 300 before and 500 now gives 0.
            if (request.TrackSavings && now < target.PreviousAllocatedSize)
                freed = target.PreviousAllocatedSize - now;
            outcome.SavingsCandidates.push_back(CreateSpaceSavingsCandidate(target.Path, freed));
        } catch (...) {
            const std::string message = ExceptionMessage(std::current_exception());
            LogDiagnostic("FolderRefresh",
                          "Path=" + Quoted(target.Path) + "; " + DescribeException(std::current_exception()));
            addError(target.Path + ": " + message);
        }
    }
    return outcome;
}

} // namespace bh
