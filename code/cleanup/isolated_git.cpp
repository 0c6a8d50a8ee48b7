#include "cleanup/isolated_git.h"

#include "cleanup/git_tree_checks.h"
#include "foundation/diagnostic_log.h"
#include "foundation/sha256.h"
#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"
#include "platform/entry_operations.h"
#include "platform/file_status.h"
#include "platform/file_stream.h"
#include "platform/file_time.h"
#include "platform/read_only_file.h"
#include "platform/thread_pool.h"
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
    "objects, index or exclude and attribute files). Brenhavel does not inspect such a repository: move what "
    "does not belong there out of the Git folder, then review the repository again.";
constexpr const char* kIndexTooLargeText =
    "The repository's Git index is larger than Brenhavel reads (1 GB). Brenhavel does not inspect such a "
    "repository: check its work with Git itself.";
constexpr const char* kReflogsTooLargeText =
    "The repository's reflogs (the history of where its branches pointed) are larger than Brenhavel reads "
    "(1 GB). Let Git expire their old entries, then review the repository again.";

// How Git is given what it reads of the repository's Git folder as data:
// through a link, or copied where Git walks a folder without following one
// (its reflogs).
enum class TGitDataUse { duLinked, duCopied };

struct TGitDataEntry {
    const char* Name;
    TFileKind Kind;
    bool Required;
    TGitDataUse Use;
};
constexpr std::array<TGitDataEntry, 6> kGitDataEntries = {{
    {"objects", fkDirectory, true, TGitDataUse::duLinked},
    {"refs", fkDirectory, true, TGitDataUse::duLinked},
    {"logs", fkDirectory, false, TGitDataUse::duCopied},
    {"worktrees", fkDirectory, false, TGitDataUse::duLinked},
    {"packed-refs", fkFile, false, TGitDataUse::duLinked},
    {"shallow", fkFile, false, TGitDataUse::duLinked},
}};

// The files of .git/info that Git reads by name, copied when they are regular files.
constexpr std::array<const char*, 4> kInfoFiles = {"exclude", "attributes", "sparse-checkout", "grafts"};

// The names of objects/info that Git takes from elsewhere: ours replace them.
constexpr std::array<std::string_view, 2> kAlternatesFiles = {"alternates", "http-alternates"};

[[noreturn]] void Refuse(const std::string& text) {
    throw std::runtime_error(text);
}

void Check(DWORD error) {
    if (error == ERROR_SUCCESS)
        return;
    LogDiagnostic("Git", "The inspection's own Git folder could not be made; Error=" + std::to_string(error));
    throw std::runtime_error(fmt::format(
        "Brenhavel could not make its own working folder for the review in the temporary folder: {}. Check "
        "that the temporary folder has free space and that you can write to it, then review the repository "
        "again.",
        SysErrorMessage(error)));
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
                       "repository: let Git copy the borrowed objects into it, then review it again.",
                       path, why);
}

// What a copy records of the files it copies: their bytes, or what tells a
// change without reading them (as the reflogs, which only ever grow or are
// written anew).
enum class TCopyRecord { crBytes, crIdentity };

// Copies files of the Git folder into ours, within a limit, recording them
// on the way; false when asked to stop. A copy keeps its file's modification
// time: Git trusts an index entry's stat data only when it is older than the
// index, so a new time would hide a file rewritten in the index's second.
class TGitFileCopy {
public:
    TGitFileCopy(int64_t limit, const char* tooLargeText, TCopyRecord record,
                 const std::function<bool()>& isStopped)
        : fLimit(limit), fTooLargeText(tooLargeText), fRecord(record), fIsStopped(isStopped) {}

