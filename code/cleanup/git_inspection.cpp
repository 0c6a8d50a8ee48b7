#include "cleanup/git_inspection.h"

#include "cleanup/git_config_check.h"
#include "cleanup/git_output_parsing.h"
#include "cleanup/isolated_git.h"
#include "foundation/sha256.h"
#include "platform/acting_user.h"
#include "platform/captured_process.h"
#include "platform/elevation.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/process_spawn.h"
#include "platform/read_only_file.h"

#include <algorithm>
#include <fmt/format.h>
#include <stdexcept>

namespace bh {

namespace {

constexpr size_t kListedEntries = 50;
constexpr size_t kHashChunk = 1 << 16;

// Ends the inspection without a result: cancelled or out of time.
struct TInspectionStopped {
    uint32_t ExitCode;
};

// The state text: lines joined by NUL, hashed as they come.
class TStateHash {
public:
    void AddLine(std::string_view line) {
        Separate();
        fHash.Update(line);
    }
    void AddLines(std::string_view text) {
        for (std::string_view line : SplitGitLines(text))
            AddLine(line);
    }
    // A piece of a command's output, cut anywhere.
    void AddOutput(std::string_view piece) {
        for (char c : piece) {
            if (c == '\n') {
                fLineOpen = false;
                continue;
            }
            if (!fLineOpen) {
                Separate();
                fLineOpen = true;
            }
            fHash.Update(&c, 1);
        }
    }
    void EndOutput() { fLineOpen = false; }
    std::string Final() { return fHash.FinalHex(); }

private:
    void Separate() {
        if (!fFirst)
            fHash.Update(std::string_view("\0", 1));
        fFirst = false;
    }
    TSha256 fHash;
    bool fFirst = true;
    bool fLineOpen = false;
};

class TInspection {
public:
    TInspection(std::string repository, const TGitInspectionOptions& options)
        : fRepository(std::move(repository)), fOptions(options),
          fDeadline(GetTickCount64() + options.TimeoutMs), fUser(GetActingUser()),
          fElevated(IsEffectiveRoot()), fAsActingUser(fElevated && fUser.ForInvokingUser) {}

    TGitRepositoryPreflight Run();

private:
    struct TCall {
        int ExitCode;
        std::string Output;
    };
    TCall Git(const std::vector<std::string>& arguments, bool allowFailure = false,
              const std::function<void(std::string_view)>& onOutput = {});
    bool IsStopRequested() const;
    void CheckStop() const;
    int32_t Count(const std::vector<std::string>& arguments, const char* name);
    std::string ManifestEntry(const char* kind, std::string_view path);
    std::string HashIndex();

