/*
 * Settles where Go, Conda and Scoop keep their caches on one target, and how much space Docker
 * could give back. The constructor looks for Docker's data first and then, on a Linux volume,
 * starts the tool runs, so that they work while the caller does other things. Each Resolve method
 * later takes its run or falls back to configured and standard places, and leaves folders and a
 * detail text in fState. Docker's amounts go to the caller's builders instead, put on the data
 * path found at the start.
 */
#include "apps/tool_caches_resolver.h"

#include "apps/reclaimable_paths.h"
#include "apps/tool_caches_parsing.h"
#include "platform/text.h"
#include "platform/unix_socket.h"
#include "scan/indexed_folder.h"
#include "storage/analysis_target.h"
#include "storage/scan_lookup.h"

#include <algorithm>

namespace bh {

const char* const kToolNotAskedAsRootDetail = "Not asked while running with administrator rights.";

namespace {

constexpr std::string_view kUnixSocketScheme = "unix://";

// Default places inside a Windows volume, when its environment names none.
const char* const kWindowsDefaultDetail = "Default path checked inside the Windows volume.";

bool IsOff(const std::string& value) {
    return SameTextAscii(Trim(value), "off");
}

// Empty paths are dropped, so callers can pass a failed normalisation straight in. The comparison
// is exact, and the order of first appearance is kept.
void AddUnique(std::vector<std::string>& list, const std::string& path) {
    if (!path.empty() && std::find(list.begin(), list.end(), path) == list.end())
        list.push_back(path);
}

// Empty pieces are left out: "a;;b;" gives a and b, and an empty text gives an empty list, which
// ResolveCondaOnWindows takes as a variable that is not set.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> items;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(separator, pos);
        if (end == std::string::npos)
            end = text.size();
        if (end > pos)
            items.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return items;
}

// One variable of a Go cache in one profile of a Windows volume.
struct TProfileFolder {
    std::string Folder;
    std::string Detail;
    // Can be true with an empty Folder: a disabled cache is a known answer, not a failed search.
    bool Available = false;
};

TProfileFolder ResolveWindowsGoFolder(const TAnalysisTarget& target, const TWindowsProfile& profile,
                                      const char* variable, const char* defaultPath, bool mayBeOff) {
    const std::string value = profile.Environment.Get(variable).value_or("");
    if (mayBeOff && IsOff(value))
        return {{}, "GOCACHE is disabled in the environment.", true};
    std::string folder = NormalizeLocalFolderPath(value, target, &profile);
    if (!folder.empty())
        return {folder, std::string("Path resolved from ") + variable + ".", true};
    // A variable that is set but does not normalise to a folder ends up here too, just like one
    // that is not set.
    folder = NormalizeLocalFolderPath(defaultPath, target, &profile);
    return {folder, kWindowsDefaultDetail, !folder.empty()};
}

// Folders of every profile; the detail and availability of the first
// profile that gave a folder, else of the first profile.
void TakeProfileFolders(const std::vector<TProfileFolder>& resolved, std::vector<std::string>& folders,
                        std::string& detail, bool& available) {
    // With GOCACHE off in the first profile and a folder in the second, the second decides; with
    // both off, the first does, and its disabled text stands with available true.
    const TProfileFolder* deciding = nullptr;
    for (const TProfileFolder& item : resolved) {
        AddUnique(folders, item.Folder);
        if (!deciding && !item.Folder.empty())
            deciding = &item;
    }
    if (!deciding && !resolved.empty())
        deciding = &resolved.front();
    // Without profiles nothing is written, so detail and available keep what the caller put there.
    if (deciding) {
        detail = deciding->Detail;
        available = deciding->Available;
    }
}

} // namespace

// Keeps the scan pointer and a reference to the target, so both must outlive the resolver.
TToolCacheResolver::TToolCacheResolver(TIndexedRootFolder* scan, const TAnalysisTarget& target)
    : fScan(scan), fTarget(target), fMayRunTools(MayRunTools()) {
    // Has to come before StartLinuxRuns, which starts docker only when a data path is set and
    // passes it the socket found here.
    FindDockerData();
    if (target.GetLinuxLocations())
        StartLinuxRuns();
}

TToolCacheResolver::~TToolCacheResolver() = default;

