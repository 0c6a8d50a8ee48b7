#pragma once
// The targeted refresh of folders of the current scan: what the window asks
// for, what it remembers of each folder, and the worker that re-reads them.

#include "session/space_savings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

class TIndexedFolder;
struct TTreeNode;

// What of a folder is read again: everything below it, or only its own
// entries (the subfolders it keeps keep what they hold).
enum class TFolderRefreshScope { frsSubtree, frsOwnEntries };

struct TFolderRefreshRequest {
    std::vector<std::string> Paths{};
    // Subtree: only the outermost of nested paths is read. Own entries: each
    // folder is, the deepest first.
    TFolderRefreshScope Scope = TFolderRefreshScope::frsSubtree;
    // The warning box of failures: its caption and first line. Without a
    // caption failures are only logged ("FolderRefresh").
    std::string ErrorTitle{};
    std::string ErrorLead{};
    // Credits what each refreshed folder lost to the lifetime space savings.
    bool TrackSavings = false;
    std::vector<TSpaceSavingsVolumeState> FreeSpaceBefore{};
    std::function<void()> OnComplete{}; // may be empty
    std::vector<TSpaceSavingsCandidate> AdditionalSavingsCandidates{};
    bool RefreshOverview = false;
};

struct TFolderRefreshTarget {
    TIndexedFolder* Folder = nullptr;
    TFolderRefreshScope Scope = TFolderRefreshScope::frsSubtree;
    TTreeNode* Node = nullptr; // its node in the folder tree, or none
    bool WasExpanded = false;
    std::string Path; // as asked for, outermost form
    int64_t PreviousAllocatedSize = 0;
};

struct TFolderRefreshOutcome {
    // "path: message" per folder that failed, CR LF between them.
    std::string ErrorMessage;
    std::vector<TSpaceSavingsCandidate> SavingsCandidates;
};

// Re-reads each target's folder from disk into the tree, in order; a folder
// that fails does not stop the others. The savings candidates are the
// request's additional ones followed by one per folder refreshed: what the
// folder lost with TrackSavings, else 0.
TFolderRefreshOutcome RefreshFolderTargets(const std::vector<TFolderRefreshTarget>& targets,
                                           const TFolderRefreshRequest& request);

} // namespace bh
