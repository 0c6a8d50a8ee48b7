/*
 * Carries a repository's measured state through JSON and judges it. The writer and the reader are
 * mirror images that share only the member names; the reader takes any text and reports trouble as
 * an unsuccessful result with an error text rather than by throwing. The evaluation then takes
 * that result with the folder to be removed and the scan's root, and gives either a reason that
 * blocks the removal or a list of what would be lost. Separately, the fingerprint flattens a
 * result into one string, so that two inspections can be compared.
 */
#include "cleanup/git_preflight.h"

#include "foundation/size_format.h"
#include "platform/file_system.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace bh {

namespace {

using TOrderedJson = nlohmann::ordered_json;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal reads as many characters of b as a has. The
    // casts keep std::tolower within its range, since a negative char would be undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A missing member, a text or a number with a fraction reads as 0, and so does an integer too
// large for the field, such as 3000000000.
int32_t ReadInteger(const nlohmann::json& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end())
        return 0;
    if (member->is_number_integer()) {
        const int64_t value = member->get<int64_t>();
        if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
            return static_cast<int32_t>(value);
    }
    return 0;
}

std::string ReadText(const nlohmann::json& object, const char* name) {
    const auto member = object.find(name);
    return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

// The text of a scalar: a string as it is, a number or a boolean as JSON writes it.
std::string ScalarText(const nlohmann::json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number() || value.is_boolean())
        return value.dump();
    return {};
}

// Takes a lone scalar as a list of one, so "main" and ["main"] read the same. Null, nested lists
// and objects give an empty text and are dropped, as are empty strings.
std::vector<std::string> ReadList(const nlohmann::json& object, const char* name) {
    std::vector<std::string> items;
    const auto member = object.find(name);
    if (member == object.end())
        return items;
    if (member->is_array()) {
        for (const nlohmann::json& element : *member)
            if (std::string text = ScalarText(element); !text.empty())
                items.push_back(std::move(text));
    } else if (std::string text = ScalarText(*member); !text.empty()) {
        items.push_back(std::move(text));
    }
    return items;
}

// Success has to be stated: a missing member, a number such as 1, or a text other than "true" in
// some mix of case counts as failure.
bool ReadSuccess(const nlohmann::json& object) {
    const auto member = object.find("Success");
    if (member == object.end())
        return false;
    if (member->is_boolean())
        return member->get<bool>();
    return member->is_string() && EqualsIgnoringCase(member->get<std::string>(), "true");
}

} // namespace