    // The file `name` of `folder` to `target`, recorded as `path`.
    bool Copy(const TSafeDirectoryPathPin& folder, const std::string& name, const std::string& target,
              const std::string& path) {
        TReadOnlyFile file;
        TFileStatus status;
        if (file.OpenIn(folder, name, rpSequential, &status) != ERROR_SUCCESS)
            Refuse(kUnusableGitFolderText);
        fTotal += file.GetSize();
        if (fTotal > fLimit)
            Refuse(fTooLargeText);
        std::unique_ptr<TFileStream> copy;
        Check(TFileStream::TryOpen(target, TFileMode::Create, copy));
        Check(copy->SetMode(kReadableMode));
        fHash.Update(path);
        fHash.Update(std::string_view("\0", 1));
        if (fRecord == TCopyRecord::crIdentity) {
            fHash.Update(fmt::format("{}|{}|{}|{}|{}", status.Device, status.Inode, status.Size,
                                     FileTimeTicks(status.LastWriteTime), FileTimeTicks(status.ChangeTime)));
            fHash.Update(std::string_view("\0", 1));
        }
        fBuffer.resize(kCopyChunk);
        for (int64_t offset = 0;;) {
            if (fIsStopped && fIsStopped())
                return false;
            size_t read = 0;
            if (file.ReadAt(offset, fBuffer.data(), fBuffer.size(), read) != ERROR_SUCCESS)
                Refuse("The repository's Git folder could not be read safely. Check that you can read every "
                       "file in it, then review the repository again.");
            if (read == 0)
                break;
            if (fRecord == TCopyRecord::crBytes)
                fHash.Update(fBuffer.data(), read);
            copy->Write(fBuffer.data(), read);
            offset += static_cast<int64_t>(read);
        }
        Check(copy->SetLastWriteTime(status.LastWriteTime));
        fCopied = true;
        return true;
    }

    // Every folder and regular file below `folder` (at `relative`) into the
    // folder of ours open on targetFd (at targetPath); false when asked to stop.
    bool CopyTree(const TSafeDirectoryPathPin& folder, const std::string& relative, int targetFd,
                  const std::string& targetPath, int depth) {
        if (depth > kMaximumGitWalkDepth)
            Refuse(kUnusableGitFolderText);
        TDirectoryEnumerator listing;
        if (listing.List(folder.GetHandle(), TListingDetail::NamesAndTypes) != ERROR_SUCCESS)
            Refuse(kUnusableGitFolderText);
        std::vector<std::pair<std::string, TFileKind>> entries;
        for (const TDirectoryEntry& entry : listing.Entries()) {
            TFileKind kind = entry.Status.Kind;
            TFileStatus status;
            if (kind == fkOther && StatAt(folder.GetHandle(), entry.Name.data(), status) == ERROR_SUCCESS)
                kind = status.Kind;
            entries.emplace_back(entry.Name, kind);
        }
        // In one order, for the record.
        std::sort(entries.begin(), entries.end());
        for (const auto& [name, kind] : entries) {
            const std::string path = relative + "/" + name;
            if (kind == fkFile && !Copy(folder, name, targetPath + "/" + name, path))
                return false;
            if (kind != fkDirectory)
                continue; // the walk before refused anything else Git would read
            std::unique_ptr<TSafeDirectoryPathPin> child;
            bool isLink = false;
            DWORD error = ERROR_SUCCESS;
            if (!folder.TryCreateChild(name.c_str(), child, isLink, error))
                Refuse(kUnusableGitFolderText);
            TUniqueFd target;
            Check(MakeDirectoryAt(targetFd, name.c_str(), kFolderMode));
            Check(OpenDirectoryAt(targetFd, name.c_str(), target));
            if (!CopyTree(*child, path, target.Get(), targetPath + "/" + name, depth + 1))
                return false;
        }
        return true;
    }

    // SHA-256 of what was recorded; "" when nothing was copied.
    std::string Final() { return fCopied ? fHash.FinalHex() : std::string(); }

private:
    const int64_t fLimit;
    const char* fTooLargeText;
    const TCopyRecord fRecord;
    const std::function<bool()>& fIsStopped;
    TSha256 fHash;
    std::string fBuffer;
    int64_t fTotal = 0;
    bool fCopied = false;
};

} // namespace

struct TIsolatedGit::TAlternate {
    std::unique_ptr<TSafeDirectoryPathPin> Objects;
};

TIsolatedGit::TIsolatedGit(TIsolatedGitOptions options, TGitRepositoryCheck check)
    : fOptions(std::move(options)), fCheck(std::move(check)) {
    assert(fCheck.GitFolder && "a checked repository");
    assert((fOptions.Scope == TIsolatedGitScope::gsHistoryOnly) == !fCheck.RepositoryFolder &&
           "a work tree exactly where Git is given one");
    Prepare();
}

