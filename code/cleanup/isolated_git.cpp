#include "cleanup/isolated_git.h"

#include "cleanup/git_tree_checks.h"
#include "foundation/sha256.h"
#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"
#include "platform/entry_operations.h"
#include "platform/file_status.h"
#include "platform/file_stream.h"
#include "platform/read_only_file.h"
#include "platform/user_account.h"
#include "storage/git_repository_probe.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <fmt/format.h>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace bh {

namespace {

constexpr const char* kPrivatePrefix = "brenhavel-git-";
// Far more than any hand-written exclude, attributes or alternates file.
constexpr int64_t kMaximumInfoFileSize = 1 << 20;
constexpr uint32_t kReadableMode = 0644;
constexpr uint32_t kFolderMode = 0755;
constexpr size_t kCopyChunk = 1 << 20;

constexpr const char* kUnusableGitFolderText =
    "The repository's Git folder holds something other than what Git keeps there (its HEAD, references, "
    "objects, index or exclude and attribute files). Brenhavel does not inspect such a repository.";
constexpr const char* kIndexTooLargeText =
    "The repository's Git index is larger than Brenhavel reads (1 GB). Brenhavel does not inspect such a "
    "repository.";

// What Git reads of the repository's Git folder as data, through a link.
struct TLinkedEntry {
    const char* Name;
    TFileKind Kind;
    bool Required;
};
constexpr std::array<TLinkedEntry, 6> kLinkedEntries = {{
    {"objects", fkDirectory, true},
    {"refs", fkDirectory, true},
    {"logs", fkDirectory, false},
    {"worktrees", fkDirectory, false},
    {"packed-refs", fkFile, false},
    {"shallow", fkFile, false},
}};

// The files of .git/info that Git reads by name, copied when they are regular files.
constexpr std::array<const char*, 4> kInfoFiles = {"exclude", "attributes", "sparse-checkout", "grafts"};

// The names of objects/info that Git takes from elsewhere: ours replace them.
constexpr std::array<std::string_view, 2> kAlternatesFiles = {"alternates", "http-alternates"};

[[noreturn]] void Refuse(const std::string& text) {
    throw std::runtime_error(text);
}

void Check(DWORD error) {
    if (error != ERROR_SUCCESS)
        throw std::runtime_error("The inspection's own Git folder could not be made: " +
                                 SysErrorMessage(error));
}

// The path of a folder Git is given through the descriptor it keeps.
std::string ThroughDescriptor(int fd, const std::string& name = {}) {
    return "/proc/self/fd/" + std::to_string(fd) + (name.empty() ? "" : "/" + name);
}

// A walk's end: true when it was asked to stop; a refusal is thrown.
bool Stopped(const TGitWalkResult& walk) {
    if (walk.End == TGitWalkEnd::gwRefused)
        Refuse(walk.Refusal);
    return walk.End == TGitWalkEnd::gwStopped;
}

// A regular file of a pinned folder read whole; false when there is none.
bool ReadInfoFile(const TSafeDirectoryPathPin& folder, const char* name, std::string& text) {
    TReadOnlyFile file;
    const DWORD error = file.OpenIn(folder, name, rpSequential);
    if (error == ERROR_FILE_NOT_FOUND)
        return false;
    if (error != ERROR_SUCCESS || file.GetSize() > kMaximumInfoFileSize)
        Refuse(kUnusableGitFolderText);
    text.assign(static_cast<size_t>(file.GetSize()), '\0');
    size_t read = 0;
    if (file.ReadAt(0, text.data(), text.size(), read) != ERROR_SUCCESS)
        Refuse(kUnusableGitFolderText);
    text.resize(read);
    return true;
}

// An alternates file's entries as Git reads them: one a line, "#" a
// comment, a quoted one unquoted as C text.
std::vector<std::string> AlternateEntries(std::string_view text) {
    std::vector<std::string> entries;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(text.size(), end + 1));
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() != '"') {
            entries.emplace_back(line);
            continue;
        }
        std::string entry;
        for (size_t i = 1; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] != '\\' || i + 1 >= line.size()) {
                entry += line[i];
                continue;
            }
            const char c = line[++i];
            static constexpr std::string_view kEscapes = "a\ab\bf\fn\nr\rt\tv\v\\\\\"\"";
            if (const size_t at = kEscapes.find(c); at != std::string_view::npos && at % 2 == 0) {
                entry += kEscapes[at + 1];
            } else if (c >= '0' && c <= '3' && i + 2 < line.size()) {
                entry += static_cast<char>((c - '0') * 64 + (line[i + 1] - '0') * 8 + (line[i + 2] - '0'));
                i += 2;
            } else {
                entry += c;
            }
        }
        if (!entry.empty())
            entries.push_back(std::move(entry));
    }
    return entries;
}

