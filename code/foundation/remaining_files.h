#pragma once
// After a deletion: which requested paths are gone, and which files remained
// below them (and who holds those).

#include "foundation/direct_delete_entry.h"
#include "foundation/file_in_use_lookup.h"
#include "foundation/file_operation.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

constexpr int32_t kRemainingFilesMaxCount = 100;
constexpr uint32_t kRemainingFilesBudgetMs = 250;

// How long each step may take. The program keeps the defaults; a test that
// checks what the steps find, not their bound, gives a busy machine longer.
struct TRemainingFilesBudget {
    uint32_t DiscoveryMs = kRemainingFilesBudgetMs;
    uint32_t LookupMs = kFileInUseLookupBudgetMs;
};

// The paths, in order and unchanged, that no longer exist. A path that exists
// or cannot be examined (access denied) is not listed; a symbolic link whose
// target is gone still exists.
std::vector<std::string> FilterDeletedPaths(const std::vector<std::string>& paths);

// Up to 100 files below (or at) the paths, found within 250 ms; symbolic
// links and other file systems are not entered. True when the walk completed.
bool DiscoverRemainingFiles(const std::vector<std::string>& paths, const std::function<bool()>& isCancelled,
                            std::vector<TDirectDeleteFailure>& failures, int32_t& examinedCount,
                            uint32_t budgetMs = kRemainingFilesBudgetMs);

// Sets FileInUseApplications from the files remaining below the paths,
// unless every path is already listed as deleted.
void IdentifyApplicationsForRemainingFiles(TFileOperationResult& result,
                                           const std::vector<std::string>& paths,
                                           const std::function<bool()>& isCancelled,
                                           const TRemainingFilesBudget& budget = {});

} // namespace bh