TIsolatedGit::~TIsolatedGit() = default;

// What the stages find in the repository's Git folder for the later ones.
struct TIsolatedGit::TGitFolderData {
    std::vector<const char*> Present; // of kGitDataEntries
    std::unique_ptr<TSafeDirectoryPathPin> Objects, ObjectsInfo;
    std::vector<std::pair<const char*, std::string>> InfoFiles;
    std::vector<std::string> IndexFiles; // the index and a split index's shared files
};

void TIsolatedGit::Prepare() {
    TGitFolderData data;
    Check(TPrivateTempFolder::CreateHeld(kPrivatePrefix, fFolder));
    TUniqueFd folder;
    Check(OpenDirectory(fFolder->GetPath(), folder));
    // The walks and the copies need nothing of each other: side by side. A
    // refusal of the first, in this order, is raised.
    const bool withWorkTree = fOptions.Scope == TIsolatedGitScope::gsWorkTree;
    bool walkedGitData = false, walkedWorkTree = !withWorkTree, copied = false;
    std::vector<ITaskPtr> tasks{
        TThreadPool::Default().Run([&] { walkedGitData = WalkGitData(data) && PinBorrowedObjects(data); })};
    if (withWorkTree)
        tasks.push_back(TThreadPool::Default().Run([&] { walkedWorkTree = WalkWorkTree(); }));
    tasks.push_back(TThreadPool::Default().Run([&] {
        if (withWorkTree)
            ReadNamedFiles(data);
        WriteOwnFiles(folder.Get(), data);
        copied = (!withWorkTree || CopyIndex(data)) && CopyReflogs(folder.Get());
    }));
    WaitForAllTasks(tasks);
    if (!walkedGitData || !walkedWorkTree || !copied)
        return Stop();
    LinkGitData(folder.Get(), data);
    // Made whole first: once the user's, it is theirs to change.
    if (fOptions.RunAs)
        Check(SetOwnerOfOpenFile(folder.Get(), fOptions.RunAs->Identity.Uid, fOptions.RunAs->Identity.Gid));
}

void TIsolatedGit::Stop() {
    fStopped = true;
}

std::optional<TProcessIdentity> TIsolatedGit::Reader() const {
    return fOptions.RunAs ? std::optional<TProcessIdentity>(fOptions.RunAs->Identity) : std::nullopt;
}

// Every folder and file Git reads as data, walked where it lies.
bool TIsolatedGit::WalkGitData(TGitFolderData& data) {
    const TSafeDirectoryPathPin& git = *fCheck.GitFolder;
    for (const TGitDataEntry& entry : kGitDataEntries) {
        TFileStatus status;
        const DWORD error = StatAt(git.GetHandle(), entry.Name, status);
        if (error == ERROR_FILE_NOT_FOUND && !entry.Required)
            continue;
        if (error != ERROR_SUCCESS || status.Kind != entry.Kind || status.IsMountRoot ||
            status.Device != git.GetStatus().Device)
            Refuse(kUnusableGitFolderText);
        if (entry.Kind == fkDirectory) {
            TUniqueFd folder;
            if (const DWORD opened = OpenDirectoryAt(git.GetHandle(), entry.Name, folder);
                opened != ERROR_SUCCESS)
                Refuse(opened == ERROR_ACCESS_DENIED
                           ? GitFolderUnreadableText(std::string(".git/") + entry.Name)
                           : kUnusableGitFolderText);
            if (Stopped(CheckGitDataFolder(folder.Get(), std::string(".git/") + entry.Name,
                                           fOptions.IsStopped, Reader())))
                return false;
        }
        data.Present.push_back(entry.Name);
    }
    // Git reads none of them, but what they hold goes with the repository;
    // for a submodule's Git folder, the repository's search found them all.
    return fOptions.Scope == TIsolatedGitScope::gsHistoryOnly ||
           !Stopped(FindGitModuleStores(git.GetHandle(), fOptions.IsStopped, Reader(), fModuleStores));
}

