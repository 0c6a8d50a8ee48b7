#pragma once
// What the review of a Git repository shows before it is moved to the
// Trash: the question, its snapshot of the inspection, and whether the move
// needs the acknowledgment box. The window shows it (cleanup/widgets/).

#include "cleanup/git_preflight.h"
#include "ui/task_dialog_request.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

inline constexpr char kGitReviewAcknowledgeFooter[] = "Select the acknowledgment box before continuing.";

struct TGitRepositoryReview {
    // Its command links: "Move repository to Trash" (index 0, when not
    // blocked) and "Cancel", or "Close" alone when blocked.
    TTaskDialogRequest Request;
    std::string Footer;
    // "Move" is refused until the acknowledgment box is ticked.
    bool RequireVerification = false;
    bool Blocked = false;
};

// folderModified: the folder's last write as FILETIME ticks, 0 when unknown.
TGitRepositoryReview BuildGitRepositoryReview(const std::string& caption,
                                              const TGitRepositoryPreflight& preflight,
                                              const std::string& repositoryPath, int64_t scannedSize,
                                              int64_t folderModified, const std::string& blockReason,
                                              const std::vector<std::string>& indicators);

} // namespace bh