std::string BorrowedText(const std::string& path, const char* why) {
    return fmt::format("The repository borrows objects from \"{}\", {}. Brenhavel does not inspect such a "
                       "repository.",
                       path, why);
}

// Copies a file of the Git folder into ours, hashing it on the way; false
// when asked to stop.
class TIndexCopy {
public:
    TIndexCopy(const TSafeDirectoryPathPin& git, const std::function<bool()>& isStopped)
        : fGit(git), fIsStopped(isStopped) {}

    bool Copy(const std::string& name, const std::string& target) {
        TReadOnlyFile file;
        TFileStatus status;
        if (file.OpenIn(fGit, name, rpSequential, &status) != ERROR_SUCCESS)
            Refuse(kUnusableGitFolderText);
        fTotal += file.GetSize();
        if (fTotal > kMaximumGitIndexSize)
            Refuse(kIndexTooLargeText);
        std::unique_ptr<TFileStream> copy;
        Check(TFileStream::TryOpen(target, TFileMode::Create, copy));
        Check(copy->SetMode(kReadableMode));
        fHash.Update(name);
        fHash.Update(std::string_view("\0", 1));
        std::string buffer(kCopyChunk, '\0');
        for (int64_t offset = 0;;) {
            if (fIsStopped && fIsStopped())
                return false;
            size_t read = 0;
            if (file.ReadAt(offset, buffer.data(), buffer.size(), read) != ERROR_SUCCESS)
                Refuse("The Git index could not be read safely.");
            if (read == 0)
                break;
            fHash.Update(buffer.data(), read);
            copy->Write(buffer.data(), read);
            offset += static_cast<int64_t>(read);
        }
        // Git trusts an entry's stat data only when it is older than the
        // index: the copy keeps the index's time, or a file rewritten in the
        // index's second would look unchanged.
        Check(copy->SetLastWriteTime(status.LastWriteTime));
        fCopied = true;
        return true;
    }

    std::string Final() { return fCopied ? fHash.FinalHex() : std::string(); }

private:
    const TSafeDirectoryPathPin& fGit;
    const std::function<bool()>& fIsStopped;
    TSha256 fHash;
    int64_t fTotal = 0;
    bool fCopied = false;
};

} // namespace

struct TIsolatedGit::TAlternate {
    std::unique_ptr<TSafeDirectoryPathPin> Objects;
};

TIsolatedGit::TIsolatedGit(TIsolatedGitOptions options, TGitRepositoryCheck check)
    : fOptions(std::move(options)), fCheck(std::move(check)) {
    assert(fCheck.RepositoryFolder && fCheck.GitFolder && "a checked repository");
    Prepare();
}

TIsolatedGit::~TIsolatedGit() = default;

