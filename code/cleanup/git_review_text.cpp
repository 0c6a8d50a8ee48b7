/*
 * Renders one inspection result as the texts and links of a task dialog. BuildGitRepositoryReview
 * first collects the expanded details line by line in one string, then fills the request around
 * it. A non-empty block reason gives an error with a lone Close link; otherwise the indicators
 * decide between a warning and a plain confirmation. The verdict comes in through those two
 * arguments: the counts and lists of the inspection are printed but do not change it.
 */
#include "cleanup/git_review_text.h"

#include "foundation/display_time.h"
#include "foundation/file_time_helpers.h"
#include "foundation/size_format.h"
#include "platform/file_time.h"
#include "platform/text.h"

#include <fmt/format.h>

namespace bh {

namespace {

std::string ModifiedText(int64_t folderModified) {
    // Zero and negative ticks stop here, because the cast to uint64_t below would turn a value
    // such as -1 into a huge time.
    if (folderModified <= 0)
        return "Unknown";
    const TDateTime local = FileTimeToDateTime(FileTimeFromTicks(static_cast<uint64_t>(folderModified)));
    // A conversion that yields 0 is treated as no date, so the user reads "Unknown" and not a
    // formatted zero.
    const std::string text = local == 0 ? std::string() : FormatShortDateTime(local);
    return text.empty() ? "Unknown" : text;
}

void AddList(std::string& text, const char* heading, const std::vector<std::string>& items) {
    if (items.empty())
        return;
    // Exactly 50 items are taken as a list cut at that length: 50 paths get " (first 50)" after
    // the heading, 49 get the heading alone.
    text += std::string(heading) + (items.size() == 50 ? " (first 50)" : "") + ":\r\n";
    for (const std::string& item : items)
        text += "- " + ToDisplayName(item) + "\r\n";
}

} // namespace

TGitRepositoryReview BuildGitRepositoryReview(const std::string& caption, const TGitRepositoryPreflight& p,
                                              const std::string& repositoryPath, int64_t scannedSize,
                                              int64_t folderModified, const std::string& blockReason,
                                              const std::vector<std::string>& indicators) {
    const std::string modified = ModifiedText(folderModified);
    const std::string path = ToDisplayName(repositoryPath);
    std::string details;
    const auto line = [&details](const std::string& text) { details += text + "\r\n"; };
    line("Repository: " + path);
    line("Scanned size: " + FormatByteSize(scannedSize));
    line("Repository folder modified: " + modified);
    line("Branch: " + (p.Branch.empty() ? std::string("(unknown)") : p.Branch));
    line("Upstream: " + (p.Upstream.empty() ? std::string("(none)") : p.Upstream));
    line("Origin: " + (p.Remote.empty() ? std::string("(none)") : p.Remote));
    line(fmt::format("Working tree: {} staged, {} modified, {} untracked, {} ignored, {} conflicted",
                     p.StagedCount, p.ModifiedCount, p.UntrackedCount, p.IgnoredCount, p.ConflictCount));
    line(fmt::format("Branch position: {} ahead, {} behind; {}", p.AheadCount, p.BehindCount,
                     FormatCountOf(p.StashCount, "stash", "stashes")));
    // The noun agrees with the last count alone: counts of 2, 0 and 1 read "2 branch, 0 tag, 1
    // refs/reflog commit".
    line(fmt::format("Local-only reachability: {} branch, {} tag, {} refs/reflog {}", p.LocalOnlyCommitCount,
                     p.TagOnlyCommitCount, p.ReflogOnlyCommitCount,
                     NounFor(p.ReflogOnlyCommitCount, "commit", "commits")));
    line(fmt::format("Git worktrees: {}; submodules: {} ({} need attention)", p.Worktrees.size(),
                     p.SubmoduleCount, p.ProblemSubmoduleCount));
    line(
        "Ignored files are included in the unpublished-work manifest and will be moved with the repository.");
    if (!p.Worktrees.empty()) {
        line("Registered worktree paths:");
        for (const std::string& worktree : p.Worktrees)
            line("- " + ToDisplayName(worktree));
    }
    AddList(details, "Changed and untracked paths", p.Changes);
    AddList(details, "Ignored paths", p.IgnoredPaths);
    if (!p.SubmoduleStates.empty()) {
        line("Submodule state:");
        for (const std::string& state : p.SubmoduleStates)
            line("- " + ToDisplayName(state));
    }
    line("");
    // A block reason hides the indicators, so a blocked repository with unpublished work shows
    // just the reason here.
    if (!blockReason.empty()) {
        line("Removal blocked: " + blockReason);
    } else if (indicators.empty()) {
        line("No local unpublished-work indicators were found.");
    } else {
        line("Possible unpublished work:");
        for (const std::string& indicator : indicators)
            line("- " + indicator);
    }
    // Drops the line break of the last line. Each line added above ends in CR LF and the first
    // ones are unconditional, so there are always two characters to remove.
    details.resize(details.size() - 2);

    TGitRepositoryReview review;
    TTaskDialogRequest& request = review.Request;
    request.Caption = caption;
    request.Text = path + "\r\n\r\n" +
                   fmt::format("{}; repository folder modified {}.", FormatByteSize(scannedSize), modified);
    request.ExpandedInformation = details;
    if (!blockReason.empty()) {
        // Returning from this branch leaves RequireVerification false and VerificationText unset,
        // so a blocked review has no box to tick and no link that moves anything.
        review.Blocked = true;
        request.Title = "Cannot safely remove this repository";
        request.Icon = TTaskDialogIcon::tdiError;
        review.Footer = "Brenhavel did not change anything.";
        request.CommandLinks = {{"Close", ""}};
        return review;
    }
    review.RequireVerification = true;
    // One flag picks the title, the icon and the note under the move link, which keeps the three
    // from contradicting each other.
    const bool warn = !indicators.empty();
    request.Title = warn ? "Repository may contain unpublished work" : "Repository appears safe to remove";
    request.Icon = warn ? TTaskDialogIcon::tdiWarning : TTaskDialogIcon::tdiInformation;
    request.VerificationText = "I closed tools and agent tasks using this repository, reviewed this "
                               "snapshot, and want to move it to the Trash.";
    review.Footer =
        "The Git report is a snapshot. Changes made by an active process after inspection may not "
        "appear above. The complete repository will be moved to the Trash; Brenhavel never runs git "
        "clean, reset, or prune.";
    // The move has to stay the first link, since the header promises it at index 0.
    request.CommandLinks = {
        {"Move repository to Trash", warn ? "Move it to the Trash anyway, including all unpublished work."
                                          : "Move the complete repository folder to the Trash."},
        {"Cancel", "Leave the repository unchanged."}};
    return review;
}

} // namespace bh
