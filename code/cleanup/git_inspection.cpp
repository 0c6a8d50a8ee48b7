#include "cleanup/git_inspection.h"

#include "cleanup/git_config_check.h"
#include "cleanup/git_disk_state.h"
#include "cleanup/git_lfs_pointer.h"
#include "cleanup/git_output_parsing.h"
#include "cleanup/git_tree_checks.h"
#include "cleanup/isolated_git.h"
#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "foundation/sha256.h"
#include "foundation/size_format.h"
#include "platform/acting_user.h"
#include "platform/captured_process.h"
#include "platform/clock_pair.h"
#include "platform/elevation.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/file_times_clock.h"
#include "platform/process_spawn.h"
#include "platform/read_only_file.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/thread_pool.h"

#include <algorithm>
#include <cassert>
#include <fmt/format.h>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

namespace bh {

namespace {

constexpr size_t kListedEntries = 50;
constexpr size_t kHashChunk = 1 << 16;
// The paths given to one "check-attr": far below any argument limit.
constexpr size_t kCheckAttrArgumentBytes = 64 * 1024;

constexpr const char* kGitFailedText =
    "Git could not read this repository, so whether it holds unpublished work cannot be told; it may be "
    "damaged or incomplete (Git's message is in the diagnostic log). Check the repository with Git, then "
    "review it again.";
constexpr const char* kPartlyUnreadableText =
    "Git could not read part of this repository (Git's message is in the diagnostic log), so Brenhavel "
    "cannot tell whether it holds work. Make the repository readable for you, then review it again, or "
    "remove the repository yourself.";
constexpr const char* kPartialCloneText =
    "This repository is a partial clone: part of its history was never downloaded, and Git needs some of it "
    "to tell what changed. Fetch from its remote first, then review the repository again.";
constexpr const char* kTimedOutText =
    "Reviewing this repository took too long, so Brenhavel stopped before it could tell whether the "
    "repository holds unpublished work. Review it again when the computer is less busy, or check its work "
    "with Git yourself.";
constexpr const char* kNoResultText =
    "The review of this repository ended without a result (the reason is in the diagnostic log), so whether "
    "it holds unpublished work cannot be told. Review it again; if it fails again, check its work with Git "
    "yourself.";

// Git folders of removed submodules kept in .git/modules.
std::string RemovedSubmodulesText(const std::vector<std::pair<std::string, int32_t>>& withWork) {
    std::string names;
    int32_t commits = 0;
    for (const auto& [name, count] : withWork) {
        names += (names.empty() ? "\"" : ", \"") + name + "\"";
        commits += count;
    }
    const bool one = withWork.size() == 1;
    return fmt::format(
        "The repository keeps the Git {} of the removed {} {} in .git/modules, holding {} {} "
        "that {} on no remote (on a branch, a stash or a reflog). Push that work or move {} out of "
        ".git/modules first, then review the repository again.",
        one ? "folder" : "folders", one ? "submodule" : "submodules", names, commits,
        NounFor(commits, "commit", "commits"), commits == 1 ? "is" : "are",
        one ? "that Git folder" : "those Git folders");
}

// A task that uses its caller's frame, waited for however the frame is left.
class TTaskInFrame {
public:
    explicit TTaskInFrame(ITaskPtr task) : fTask(std::move(task)) {}
    ~TTaskInFrame() { Wait(); }
    TTaskInFrame(const TTaskInFrame&) = delete;
    TTaskInFrame& operator=(const TTaskInFrame&) = delete;