std::string GitPreflightToJson(const TGitRepositoryPreflight& p) {
    // The member names are matched by hand with those in ParseGitRepositoryPreflight; a text or
    // count renamed on one side only reads back as empty or 0 without an error.
    TOrderedJson object;
    object["Success"] = p.Success;
    object["Error"] = p.ErrorText;
    // A failed inspection writes no measurements, so half-gathered counts do not travel with its
    // error.
    if (p.Success) {
        object["TopLevel"] = p.TopLevel;
        object["Branch"] = p.Branch;
        object["Upstream"] = p.Upstream;
        object["Remote"] = p.Remote;
        object["Ahead"] = p.AheadCount;
        object["Behind"] = p.BehindCount;
        object["Staged"] = p.StagedCount;
        object["Modified"] = p.ModifiedCount;
        object["Untracked"] = p.UntrackedCount;
        object["Conflicts"] = p.ConflictCount;
        object["Stashes"] = p.StashCount;
        object["LocalOnlyCommits"] = p.LocalOnlyCommitCount;
        object["TagOnlyCommits"] = p.TagOnlyCommitCount;
        object["ReflogOnlyCommits"] = p.ReflogOnlyCommitCount;
        object["Submodules"] = p.SubmoduleCount;
        object["ProblemSubmodules"] = p.ProblemSubmoduleCount;
        object["Ignored"] = p.IgnoredCount;
        object["HiddenIndexFlags"] = p.HiddenIndexFlagCount;
        object["BranchesWithoutUpstream"] = p.BranchesWithoutUpstream;
        object["Worktrees"] = p.Worktrees;
        object["Changes"] = p.Changes;
        object["IgnoredPaths"] = p.IgnoredPaths;
        object["SubmoduleStates"] = p.SubmoduleStates;
        object["StateToken"] = p.StateToken;
        object["DiskState"] = p.DiskState;
        object["DiskStateSince"] = p.DiskStateSince;
        object["DiskStateSinceRunning"] = p.DiskStateSinceRunning;
    }
    // Names that are not UTF-8 cannot travel in JSON: they are replaced, and
    // a top level so changed no longer names the repository, which blocks.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TGitRepositoryPreflight ParseGitRepositoryPreflight(std::string_view text) {
    TGitRepositoryPreflight result;
    try {
        const size_t first = text.find_first_not_of(" \t\r\n");
        const size_t last = text.find_last_not_of(" \t\r\n");
        // Blank text becomes an empty view, which the parser rejects by throwing; the catch below
        // turns that into the error text.
        const std::string_view trimmed =
            first == std::string_view::npos ? std::string_view() : text.substr(first, last - first + 1);
        const nlohmann::json value = nlohmann::json::parse(trimmed);
        if (!value.is_object()) {
            result.ErrorText = "The Git inspection did not return valid data.";
            return result;
        }
        result.Success = ReadSuccess(value);
        result.ErrorText = ReadText(value, "Error");
        result.TopLevel = ReadText(value, "TopLevel");
        result.Branch = ReadText(value, "Branch");
        result.Upstream = ReadText(value, "Upstream");
        result.Remote = ReadText(value, "Remote");
        result.AheadCount = ReadInteger(value, "Ahead");
        result.BehindCount = ReadInteger(value, "Behind");
        result.StagedCount = ReadInteger(value, "Staged");
        result.ModifiedCount = ReadInteger(value, "Modified");
        result.UntrackedCount = ReadInteger(value, "Untracked");
        result.ConflictCount = ReadInteger(value, "Conflicts");
        result.StashCount = ReadInteger(value, "Stashes");
        result.LocalOnlyCommitCount = ReadInteger(value, "LocalOnlyCommits");
        result.TagOnlyCommitCount = ReadInteger(value, "TagOnlyCommits");
        result.ReflogOnlyCommitCount = ReadInteger(value, "ReflogOnlyCommits");
        result.SubmoduleCount = ReadInteger(value, "Submodules");
        result.ProblemSubmoduleCount = ReadInteger(value, "ProblemSubmodules");
        result.IgnoredCount = ReadInteger(value, "Ignored");
        result.HiddenIndexFlagCount = ReadInteger(value, "HiddenIndexFlags");
        result.BranchesWithoutUpstream = ReadList(value, "BranchesWithoutUpstream");
        result.Worktrees = ReadList(value, "Worktrees");
        result.Changes = ReadList(value, "Changes");
        result.SubmoduleStates = ReadList(value, "SubmoduleStates");
        result.IgnoredPaths = ReadList(value, "IgnoredPaths");
        result.StateToken = ReadText(value, "StateToken");
        result.DiskState = ReadText(value, "DiskState");
        // The parser marks non-negative integers as unsigned, so a negative, fractional or missing
        // value leaves the field as it was initialised.
        if (const auto since = value.find("DiskStateSince");
            since != value.end() && since->is_number_unsigned())
            result.DiskStateSince = since->get<uint64_t>();
        if (const auto running = value.find("DiskStateSinceRunning");
            running != value.end() && running->is_number_unsigned())
            result.DiskStateSinceRunning = running->get<uint64_t>();
        // EvaluateGitRepositoryPreflight uses the error text as the block reason and takes an
        // empty one as not blocked, so a failure must not leave here without a text.
        if (!result.Success && result.ErrorText.empty())
            result.ErrorText = "Git could not safely inspect this repository.";
    } catch (const std::exception& error) {
        // Fields may already be filled, Success among them, when a read throws; starting over
        // keeps a half-read object from passing as a good one.
        result = {};
        result.ErrorText = std::string("The Git inspection result could not be read: ") + error.what();
    }
    return result;
}

// Joins the measurements in a fixed order, so equal values give equal text: a successful read of
// /r on main begins "True|/r|main|". The error text and the disk-state values are left out, so a
// change in those alone does not alter the result. A new measurement has to be added here too, or
// a change in it goes unnoticed when fingerprints are compared.
std::string GitPreflightFingerprint(const TGitRepositoryPreflight& p) {
    std::vector<std::string> parts{p.Success ? "True" : "False", p.TopLevel, p.Branch, p.Upstream, p.Remote};
    for (int32_t count :
         {p.AheadCount, p.BehindCount, p.StagedCount, p.ModifiedCount, p.UntrackedCount, p.ConflictCount,
          p.StashCount, p.LocalOnlyCommitCount, p.TagOnlyCommitCount, p.ReflogOnlyCommitCount,
          p.SubmoduleCount, p.ProblemSubmoduleCount, p.IgnoredCount, p.HiddenIndexFlagCount})
        parts.push_back(std::to_string(count));
    for (const auto* list :
         {&p.BranchesWithoutUpstream, &p.Worktrees, &p.Changes, &p.SubmoduleStates, &p.IgnoredPaths})
        parts.push_back(JoinGitList(*list));
    parts.push_back(p.StateToken);
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : "|") + parts[i];
    return text;
}

std::string NormalizeGitPath(const std::string& path) {
    // A relative path names no fixed folder to compare, so it becomes empty, which SameGitPath
    // treats as matching nothing.
    if (path.empty() || path.front() != '/')
        return {};
    return NormalizePath(path);
}

bool SameGitPath(const std::string& a, const std::string& b) {
    const std::string left = NormalizeGitPath(a);
    // Without the test for empty, two relative or missing paths would both normalise to "" and
    // count as the same folder.
    return !left.empty() && left == NormalizeGitPath(b);
}