void TToolCacheResolver::StartLinuxRuns() {
    const TLinuxLocations& locations = *fTarget.GetLinuxLocations();
    // Copied before the early return, because ResolveCondaPackageFolders uses these entries even
    // when no tool may run.
    fCondaFromEnvironment = locations.CondaPackageFoldersFromEnvironment;
    if (!fMayRunTools)
        return;
    fGoTool = !locations.GoTool.empty() ? locations.GoTool : FindOnSearchPath("go");
    // go env prints one value a line in the order of the names, so this order has to fit what
    // ParseGoEnvOutput reads as Cache and ModCache.
    if (!fGoTool.empty())
        fGoRun =
            std::make_unique<TToolRun>(fGoTool, std::vector<std::string>{"env", "GOCACHE", "GOMODCACHE"});
    // Folders from the environment win over conda's own answer, so with them the run would be
    // wasted time.
    if (fCondaFromEnvironment.empty()) {
        fCondaTool = NormalizeLocalFolderPath(locations.CondaExecutable, fTarget);
        if (fCondaTool.empty())
            fCondaTool = FindOnSearchPath("conda");
        if (!fCondaTool.empty())
            fCondaRun = std::make_unique<TToolRun>(fCondaTool, std::vector<std::string>{"info", "--json"});
    }
    // Without a data path there is nothing to put amounts on. The explicit host ties the query to
    // the engine whose data was found, whatever engine the docker client would pick by itself.
    if (!fState.DockerDataPath.empty()) {
        fDockerClient = FindOnSearchPath("docker");
        if (!fDockerClient.empty())
            fDockerRun = std::make_unique<TToolRun>(
                fDockerClient, std::vector<std::string>{"--host", fDockerSocket, "system", "df", "--format",
                                                        "{{.Type}}|{{.Reclaimable}}"});
    }
}

// The first match wins, in the order of the engines or profiles. Without one, DockerDataPath stays
// empty, which the other methods read as no Docker data.
void TToolCacheResolver::FindDockerData() {
    if (const TLinuxLocations* locations = fTarget.GetLinuxLocations()) {
        for (const TLinuxDockerEngine& engine : locations->DockerEngines) {
            if (TIndexedFile* disk = FindIndexedFileByPath(fScan, engine.DataPath)) {
                // Docker Desktop's disk comes with its own socket, asked whether it listens or not.
                fState.DockerDataPath = disk->GetFullPath();
                fDockerSocket = engine.Socket;
                return;
            }
            // A data folder counts only if it is in the scan and its engine takes a connection, so
            // a stopped engine is passed over and the next one is tried.
            TIndexedFolder* folder = FindFolder(fScan, engine.DataPath);
            const std::string socket = engine.Socket.starts_with(kUnixSocketScheme)
                                           ? engine.Socket.substr(kUnixSocketScheme.size())
                                           : "";
            if (folder && CanConnectUnixSocket(socket)) {
                fState.DockerDataPath = folder->GetFullPath();
                fDockerSocket = engine.Socket;
                return;
            }
        }
        return;
    }
    const TWindowsVolumeContext* windows = fTarget.GetWindowsVolume();
    for (const TWindowsProfile& profile : windows->GetProfiles())
        for (const char* relative : {"Docker\\wsl\\disk\\docker_data.vhdx", "Docker\\wsl\\data\\ext4.vhdx",
                                     "DockerDesktop\\wsl\\data\\ext4.vhdx"}) {
            const std::string path =
                windows->ToTreePath(JoinWindowsPath(profile.KnownFolders.LocalAppData, relative));
            if (TIndexedFile* disk = FindIndexedFileByPath(fScan, path)) {
                fState.DockerDataPath = disk->GetFullPath();
                return;
            }
        }
}