// Objects borrowed from other repositories: each folder walked too, and
// given to Git through its descriptor.
bool TIsolatedGit::PinBorrowedObjects(TGitFolderData& data) {
    bool isLink = false;
    DWORD error = ERROR_SUCCESS;
    if (!fCheck.GitFolder->TryCreateChild("objects", data.Objects, isLink, error))
        Refuse(kUnusableGitFolderText);
    std::string alternates;
    if (data.Objects->TryCreateChild("info", data.ObjectsInfo, isLink, error))
        ReadInfoFile(*data.ObjectsInfo, "alternates", alternates);
    for (const std::string& entry : AlternateEntries(alternates)) {
        const std::string path =
            NormalizeDirectoryPath(entry.front() == '/' ? entry : data.Objects->GetPath() + "/" + entry);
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
        if (Stopped(CheckGitDataFolder(alternate->Objects->GetHandle(), path, fOptions.IsStopped, Reader())))
            return false;
        fAlternates.push_back(std::move(alternate));
    }
    return true;
}

// The files Git reads by name: those of .git/info, the index and, for a
// split index, its shared index files.
void TIsolatedGit::ReadNamedFiles(TGitFolderData& data) {
    const TSafeDirectoryPathPin& git = *fCheck.GitFolder;
    std::unique_ptr<TSafeDirectoryPathPin> info;
    bool isLink = false;
    DWORD error = ERROR_SUCCESS;
    if (git.TryCreateChild("info", info, isLink, error)) {
        for (const char* name : kInfoFiles) {
            std::string text;
            if (ReadInfoFile(*info, name, text))
                data.InfoFiles.emplace_back(name, std::move(text));
        }
    } else if (isLink || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)) {
        Refuse(kUnusableGitFolderText);
    }
    TDirectoryEnumerator listing;
    if (listing.List(git.GetHandle(), TListingDetail::NamesAndTypes) != ERROR_SUCCESS)
        Refuse(kUnusableGitFolderText);
    for (const TDirectoryEntry& entry : listing.Entries())
        if (entry.Name == "index" || entry.Name.starts_with("sharedindex."))
            data.IndexFiles.emplace_back(entry.Name);
    std::sort(data.IndexFiles.begin(), data.IndexFiles.end());
}

bool TIsolatedGit::WalkWorkTree() {
    return !Stopped(CheckGitWorkTree(fCheck.RepositoryFolder->GetHandle(), fOptions.IsStopped, Reader()));
}

// Our configuration, HEAD, the user's excludes and attributes and the files of .git/info.
void TIsolatedGit::WriteOwnFiles(int folder, const TGitFolderData& data) {
    const std::string excludes = fCheck.Excludes ? fFolder->FilePath("excludes") : std::string();
    const std::string attributes = fCheck.Attributes ? fFolder->FilePath("attributes") : std::string();
    Check(CreateFileExclusiveAt(folder, "config",
                                IsolatedGitConfigurationText(fCheck.Settings, excludes, attributes),
                                kReadableMode));
    Check(CreateFileExclusiveAt(folder, "HEAD", fCheck.Head, kReadableMode));
    if (fCheck.Excludes)
        Check(CreateFileExclusiveAt(folder, "excludes", *fCheck.Excludes, kReadableMode));
    if (fCheck.Attributes)
        Check(CreateFileExclusiveAt(folder, "attributes", *fCheck.Attributes, kReadableMode));
    if (data.InfoFiles.empty())
        return;
    Check(MakeDirectoryAt(folder, "info", kFolderMode));
    TUniqueFd infoFolder;
    Check(OpenDirectoryAt(folder, "info", infoFolder));
    for (const auto& [name, text] : data.InfoFiles)
        Check(CreateFileExclusiveAt(infoFolder.Get(), name, text, kReadableMode));
}

// Git never writes the repository's index: it reads a copy of ours.
bool TIsolatedGit::CopyIndex(const TGitFolderData& data) {
    TGitFileCopy copy(kMaximumGitIndexSize, kIndexTooLargeText, TCopyRecord::crBytes, fOptions.IsStopped);
    for (const std::string& name : data.IndexFiles)
        if (!copy.Copy(*fCheck.GitFolder, name, fFolder->FilePath(name), name))
            return false;
    fIndexHash = copy.Final();
    return true;
}