    void Wait() noexcept {
        if (!fTask)
            return;
        try {
            fTask->Wait();
        } catch (...) {
            LogDiagnostic("Git", "A read beside the inspection failed; Error=" +
                                     Quoted(DescribeException(std::current_exception())));
            fFailed = true;
        }
        fTask.reset();
    }
    bool Failed() const { return fFailed; }

private:
    ITaskPtr fTask;
    bool fFailed = false;
};

// Ends the inspection without a result: cancelled or out of time.
struct TInspectionStopped {
    uint32_t ExitCode;
};

// The state text: lines joined by NUL, hashed as they come.
class TStateHash {
public:
    void AddLine(std::string_view line) {
        if (!fFirst)
            fHash.Update(std::string_view("\0", 1));
        fFirst = false;
        fHash.Update(line);
    }
    void AddLines(std::string_view text) {
        for (std::string_view line : SplitGitLines(text))
            AddLine(line);
    }
    std::string Final() { return fHash.FinalHex(); }

private:
    TSha256 fHash;
    bool fFirst = true;
};

// A file of the work tree as the inspection read it.
struct TWorkFile {
    int64_t Size = 0;
    std::string Sha256;
    std::string SmallBytes; // the bytes of a file shorter than git-lfs passes through
};

class TInspection {
public:
    TInspection(std::string repository, const TGitInspectionOptions& options)
        : fRepository(std::move(repository)), fOptions(options),
          fDeadline(GetTickCount64() + options.TimeoutMs), fUser(GetActingUser()),
          fElevated(IsEffectiveRoot()), fAsActingUser(fElevated && fUser.ForInvokingUser) {}

    TGitRepositoryPreflight Run();

private:
    // Where the work tree is read for the disk state: before Git's calls, or
    // beside them (on a file system stamped by this machine's clock, whose
    // times then show whether anything in it changed since the review began).
    enum class TWorkTreeRead { wrBeforeGit, wrBesideGit };
    // The review; nothing when the work tree, read beside Git, changed meanwhile.
    std::optional<TGitRepositoryPreflight> RunOnce(TWorkTreeRead read);
    struct TCall {
        int ExitCode;
        std::string Output;
    };
    TCall Git(const std::vector<std::string>& arguments, bool allowFailure = false) {
        return RunGit(*fGit, arguments, allowFailure);
    }
    TCall RunGit(const TIsolatedGit& git, const std::vector<std::string>& arguments, bool allowFailure);
    void ReadWarnings(const std::vector<std::string>& arguments, const std::string& errors) const;
    TGitRepositoryCheckOptions CheckOptions() const;
    std::vector<std::string> CheckRemovedSubmodules();
    // `meanwhile` runs on this thread while the calls run; what it is given
    // waits for them.
    using TMeanwhile = std::function<void(const std::function<void()>& waitForCalls)>;
    std::vector<std::string> GitSideBySide(const std::vector<std::vector<std::string>>& calls,
                                           const TMeanwhile& meanwhile = {});
    bool IsStopRequested() const;
    void CheckStop() const;
    static int32_t Count(std::string_view output, const char* name);
    bool ReadWorkFile(const std::string& path, TWorkFile& file);
    void StandInForFilters(std::vector<TGitStatusEntry>& entries);
    std::string EntryIdentity(const char* kind, std::string_view path) const;
    std::string ManifestEntry(const char* kind, std::string_view path) const;

