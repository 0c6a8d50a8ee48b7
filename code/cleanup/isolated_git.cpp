#include "cleanup/isolated_git.h"

#include "foundation/log_text.h"
#include "platform/directory_enumerator.h"
#include "platform/entry_operations.h"
#include "platform/file_status.h"
#include "platform/read_only_file.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/tree_walk.h"
#include "storage/git_repository_probe.h"

#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace bh {

namespace {

constexpr int64_t kMaximumHeadSize = 4096;
// Far more than any hand-written exclude or attributes file.
constexpr int64_t kMaximumInfoFileSize = 1 << 20;
constexpr int kMaximumWorktreeDepth = 256;
constexpr uint32_t kReadableMode = 0644;
constexpr uint32_t kFolderMode = 0755;

constexpr const char* kUnusableGitFolderText =
    "The repository's Git folder holds something other than what Git keeps there (its HEAD, references, "
    "objects, index or exclude and attribute files). Brenhavel does not inspect such a repository.";
constexpr const char* kSpecialFileText =
    "The repository holds a .gitignore, .gitattributes or .gitmodules that is not a regular file. "
    "Brenhavel does not inspect such a repository.";

// What Git reads of the repository's Git folder as data, through a link.
struct TLinkedEntry {
    const char* Name;
    TFileKind Kind;
    bool Required;
};
constexpr std::array<TLinkedEntry, 7> kLinkedEntries = {{
    {"objects", fkDirectory, true},
    {"refs", fkDirectory, true},
    {"logs", fkDirectory, false},
    {"worktrees", fkDirectory, false},
    {"packed-refs", fkFile, false},
    {"index", fkFile, false},
    {"shallow", fkFile, false},
}};

// The files of .git/info that Git reads by name, copied when they are regular files.
constexpr std::array<const char*, 2> kInfoFiles = {"exclude", "attributes"};

// The names Git opens in every folder of the work tree it looks at.
constexpr std::array<std::string_view, 3> kWorktreeFiles = {".gitignore", ".gitattributes", ".gitmodules"};

[[noreturn]] void Refuse(const char* text) {
    throw std::runtime_error(text);
}

void Check(DWORD error) {
    if (error != ERROR_SUCCESS)
        throw std::runtime_error("The inspection's own Git folder could not be made: " +
                                 SysErrorMessage(error));
}

// Finds a name of kWorktreeFiles that is not a regular file.
class TWorktreeFileWalk : public ITreeWalkVisitor {
public:
    explicit TWorktreeFileWalk(const std::function<bool()>& isStopped) : fIsStopped(isStopped) {}

    bool ShouldContinue() override {
        if (fIsStopped && fIsStopped())
            Stopped = true;
        return !Stopped && !Found;
    }

    bool Visit(int, const std::string&, const TDirectoryEntry& entry) override {
        // Git reads nothing of these inside a repository's own folder.
        if (entry.Name == ".git")
            return false;
        for (std::string_view name : kWorktreeFiles)
            if (entry.Name == name && (entry.StatError != ERROR_SUCCESS || entry.Status.Kind != fkFile))
                Found = true;
        return !Found && entry.StatError == ERROR_SUCCESS && entry.Status.Kind == fkDirectory;
    }

    bool Stopped = false;
    bool Found = false;

private:
    const std::function<bool()>& fIsStopped;
};

} // namespace

TIsolatedGit::TIsolatedGit(TIsolatedGitOptions options) : fOptions(std::move(options)) {
    Prepare();
}

void TIsolatedGit::Prepare() {
    std::unique_ptr<TSafeDirectoryPathPin> repository, git, info;
    bool isLink = false;
    DWORD error = ERROR_SUCCESS;
    if (!TSafeDirectoryPathPin::TryCreate(fOptions.Repository, repository, isLink, error) ||
        !repository->TryCreateChild(".git", git, isLink, error))
        Refuse(kUnusableGitFolderText);
    std::string head;
    if (!ReadSmallTextFileIn(*git, "HEAD", -1, kMaximumHeadSize, head) || !IsGitHeadText(head))
        Refuse(kUnusableGitFolderText);
    std::vector<const char*> links;
    for (const TLinkedEntry& entry : kLinkedEntries) {
        TFileStatus status;
        error = StatAt(git->GetHandle(), entry.Name, status);
        if (error == ERROR_FILE_NOT_FOUND && !entry.Required)
            continue;
        if (error != ERROR_SUCCESS || status.Kind != entry.Kind)
            Refuse(kUnusableGitFolderText);
        links.push_back(entry.Name);
    }
    std::vector<std::pair<const char*, std::string>> infoFiles;
    if (git->TryCreateChild("info", info, isLink, error)) {
        for (const char* name : kInfoFiles) {
            TReadOnlyFile file;
            error = file.OpenIn(*info, name, rpSequential);
            if (error == ERROR_FILE_NOT_FOUND)
                continue;
            if (error != ERROR_SUCCESS || file.GetSize() > kMaximumInfoFileSize)
                Refuse(kUnusableGitFolderText);
            std::string text(static_cast<size_t>(file.GetSize()), '\0');
            size_t read = 0;
            if (file.ReadAt(0, text.data(), text.size(), read) != ERROR_SUCCESS)
                Refuse(kUnusableGitFolderText);
            text.resize(read);
            infoFiles.emplace_back(name, std::move(text));
        }
    } else if (isLink || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)) {
        Refuse(kUnusableGitFolderText);
    }

    TWorktreeFileWalk walk(fOptions.IsStopped);
    WalkTreeBelow(repository->GetHandle(), fOptions.Repository, 1, kMaximumWorktreeDepth, walk);
    if (walk.Stopped) {
        fStopped = true;
        return;
    }
    if (walk.Found)
        Refuse(kSpecialFileText);

    Check(TPrivateTempFolder::Create("brenhavel-git-", fFolder));
    TUniqueFd folder;
    Check(OpenDirectory(fFolder->GetPath(), folder));
    Check(CreateFileExclusiveAt(folder.Get(), "config", ConfigurationText(fOptions.Settings), kReadableMode));
    Check(CreateFileExclusiveAt(folder.Get(), "HEAD", head, kReadableMode));
    const std::string gitFolder = fOptions.Repository + "/.git/";
    for (const char* name : links)
        Check(CreateSymbolicLinkAt(folder.Get(), name, gitFolder + name));
    if (!infoFiles.empty()) {
        Check(MakeDirectoryAt(folder.Get(), "info", kFolderMode));
        TUniqueFd infoFolder;
        Check(OpenDirectoryAt(folder.Get(), "info", infoFolder));
        for (const auto& [name, text] : infoFiles)
            Check(CreateFileExclusiveAt(infoFolder.Get(), name, text, kReadableMode));
    }
    // Made whole first: once the user's, it is theirs to change.
    if (fOptions.RunAs)
        Check(SetOwnerOfOpenFile(folder.Get(), fOptions.RunAs->Identity.Uid, fOptions.RunAs->Identity.Gid));
}