// A finished go env settles both caches by itself; the environment is read only when there is no
// run or the run did not succeed.
void TToolCacheResolver::ResolveGoCachePaths(const TReclaimableDataCancellationCheck& isCancelled) {
    if (!fTarget.GetLinuxLocations()) {
        ResolveGoOnWindows();
        return;
    }
    const TLinuxLocations& locations = *fTarget.GetLinuxLocations();
    std::string output;
    if (fGoRun && fGoRun->Take(isCancelled, output)) {
        const TGoEnvLines lines = ParseGoEnvOutput(output);
        // Incomplete output ends the search without the environment as fallback: both flags stay
        // false and the details keep their initial texts.
        if (!lines.Complete)
            return;
        fState.GoBuildAvailable = true;
        fState.GoModuleAvailable = true;
        if (IsOff(lines.Cache)) {
            fState.GoBuildDetail = "Go reports that GOCACHE is disabled.";
        } else {
            AddUnique(fState.GoCacheFolders, NormalizeLocalFolderPath(lines.Cache, fTarget));
            fState.GoBuildDetail = "Path resolved by go env.";
        }
        AddUnique(fState.GoModCacheFolders, NormalizeLocalFolderPath(lines.ModCache, fTarget));
        fState.GoModuleDetail = "Path resolved by go env.";
        return;
    }
    // The return type is spelled out because one branch returns a C string and the other a
    // std::string. With go missing, GOCACHE gives "go was not found and GOCACHE is not explicitly
    // configured."
    auto unresolved = [&](const char* variable) -> std::string {
        if (!fMayRunTools)
            return kToolNotAskedAsRootDetail;
        return (fGoTool.empty() ? std::string("go was not found and ")
                                : std::string("go env did not complete and ")) +
               variable + " is not explicitly configured.";
    };
    if (IsOff(locations.GoCacheFromEnvironment)) {
        fState.GoBuildAvailable = true;
        fState.GoBuildDetail = "GOCACHE is disabled in the environment.";
    } else {
        const std::string folder = NormalizeLocalFolderPath(locations.GoCacheFromEnvironment, fTarget);
        AddUnique(fState.GoCacheFolders, folder);
        // Unlike after go env, availability here depends on a folder that could be normalised.
        fState.GoBuildAvailable = !folder.empty();
        fState.GoBuildDetail = !folder.empty() ? "Path resolved from GOCACHE." : unresolved("GOCACHE");
    }
    const std::string modules = NormalizeLocalFolderPath(locations.GoModCacheFromEnvironment, fTarget);
    AddUnique(fState.GoModCacheFolders, modules);
    fState.GoModuleAvailable = !modules.empty();
    fState.GoModuleDetail = !modules.empty() ? "Path resolved from GOMODCACHE." : unresolved("GOMODCACHE");
}

void TToolCacheResolver::ResolveGoOnWindows() {
    std::vector<TProfileFolder> caches;
    std::vector<TProfileFolder> modules;
    for (const TWindowsProfile& profile : fTarget.GetWindowsVolume()->GetProfiles()) {
        caches.push_back(
            ResolveWindowsGoFolder(fTarget, profile, "GOCACHE", "%LOCALAPPDATA%\\go-build", true));
        modules.push_back(
            ResolveWindowsGoFolder(fTarget, profile, "GOMODCACHE", "%USERPROFILE%\\go\\pkg\\mod", false));
    }
    TakeProfileFolders(caches, fState.GoCacheFolders, fState.GoBuildDetail, fState.GoBuildAvailable);
    TakeProfileFolders(modules, fState.GoModCacheFolders, fState.GoModuleDetail, fState.GoModuleAvailable);
}

void TToolCacheResolver::ResolveCondaPackageFolders(const TReclaimableDataCancellationCheck& isCancelled) {
    if (!fTarget.GetLinuxLocations()) {
        ResolveCondaOnWindows();
        return;
    }
    const TLinuxLocations& locations = *fTarget.GetLinuxLocations();
    std::vector<std::string> entries = fCondaFromEnvironment;
    std::string output;
    if (!entries.empty()) {
        fState.CondaDetail = "Paths resolved from CONDA_PKGS_DIRS.";
    } else if (fCondaRun && fCondaRun->Take(isCancelled, output)) {
        fState.CondaDetail = "Paths resolved by conda info.";
        entries = ParseCondaPackageFolders(output);
    }
    // Also reached when conda ran but listed no folders; the detail set above is then replaced, so
    // that it names the places really used.
    if (entries.empty()) {
        fState.CondaDetail = fMayRunTools
                                 ? "Conda configuration was unavailable; standard package paths checked."
                                 : kToolNotAskedAsRootDetail;
        entries = locations.CondaDefaultPackageFolders;
    }
    for (const std::string& entry : entries)
        AddUnique(fState.CondaFolders, NormalizeLocalFolderPath(entry, fTarget));
}