    const std::string fRepository;
    const TGitInspectionOptions& fOptions;
    const uint64_t fDeadline;
    // Git runs as the user the program acts for, never as root for someone else.
    const TActingUser fUser;
    const bool fElevated;
    const bool fAsActingUser;
    std::unique_ptr<TIsolatedGit> fGit;
    // One read buffer for every file the inspection reads for a filter.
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

TInspection::TCall TInspection::RunGit(const TIsolatedGit& git, const std::vector<std::string>& arguments,
                                       bool allowFailure) {
    CheckStop();
    const std::vector<std::string> argv = git.Arguments(arguments);
    TCapturedProcessOptions run = git.ProcessOptions();
    run.IsCancelled = fOptions.IsCancelled;
    run.DeadlineTick = fDeadline;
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
        // The user reads what is wrong and what to do; Git's own words go to the log.
        std::string command = "git";
        for (const std::string& argument : arguments)
            command += " " + argument;
        LogDiagnostic("Git", "Git inspection call failed; Repository=" + Quoted(fRepository) + " Command=" +
                                 Quoted(command) + " ExitCode=" + std::to_string(result.ExitCode) +
                                 " Errors=" + Quoted(result.Errors));
        throw std::runtime_error(git.GetSettings().PartialClone ? kPartialCloneText : kGitFailedText);
    }
    if (!result.Errors.empty())
        ReadWarnings(arguments, result.Errors);
    return {result.ExitCode, std::move(result.Output)};
}

// What Git warns of on a call that succeeded: a folder it could not read
// may hold work, so the review says nothing of it is safe.
void TInspection::ReadWarnings(const std::vector<std::string>& arguments, const std::string& errors) const {
    LogDiagnostic("Git", "Git inspection call warned; Repository=" + Quoted(fRepository) +
                             " Command=" + Quoted("git " + arguments.front()) + " Errors=" + Quoted(errors));
    const TGitReadWarnings warnings = ParseGitReadWarnings(errors);
    if (!warnings.UnopenedFolders.empty())
        throw std::runtime_error(fmt::format(
            "The repository's folder \"{}\" could not be read, so Brenhavel cannot tell whether it holds "
            "work. Make it readable for you, then review the repository again, or remove the repository "
            "yourself.",
            warnings.UnopenedFolders.front()));
    if (warnings.Denied)
        throw std::runtime_error(kPartlyUnreadableText);
}

// Calls that need nothing of each other run at once: their outputs in the
// calls' order; the first call (in that order) that failed or stopped raises.
// A pool thread that waits for Git leaves its place to other work.
std::vector<std::string> TInspection::GitSideBySide(const std::vector<std::vector<std::string>>& calls,
                                                    const TMeanwhile& meanwhile) {
    std::vector<std::string> outputs(calls.size());
    std::vector<ITaskPtr> tasks;
    for (size_t i = 0; i < calls.size(); ++i)
        tasks.push_back(TThreadPool::Default().Run([this, &calls, &outputs, i] {
            TThreadPoolWaitScope waitingForGit;
            outputs[i] = Git(calls[i]).Output;
        }));
    if (meanwhile)
        meanwhile([&tasks] {
            for (const ITaskPtr& task : tasks)
                try {
                    task->Wait();
                } catch (...) {
                    // Kept by the task: the wait below raises it again.
                    LogDiagnostic("GitInspection", DescribeException(std::current_exception()));
                }
        });
    WaitForAllTasks(tasks);
    return outputs;
}

int32_t TInspection::Count(std::string_view output, const char* name) {
    int32_t count = 0;
    if (!ParseGitCount(output, count))
        throw std::runtime_error(
            fmt::format("Could not verify {}. Check the repository with Git, then review it again.", name));
    return count;
}

// Reads a regular file of the work tree through the pinned repository
// folder: its size and SHA-256, stopping on a cancel or the time limit.
bool TInspection::ReadWorkFile(const std::string& path, TWorkFile& work) {
    TReadOnlyFile file;
    if (file.Open(fGit->GetRepositoryFolder().GetPathThroughHandle(path), rpSequential) != ERROR_SUCCESS)
        return false;
    TSha256 hash;
    work = {};
    for (;;) {
        CheckStop();
        size_t read = 0;
        if (file.ReadAt(work.Size, fBuffer.data(), fBuffer.size(), read) != ERROR_SUCCESS)
            return false;
        if (read == 0)
            break;
        hash.Update(fBuffer.data(), read);
        if (work.Size + static_cast<int64_t>(read) < kLfsPassThroughSize)
            work.SmallBytes.append(fBuffer.data(), read);
        work.Size += static_cast<int64_t>(read);
    }
    if (work.Size >= kLfsPassThroughSize)
        work.SmallBytes.clear();
    work.Sha256 = hash.FinalHex();
    return true;
}

// A tracked file Git finds changed only because it compares it without its
// filter: git-lfs's clean filter is stood in for (the file is unchanged when
// what git-lfs would give Git is the blob the index holds); any other
// filter Git would run cannot be, and the inspection says so.
void TInspection::StandInForFilters(std::vector<TGitStatusEntry>& entries) {
    const std::vector<std::string>& drivers = fGit->GetSettings().FilterDrivers;
    std::vector<TGitStatusEntry*> compared;
    for (TGitStatusEntry& entry : entries)
        if ((entry.Kind == '1' || entry.Kind == '2') && entry.WorkTree == 'M' &&
            entry.IndexMode == entry.WorkTreeMode &&
            (entry.IndexMode == "100644" || entry.IndexMode == "100755"))
            compared.push_back(&entry);
    if (compared.empty() || drivers.empty())
        return;
    std::map<std::string, std::string> filters;
    for (size_t first = 0; first < compared.size();) {
        std::vector<std::string> command{"check-attr", "-z", "filter", "--"};
        size_t bytes = 0;
        for (; first < compared.size() && bytes < kCheckAttrArgumentBytes; ++first) {
            command.push_back(compared[first]->Path);
            bytes += compared[first]->Path.size() + 1;
        }
        const std::string output = Git(command).Output;
        const std::vector<std::string_view> fields = SplitGitRecords(output);
        for (size_t i = 0; i + 2 < fields.size(); i += 3)
            filters[std::string(fields[i])] = fields[i + 2];
    }
    const bool sha256Objects = fGit->GetSettings().Sha256Objects;
    for (TGitStatusEntry* entry : compared) {
        const std::string& driver = filters[entry->Path];
        if (std::find(drivers.begin(), drivers.end(), driver) == drivers.end())
            continue;
        if (driver != "lfs")
            throw std::runtime_error(fmt::format(
                "Git compares \"{}\" through the filter \"{}\", a program Brenhavel does not run, so whether "
                "it changed cannot be told. Commit or undo the change to that file, then review the "
                "repository again.",
                entry->Path, driver));
        TWorkFile work;
        if (!ReadWorkFile(entry->Path, work))
            continue;
        TLfsPointer pointer;
        const std::string cleaned = !work.SmallBytes.empty() && ParseLfsPointer(work.SmallBytes, pointer)
                                        ? work.SmallBytes
                                        : LfsPointerText(work.Sha256, work.Size);
        if (GitBlobName(cleaned, sha256Objects) == entry->IndexObject) {
            entry->WorkTree = '.';
            entry->Record[3] = '.';
        }
    }
    std::erase_if(entries, [](const TGitStatusEntry& entry) {
        return (entry.Kind == '1' || entry.Kind == '2') && entry.Index == '.' && entry.WorkTree == '.';
    });
}

// An entry of the work tree as it is now, for the state token: what tells
// a change without reading it (as Git's status only looks at the entry),
// a symbolic link by its text, never followed.
std::string TInspection::EntryIdentity(const char* kind, std::string_view path) const {
    const TSafeDirectoryPathPin& folder = fGit->GetRepositoryFolder();
    const std::string name(path);
    TFileStatus status;
    if (StatAt(folder.GetHandle(), name.c_str(), status) != ERROR_SUCCESS)
        return fmt::format("{}|{}|gone", kind, path);
    std::string identity =
        fmt::format("{}|{}|{}|{}|{:o}|{}|{}|{}", kind, path, status.Device, status.Inode, status.Mode,
                    status.Size, FileTimeTicks(status.LastWriteTime), FileTimeTicks(status.ChangeTime));
    if (status.Kind == fkSymbolicLink)
        identity += "|" + ReadSymbolicLinkText(folder.GetPathThroughHandle(name)).value_or(std::string());
    return identity;
}

std::string TInspection::ManifestEntry(const char* kind, std::string_view path) const {
    // A nested repository is listed as its folder: Git does not look into it.
    if (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
        throw std::runtime_error(fmt::format(
            "The repository holds another repository, \"{}\", whose work Git does not look into from here. "
            "Review that repository on its own first, then review this one again.",
            path));
    }
    if (!IsPlainRelativeGitPath(path))
        throw std::runtime_error("An untracked path escaped the repository root.");
    return EntryIdentity(kind, path);
}

TGitRepositoryCheckOptions TInspection::CheckOptions() const {
    return {.Repository = fRepository,
            .User = fUser,
            .Writers = fElevated ? TGitWriters::gwOwnerOnly : TGitWriters::gwNotOthers,
            .ReadAsUser = fAsActingUser,
            .IsStopped = [this] { return IsStopRequested(); }};
}

// The Git folders of removed submodules, wherever they lie below
// .git/modules, each inspected for its history as a repository of its own: commits on no remote-tracking
// branch, kept by a branch, a tag, a stash or a reflog, block the removal. Their counts go into the state.
std::vector<std::string> TInspection::CheckRemovedSubmodules() {
    const std::vector<std::string>& stores = fGit->GetModuleStores();
    if (stores.size() > kMaximumGitModuleStores)
        throw std::runtime_error(fmt::format(
            "The repository keeps the Git folders of more than {} removed submodules in .git/modules, more "
            "than Brenhavel reviews. Move those Git folders out of .git/modules first, then review the "
            "repository again.",
            kMaximumGitModuleStores));
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, int32_t>> withWork;
    for (const std::string& name : stores) {
        TGitRepositoryCheck check = CheckGitModuleStore(CheckOptions(), fGit->GetRepositoryGitFolder(), name);
        if (!check.Refusal.empty())
            throw std::runtime_error(fmt::format(
                "The Git folder of the removed submodule \"{}\" in .git/modules: {}", name, check.Refusal));
        const TIsolatedGit store(
            TIsolatedGitOptions{.Git = fOptions.Git,
                                .Repository = fRepository + "/.git/modules/" + name,
                                .Scope = TIsolatedGitScope::gsHistoryOnly,
                                .RunAs = fAsActingUser ? std::optional<TActingUser>(fUser) : std::nullopt,
                                .IsStopped = [this] { return IsStopRequested(); }},
            std::move(check));
        CheckStop();
        const int32_t count = Count(
            RunGit(store, {"rev-list", "--count", "--all", "--reflog", "--not", "--remotes"}, false).Output,
            "a removed submodule's reachability");
        if (count > 0)
            withWork.emplace_back(name, count);
        lines.push_back(fmt::format("removed-submodule|{}|{}", name, count));
    }
    if (!withWork.empty())
        throw std::runtime_error(RemovedSubmodulesText(withWork));
    return lines;
}

TGitRepositoryPreflight TInspection::Run() {
    if (std::optional<TGitRepositoryPreflight> result = RunOnce(TWorkTreeRead::wrBesideGit))
        return std::move(*result);
    LogDiagnostic("Git", "The work tree changed while Git read it; reviewing again with the work tree read "
                         "first; Repository=" +
                             Quoted(fRepository));
    fGit.reset();
    std::optional<TGitRepositoryPreflight> result = RunOnce(TWorkTreeRead::wrBeforeGit);
    assert(result && "read before Git, the work tree always gives a review");
    return std::move(*result);
}

std::optional<TGitRepositoryPreflight> TInspection::RunOnce(TWorkTreeRead read) {
    TGitRepositoryPreflight result;
    // What the folder holds on disk, read where a change after `since` shows
    // in the same read at the removal. The Git folder first, before Git reads
    // it; the work tree after the check (which reads the files settings
    // name, wherever they are), either beside the preparation of Git's
    // folder (which reads only the Git folder and the work tree's names) and
    // before the first Git call, or beside Git's calls, where its times must
    // show that nothing in it changed since `since`: what Git read of it is
    // then what the read found.
    const TClockPair start = ReadClockPair();
    const uint64_t since = start.Wall;
    std::unique_ptr<TGitDiskStateReader> disk;
    std::unique_ptr<TSafeDirectoryPathPin> walked;
    bool isLink = false;
    DWORD error = ERROR_SUCCESS;
    if (TSafeDirectoryPathPin::TryCreate(fRepository, walked, isLink, error)) {
        disk = std::make_unique<TGitDiskStateReader>(walked->GetHandle(), since,
                                                     [this] { return IsStopRequested(); });
        disk->Read(TGitDiskStatePart::dpGitFolder);
    }
    const bool besideGit = disk && read == TWorkTreeRead::wrBesideGit &&
                           GetFileTimesClock(walked->GetHandle()) == TFileTimesClock::ftcThisMachine;
    CheckStop();
    // Before Git first runs: a repository of someone else or, as root, one
    // that others could change meanwhile is refused, and the configuration
    // Git would read is taken over as data.
    TGitRepositoryCheck check = CheckGitRepository(CheckOptions());
    if (check.Stopped) {
        CheckStop(); // raises as cancelled or out of time
        throw TInspectionStopped{kGitInspectionCancelled};
    }
    if (!check.Refusal.empty())
        throw std::runtime_error(check.Refusal);
    // A work tree elsewhere: Git would report that folder as the repository's root.
    if (!check.OtherWorkTree.empty()) {
        result.Success = true;
        result.TopLevel = check.OtherWorkTree;
        return result;
    }
    TTaskInFrame workTreeRead(disk && !besideGit ? TThreadPool::Default().Run(
                                                       [&disk] { disk->Read(TGitDiskStatePart::dpWorkTree); })
                                                 : nullptr);
    fGit = std::make_unique<TIsolatedGit>(
        TIsolatedGitOptions{.Git = fOptions.Git,
                            .Repository = fRepository,
                            .RunAs = fAsActingUser ? std::optional<TActingUser>(fUser) : std::nullopt,
                            .IsStopped = [this] { return IsStopRequested(); }},
        std::move(check));
    workTreeRead.Wait();
    CheckStop();
    bool besideReadFailed = false;
    TClockPair afterRead = start; // once the work tree was read beside Git
    const std::vector<std::string> outputs = GitSideBySide(
        {
            {"rev-parse", "--show-toplevel"},
            {"status", "--porcelain=v2", "-z", "--branch", "--show-stash", "--untracked-files=all",
             "--ignored", "--ignore-submodules=all"},
            {"worktree", "list", "--porcelain", "-z"},
            {"for-each-ref", "--format=%(refname:short)%00%(upstream:short)%00%(upstream:track)",
             "refs/heads"},
            {"rev-list", "--count", "--branches", "--not", "--remotes"},
            {"rev-list", "--count", "--tags", "--not", "--remotes"},
            {"rev-list", "--count", "--all", "--reflog", "--not", "--remotes"},
            {"for-each-ref", "--format=%(refname)|%(objectname)"},
            {"ls-files", "--stage", "-v"},
        },
        [&](const std::function<void()>& waitForCalls) {
            if (!besideGit)
                return;
            if (fOptions.BeforeWorkTreeReadBesideGit) {
                waitForCalls();
                fOptions.BeforeWorkTreeReadBesideGit();
            }
            try {
                disk->Read(TGitDiskStatePart::dpWorkTree);
                afterRead = ReadClockPair();
            } catch (...) {
                LogDiagnostic("Git", "The work tree's disk state was not read; Error=" +
                                         Quoted(DescribeException(std::current_exception())));
                besideReadFailed = true;
            }
        });
    // Times tell of a change only while the clock that stamps them moved
    // on with the running time: set back meanwhile, an entry changed after
    // Git read it may bear a time from before `since`.
    if (besideGit && !besideReadFailed &&
        (disk->MayHaveChangedSince(TGitDiskStatePart::dpWorkTree) || WasGitClockSetBetween(start, afterRead)))
        return std::nullopt;
    const std::string& top = outputs[0];
    const std::string& worktrees = outputs[2];
    const std::string& branches = outputs[3];
    const std::string& refs = outputs[7];
    const std::string& stage = outputs[8];
    const std::vector<std::string_view> topLines = SplitGitLines(top);
    result.TopLevel = topLines.empty() ? std::string() : std::string(topLines.front());
    result.LocalOnlyCommitCount = Count(outputs[4], "local branch reachability");
    result.TagOnlyCommitCount = Count(outputs[5], "local tag reachability");
    result.ReflogOnlyCommitCount = Count(outputs[6], "local reflog reachability");

    TGitStatusListing status = ParseGitStatusListing(outputs[1]);
    const auto ignoredCount = std::count_if(status.Entries.begin(), status.Entries.end(),
                                            [](const TGitStatusEntry& entry) { return entry.Kind == '!'; });
    if (ignoredCount > kMaximumIgnoredFiles)
        throw std::runtime_error(fmt::format(
            "The repository holds {}, more than the {} Brenhavel lists for review. Delete the ignored files "
            "you no longer need or move them out of the repository, then review it again.",
            FormatCountOf(ignoredCount, "ignored file", "ignored files"), kMaximumIgnoredFiles));
    StandInForFilters(status.Entries);
    const std::vector<std::string> gitlinks = ParseGitlinks(stage);
    // With submodules the removal is blocked anyway; without, a Git folder
    // left in .git/modules is a removed submodule's, which may hold work.
    const std::vector<std::string> removedSubmodules =
        gitlinks.empty() ? CheckRemovedSubmodules() : std::vector<std::string>();
    result.HiddenIndexFlagCount = CountHiddenIndexFlags(stage);

    TGitStatusSummary& summary = status.Summary;
    CountGitStatus(status.Entries, summary);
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
    result.SubmoduleCount = static_cast<int32_t>(gitlinks.size());
    result.Remote = fGit->GetSettings().OriginUrl;

    // The state: what Git says, and every changed, untracked and ignored
    // entry as it is now.
    TStateHash state;
    for (const TGitStatusEntry& entry : status.Entries)
        state.AddLine(entry.Record);
    state.AddLines(refs);
    state.AddLine(fGit->GetReflogState());
    state.AddLine(std::to_string(result.Worktrees.size()));
    for (const std::string& link : gitlinks)
        state.AddLine(link);
    for (const std::string& line : removedSubmodules)
        state.AddLine(line);
    for (const TGitStatusEntry& entry : status.Entries) {
        if (entry.Kind == 'u' || ((entry.Kind == '1' || entry.Kind == '2') && entry.WorkTree != '.'))
            state.AddLine(EntryIdentity("changed", entry.Path));
        else if (entry.Kind == '?')
            state.AddLine(ManifestEntry("untracked", entry.Path));
    }
    for (const TGitStatusEntry& entry : status.Entries)
        if (entry.Kind == '!')
            state.AddLine(ManifestEntry("ignored", entry.Path));
    state.AddLine(fGit->GetIndexHash());

    result.IgnoredCount = static_cast<int32_t>(ignoredCount);
    for (const TGitStatusEntry& entry : status.Entries) {
        if (entry.Kind == '!' && result.IgnoredPaths.size() < kListedEntries)
            result.IgnoredPaths.push_back(QuoteGitPath(entry.Path));
        else if (entry.Kind != '!' && result.Changes.size() < kListedEntries)
            result.Changes.push_back(GitShortStatusLine(entry));
    }
    for (const std::string& link : gitlinks)
        if (result.SubmoduleStates.size() < kListedEntries)
            result.SubmoduleStates.push_back(link);
    result.StateToken = state.Final();
    // The folder read is the one inspected.
    const TFileStatus& inspected = fGit->GetRepositoryFolder().GetStatus();
    const TGitDiskState diskState =
        disk && !workTreeRead.Failed() && !besideReadFailed ? disk->Result() : TGitDiskState{};
    if (!diskState.Token.empty() && walked->GetStatus().Device == inspected.Device &&
        walked->GetStatus().Inode == inspected.Inode) {
        result.DiskState = diskState.Token;
        result.DiskStateSince = since;
        result.DiskStateSinceRunning = start.Running;
    }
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
        if (stopped.ExitCode == kGitInspectionTimedOut)
            LogDiagnostic("Git",
                          "Git inspection stopped at its time limit; Repository=" + Quoted(repositoryPath) +
                              " TimeoutMs=" + std::to_string(options.TimeoutMs));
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
        result.ErrorText = kTimedOutText;
    } else if (outcome.ExitCode != 0 && result.ErrorText.empty()) {
        result.Success = false;
        LogDiagnostic("Git",
                      "Git inspection ended without a result; ExitCode=" + std::to_string(outcome.ExitCode));
        result.ErrorText = kNoResultText;
    }
    return result;
}

} // namespace bh
