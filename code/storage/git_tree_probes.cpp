/*
 * Recognises Git repositories and linked worktrees from the scan tree, going to disk just to
 * confirm what the tree suggests. GetRepositoryRoot climbs from a folder towards the scan root,
 * asks IsGitDirectoryInTree about each .git folder it meets, and shares its answers through the
 * context's cache. IsLinkedWorktreeFolder starts from a .git file instead and follows the paths
 * written in Git's files there and back. Reads carry the context's cancellation check and the same
 * size limit.
 */
#include "storage/git_tree_probes.h"

#include "platform/file_system.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/text.h"
#include "scan/indexed_root_folder.h"
#include "storage/analysis_paths.h"
#include "storage/development_context.h"
#include "storage/git_repository_probe.h"

#include <memory>
#include <vector>

namespace bh {

namespace {

constexpr int64_t kMaximumGitFileSize = 4096;

bool StartsWithAscii(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

bool PinChild(const TSafeDirectoryPathPin& parent, const std::string& name,
              std::unique_ptr<TSafeDirectoryPathPin>& pin) {
    bool isReparsePoint = false;
    DWORD errorCode = ERROR_SUCCESS;
    return parent.TryCreateChild(name.c_str(), pin, isReparsePoint, errorCode);
}

bool PinPath(const std::string& path, std::unique_ptr<TSafeDirectoryPathPin>& pin) {
    bool isReparsePoint = false;
    DWORD errorCode = ERROR_SUCCESS;
    return TSafeDirectoryPathPin::TryCreate(path, pin, isReparsePoint, errorCode);
}

// A path written in one of Git's files, relative ones resolved against `base`.
std::string ResolveGitPath(const std::string& written, const std::string& base,
                           const TDevelopmentContext& context) {
    return context.ResolveWrittenPath(written, base, TWrittenPathSyntax::Posix, nullptr,
                                      TWrittenPathExpansion::Literal);
}

} // namespace

bool IsGitDirectoryInTree(const TIndexedFolder* gitFolder, const TDevelopmentContext& context) {
    // The tests on the tree come first because they cost no disk access; a folder that fails them
    // is not opened.
    if (!context.IsUsableCompleteFolder(gitFolder))
        return false;
    const TIndexedFile* head = nullptr;
    // A HEAD entry that is empty, too large or not usable is passed over and the search goes on,
    // so head stays null unless a fitting file turns up.
    for (const TIndexedFile* file : gitFolder->GetFiles())
        if (SameTextAscii(file->GetName(), "HEAD") && TDevelopmentContext::IsUsableEntry(file) &&
            file->GetSize() > 0 && file->GetSize() <= kMaximumGitFileSize) {
            head = file;
            break;
        }
    const TIndexedFolder* objects = nullptr;
    const TIndexedFolder* refs = nullptr;
    for (const TIndexedFolder* child : gitFolder->GetFolders()) {
        const std::string_view name = child->GetName();
        const bool isObjects = SameTextAscii(name, "objects");
        // A folder with the right name that was not completely scanned counts as absent, which
        // makes the whole test fail below.
        if ((!isObjects && !SameTextAscii(name, "refs")) || !context.IsUsableCompleteFolder(child))
            continue;
        (isObjects ? objects : refs) = child;
    }
    if (!head || !objects || !refs)
        return false;
    std::unique_ptr<TSafeDirectoryPathPin> gitPin, objectsPin, refsPin;
    // The names are passed as the tree spells them, not as the literals above, so that the entry
    // opened is the one that was scanned.
    if (!PinPath(gitFolder->GetFullPath(), gitPin) ||
        !PinChild(*gitPin, std::string(objects->GetName()), objectsPin) ||
        !PinChild(*gitPin, std::string(refs->GetName()), refsPin))
        return false;
    std::string text;
    // Passing the scanned size makes the read fail when HEAD has changed its length since the
    // scan.
    if (!ReadSmallTextFileIn(*gitPin, std::string(head->GetName()), head->GetSize(), kMaximumGitFileSize,
                             text, context.GetCancellationCheck()))
        return false;
    return IsGitHeadText(text);
}

std::string GetRepositoryRoot(const std::string& folderPath, const std::string& defaultRoot,
                              TDevelopmentContext& context) {
    std::string result(TrimTrailingSeparators(defaultRoot));
    const TIndexedFolder* start = context.FindFolderCached(folderPath);
    // A folder outside the scan tree has no parents to climb, so the fallback is returned at once
    // and nothing is cached.
    if (!start) {
        if (result.empty())
            result = std::string(TrimTrailingSeparators(folderPath));
        return result;
    }
    TDevelopmentContext::TPathMap& cache = context.RepositoryRoots();
    TDevelopmentCacheCounters& counters = context.Counters();
    std::vector<std::string> visited;
    std::string answer;
    for (const TIndexedFolder* folder = start; folder; folder = folder->GetParent()) {
        std::string path(TrimTrailingSeparators(folder->GetFullPath()));
        // An empty cached answer is a hit as well: it records that no repository was found from
        // that folder up to the scan root, and it ends the climb.
        if (auto cached = cache.find(path); cached != cache.end()) {
            ++counters.OwnershipHits;
            answer = cached->second;
            break;
        }
        ++counters.OwnershipMisses;
        visited.push_back(path);
        const TIndexedFolder* git = nullptr;
        for (const TIndexedFolder* child : folder->GetFolders())
            if (SameTextAscii(child->GetName(), ".git")) {
                git = child;
                break;
            }
        // A .git that fails the test does not stop the climb; a repository further up can still
        // own the folder.
        if (git && IsGitDirectoryInTree(git, context)) {
            answer = std::move(path);
            break;
        }
    }
    // The folders passed on the way share one answer. With a repository at /src/app, a call for
    // /src/app/lib/x stores /src/app for x, lib and app, and a later call for /src/app/lib/y
    // misses once on y and hits on lib.
    for (std::string& path : visited)
        cache.insert_or_assign(std::move(path), answer);
    // The fallback is applied after caching and is not stored, because it depends on the
    // defaultRoot of this one call.
    if (!answer.empty())
        return answer;
    if (result.empty())
        result = std::string(TrimTrailingSeparators(folderPath));
    return result;
}

// Follows the link in both directions. For /src/fix/.git holding "gitdir:
// /src/app/.git/worktrees/fix", that folder's "commondir" must resolve to /src/app/.git and its
// "gitdir" to /src/fix/.git. The second check refuses a copied worktree folder, whose .git file
// still names an administrative folder that points back to the original place.
bool IsLinkedWorktreeFolder(const TIndexedFolder* folder, const TIndexedFile* gitFile,
                            const TDevelopmentContext& context) {
    try {
        if (!folder || !gitFile || !gitFile->GetWin32ActionsSafe() ||
            gitFile->GetSize() > kMaximumGitFileSize)
            return false;
        const std::string gitFilePath = gitFile->GetFullPath();
        std::string text;
        if (!ReadSmallTextFile(gitFilePath, gitFile->GetSize(), kMaximumGitFileSize, text,
                               context.GetCancellationCheck()))
            return false;
        text = Trim(text);
        constexpr std::string_view kGitDir = "gitdir:";
        if (!StartsWithAscii(text, kGitDir))
            return false;
        // The worktree's administrative folder, inside <repository>/.git/worktrees.
        const std::string admin =
            ResolveGitPath(Trim(std::string_view(text).substr(kGitDir.size())),
                           std::string(TrimTrailingSeparators(folder->GetFullPath())), context);
        if (admin.empty())
            return false;
        // The two parent names are compared as text before the disk is touched again, so a
        // "gitdir:" leading elsewhere, such as a submodule's, ends here.
        const std::string worktrees = ExtractFileDir(admin);
        const std::string gitFolder = ExtractFileDir(worktrees);
        if (!SameTextAscii(LastPathComponent(worktrees), "worktrees") ||
            !SameTextAscii(LastPathComponent(gitFolder), ".git"))
            return false;
        // Pinning the administrative folder from "/" proves every folder on
        // its way, the ".git" and "worktrees" folders included, a directory.
        std::unique_ptr<TSafeDirectoryPathPin> adminPin;
        if (!PinPath(admin, adminPin))
            return false;
        const TNameComparison rule = context.GetRule();
        std::string commonDir;
        // Both files may hold relative paths, which are resolved against the administrative folder
        // and not against the worktree. Their sizes are not known from the scan, hence -1.
        if (!ReadSmallTextFileIn(*adminPin, "commondir", -1, kMaximumGitFileSize, commonDir,
                                 context.GetCancellationCheck()) ||
            !SameNames(ResolveGitPath(Trim(commonDir), admin, context), gitFolder, rule))
            return false;
        std::string backPointer;
        if (!ReadSmallTextFileIn(*adminPin, "gitdir", -1, kMaximumGitFileSize, backPointer,
                                 context.GetCancellationCheck()))
            return false;
        return SameNames(ResolveGitPath(Trim(backPointer), admin, context),
                         TrimTrailingSeparators(gitFilePath), rule);
    } catch (...) {
        // An exception counts as "not a linked worktree", the same answer as a failed check.
        return false;
    }
}

} // namespace bh