void TIsolatedGit::Prepare() {
    const TSafeDirectoryPathPin& git = *fCheck.GitFolder;
    const std::function<bool()>& isStopped = fOptions.IsStopped;

    // Every folder and file Git reads as data, walked where it lies.
    std::vector<const char*> linked;
    for (const TLinkedEntry& entry : kLinkedEntries) {
        TFileStatus status;
        const DWORD error = StatAt(git.GetHandle(), entry.Name, status);
        if (error == ERROR_FILE_NOT_FOUND && !entry.Required)
            continue;
        if (error != ERROR_SUCCESS || status.Kind != entry.Kind || status.IsMountRoot ||
            status.Device != git.GetStatus().Device)
            Refuse(kUnusableGitFolderText);
        if (entry.Kind == fkDirectory) {
            TUniqueFd folder;
            if (OpenDirectoryAt(git.GetHandle(), entry.Name, folder) != ERROR_SUCCESS)
                Refuse(kUnusableGitFolderText);
            if (Stopped(CheckGitDataFolder(folder.Get(), std::string(".git/") + entry.Name, isStopped))) {
                fStopped = true;
                return;
            }
        }
        linked.push_back(entry.Name);
    }

    // Objects borrowed from other repositories: each folder walked too, and
    // given to Git through its descriptor.
    std::unique_ptr<TSafeDirectoryPathPin> objects, objectsInfo;
    bool isLink = false;
    DWORD error = ERROR_SUCCESS;
    if (!git.TryCreateChild("objects", objects, isLink, error))
        Refuse(kUnusableGitFolderText);
    std::string alternates;
    if (objects->TryCreateChild("info", objectsInfo, isLink, error))
        ReadInfoFile(*objectsInfo, "alternates", alternates);
    for (const std::string& entry : AlternateEntries(alternates)) {
        const std::string path =
            NormalizeDirectoryPath(entry.front() == '/' ? entry : objects->GetPath() + "/" + entry);
        auto alternate = std::make_unique<TAlternate>();
        if (!TSafeDirectoryPathPin::TryCreate(path, alternate->Objects, isLink, error)) {
            if (!isLink && IsNotFoundError(error))
                continue; // Git passes over a missing one
            Refuse(BorrowedText(path, "which is not a plain folder"));
        }
        std::unique_ptr<TSafeDirectoryPathPin> nestedInfo;
        std::string nested;
        if (alternate->Objects->TryCreateChild("info", nestedInfo, isLink, error) &&
            ReadInfoFile(*nestedInfo, "alternates", nested) && !AlternateEntries(nested).empty())
            Refuse(BorrowedText(path, "which borrows from yet another repository"));
        if (Stopped(CheckGitDataFolder(alternate->Objects->GetHandle(), path, isStopped))) {
            fStopped = true;
            return;
        }
        fAlternates.push_back(std::move(alternate));
    }

    // The files Git reads by name, copied.
    std::unique_ptr<TSafeDirectoryPathPin> info;
    std::vector<std::pair<const char*, std::string>> infoFiles;
    if (git.TryCreateChild("info", info, isLink, error)) {
        for (const char* name : kInfoFiles) {
            std::string text;
            if (ReadInfoFile(*info, name, text))
                infoFiles.emplace_back(name, std::move(text));
        }
    } else if (isLink || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)) {
        Refuse(kUnusableGitFolderText);
    }
    // The index and, for a split index, its shared index files.
    std::vector<std::string> indexFiles;
    TDirectoryEnumerator listing;
    if (listing.List(git.GetHandle(), TListingDetail::NamesAndTypes) != ERROR_SUCCESS)
        Refuse(kUnusableGitFolderText);
    for (const TDirectoryEntry& entry : listing.Entries())
        if (entry.Name == "index" || entry.Name.starts_with("sharedindex."))
            indexFiles.emplace_back(entry.Name);
    std::sort(indexFiles.begin(), indexFiles.end());

    if (Stopped(CheckGitWorkTree(fCheck.RepositoryFolder->GetHandle(), isStopped))) {
        fStopped = true;
        return;
    }

    Check(TPrivateTempFolder::CreateHeld(kPrivatePrefix, fFolder));
    TUniqueFd folder;
    Check(OpenDirectory(fFolder->GetPath(), folder));
    const std::string excludes = fCheck.Excludes ? fFolder->FilePath("excludes") : std::string();
    const std::string attributes = fCheck.Attributes ? fFolder->FilePath("attributes") : std::string();
    Check(CreateFileExclusiveAt(folder.Get(), "config",
                                IsolatedGitConfigurationText(fCheck.Settings, excludes, attributes),
                                kReadableMode));
    Check(CreateFileExclusiveAt(folder.Get(), "HEAD", fCheck.Head, kReadableMode));
    if (fCheck.Excludes)
        Check(CreateFileExclusiveAt(folder.Get(), "excludes", *fCheck.Excludes, kReadableMode));
    if (fCheck.Attributes)
        Check(CreateFileExclusiveAt(folder.Get(), "attributes", *fCheck.Attributes, kReadableMode));
    if (!infoFiles.empty()) {
        Check(MakeDirectoryAt(folder.Get(), "info", kFolderMode));
        TUniqueFd infoFolder;
        Check(OpenDirectoryAt(folder.Get(), "info", infoFolder));
        for (const auto& [name, text] : infoFiles)
            Check(CreateFileExclusiveAt(infoFolder.Get(), name, text, kReadableMode));
    }
    // Git never writes the repository's index: it reads a copy of ours.
    TIndexCopy copy(git, isStopped);
    for (const std::string& name : indexFiles)
        if (!copy.Copy(name, fFolder->FilePath(name))) {
            fStopped = true;
            return;
        }
    fIndexHash = copy.Final();

    const int gitFd = git.GetHandle();
    for (const char* name : linked) {
        if (std::string_view(name) == "objects" && !fAlternates.empty())
            continue;
        Check(CreateSymbolicLinkAt(folder.Get(), name, ThroughDescriptor(gitFd, name)));
    }
    if (!fAlternates.empty()) {
        // Objects of our own: the repository's entries linked, its borrowing replaced by ours.
        Check(MakeDirectoryAt(folder.Get(), "objects", kFolderMode));
        TUniqueFd ownObjects, ownInfo;
        Check(OpenDirectoryAt(folder.Get(), "objects", ownObjects));
        Check(MakeDirectoryAt(ownObjects.Get(), "info", kFolderMode));
        Check(OpenDirectoryAt(ownObjects.Get(), "info", ownInfo));
        Check(listing.List(objects->GetHandle(), TListingDetail::NamesAndTypes));
        for (const TDirectoryEntry& entry : listing.Entries())
            if (entry.Name != "info")
                Check(CreateSymbolicLinkAt(ownObjects.Get(), entry.Name.data(),
                                           ThroughDescriptor(gitFd, "objects/" + std::string(entry.Name))));
        if (objectsInfo) {
            Check(listing.List(objectsInfo->GetHandle(), TListingDetail::NamesAndTypes));
            for (const TDirectoryEntry& entry : listing.Entries())
                if (std::find(kAlternatesFiles.begin(), kAlternatesFiles.end(), entry.Name) ==
                    kAlternatesFiles.end())
                    Check(CreateSymbolicLinkAt(
                        ownInfo.Get(), entry.Name.data(),
                        ThroughDescriptor(gitFd, "objects/info/" + std::string(entry.Name))));
        }
        std::string borrowed;
        for (const std::unique_ptr<TAlternate>& alternate : fAlternates)
            borrowed += ThroughDescriptor(alternate->Objects->GetHandle()) + "\n";
        Check(CreateFileExclusiveAt(ownInfo.Get(), "alternates", borrowed, kReadableMode));
    }
    // Made whole first: once the user's, it is theirs to change.
    if (fOptions.RunAs)
        Check(SetOwnerOfOpenFile(folder.Get(), fOptions.RunAs->Identity.Uid, fOptions.RunAs->Identity.Gid));
}

std::vector<std::string> TIsolatedGit::Arguments(const std::vector<std::string>& command) const {
    const std::string workTree = ThroughDescriptor(fCheck.RepositoryFolder->GetHandle());
    std::vector<std::string> argv{fOptions.Git,
                                  "--no-pager",
                                  "--no-optional-locks",
                                  "-C",
                                  workTree,
                                  "--git-dir=" + fFolder->GetPath(),
                                  "--work-tree=" + workTree};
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
    run.InheritedFds = {fCheck.RepositoryFolder->GetHandle(), fCheck.GitFolder->GetHandle()};
    for (const std::unique_ptr<TAlternate>& alternate : fAlternates)
        run.InheritedFds.push_back(alternate->Objects->GetHandle());
    run.DataLimitBytes = kIsolatedGitDataLimit;
    run.EndsWithStarter = true;
    return run;
}

void RemoveLeftoverGitFolders() {
    const uint32_t self = GetCurrentUserId();
    const TActingUser user = GetActingUser();
    TPrivateTempFolder::RemoveLeftovers(kPrivatePrefix, [&](uint32_t owner) {
        return owner == self || (user.ForInvokingUser && owner == user.Identity.Uid);
    });
}

} // namespace bh
