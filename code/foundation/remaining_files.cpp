/*
 * Works out what a deletion left behind. A depth-first walk over an explicit stack collects the
 * files that still exist at or below the requested paths, bounded by a file count, a time budget
 * and the caller's cancel check. Its list then goes to the lookup that names the applications
 * holding those files; an abandoned walk skips that lookup and leaves a line in the log instead.
 */
#include "foundation/remaining_files.h"

#include "foundation/diagnostic_log.h"
#include "foundation/file_in_use_lookup.h"
#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/file_time.h"
#include "platform/known_folders.h"

namespace bh {

std::vector<std::string> FilterDeletedPaths(const std::vector<std::string>& paths) {
    std::vector<std::string> deleted;
    for (const std::string& path : paths)
        if (IsEntryGone(path))
            deleted.push_back(path);
    return deleted;
}

bool DiscoverRemainingFiles(const std::vector<std::string>& paths, const std::function<bool()>& isCancelled,
                            std::vector<TDirectDeleteFailure>& failures, int32_t& examinedCount,
                            uint32_t budgetMs) {
    examinedCount = 0;
    failures.clear();
    uint64_t start = GetTickCount64();
    // Asked before each popped path and each entry, so a long walk stops partway through a folder
    // too. An empty isCancelled means never cancelled, and a budget of 0 ends the walk at the
    // first path.
    auto overBudget = [&] { return (isCancelled && isCancelled()) || GetTickCount64() - start >= budgetMs; };
    // Stored in reverse so that the first requested path is popped first: {A, B} becomes B, A with
    // A on top.
    std::vector<std::string> stack(paths.rbegin(), paths.rend());
    TDirectoryEnumerator enumerator;
    while (!stack.empty() && static_cast<int32_t>(failures.size()) < kRemainingFilesMaxCount) {
        if (overBudget())
            return false;
        std::string path = std::move(stack.back());
        stack.pop_back();
        TFileStatus status;
        // A path that is gone or cannot be examined adds nothing and does not fail the walk.
        if (StatPath(path, status) != ERROR_SUCCESS)
            continue;
        if (status.Kind != fkDirectory) {
            failures.push_back({path, 0});
            continue;
        }
        TUniqueFd folder;
        if (OpenDirectory(path, folder) != ERROR_SUCCESS)
            continue;
        enumerator.List(folder.Get());
        for (const TDirectoryEntry& entry : enumerator.Entries()) {
            if (overBudget())
                return false;
            ++examinedCount;
            std::string child = JoinPath(path, std::string(entry.Name));
            if (entry.Status.Kind != fkDirectory) {
                failures.push_back({child, 0});
                // Leaves only the inner loop; the outer condition then ends the walk, which still
                // returns true, so a full list of 100 counts as a result.
                if (static_cast<int32_t>(failures.size()) >= kRemainingFilesMaxCount)
                    break;
            } else if (!entry.IsMountPoint) {
                stack.push_back(std::move(child));
            }
        }
    }
    return true;
}

void IdentifyApplicationsForRemainingFiles(TFileOperationResult& result,
                                           const std::vector<std::string>& paths,
                                           const std::function<bool()>& isCancelled,
                                           const TRemainingFilesBudget& budget) {
    if (paths.empty() || result.DeletedFiles.size() >= paths.size())
        return;
    std::vector<TDirectDeleteFailure> failures;
    int32_t examined = 0;
    if (DiscoverRemainingFiles(paths, isCancelled, failures, examined, budget.DiscoveryMs))
        result.FileInUseApplications =
            GetFileInUseApplicationsBounded(failures, isCancelled, {}, budget.LookupMs);
    else
        LogDiagnostic("FileInUseLookup", "Skipped application lookup because remaining-file discovery was "
                                         "cancelled or exceeded its time budget.");
}

} // namespace bh