void TToolCacheResolver::ResolveCondaOnWindows() {
    bool fromEnvironment = false;
    for (const TWindowsProfile& profile : fTarget.GetWindowsVolume()->GetProfiles()) {
        std::vector<std::string> entries =
            SplitAt(profile.Environment.Get("CONDA_PKGS_DIRS").value_or(""), ';');
        if (!entries.empty())
            fromEnvironment = true;
        else
            entries = {"%USERPROFILE%\\.conda\\pkgs",    "%LOCALAPPDATA%\\conda\\conda\\pkgs",
                       "%USERPROFILE%\\anaconda3\\pkgs", "%USERPROFILE%\\miniconda3\\pkgs",
                       "%ProgramData%\\anaconda3\\pkgs", "%ProgramData%\\miniconda3\\pkgs"};
        for (const std::string& entry : entries)
            AddUnique(fState.CondaFolders, NormalizeLocalFolderPath(entry, fTarget, &profile));
    }
    fState.CondaDetail = fromEnvironment
                             ? "Paths resolved from CONDA_PKGS_DIRS."
                             : "Conda configuration was unavailable; standard package paths checked.";
}

void TToolCacheResolver::ResolveScoopCachePath() {
    // Scoop exists only on Windows, and a Windows volume runs no tool.
    const TWindowsVolumeContext* windows = fTarget.GetWindowsVolume();
    if (!windows)
        return;
    std::vector<TProfileFolder> resolved;
    for (const TWindowsProfile& profile : windows->GetProfiles()) {
        // SCOOP_CACHE names the cache itself and wins over SCOOP, which names the root above it.
        std::string folder =
            NormalizeLocalFolderPath(profile.Environment.Get("SCOOP_CACHE").value_or(""), fTarget, &profile);
        if (!folder.empty()) {
            resolved.push_back({folder, "Path resolved from SCOOP_CACHE.", true});
            continue;
        }
        std::string root = profile.Environment.Get("SCOOP").value_or("");
        // The normalised form only shows whether SCOOP is usable; root stays as written and is
        // normalised once joined. Without SCOOP this gives %USERPROFILE%\scoop\cache.
        if (NormalizeLocalFolderPath(root, fTarget, &profile).empty())
            root = "%USERPROFILE%\\scoop";
        folder = NormalizeLocalFolderPath(JoinWindowsPath(Trim(root), "cache"), fTarget, &profile);
        resolved.push_back({folder, "Configured or default Scoop cache path checked.", true});
    }
    // The state has no flag for Scoop, so this value only fills the parameter and is dropped.
    bool available = true;
    TakeProfileFolders(resolved, fState.ScoopCacheFolders, fState.ScoopDetail, available);
}

void TToolCacheResolver::QueryDockerStorage(TReclaimableDataBuilder& images,
                                            TReclaimableDataBuilder& containers,
                                            TReclaimableDataBuilder& buildCache,
                                            const TReclaimableDataCancellationCheck& isCancelled) {
    // No data is a complete answer, so the category counts as available although the rows get
    // nothing.
    if (fState.DockerDataPath.empty()) {
        fState.DockerAvailable = true;
        fState.DockerDetail = "Docker Desktop data disk was not found in the scanned tree.";
        return;
    }
    // A cancellation here leaves the flag false and the initial text that storage was not queried.
    if (isCancelled && isCancelled())
        return;
    if (!fTarget.GetLinuxLocations()) {
        fState.DockerDetail = "Docker Desktop data was found, but its engine cannot be queried from Linux.";
        return;
    }
    if (!fMayRunTools) {
        fState.DockerDetail = kToolNotAskedAsRootDetail;
        return;
    }
    // With data found and tools allowed, a missing run can only mean that the docker client was
    // not found on the search path.
    if (!fDockerRun) {
        fState.DockerDetail = "Docker Desktop data was found, but docker is unavailable.";
        return;
    }
    std::string output;
    if (!fDockerRun->Take(isCancelled, output)) {
        fState.DockerDetail = "Docker Desktop data was found, but the local engine query failed.";
        return;
    }
    fState.DockerAvailable = true;
    fState.DockerDetail = "Local Docker Desktop engine query completed.";
    for (const TDockerReclaimableLine& line : ParseDockerSystemDf(output)) {
        if (isCancelled && isCancelled())
            return;
        TReclaimableDataBuilder* builder = nullptr;
        // Other types, such as Local Volumes, match no row and are skipped.
        if (SameTextAscii(line.Type, "Images"))
            builder = &images;
        else if (SameTextAscii(line.Type, "Containers"))
            builder = &containers;
        else if (SameTextAscii(line.Type, "Build Cache"))
            builder = &buildCache;
        if (builder)
            builder->AddPathAmount(fState.DockerDataPath, line.Bytes, 1);
    }
}

} // namespace bh