    const std::string fRepository;
    const TGitInspectionOptions& fOptions;
    const uint64_t fDeadline;
    // Git runs as the user the program acts for, never as root for someone else.
    const TActingUser fUser;
    const bool fElevated;
    const bool fAsActingUser;
    std::unique_ptr<TIsolatedGit> fGit;
    // One read buffer for every file the inspection hashes.
    std::string fBuffer = std::string(kHashChunk, '\0');
};

bool TInspection::IsStopRequested() const {
    return (fOptions.IsCancelled && fOptions.IsCancelled()) || GetTickCount64() >= fDeadline;
}

void TInspection::CheckStop() const {
    if (fOptions.IsCancelled && fOptions.IsCancelled())
        throw TInspectionStopped{kGitInspectionCancelled};
    if (GetTickCount64() >= fDeadline)
        throw TInspectionStopped{kGitInspectionTimedOut};
}

TInspection::TCall TInspection::Git(const std::vector<std::string>& arguments, bool allowFailure,
                                    const std::function<void(std::string_view)>& onOutput) {
    CheckStop();
    const std::vector<std::string> argv = fGit->Arguments(arguments);
    TCapturedProcessOptions run = fGit->ProcessOptions();
    run.IsCancelled = fOptions.IsCancelled;
    run.DeadlineTick = fDeadline;
    run.OnOutput = onOutput;
    TCapturedProcessResult result = RunCapturedProcess(argv, run);
    switch (result.End) {
    case TCapturedProcessEnd::cpeCancelled:
        throw TInspectionStopped{kGitInspectionCancelled};
    case TCapturedProcessEnd::cpeTimedOut:
        throw TInspectionStopped{kGitInspectionTimedOut};
    case TCapturedProcessEnd::cpeNotStarted:
        throw std::runtime_error(
            fmt::format("Git could not be started: {}", SysErrorMessage(result.StartError)));
    case TCapturedProcessEnd::cpeExited:
        break;
    }
    if (result.ExitCode != 0 && !allowFailure) {
        std::string command = "git";
        for (const std::string& argument : arguments)
            command += " " + argument;
        std::string lines = result.Output + result.Errors;
        while (!lines.empty() && (lines.back() == '\n' || lines.back() == '\r'))
            lines.pop_back();
        throw std::runtime_error(
            fmt::format("{} failed with exit code {}: {}", command, result.ExitCode, lines));
    }
    return {result.ExitCode, std::move(result.Output)};
}

int32_t TInspection::Count(const std::vector<std::string>& arguments, const char* name) {
    int32_t count = 0;
    if (!ParseGitCount(Git(arguments).Output, count))
        throw std::runtime_error(fmt::format("Could not verify {}.", name));
    return count;
}

std::string TInspection::ManifestEntry(const char* kind, std::string_view path) {
    if (path.empty() || path.front() == '"')
        throw std::runtime_error("An untracked path cannot be represented safely.");
    // A nested repository is listed as its folder: not a file we can vouch for.
    if (path.back() == '/')
        throw std::runtime_error("An untracked path is not a safe regular file.");
    if (!IsPlainRelativeGitPath(path))
        throw std::runtime_error("An untracked path escaped the repository root.");
    TReadOnlyFile file;
    if (file.Open(fRepository + "/" + std::string(path), rpSequential) != ERROR_SUCCESS)
        throw std::runtime_error("An untracked path is not a safe regular file.");
    TSha256 hash;
    std::string& buffer = fBuffer;
    int64_t length = 0;
    for (;;) {
        CheckStop();
        size_t read = 0;
        if (file.ReadAt(length, buffer.data(), buffer.size(), read) != ERROR_SUCCESS)
            throw std::runtime_error("An untracked path is not a safe regular file.");
        if (read == 0)
            break;
        hash.Update(buffer.data(), read);
        length += static_cast<int64_t>(read);
    }
    return fmt::format("{}|{}|{}|{}", kind, path, length, hash.FinalHex());
}

std::string TInspection::HashIndex() {
    TReadOnlyFile file;
    const DWORD error = file.Open(fRepository + "/.git/index", rpSequential);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return {};
    if (error != ERROR_SUCCESS)
        throw std::runtime_error("The Git index could not be read safely.");
    TSha256 hash;
    std::string& buffer = fBuffer;
    for (int64_t offset = 0;;) {
        size_t read = 0;
        if (file.ReadAt(offset, buffer.data(), buffer.size(), read) != ERROR_SUCCESS)
            throw std::runtime_error("The Git index could not be read safely.");
        if (read == 0)
            break;
        hash.Update(buffer.data(), read);
        offset += static_cast<int64_t>(read);
    }
    return hash.FinalHex();
}

TGitRepositoryPreflight TInspection::Run() {
    TGitRepositoryPreflight result;
    // Git never reads the repository's configuration; what it would have
    // said still blocks early, as does a repository of someone else or, as
    // root, one that others could change meanwhile.
    const TGitRepositoryCheck check = CheckRepositoryConfiguration(
        fRepository, fUser.Identity.Uid, fElevated ? TGitWriters::gwOwnerOnly : TGitWriters::gwNotOthers);
    if (!check.Refusal.empty())
        throw std::runtime_error(check.Refusal);
    fGit = std::make_unique<TIsolatedGit>(
        TIsolatedGitOptions{.Git = fOptions.Git,
                            .Repository = fRepository,
                            .Settings = check.Settings,
                            .RunAs = fAsActingUser ? std::optional<TActingUser>(fUser) : std::nullopt,
                            .IsStopped = [this] { return IsStopRequested(); }});
    CheckStop();
    const std::string top = Git({"rev-parse", "--show-toplevel"}).Output;
    const std::vector<std::string_view> topLines = SplitGitLines(top);
    result.TopLevel = topLines.empty() ? std::string() : std::string(topLines.front());

    const std::string status = Git({"status", "--porcelain=v2", "--branch", "--show-stash",
                                    "--untracked-files=all", "--ignore-submodules=all"})
                                   .Output;
    const std::string shortStatus =
        Git({"status", "--short", "--untracked-files=all", "--ignore-submodules=all"}).Output;
    const std::string worktrees = Git({"worktree", "list", "--porcelain", "-z"}).Output;
    const std::string branches =
        Git({"for-each-ref", "--format=%(refname:short)%00%(upstream:short)%00%(upstream:track)",
             "refs/heads"})
            .Output;
    result.LocalOnlyCommitCount =
        Count({"rev-list", "--count", "--branches", "--not", "--remotes"}, "local branch reachability");
    result.TagOnlyCommitCount =
        Count({"rev-list", "--count", "--tags", "--not", "--remotes"}, "local tag reachability");
    result.ReflogOnlyCommitCount = Count({"rev-list", "--count", "--all", "--reflog", "--not", "--remotes"},
                                         "local reflog reachability");
    const std::string refs = Git({"for-each-ref", "--format=%(refname)|%(objectname)"}).Output;
    const std::string reflogState = Git({"reflog", "--all", "--format=%H"}).Output;
    const std::vector<std::string> gitlinks = ParseGitlinks(Git({"ls-files", "--stage"}).Output);
    const std::string untracked = Git({"ls-files", "--others", "--exclude-standard"}).Output;
    const std::string ignored = Git({"ls-files", "--others", "--ignored", "--exclude-standard"}).Output;
    const std::vector<std::string_view> ignoredLines = SplitGitLines(ignored);
    if (ignoredLines.size() > static_cast<size_t>(kMaximumIgnoredFiles))
        throw std::runtime_error(
            "More than 500 ignored files require separate review before repository removal.");
    result.HiddenIndexFlagCount =
        CountHiddenIndexFlags(Git({"ls-files", "-v"}).Output, Git({"ls-files", "-t"}).Output);

    const TGitStatusSummary summary = ParseGitStatus(status);
    result.Branch = summary.Branch;
    result.Upstream = summary.Upstream;
    result.AheadCount = summary.Ahead;
    result.BehindCount = summary.Behind;
    result.StashCount = summary.Stashes;
    result.StagedCount = summary.Staged;
    result.ModifiedCount = summary.Modified;
    result.UntrackedCount = summary.Untracked;
    result.ConflictCount = summary.Conflicts;
    result.BranchesWithoutUpstream = ParseBranchesWithoutUpstream(branches);
    result.Worktrees = ParseWorktreePaths(worktrees);
    // Git names the main worktree after its Git folder, here our own.
    if (!result.Worktrees.empty())
        result.Worktrees.front() = fRepository;
    result.SubmoduleCount =
        static_cast<int32_t>(gitlinks.size()) + (DirectoryExists(fRepository + "/.git/modules") ? 1 : 0);
    result.Remote = check.Settings.OriginUrl;

    TStateHash state;
    state.AddLines(status);
    state.AddLines(refs);
    state.AddLines(reflogState);
    state.AddLine(std::to_string(result.Worktrees.size()));
    for (const std::string& link : gitlinks)
        state.AddLine(link);
    const auto toState = [&state](std::string_view piece) { state.AddOutput(piece); };
    Git({"diff", "--binary", "--no-ext-diff", "--no-textconv", "--ignore-submodules=all"}, false, toState);
    state.EndOutput();
    Git({"diff", "--cached", "--binary", "--no-ext-diff", "--no-textconv", "--ignore-submodules=all"}, false,
        toState);
    state.EndOutput();
    for (std::string_view path : SplitGitLines(untracked))
        state.AddLine(ManifestEntry("untracked", path));
    for (std::string_view path : ignoredLines)
        state.AddLine(ManifestEntry("ignored", path));
    state.AddLine(HashIndex());

    result.IgnoredCount = static_cast<int32_t>(ignoredLines.size());
    for (std::string_view line : SplitGitLines(shortStatus))
        if (result.Changes.size() < kListedEntries)
            result.Changes.emplace_back(line);
    for (std::string_view line : ignoredLines)
        if (result.IgnoredPaths.size() < kListedEntries)
            result.IgnoredPaths.emplace_back(line);
    for (const std::string& link : gitlinks)
        if (result.SubmoduleStates.size() < kListedEntries)
            result.SubmoduleStates.push_back(link);
    result.StateToken = state.Final();
    result.Success = true;
    return result;
}

} // namespace

std::string FindTrustedGitExecutableIn(const std::string& searchPath) {
    size_t start = 0;
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(':', start);
        if (end == std::string::npos)
            end = searchPath.size();
        const std::string folder = searchPath.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder.front() != '/')
            continue;
        const std::string candidate = FindExecutableInSearchPath("git", folder);
        if (!candidate.empty() && IsTrustedSystemFile(candidate))
            return candidate;
    }
    return {};
}

