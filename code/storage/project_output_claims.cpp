/*
 * Works out which folders a project, solution or project group builds into and records them with
 * their owners. RegisterRecentProjectFile sends a single project straight to
 * RegisterProjectOutputs and a group to RegisterGroupFile, which calls it for each member.
 * EvaluateProjectOutputs then derives candidate paths, and AddOutputCandidate filters them against
 * the scan before they reach the claim list and the output registry. Two maps remember evaluated
 * projects and looked-up folders. AddArtifactFolderCandidate is a separate way in for folders
 * whose scan entry is already at hand.
 */
#include "storage/project_output_claims.h"

#include "platform/directory_path.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/text.h"
#include "scan/indexed_root_folder.h"
#include "storage/analysis_paths.h"
#include "storage/development_context.h"
#include "storage/git_tree_probes.h"
#include "storage/project_markers.h"
#include "storage/project_output_path.h"
#include "storage/scan_lookup.h"
#include "storage/solution_file.h"

#include <memory>

namespace bh {

namespace {

// Each declared output value is expanded for all 2 x 5 = 10 pairs, since the configuration
// actually built is not known here; pairs that lead to no usable scanned folder drop out in
// AddOutputCandidate.
const char* const kConfigurations[] = {"Debug", "Release"};
const char* const kPlatforms[] = {"AnyCPU", "Win32", "Win64", "x86", "x64"};

bool IsOneOf(std::string_view ext, std::initializer_list<std::string_view> values) {
    for (std::string_view value : values)
        if (ext == value)
            return true;
    return false;
}

bool IsProjectExtension(std::string_view ext, TArtifactProjectProvider provider) {
    return provider == appVisualStudio ? IsOneOf(ext, {".csproj", ".vbproj", ".fsproj", ".vcxproj"})
                                       : ext == ".dproj";
}

// Wider than IsProjectExtension: it also admits the containers, which are expanded into their
// members, and ".dpr" and ".dpk", which are replaced by the ".dproj" beside them.
bool IsAcceptedExtension(std::string_view ext, TArtifactProjectProvider provider) {
    return provider == appVisualStudio ? IsProjectExtension(ext, provider) || ext == ".sln" || ext == ".slnx"
                                       : IsOneOf(ext, {".dproj", ".dpr", ".dpk", ".groupproj"});
}

std::string LowerExtension(std::string_view path) {
    return LowerCaseAscii(FileNameExtension(LastPathComponent(path)));
}

std::string WithoutExtension(std::string_view name) {
    return std::string(name.substr(0, name.size() - FileNameExtension(name).size()));
}

// The lower-cased extension of a path written with "\" or "/".
std::string WrittenExtension(std::string_view path) {
    // Entries inside group files may use either separator, so both are searched:
    // "src\Lib\Lib.csproj" gives ".csproj".
    const size_t slash = path.find_last_of("\\/");
    return LowerCaseAscii(FileNameExtension(slash == std::string_view::npos ? path : path.substr(slash + 1)));
}

} // namespace

// Both maps hash and compare by the context's name rule, so spellings that this rule treats as
// equal share one entry.
TProjectOutputClaims::TProjectOutputClaims(TDevelopmentContext& context)
    : fContext(context), fLists(context.GetRule()),
      fCandidates(0, TPathHash{context.GetRule()}, TPathEqual{context.GetRule()}),
      fRegistrations(0, TPathHash{context.GetRule()}, TPathEqual{context.GetRule()}) {}

void TProjectOutputClaims::RegisterRecentProjectFile(const std::string& path, TSortedPathSet& list,
                                                     TArtifactProjectProvider provider,
                                                     const TIndexedFolder* knownFolder,
                                                     const TIndexedFile* knownFile) {
    if (fContext.IsCancelled() || path.empty() || path[0] != '/')
        return;
    const std::string fullPath = NormalizeDirectoryPath(path);
    if (fullPath.empty() || fullPath == "/")
        return;
    const std::string dir = ExtractFileDir(fullPath);
    const TNameComparison rule = fContext.GetRule();
    const TIndexedFolder* folder = knownFolder;
    // The caller's folder and file entries are only hints: each is used if its path matches the
    // normalized one and is looked up again otherwise.
    if (!folder || !SameNames(TrimTrailingSeparators(folder->GetFullPath()), dir, rule))
        folder = FindFolder(fContext.GetScan(), dir, fContext.GetCancellationCheck());
    if (!fContext.IsUsableCompleteFolder(folder))
        return;
    const std::string ext = LowerExtension(fullPath);
    if (!IsAcceptedExtension(ext, provider))
        return;
    const TIndexedFile* fileEntry = knownFile;
    if (!fileEntry || !SameNames(fileEntry->GetFullPath(), fullPath, rule))
        fileEntry = fContext.FindFileInFolder(folder, fullPath);

    if (ext == ".dpr" || ext == ".dpk") {
        // "/src/App.dpr" leads to "/src/App.dproj"; if the folder has no such file, nothing is
        // registered.
        const std::string projectFile = fullPath.substr(0, fullPath.size() - ext.size()) + ".dproj";
        const TIndexedFile* entry = fContext.FindFileInFolder(folder, projectFile);
        if (entry)
            RegisterProjectOutputs(projectFile, dir, list, provider, {}, {}, 0, folder, entry);
        return;
    }
    if (IsProjectExtension(ext, provider)) {
        // A project opened by itself has no group, hence the empty key and name and priority 0.
        // Its own folder serves as the base folder.
        RegisterProjectOutputs(fullPath, dir, list, provider, {}, {}, 0, folder, fileEntry);
        return;
    }
    // Only ".sln", ".slnx" and ".groupproj" get this far.
    RegisterGroupFile(fullPath, dir, ext, list, provider, fileEntry);
}

// Registers the outputs of all members, then makes the group a further owner of each. A ".sln" is
// parsed as text, the two other kinds come from the XML metadata cache.
void TProjectOutputClaims::RegisterGroupFile(const std::string& fullPath, const std::string& dir,
                                             const std::string& ext, TSortedPathSet& list,
                                             TArtifactProjectProvider provider,
                                             const TIndexedFile* fileEntry) {
    const TNameComparison rule = fContext.GetRule();
    TSortedPathSet projects(rule);
    if (ext == ".sln") {
        std::string text;
        std::vector<std::string> entries;
        if (!fContext.GetLoader().ReadText(fullPath, text, fileEntry) ||
            !ParseSolutionProjects(text, entries))
            return;
        // Not filtered by extension here; entries that are no project of this provider are turned
        // down later by EvaluateProjectOutputs.
        for (std::string& entry : entries)
            projects.Add(entry);
    } else {
        const TProjectXmlMetadata* metadata = nullptr;
        if (!fContext.LoadProjectMetadataCached(fullPath, fileEntry, metadata))
            return;
        for (const std::string& entry : metadata->ProjectPaths) {
            const std::string entryExt = WrittenExtension(entry);
            if (ext == ".groupproj" ? entryExt == ".dproj"
                                    : IsOneOf(entryExt, {".csproj", ".vcxproj", ".vbproj", ".fsproj"}))
                projects.Add(entry);
        }
    }
    const std::string name(LastPathComponent(fullPath));
    const std::string groupName =
        WithoutExtension(name) + (ext == ".groupproj" ? " project group - " : " solution - ") + dir;
    const std::string& groupKey = fullPath;
    // Outputs are gathered apart from the claim list because the group's priority depends on how
    // many members register, which is known only after the last one. A cancelled run thus returns
    // with the claim list untouched.
    TSortedPathSet outputs(rule);
    int count = 0;
    for (const std::string& entry : projects) {
        if (fContext.IsCancelled())
            return;
        const std::string member = fContext.ResolveWrittenPath(entry, dir, TWrittenPathSyntax::MSBuild);
        // Priority -1 makes AddOutputCandidate note the group membership without yet making the
        // group an owner. A member counts once its project file was loaded, even if none of its
        // output folders was accepted.
        if (!member.empty() &&
            RegisterProjectOutputs(member, dir, outputs, provider, groupKey, groupName, -1, nullptr, nullptr))
            ++count;
    }
    if (fContext.IsCancelled())
        return;
    // Three registered members give priority 3; one or none gives 1, so the group always ranks
    // above the 0 that projects are registered with.
    const int priority = count > 1 ? count : 1;
    for (const std::string& output : outputs) {
        list.Add(output);
        fContext.GetRegistry().RegisterOutputOwner(output, groupKey, groupName, priority);
    }
    // The ".vs" folder belongs to the solution and not to one project, so the owner key is empty
    // and the group key and priority carry the ownership.
    if ((ext == ".sln" || ext == ".slnx") && !fContext.IsUnclaimableProjectRoot(dir))
        AddOutputCandidate(list, JoinPath(dir, ".vs"), GetRepositoryRoot(dir, dir, fContext), {}, groupKey,
                           groupName, priority);
}

// Remembers the outcome for each key, failures included. A repeated call returns the earlier
// result and adds nothing to its list, so it relies on the first call having filled the right one.
bool TProjectOutputClaims::RegisterProjectOutputs(const std::string& projectPath, const std::string& baseDir,
                                                  TSortedPathSet& list, TArtifactProjectProvider provider,
                                                  const std::string& groupKey, const std::string& groupName,
                                                  int priority, const TIndexedFolder* knownFolder,
                                                  const TIndexedFile* knownFile) {
    if (fContext.IsCancelled() || projectPath.empty() || projectPath[0] != '/')
        return false;
    const std::string path = NormalizeDirectoryPath(projectPath);
    if (path.empty() || path == "/")
        return false;
    const std::string dir = ExtractFileDir(path);
    // The separator byte keeps neighbouring parts from running together. The base folder belongs
    // in the key because it sets the solution folder macro and influences the owner root; the
    // group key belongs in it so that a project shared by two solutions is evaluated for both.
    // Neither the list nor the priority is part of it.
    const std::string key = std::to_string(static_cast<int>(provider)) + '\x01' + path + '\x01' +
                            std::string(TrimTrailingSeparators(baseDir)) + '\x01' + groupKey;
    if (auto cached = fRegistrations.find(key); cached != fRegistrations.end()) {
        ++fContext.Counters().RegistrationHits;
        return cached->second;
    }
    const bool result = EvaluateProjectOutputs(path, dir, baseDir, list, provider, groupKey, groupName,
                                               priority, knownFolder, knownFile);
    fRegistrations.insert_or_assign(key, result);
    return result;
}

// Checks the project's folder, extension and metadata before it offers any candidate, so a project
// file that cannot be loaded does not even claim its fixed folders. True means that the project
// was evaluated, not that a folder was accepted.
bool TProjectOutputClaims::EvaluateProjectOutputs(const std::string& path, const std::string& dir,
                                                  const std::string& baseDir, TSortedPathSet& list,
                                                  TArtifactProjectProvider provider,
                                                  const std::string& groupKey, const std::string& groupName,
                                                  int priority, const TIndexedFolder* knownFolder,
                                                  const TIndexedFile* knownFile) {
    const TNameComparison rule = fContext.GetRule();
    const TIndexedFolder* folder = nullptr;
    if (knownFolder && SameNames(TrimTrailingSeparators(knownFolder->GetFullPath()), dir, rule)) {
        folder = knownFolder;
        fContext.RememberFolder(dir, const_cast<TIndexedFolder*>(knownFolder));
    } else {
        folder = fContext.FindFolderCached(dir);
    }
    // A project right in the home folder, a profile folder or a mount root
    // would make that folder's own "bin" or "lib" build output.
    if (!fContext.IsUsableCompleteFolder(folder) || fContext.IsUnclaimableProjectRoot(dir))
        return false;
    const std::string name(LastPathComponent(path));
    const std::string projectName = WithoutExtension(name);
    // Serves as both key and display name of the owner, for example "App.csproj - /src/App"; the
    // folder keeps projects with equal file names apart.
    const std::string ownerKey = name + " - " + dir;
    const std::string ext = LowerExtension(path);
    if (!IsProjectExtension(ext, provider))
        return false;
    const TIndexedFile* fileEntry = knownFile;
    if (!fileEntry || !SameNames(fileEntry->GetFullPath(), path, rule))
        fileEntry = fContext.FindFileInFolder(folder, path);
    const TProjectXmlMetadata* metadata = nullptr;
    if (!fContext.LoadProjectMetadataCached(path, fileEntry, metadata))
        return false;
    // Outputs are accepted only below this root, so a declared path that leads out of it is
    // ignored.
    const std::string ownerRoot = GetRepositoryRoot(dir, baseDir, fContext);
    static const std::vector<std::string> kDelphiFixed{"dcu", "bin", "lib"}, kMSBuildFixed{"bin", "obj"};
    for (const std::string& fixed : ext == ".dproj" ? kDelphiFixed : kMSBuildFixed)
        AddOutputCandidate(list, JoinPath(dir, fixed), ownerRoot, ownerKey, groupKey, groupName, priority);
    // For a member of a group the base folder is that of the group file, so the solution folder
    // macro points there; for a lone project it is the project's own folder.
    TProjectOutputMacros macros{.ProjectDir = dir,
                                .SolutionDir = std::string(TrimTrailingSeparators(baseDir)),
                                .ProjectName = projectName};
    // A value that depends on the configuration alone yields two distinct paths in ten rounds. The
    // repeats are answered from the candidate map and collapse in the sorted list.
    for (const std::string& value : metadata->OutputValues)
        for (const char* configuration : kConfigurations)
            for (const char* platform : kPlatforms) {
                macros.Configuration = configuration;
                macros.Platform = platform;
                AddOutputCandidate(list, ExpandProjectOutputPath(value, macros, fContext), ownerRoot,
                                   ownerKey, groupKey, groupName, priority);
            }
    return true;
}

// Drops an unsuitable candidate silently, so callers may offer guesses. An accepted folder goes on
// the list and gets the project as owner with priority 0.
void TProjectOutputClaims::AddOutputCandidate(TSortedPathSet& list, const std::string& candidate,
                                              const std::string& ownerRoot, const std::string& ownerKey,
                                              const std::string& groupKey, const std::string& groupName,
                                              int priority) {
    if (candidate.empty() || ownerRoot.empty() || candidate[0] != '/')
        return;
    const std::string full = NormalizeDirectoryPath(candidate);
    if (full.empty())
        return;
    const TNameComparison rule = fContext.GetRule();
    const std::string_view root = TrimTrailingSeparators(ownerRoot);
    // The folder must lie strictly below the root: a project whose output is the repository folder
    // itself must not claim the whole repository.
    if (SameNames(full, root, rule) || !IsPathWithin(full, root, rule) || !fContext.IsOnScannedDrive(full) ||
        fContext.IsOrContainsProtectedFolder(full))
        return;
    // The map holds only what depends on the path alone. The root test above differs from call to
    // call and has to run before every lookup.
    auto cached = fCandidates.find(full);
    if (cached == fCandidates.end()) {
        const TIndexedFolder* folder = FindFolder(fContext.GetScan(), full, fContext.GetCancellationCheck());
        // Stays empty for a folder that is missing, unusable or holds project files; storing that
        // saves a second tree search for the same rejected path.
        std::string resolved;
        if (fContext.IsUsableCompleteFolder(folder) && !fContext.ContainsProjectMetadata(folder))
            resolved = std::string(TrimTrailingSeparators(folder->GetFullPath()));
        cached = fCandidates.emplace(full, std::move(resolved)).first;
    }
    const std::string& resolved = cached->second;
    if (resolved.empty())
        return;
    list.Add(resolved);
    TProjectOutputRegistry& registry = fContext.GetRegistry();
    registry.RegisterOutputOwner(resolved, ownerKey, ownerKey, 0);
    if (!groupKey.empty() && !groupName.empty()) {
        registry.RegisterGroupMember(resolved, groupKey, ownerKey);
        // Callers pass a positive priority to make the group an owner at once. RegisterGroupFile
        // passes -1 for its members and registers the group itself once it knows the count.
        if (priority > 0)
            registry.RegisterOutputOwner(resolved, groupKey, groupName, priority);
    }
}

// Applies the tests of AddOutputCandidate to a folder entry the caller already holds, without the
// candidate map. It also tests the project root itself, which EvaluateProjectOutputs does for the
// projects it handles.
bool TProjectOutputClaims::AddArtifactFolderCandidate(TSortedPathSet& list, const TIndexedFolder* folder,
                                                      const std::string& projectRoot,
                                                      const std::string& ownerKey,
                                                      TArtifactMetadataRule rule) {
    if (!folder || projectRoot.empty() || ownerKey.empty())
        return false;
    const std::string full = NormalizeDirectoryPath(folder->GetFullPath());
    const std::string root = NormalizeDirectoryPath(projectRoot);
    if (full.empty() || root.empty())
        return false;
    const TNameComparison names = fContext.GetRule();
    if (SameNames(full, root, names) || !IsPathWithin(full, root, names) ||
        !fContext.IsOnScannedDrive(full) || fContext.IsUnclaimableProjectRoot(root) ||
        fContext.IsOrContainsProtectedFolder(full))
        return false;
    // With Any, project files inside the folder are tolerated; RequireNone refuses it, since it
    // may be a project of its own.
    if (!fContext.IsUsableCompleteFolder(folder) ||
        (rule == TArtifactMetadataRule::RequireNone && fContext.ContainsProjectMetadata(folder)))
        return false;
    // The tests so far used scan data; pinning goes to the disk and shows that the folder can
    // still be opened and lies on the scanned volume. The pin is released on return, so it does
    // not protect the folder afterwards.
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    bool isReparsePoint = false;
    DWORD errorCode = ERROR_SUCCESS;
    if (!TSafeDirectoryPathPin::TryCreate(folder->GetFullPath(), pin, isReparsePoint, errorCode) ||
        !fContext.IsPinOnScannedVolume(*pin))
        return false;
    const std::string path(TrimTrailingSeparators(folder->GetFullPath()));
    list.Add(path);
    fContext.GetRegistry().RegisterOutputOwner(path, ownerKey, ownerKey, 0);
    return true;
}

} // namespace bh
