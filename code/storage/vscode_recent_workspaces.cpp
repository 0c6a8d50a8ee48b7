/*
 * Finds the workspaces recently opened in VS Code and hands the projects in them to the claim
 * routines. Discover reads each state database, follows its folders and workspace files, and
 * reduces them to roots that never nest. Worker threads inspect those roots, each result going to
 * a slot of its own; once the workers are joined, metadata is prepared and the results are merged.
 * The root set must be complete before the inspection starts, because the workers run on a copy of
 * it. A cancellation seen between the later stages ends the discovery without a merge.
 */
#include "storage/vscode_recent_workspaces.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/thread_id.h"
#include "scan/indexed_root_folder.h"
#include "storage/analysis_paths.h"
#include "storage/configured_path.h"
#include "storage/development_context.h"
#include "storage/project_metadata_preparation.h"
#include "storage/project_output_claims.h"
#include "storage/scan_lookup.h"
#include "storage/sqlite_read_only_reader.h"
#include "storage/vscode_file_uri.h"

#include <atomic>
#include <chrono>
#include <fmt/format.h>

namespace bh {

namespace {

constexpr const char* kLogCategory = "ConsumerStorage";
constexpr const char* kRecentListKey = "history.recentlyOpenedPathsList";

int64_t ElapsedMilliseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

// Doubles single quotes for use inside an SQL text literal: it's becomes it''s.
std::string DoubleQuotes(const std::string& text) {
    std::string out;
    for (char c : text) {
        out.push_back(c);
        if (c == '\'')
            out.push_back('\'');
    }
    return out;
}

// Databases of a Linux volume carry no profile, so null has to pass through as "no environment".
const TWindowsEnvironment* EnvironmentOf(const TWindowsProfile* profile) {
    return profile ? &profile->Environment : nullptr;
}

} // namespace

bool ReadVSCodeStateValue(const std::string& databasePath, const std::string& key, std::string& value,
                          const TReadCancellationCheck& isCancelled) {
    value.clear();
    if (key.empty() || !IsLocalDrivePath(databasePath) || IsReadCancelled(isCancelled))
        return false;
    // The key is one of ours; quotes doubled all the same.
    const std::string sql = "SELECT value FROM ItemTable WHERE key = '" + DoubleQuotes(key) +
                            "' AND typeof(value) = 'text' AND length(CAST(value AS BLOB)) <= " +
                            std::to_string(kMaximumVSCodeStateValueSize);
    // The query measures the value as a blob, so the limit counts bytes and not characters; the
    // reader gets the same limit. Cancellation is tested again after the read, so a value that
    // arrives during a stop is dropped and the output emptied.
    if (ReadSQLiteTextValue(databasePath, sql, kMaximumVSCodeStateValueSize, value, isCancelled) &&
        !IsReadCancelled(isCancelled))
        return true;
    value.clear();
    return false;
}

std::vector<TVSCodeStateDatabase> GetVSCodeStateDatabases(const TDevelopmentContext& context) {
    // Labels are matched to databases by position, in the Linux list and in the Windows array
    // below. Reordering one without the other would log the wrong edition.
    static const char* const kEditions[] = {"shared", "stable", "Insiders"};
    std::vector<TVSCodeStateDatabase> databases;
    const TAnalysisTarget& target = context.GetTarget();
    if (const TLinuxLocations* linux = target.GetLinuxLocations()) {
        // Bounded by both lengths, so a location without a label is left out instead of reading
        // past the labels.
        for (size_t i = 0; i < linux->VsCodeStateDatabases.size() && i < std::size(kEditions); ++i)
            for (const std::string& path :
                 WithSandboxedPlaces(*linux, TSandboxedApp::VsCode, linux->VsCodeStateDatabases[i]))
                databases.push_back({path, kEditions[i], nullptr});
        return databases;
    }
    const TWindowsVolumeContext* volume = target.GetWindowsVolume();
    if (!volume)
        return databases;
    // Each profile adds three entries even when its AppData is unknown. The unknown ones have an
    // empty path, which ReadRecentWorkspaceDatabase does not try to read.
    for (const TWindowsProfile& profile : volume->GetProfiles()) {
        const std::string appData = volume->ToTreePath(profile.KnownFolders.AppData);
        const std::string paths[] = {
            volume->JoinLocation(profile.Folder, ".vscode-shared\\sharedStorage\\state.vscdb"),
            appData.empty() ? std::string()
                            : volume->JoinLocation(appData, "Code\\User\\globalStorage\\state.vscdb"),
            appData.empty()
                ? std::string()
                : volume->JoinLocation(appData, "Code - Insiders\\User\\globalStorage\\state.vscdb")};
        // The entry only points at the profile, so the volume's profile list must outlive the
        // returned databases.
        for (size_t i = 0; i < std::size(paths); ++i)
            databases.push_back({paths[i], kEditions[i], &profile});
    }
    return databases;
}

// The map's order comes from the context's name rule, so paths are compared as the volume compares
// names.
TVSCodeProjectDiscovery::TVSCodeProjectDiscovery(TDevelopmentContext& context, TProjectOutputClaims& claims,
                                                 TWorkerStarter starter)
    : fContext(context), fClaims(claims), fStarter(std::move(starter)), fRoots(TPathLess{context.GetRule()}) {
}

void TVSCodeProjectDiscovery::Discover() {
    for (const TVSCodeStateDatabase& database : GetVSCodeStateDatabases(fContext))
        ReadRecentWorkspaceDatabase(database);
    // Without roots neither threads nor the merge are needed.
    if (fRoots.empty())
        return;
    std::vector<TVSCodeWorkspaceInspection> inspections = InspectRoots();
    // A cancelled inspection returns an empty vector, which by itself looks like a result without
    // workspaces; the context has to be asked.
    if (fContext.IsCancelled())
        return;
    // Runs before the merge, so that project files are loaded ahead of the claim routines that are
    // handed them.
    PrepareProjectMetadata(inspections, fContext, fStarter);
    if (fContext.IsCancelled())
        return;
    MergeInspections(inspections);
    LogDiagnostic(kLogCategory, fmt::format("VS Code inspected {} workspace roots with {} workers.",
                                            inspections.size(), fWorkerCount));
}

// Copies the root map into two parallel vectors so that workers can pick a root by number. Index i
// means the same root in paths, folders and inspections.
std::vector<TVSCodeWorkspaceInspection> TVSCodeProjectDiscovery::InspectRoots() {
    std::vector<std::string> paths;
    std::vector<const TIndexedFolder*> folders;
    for (const auto& [path, folder] : fRoots) {
        paths.push_back(path);
        folders.push_back(folder);
    }
    const int roots = static_cast<int>(paths.size());
    // Two roots get two workers, nine roots get four.
    const int workers = std::min(roots, 4);
    // Sized once before any thread starts and not resized while they run, so the slot addresses
    // stay valid.
    std::vector<TVSCodeWorkspaceInspection> inspections(static_cast<size_t>(roots));
    if (workers == 0)
        return inspections;
    // Starts at -1 because workers increment before use: the first one gets 0. With three roots
    // and three workers, the numbers 0 to 2 are inspected and 3 to 5 each end a worker.
    std::atomic<int32_t> nextIndex{-1};
    const TDevelopmentContext& context = fContext;
    auto work = [&] {
        for (;;) {
            const int32_t index = ++nextIndex;
            if (index >= roots || context.IsCancelled())
                return;
            const auto started = std::chrono::steady_clock::now();
            const std::string& path = paths[static_cast<size_t>(index)];
            try {
                // The atomic counter gives every index out once, so no two workers write the same
                // slot and no lock is needed.
                InspectVSCodeWorkspaceRoot(folders[static_cast<size_t>(index)], context,
                                           &inspections[static_cast<size_t>(index)]);
            } catch (const std::exception& e) {
                // A failure costs only this root: the worker goes on with the next one, and the
                // slot keeps whatever was filled in before the exception.
                LogDiagnostic(kLogCategory, fmt::format("VS Code workspace \"{}\" inspection failed: {}: {}",
                                                        path, ExceptionClassName(e), e.what()));
            }
            LogDiagnostic(kLogCategory,
                          fmt::format("VS Code workspace \"{}\" inspected in {} ms on thread {}.", path,
                                      ElapsedMilliseconds(started), GetCurrentThreadId()));
        }
    };
    {
        // Joined when it goes, also when starting one more worker raises.
        TWorkerThreads threads(fStarter);
        for (int i = 0; i < workers; ++i)
            threads.Start(work);
        // The slots may be read only after this join.
        threads.JoinAll();
    }
    // After a stop some slots were never filled, so the whole result is dropped rather than
    // returned in part.
    if (context.IsCancelled())
        return {};
    fWorkerCount = workers;
    return inspections;
}

// Runs through the inspections in the sorted order of the roots, not in the order in which workers
// finished, so thread timing does not change the order of registration.
void TVSCodeProjectDiscovery::MergeInspections(const std::vector<TVSCodeWorkspaceInspection>& inspections) {
    const auto started = std::chrono::steady_clock::now();
    TProjectOutputLists& lists = fClaims.Lists();
    int artifacts = 0, containers = 0;
    // One candidate that raises costs only itself.
    auto guarded = [&](const std::string& path, const auto& registration) {
        try {
            registration();
        } catch (const std::exception& e) {
            LogDiagnostic(kLogCategory,
                          fmt::format("VS Code workspace candidate \"{}\" could not be registered: {}: {}",
                                      path, ExceptionClassName(e), e.what()));
        }
    };
    for (const TVSCodeWorkspaceInspection& inspection : inspections) {
        for (const TVSCodeArtifactCandidate& candidate : inspection.ArtifactCandidates) {
            ++artifacts;
            // Every kind other than Node, Python and Java lands in the CMake list, so a new kind
            // needs its own branch here.
            TSortedPathSet& list = candidate.Kind == vakNode     ? lists.Node
                                   : candidate.Kind == vakPython ? lists.Python
                                   : candidate.Kind == vakJava   ? lists.Java
                                                                 : lists.CMake;
            // The folder's path only labels the log message; a candidate without a folder is still
            // passed on, with an empty label.
            guarded(candidate.Folder ? candidate.Folder->GetFullPath() : std::string(), [&] {
                fClaims.AddArtifactFolderCandidate(
                    list, candidate.Folder, candidate.ProjectRoot, candidate.ProjectCaption,
                    candidate.RequireNoProjectMetadata ? TArtifactMetadataRule::RequireNone
                                                       : TArtifactMetadataRule::Any);
            });
        }
        for (const TVSCodeContainerCandidate& candidate : inspection.ContainerCandidates) {
            // Counted before the test for a file entry, so the logged total includes containers
            // that are skipped.
            ++containers;
            if (!candidate.FileEntry)
                continue;
            const std::string path = candidate.FileEntry->GetFullPath();
            guarded(path, [&] {
                fClaims.RegisterRecentProjectFile(path, fClaims.ListOf(candidate.Provider),
                                                  candidate.Provider, candidate.Folder, candidate.FileEntry);
            });
        }
    }
    LogDiagnostic(kLogCategory, fmt::format("VS Code workspace result merge completed in {} ms; {} artifact "
                                            "candidates; {} project containers.",
                                            ElapsedMilliseconds(started), artifacts, containers));
}

// The closing log line is also written when the path is empty or the read failed; it tells how
// long the attempt took, not that a list was found.
void TVSCodeProjectDiscovery::ReadRecentWorkspaceDatabase(const TVSCodeStateDatabase& database) {
    const auto started = std::chrono::steady_clock::now();
    std::string json;
    if (!database.Path.empty() &&
        ReadVSCodeStateValue(database.Path, kRecentListKey, json, fContext.GetCancellationCheck()))
        ParseRecentlyOpenedPaths(json, database.Profile);
    LogDiagnostic(kLogCategory, fmt::format("VS Code {} recent-workspace database read completed in {} ms.",
                                            database.Edition, ElapsedMilliseconds(started)));
}

void TVSCodeProjectDiscovery::ParseRecentlyOpenedPaths(std::string_view json,
                                                       const TWindowsProfile* profile) {
    // The limit covers all databases together: if the first gave 70 entries, the parser may return
    // at most 30 from the next. This test also keeps the difference below positive before it is
    // cast to an unsigned size.
    if (fRecentEntryCount >= kMaximumRecentVSCodeEntries)
        return;
    const std::vector<TRecentlyOpenedEntry> entries =
        ParseRecentlyOpenedEntries(json, static_cast<size_t>(kMaximumRecentVSCodeEntries - fRecentEntryCount),
                                   fContext.GetCancellationCheck());
    for (const TRecentlyOpenedEntry& entry : entries) {
        if (fContext.IsCancelled())
            return;
        // Counted before the entry is tried, so one that is refused or lies inside a known root
        // uses up the limit as well.
        ++fRecentEntryCount;
        // A folder entry is already a full URI and needs no base. Any other entry names a
        // workspace file, whose folders are read from its text.
        if (entry.Kind == TRecentlyOpenedEntry::Folder)
            AddWorkspaceRoot(entry.Uri, {}, TWorkspaceFolderEntry::Uri, profile);
        else
            ReadWorkspaceFileFolders(entry.Uri, profile);
    }
}

// Follows a workspace file to the folders it lists. The file must be on the scanned drive and
// present in a usable, complete folder of the scan before its text is loaded.
void TVSCodeProjectDiscovery::ReadWorkspaceFileFolders(const std::string& configUri,
                                                       const TWindowsProfile* profile) {
    try {
        std::string path;
        if (!DecodeUri(configUri, path) || !fContext.IsOnScannedDrive(path))
            return;
        const std::string folderPath = ExtractFileDir(path);
        const TIndexedFolder* folder =
            FindFolder(fContext.GetScan(), folderPath, fContext.GetCancellationCheck());
        if (!fContext.IsUsableCompleteFolder(folder))
            return;
        const TIndexedFile* entry = fContext.FindFileInFolder(folder, path);
        std::string text;
        if (!entry || !fContext.GetLoader().ReadText(path, text, entry))
            return;
        for (const TWorkspaceFolderEntry& item :
             ParseWorkspaceFolderEntries(text, fContext.GetCancellationCheck())) {
            if (fContext.IsCancelled())
                return;
            // Entries written as paths may be relative to the workspace file, so they get its
            // folder as base; URI entries get none. In /src/team.code-workspace the entry "app" is
            // resolved against /src.
            AddWorkspaceRoot(item.Value,
                             item.Kind == TWorkspaceFolderEntry::Path ? folderPath : std::string(), item.Kind,
                             profile);
        }
    } catch (...) {
        // A workspace file that cannot be followed adds no roots.
        LogDiagnostic("ConsumerStorage", DescribeException(std::current_exception()));
    }
}

// The analysed volume decides the URI form, not the system the program runs on. On a Windows
// volume the decoded drive path is then mapped into the scan tree, and only that mapped path is
// tested for being on a local fixed drive.
bool TVSCodeProjectDiscovery::DecodeUri(const std::string& uri, std::string& path) const {
    path.clear();
    const TWindowsVolumeContext* volume = fContext.GetTarget().GetWindowsVolume();
    std::string decoded;
    if (!DecodeFileUri(uri, volume ? TFileUriForm::Windows : TFileUriForm::Posix, decoded))
        return false;
    path = volume ? volume->ToTreePath(decoded) : decoded;
    if (!fContext.IsLocalFixedDrivePath(path)) {
        path.clear();
        return false;
    }
    path = std::string(TrimTrailingSeparators(path));
    return true;
}

// Both kinds of entry become a tree path, which must pass the drive tests and name a usable,
// complete folder of the scan. Whatever fails a test is dropped without a message, since recent
// lists may name folders that are gone.
void TVSCodeProjectDiscovery::AddWorkspaceRoot(const std::string& value, const std::string& baseFolder,
                                               TWorkspaceFolderEntry::TKind kind,
                                               const TWindowsProfile* profile) {
    if (fContext.IsCancelled())
        return;
    std::string path;
    if (kind == TWorkspaceFolderEntry::Uri) {
        if (!DecodeUri(value, path))
            return;
    } else {
        path =
            fContext.ResolveWrittenPath(value, baseFolder, TWrittenPathSyntax::Posix, EnvironmentOf(profile));
        if (path.empty())
            return;
    }
    // A drive root is never a workspace root: on a Windows volume its root too.
    const TWindowsVolumeContext* volume = fContext.GetTarget().GetWindowsVolume();
    // The volume's root is trimmed before the comparison because decoded paths have lost their
    // trailing separators; untrimmed, the two would differ by that separator alone.
    if (fContext.IsMountRoot(path) ||
        (volume && SameNames(path, TrimTrailingSeparators(volume->GetVolumeRoot()), fContext.GetRule())) ||
        !fContext.IsLocalFixedDrivePath(path) || !fContext.IsOnScannedDrive(path))
        return;
    const TIndexedFolder* folder = FindFolder(fContext.GetScan(), path, fContext.GetCancellationCheck());
    if (!fContext.IsUsableCompleteFolder(folder))
        return;
    // From here on the scan's own spelling of the path replaces the written one, so the nesting
    // tests and the map's keys do not depend on how an entry was typed.
    path = std::string(TrimTrailingSeparators(folder->GetFullPath()));
    const TNameComparison rule = fContext.GetRule();
    // A folder inside a known root adds nothing: with /src/app held, /src/app/web is dropped, as
    // inspecting both would cover the same files twice.
    for (const auto& [root, rootFolder] : fRoots)
        if (IsPathWithin(path, root, rule))
            return;
    // A folder opened after one of its subfolders replaces it: roots never nest.
    for (auto it = fRoots.begin(); it != fRoots.end();)
        it = IsPathWithin(it->first, path, rule) ? fRoots.erase(it) : std::next(it);
    // The loops above keep the set free of nesting whatever the order of entries: with /src/app
    // and /src/web held, adding /src erases both and leaves one root.
    fRoots.emplace(std::move(path), folder);
}

} // namespace bh