std::string JoinGitList(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : ", ") + items[i];
    return text;
}

// Gives a block reason or indicators, not both. The reasons form one chain in which the first that
// holds wins, so their order decides which text comes out: a failed inspection comes first because
// its other fields are not to be relied on, and the top level is compared before anything measured
// there is weighed. A new condition that must stop the removal belongs in the chain; one that only
// informs belongs among the indicators after it.
void EvaluateGitRepositoryPreflight(const TGitRepositoryPreflight& p, const std::string& repositoryPath,
                                    const std::string& scanRootPath, std::string& blockReason,
                                    std::vector<std::string>& indicators) {
    blockReason.clear();
    indicators.clear();
    // The chain tests for an empty list before it compares this count, and a count other than 1
    // short-circuits, so front() is called only on a list of one.
    const auto worktreeCount = static_cast<int32_t>(p.Worktrees.size());
    if (!p.Success)
        blockReason = p.ErrorText;
    else if (!SameGitPath(p.TopLevel, repositoryPath))
        blockReason =
            fmt::format("Git takes the folder \"{}\" as this repository's work tree, not the folder "
                        "being removed. Review the repository from that folder instead.",
                        p.TopLevel);
    else if (SameGitPath(repositoryPath, scanRootPath))
        blockReason = "Brenhavel cannot remove the root of the current scan.";
    else if (p.Worktrees.empty())
        blockReason = "Git did not report the repository's main worktree.";
    else if (p.StateToken.empty())
        blockReason = "Git did not return a complete repository-state token.";
    else if (p.SubmoduleCount > 0)
        blockReason = "This repository contains " +
                      FormatCountOf(p.SubmoduleCount, "submodule", "submodules") +
                      ". Remove or archive submodules separately before removing the parent repository.";
    else if (p.HiddenIndexFlagCount > 0)
        blockReason = FormatCountOf(p.HiddenIndexFlagCount, "tracked path uses", "tracked paths use") +
                      " assume-unchanged or skip-worktree flags. Clear those flags before removing the "
                      "repository.";
    else if (worktreeCount != 1 || !SameGitPath(p.Worktrees.front(), repositoryPath))
        blockReason =
            fmt::format("This repository has {} registered worktrees. Remove linked worktrees with Git "
                        "before removing the repository.",
                        worktreeCount);
    // An empty reason is the sign that nothing blocks. A blocked repository gets no indicators,
    // even when it has uncommitted files.
    if (!blockReason.empty())
        return;

    // Each count with the words that fit it: before it, its noun at one and at more, after it.
    const auto add = [&indicators](int32_t count, const char* before, const char* one, const char* many,
                                   const char* after) {
        // Counts of 0 or less add nothing, so a repository without findings ends with an empty
        // list.
        if (count > 0)
            indicators.push_back(before + FormatCountOf(count, one, many) + after);
    };
    // The order of these calls is the order of the list. One file can stand under two counts, as
    // "MM" is both staged and modified, so the counts do not add up to a number of files.
    add(p.ConflictCount, "", "conflicted file", "conflicted files", "");
    add(p.StagedCount, "", "staged file", "staged files", "");
    add(p.ModifiedCount, "", "modified file", "modified files", "");
    add(p.UntrackedCount, "", "untracked file", "untracked files", "");
    add(p.IgnoredCount, "", "ignored file", "ignored files", "");
    add(p.StashCount, "", "stash entry", "stash entries", "");
    add(p.AheadCount, "current branch is ", "commit", "commits", " ahead of its upstream");
    add(p.LocalOnlyCommitCount, "", "commit", "commits",
        " reachable from local branches but not remote-tracking branches");
    add(p.TagOnlyCommitCount, "", "commit", "commits",
        " reachable from tags but not remote-tracking branches");
    add(p.ReflogOnlyCommitCount, "", "commit", "commits",
        " reachable from local refs or reflogs but not remote-tracking branches");
    // Branches are given by name rather than as a count: with topic and wip the text ends in
    // "topic, wip".
    if (!p.BranchesWithoutUpstream.empty())
        indicators.push_back(std::string(NounFor(static_cast<int64_t>(p.BranchesWithoutUpstream.size()),
                                                 "branch", "branches")) +
                             " without an upstream: " + JoinGitList(p.BranchesWithoutUpstream));
    if (p.Remote.empty())
        indicators.push_back("no origin remote is configured");
    // "(detached)" is what Git's porcelain v2 status prints in place of a branch name when HEAD
    // points straight at a commit; an empty name is treated the same way.
    if (p.Branch.empty() || EqualsIgnoringCase(p.Branch, "(detached)") ||
        EqualsIgnoringCase(p.Branch, "(unknown)"))
        indicators.push_back("HEAD is detached or its branch could not be identified");
    add(p.ProblemSubmoduleCount, "", "submodule is", "submodules are",
        " missing, conflicted, or at a different commit");
}

} // namespace bh