// Git walks the reflogs without following a link to their folder.
bool TIsolatedGit::CopyReflogs(int folder) {
    std::unique_ptr<TSafeDirectoryPathPin> logs;
    bool isLink = false;
    DWORD error = ERROR_SUCCESS;
    if (!fCheck.GitFolder->TryCreateChild("logs", logs, isLink, error)) {
        if (!isLink && IsNotFoundError(error))
            return true;
        Refuse(kUnusableGitFolderText);
    }
    TUniqueFd target;
    Check(MakeDirectoryAt(folder, "logs", kFolderMode));
    Check(OpenDirectoryAt(folder, "logs", target));
    TGitFileCopy copy(kMaximumGitReflogSize, kReflogsTooLargeText, TCopyRecord::crIdentity,
                      fOptions.IsStopped);
    if (!copy.CopyTree(*logs, "logs", target.Get(), fFolder->FilePath("logs"), 0))
        return false;
    fReflogState = copy.Final();
    return true;
}

// The rest Git reads as data, linked through the Git folder's descriptor;
// with borrowed objects, an objects folder of our own whose borrowing is ours.
void TIsolatedGit::LinkGitData(int folder, const TGitFolderData& data) {
    const int gitFd = fCheck.GitFolder->GetHandle();
    for (const TGitDataEntry& entry : kGitDataEntries) {
        if (entry.Use != TGitDataUse::duLinked ||
            std::find(data.Present.begin(), data.Present.end(), entry.Name) == data.Present.end())
            continue;
        if (std::string_view(entry.Name) == "objects" && !fAlternates.empty())
            continue;
        Check(CreateSymbolicLinkAt(folder, entry.Name, ThroughDescriptor(gitFd, entry.Name)));
    }
    if (fAlternates.empty())
        return;
    Check(MakeDirectoryAt(folder, "objects", kFolderMode));
    TUniqueFd ownObjects, ownInfo;
    Check(OpenDirectoryAt(folder, "objects", ownObjects));
    Check(MakeDirectoryAt(ownObjects.Get(), "info", kFolderMode));
    Check(OpenDirectoryAt(ownObjects.Get(), "info", ownInfo));
    TDirectoryEnumerator listing;
    Check(listing.List(data.Objects->GetHandle(), TListingDetail::NamesAndTypes));
    for (const TDirectoryEntry& entry : listing.Entries())
        if (entry.Name != "info")
            Check(CreateSymbolicLinkAt(ownObjects.Get(), entry.Name.data(),
                                       ThroughDescriptor(gitFd, "objects/" + std::string(entry.Name))));
    if (data.ObjectsInfo) {
        Check(listing.List(data.ObjectsInfo->GetHandle(), TListingDetail::NamesAndTypes));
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

std::vector<std::string> TIsolatedGit::Arguments(const std::vector<std::string>& command) const {
    std::vector<std::string> argv{fOptions.Git, "--no-pager", "--no-optional-locks"};
    if (fCheck.RepositoryFolder) {
        const std::string workTree = ThroughDescriptor(fCheck.RepositoryFolder->GetHandle());
        argv.insert(argv.end(),
                    {"-C", workTree, "--git-dir=" + fFolder->GetPath(), "--work-tree=" + workTree});
    } else {
        argv.insert(argv.end(), {"-C", fFolder->GetPath(), "--git-dir=" + fFolder->GetPath()});
    }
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
                       // Its warnings in the words the inspection reads.
                       {"LC_ALL", "C"},
                       {"HOME", fFolder->GetPath()}};
    if (fOptions.RunAs) {
        run.RunAs = fOptions.RunAs->Identity;
        run.Environment.insert(run.Environment.end(), {{"USER", fOptions.RunAs->Name},
                                                       {"LOGNAME", fOptions.RunAs->Name},
                                                       {"PATH", kUserDefaultSearchPath}});
    }
    run.InheritedFds = {fCheck.GitFolder->GetHandle()};
    if (fCheck.RepositoryFolder)
        run.InheritedFds.push_back(fCheck.RepositoryFolder->GetHandle());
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
