/*
 * Works out what a clean-up did, puts it into words and names the folders to read again. For a
 * tool, MeasureCleanupFolders runs before and after it, and TallyToolCleanup and
 * RefreshPathsAfterToolRun compare the two lists by position. For a removal of listed entries,
 * TallyOfListedRemoval converts the counts instead. Both ways give a TCleanupTally, which
 * FormatCleanupSummary turns into the text and icon of the closing box.
 */
#include "cleanup/cleanup_command.h"

#include "foundation/size_format.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/tree_usage.h"
#include "platform/win32_error.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"
#include "session/top_level_paths.h"

#include <algorithm>
#include <cassert>

namespace bh {

namespace {

// Takes off one slash at most and leaves the root alone: "/a/b/" becomes "/a/b", while "/" stays
// "/".
std::string WithoutTrailingSlash(std::string path) {
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

bool CanStartCleanup(const TScanSession& session) {
    return session.CanStartCleanup();
}

// A path the scan knows as a folder is refreshed itself; any other, such as a file, is replaced by
// its parent, so "/a/b.txt" gives "/a". Without a scan every path takes the parent way. Paths
// whose parent is empty are dropped.
std::vector<std::string> BuildCleanupRefreshPaths(TIndexedRootFolder* scan,
                                                  const std::vector<std::string>& paths) {
    std::vector<std::string> collected;
    for (const std::string& path : paths) {
        if (scan && FindScanFolderByPath(scan, path)) {
            collected.push_back(WithoutTrailingSlash(path));
            continue;
        }
        // The slash has to go before the parent is taken, so that the last name is what gets cut
        // off and not just the slash.
        std::string parent = WithoutTrailingSlash(ExtractFileDir(WithoutTrailingSlash(path)));
        if (!parent.empty())
            collected.push_back(std::move(parent));
    }
    // Folders inside another collected folder need no refresh of their own. The scan's own name
    // comparison decides what counts as inside; without a scan names must match exactly.
    return GetTopLevelPaths(collected, scan ? scan->GetComparison() : TNameComparison::Exact);
}

// Two files and one folder read "2 files and 1 folder". With one entry of unknown kind added, the
// same counts become "4 items".
std::string FormatCleanupCounts(const TCleanupCounts& counts) {
    std::vector<std::string> parts;
    if (counts.Items > 0) {
        // Beside entries of an untold kind a file is an item too: "2 files
        // and 1 item" would read as if the item were none of the files.
        parts.push_back(FormatCountOf(counts.Files + counts.Folders + counts.Items, "item", "items"));
    } else {
        if (counts.Files > 0)
            parts.push_back(FormatCountOf(counts.Files, "file", "files"));
        if (counts.Folders > 0)
            parts.push_back(FormatCountOf(counts.Folders, "folder", "folders"));
    }
    // Bytes are what the counted entries held: of none, none are told.
    if (parts.empty())
        return "nothing";
    std::string text = parts[0];
    if (parts.size() > 1)
        text += " and " + parts[1];
    // Tests whether a size is known, not whether it is above zero, so a known size of 0 is still
    // told.
    if (counts.Bytes)
        text += " (" + FormatByteSize(*counts.Bytes) + ")";
    return text;
}

namespace {

// The first remainder opens a new paragraph and the others follow on lines of their own. An empty
// list gives an empty string, so callers can append the result without a test.
std::string FormatRemainders(const std::vector<TCleanupRemainder>& remainders) {
    std::string text;
    for (const TCleanupRemainder& remainder : remainders)
        text += (text.empty() ? "\r\n\r\n" : "\r\n") + FormatByteSize(remainder.Bytes) + " remains in " +
                remainder.Where + ".";
    return text;
}

} // namespace

// Gives one sentence for each kind with a count above zero, in table order. Why is joined directly
// to the counted words, so it has to bring its own punctuation.
std::vector<std::string> FormatNotOfferedReasons(const TUntakenEntries& entries) {
    static constexpr struct {
        TUntaken Kind;
        const char* One;
        const char* Many;
        const char* Why;
    } kNotOffered[] = {
        {TUntaken::utSocket, "socket stays", "sockets stay", ": Brenhavel does not remove sockets."},
        {TUntaken::utFifo, "FIFO stays", "FIFOs stay", ": Brenhavel does not remove FIFOs."},
        {TUntaken::utDevice, "device stays", "devices stay", ": Brenhavel does not remove devices."},
        {TUntaken::utOtherUser, "item of another user stays", "items of other users stay", "."},
        {TUntaken::utUnreadable, "item could not be read and stays", "items could not be read and stay", "."},
    };
    std::vector<std::string> reasons;
    for (const auto& kind : kNotOffered)
        if (const int64_t count = entries.Of(kind.Kind); count > 0)
            reasons.push_back(FormatCountOf(count, kind.One, kind.Many) + kind.Why);
    return reasons;
}

// The order is fixed: entries never offered for removal, then those that stayed, then removed
// files with other links. The last group is not about failures; it explains why less space came
// free than the files' sizes suggest.
std::vector<std::string> FormatRemovalReasons(const TListedRemovalTally& removal) {
    std::vector<std::string> reasons = FormatNotOfferedReasons(removal.NotOfferedBy);
    const std::vector<std::string> stayed = FormatStayReasons(removal.Stayed);
    reasons.insert(reasons.end(), stayed.begin(), stayed.end());
    if (removal.LinkedElsewhere > 0)
        reasons.push_back(
            removal.LinkedElsewhere == 1
                ? "1 file that went has another link, so its space does not come free yet."
                : FormatCount(removal.LinkedElsewhere) +
                      " files that went have other links, so their space does not come free yet.");
    return reasons;
}

// Entries not offered are counted as Items on the left side. Any of them makes FormatCleanupCounts
// merge the kinds, so 3 files left and 2 entries not offered read "5 items".
TCleanupTally TallyOfListedRemoval(const std::string& title, const TListedRemovalTally& removal,
                                   TLeftInPlace leftInPlace) {
    return {.Title = title,
            .Removed = {.Files = removal.FilesRemoved,
                        .Folders = removal.FoldersRemoved,
                        .Bytes = removal.BytesFreed},
            .Left = {.Files = removal.FilesLeft, .Folders = removal.FoldersLeft, .Items = removal.NotOffered},
            .LeftInPlace = leftInPlace,
            .Reasons = FormatRemovalReasons(removal)};
}

// The cases are tested in order: not measured, nothing left, nothing removed with known reasons,
// leftovers that were expected, and other leftovers. An unmeasured tally returns first because its
// counts mean nothing and must not be shown as "nothing removed".
TCleanupSummary FormatCleanupSummary(const TCleanupTally& tally) {
    if (tally.Measure == TCleanupMeasure::cmNotMeasured)
        return {tally.Title + " completed.", mbiInformation};
    const std::string removed = FormatCleanupCounts(tally.Removed);
    const std::string remainders = FormatRemainders(tally.Remainders);
    std::string reasons;
    for (const std::string& reason : tally.Reasons)
        reasons += "\r\n" + reason;
    // Each reason already starts with a line break; this second one in front makes an empty line
    // before the first reason.
    if (!reasons.empty())
        reasons = "\r\n" + reasons;
    if (tally.Left.IsEmpty())
        return {tally.Title + " completed.\r\n\r\n" +
                    (tally.Disposal == TCleanupDisposal::cdMovedToTrash
                         ? "Moved " + removed + " to the Trash."
                         : "Removed " + removed + ".") +
                    remainders + reasons,
                mbiInformation};
    const std::string left = FormatCleanupCounts(tally.Left);
    // Expected leftovers are no cause for alarm, so only the other kind gets the warning icon.
    const TMessageBoxIcon icon = tally.LeftInPlace == TLeftInPlace::lipExpected ? mbiInformation : mbiWarning;
    TCleanupSummary summary;
    if (tally.Removed.IsEmpty() && !reasons.empty()) {
        // Nothing went, and why is known: said so, not as a failure.
        summary = {"Nothing could be removed.\r\n\r\nLeft in place: " + left + reasons, icon};
    } else if (tally.LeftInPlace == TLeftInPlace::lipExpected) {
        summary = {tally.Title + " completed.\r\n\r\nRemoved: " + removed + "\r\nLeft in place: " + left +
                       remainders +
                       (reasons.empty() ? "\r\n\r\nFiles that are in use or protected are expected to remain."
                                        : reasons),
                   icon};
    } else {
        summary = {tally.Title + " completed with some items left in place.\r\n\r\nRemoved: " + removed +
                       "\r\nCould not remove: " + left + remainders +
                       (reasons.empty()
                            ? "\r\n\r\nSome items may still be open in another application, or your "
                              "account may not have permission to delete them."
                            : reasons),
                   icon};
    }
    // Reached only when something was left, since the case without leftovers has returned above.
    if (!tally.FileInUseApplications.empty()) {
        summary.Text +=
            "\r\n\r\nBrenhavel identified these applications as using some of the remaining files:";
        for (const std::string& application : tally.FileInUseApplications)
            summary.Text += "\r\n  " + application;
    }
    return summary;
}

// Removed amounts appear only if at least one folder could be measured; otherwise the text goes
// straight to the pointer to the details.
std::string FormatToolFailureSummary(const TCleanupTally& tally) {
    std::string text = tally.Title + " did not finish.";
    if (tally.Measure == TCleanupMeasure::cmMeasured)
        text += "\r\n\r\nRemoved " + FormatCleanupCounts(tally.Removed) + "." +
                FormatRemainders(tally.Remainders);
    return text + "\r\n\r\nWhat the tool reported is under Details.";
}

void ShowCleanupSummary(TWindowHandle owner, const TCleanupTally& tally) {
    const TCleanupSummary summary = FormatCleanupSummary(tally);
    GetUserInteraction()->ShowMessageBox({.Owner = owner,
                                          .Caption = tally.Title,
                                          .Text = summary.Text,
                                          .Icon = summary.Icon,
                                          .Buttons = mbbOk});
}

// Returns one record per folder in the order given, also for folders that are absent or
// unreadable. The comparing functions match records by position, so the same list has to be passed
// before and after the tool runs.
std::vector<TCleanupFolderUsage> MeasureCleanupFolders(const std::vector<std::string>& folders) {
    std::vector<TCleanupFolderUsage> measured;
    TTreeUsageMeter meter;
    for (const std::string& folder : folders) {
        TTreeUsage contents;
        const std::vector<TEntryUsage> entries = meter.MeasureEntries(folder, contents);
        // Readable turns false only when no entry came back and something was unreadable. A folder
        // read in part still counts as readable, with the numbers that could be had.
        TCleanupFolderUsage usage{.Folder = folder,
                                  .Files = contents.Files,
                                  .Folders = contents.Folders,
                                  .Bytes = contents.Bytes,
                                  .Present = false,
                                  .Readable = !(entries.empty() && contents.Unreadable > 0),
                                  .Holder = folder,
                                  .HolderBytes = 0};
        // The folder itself counts too: a tool may remove it with the rest.
        TFileStatus own;
        // Present stays false for a missing path and also for one that is no longer a directory.
        if (StatPath(folder, own) == ERROR_SUCCESS && own.Kind == fkDirectory) {
            usage.Present = true;
            ++usage.Folders;
            usage.Bytes += static_cast<int64_t>(own.AllocatedSize);
        }
        // Starts with the folder as its own holder, its own size included; a single entry may take
        // its place below.
        usage.HolderBytes = usage.Bytes;
        // The largest entry is named when it holds every file left; spread
        // out, or beside larger empty folders, the folder is.
        const TEntryUsage* holder = nullptr;
        // Counts the direct entries that hold files. If only "a" does, with 50 MB, and an empty
        // tree "b" takes 1 MB, the holder is folder/a with 50 MB. If "b" held a file too, the
        // folder itself would stay the holder.
        int holders = 0;
        int64_t largest = 0;
        for (const TEntryUsage& entry : entries) {
            if (entry.Usage.Files > 0) {
                holder = &entry;
                ++holders;
            }
            largest = std::max(largest, entry.Usage.Bytes);
        }
        // With exactly one holder the pointer is set, so it can be read here. The size test keeps
        // the folder as the holder when an entry without files takes more space.
        if (holders == 1 && holder->Usage.Bytes >= largest) {
            usage.Holder = folder + "/" + holder->Name;
            usage.HolderBytes = holder->Usage.Bytes;
        }
        measured.push_back(std::move(usage));
    }
    return measured;
}

// Starts as not measured and becomes measured with the first pair that is readable on both sides.
// Differences are cut off at zero for each folder before they are added: one folder going from 10
// files to 4 and another from 3 to 5 give 6 removed, not 4.
TCleanupTally TallyToolCleanup(const std::string& title, const std::vector<TCleanupFolderUsage>& usageBefore,
                               const std::vector<TCleanupFolderUsage>& usageAfter) {
    // The loop also stops at the shorter list, because an assert does nothing in builds that
    // define NDEBUG.
    assert(usageBefore.size() == usageAfter.size());
    TCleanupTally tally{.Title = title, .Measure = TCleanupMeasure::cmNotMeasured};
    // Kept apart from the tally so that Removed.Bytes is not set when no folder could be measured.
    int64_t freed = 0;
    for (size_t i = 0; i < usageBefore.size() && i < usageAfter.size(); ++i) {
        const TCleanupFolderUsage& before = usageBefore[i];
        const TCleanupFolderUsage& after = usageAfter[i];
        if (!before.Readable || !after.Readable)
            continue;
        tally.Measure = TCleanupMeasure::cmMeasured;
        // A tool may write while it cleans: what grew freed nothing.
        tally.Removed.Files += std::max<int64_t>(0, before.Files - after.Files);
        tally.Removed.Folders += std::max<int64_t>(0, before.Folders - after.Folders);
        freed += std::max<int64_t>(0, before.Bytes - after.Bytes);
        // Only folders that still hold files are reported; empty folders left behind are not worth
        // a line.
        if (after.Files > 0)
            tally.Remainders.push_back({.Bytes = after.HolderBytes, .Where = after.Holder});
    }
    if (tally.Measure == TCleanupMeasure::cmMeasured)
        tally.Removed.Bytes = freed;
    return tally;
}

// A refresh path may have vanished with a folder the tool removed. Such a path is replaced by its
// nearest ancestor that still exists; the others are passed on as they are.
std::vector<std::string> RefreshPathsAfterToolRun(const std::vector<std::string>& refreshPaths,
                                                  const std::vector<TCleanupFolderUsage>& usageBefore,
                                                  const std::vector<TCleanupFolderUsage>& usageAfter) {
    assert(usageBefore.size() == usageAfter.size());
    std::vector<std::string> removed;
    // Present alone is not enough, as it is also false when something other than a directory now
    // stands at the path. IsEntryGone restricts the list to folders whose place is empty.
    for (size_t i = 0; i < usageBefore.size() && i < usageAfter.size(); ++i)
        if (usageBefore[i].Present && !usageAfter[i].Present && IsEntryGone(usageBefore[i].Folder))
            removed.push_back(usageBefore[i].Folder);
    std::vector<std::string> paths;
    // Taken by value because the climb below shortens the path.
    for (std::string path : refreshPaths) {
        // Only paths at or below a removed folder may climb. With "/h/c" removed, "/h/c/x" goes up
        // to "/h/c" and then to "/h", where it stops if that exists. The length test ends the
        // climb at "/".
        const bool inRemoved =
            std::any_of(removed.begin(), removed.end(), [&path](const std::string& folder) {
                return IsSameOrInsidePath(path, folder, TNameComparison::Exact);
            });
        // Only what went: a folder replaced by something else is a change the refresh reports.
        while (inRemoved && path.size() > 1 && IsEntryGone(path))
            path = WithoutTrailingSlash(ExtractFileDir(path));
        paths.push_back(std::move(path));
    }
    // Several paths may have climbed to the same ancestor, or to one that contains another path,
    // so the list is reduced once more.
    return GetTopLevelPaths(paths, TNameComparison::Exact);
}

} // namespace bh