std::string TIsolatedGit::ConfigurationText(const TGitCarriedSettings& settings) {
    // Names and values in quotes: the checked settings hold no quote, backslash or line break.
    std::string text = "[core]\n";
    text += settings.Sha256Objects ? "\trepositoryformatversion = 1\n" : "\trepositoryformatversion = 0\n";
    text += "\tbare = false\n";
    const std::pair<const char*, const std::optional<bool>&> booleans[] = {
        {"filemode", settings.FileMode},
        {"symlinks", settings.Symlinks},
        {"ignorecase", settings.IgnoreCase}};
    for (const auto& [name, value] : booleans)
        if (value)
            text += std::string("\t") + name + (*value ? " = true\n" : " = false\n");
    text += "\tlogallrefupdates = false\n"
            "\tfsmonitor = false\n"
            "\tuntrackedcache = false\n"
            "\tquotepath = false\n"
            "\tsparsecheckout = false\n";
    if (settings.Sha256Objects)
        text += "[extensions]\n\tobjectformat = sha256\n";
    text += "[protocol]\n\tallow = never\n"
            "[gc]\n\tauto = 0\n"
            "[submodule]\n\trecurse = false\n"
            "[status]\n\tsubmodulesummary = false\n"
            "[log]\n\tshowsignature = false\n";
    for (const TGitBranchUpstream& upstream : settings.Upstreams)
        text += "[branch " + Quoted(upstream.Branch) + "]\n\tremote = " + Quoted(upstream.Remote) +
                "\n\tmerge = " + Quoted(upstream.Merge) + "\n";
    for (const TGitRemoteRefspecs& remote : settings.Remotes)
        for (const std::string& fetch : remote.Fetch)
            text += "[remote " + Quoted(remote.Remote) + "]\n\tfetch = " + Quoted(fetch) + "\n";
    return text;
}

std::vector<std::string> TIsolatedGit::Arguments(const std::vector<std::string>& command) const {
    std::vector<std::string> argv{fOptions.Git,
                                  "--no-pager",
                                  "--no-optional-locks",
                                  "-C",
                                  fOptions.Repository,
                                  "--git-dir=" + fFolder->GetPath(),
                                  "--work-tree=" + fOptions.Repository};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

TCapturedProcessOptions TIsolatedGit::ProcessOptions() const {
    TCapturedProcessOptions run;
    // Nothing of ours may point Git at another repository, configuration,
    // attributes file or helper program.
    run.RemovedVariables = {"GIT_*", "XDG_*", "SSH_*"};
    run.Environment = {{"GIT_CONFIG_NOSYSTEM", "1"},
                       {"GIT_CONFIG_GLOBAL", "/dev/null"},
                       {"GIT_ATTR_NOSYSTEM", "1"},
                       // No protocol is on this list: no transport at all.
                       {"GIT_ALLOW_PROTOCOL", ""},
                       {"GIT_PROTOCOL_FROM_USER", "0"},
                       {"GIT_OPTIONAL_LOCKS", "0"},
                       {"GIT_TERMINAL_PROMPT", "0"},
                       {"HOME", fFolder->GetPath()}};
    if (fOptions.RunAs) {
        run.RunAs = fOptions.RunAs->Identity;
        run.Environment.insert(run.Environment.end(), {{"USER", fOptions.RunAs->Name},
                                                       {"LOGNAME", fOptions.RunAs->Name},
                                                       {"PATH", kUserDefaultSearchPath}});
    }
    return run;
}

} // namespace bh