std::string FindTrustedGitExecutable() {
    std::string folders;
    for (const std::string& folder : GetSearchPathDirectories())
        folders += (folders.empty() ? "" : ":") + folder;
    return FindTrustedGitExecutableIn(folders);
}

TGitInspectionOutcome InspectGitRepository(const std::string& repositoryPath,
                                           const TGitInspectionOptions& options) {
    TGitInspectionOutcome outcome;
    TGitRepositoryPreflight result;
    try {
        if (options.Git.empty())
            throw std::runtime_error("A trusted Git installation could not be found.");
        TInspection inspection(NormalizeGitPath(repositoryPath), options);
        result = inspection.Run();
        outcome.ExitCode = 0;
    } catch (const TInspectionStopped& stopped) {
        outcome.ExitCode = stopped.ExitCode;
        return outcome;
    } catch (const std::exception& error) {
        result = {};
        result.ErrorText = error.what();
        outcome.ExitCode = 1;
    }
    outcome.Output = GitPreflightToJson(result);
    return outcome;
}

TGitRepositoryPreflight ReadGitInspectionOutcome(const TGitInspectionOutcome& outcome) {
    TGitRepositoryPreflight result = ParseGitRepositoryPreflight(outcome.Output);
    if (outcome.ExitCode == kGitInspectionTimedOut) {
        result.Success = false;
        result.ErrorText = "Git inspection exceeded the 60-second safety timeout.";
    } else if (outcome.ExitCode != 0 && result.ErrorText.empty()) {
        result.ErrorText = fmt::format("Git inspection failed with exit code {}.", outcome.ExitCode);
    }
    return result;
}

} // namespace bh
