/*
 * Builds the list of installed applications for one scanned drive on two threads. The calling
 * thread reads Store packages, claims their folders, adds Steam and Epic entries and then sets
 * ClassicClaimsReady; a pool task started before all this reads classic programs and decides them
 * after that signal. Both work on one shared TDiscoveryState, and the order of the phases settles
 * which application a folder is counted for. Timings and counts gather in a list that is written
 * in one batch on success or failure. The destructor of TDiscoveryRun releases the task and waits
 * for it, however the run ends.
 */
#include "apps/installed_app_discovery.h"

#include "apps/classic_apps.h"
#include "apps/game_libraries.h"
#include "apps/installed_app_builder.h"
#include "apps/installed_app_paths.h"
#include "apps/installed_app_volume.h"
#include "apps/known_app_data.h"
#include "apps/store_package_locations.h"
#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "platform/store_packages.h"
#include "platform/sync_event.h"
#include "platform/thread_pool.h"
#include "storage/analysis_paths.h"
#include "storage/windows_environment.h"
#include "storage/windows_volume_context.h"

#include <fmt/format.h>
#include <map>
#include <memory>

namespace bh {

namespace {

// What the discovering thread and the classic worker share. Before
// ClassicClaimsReady only the discovering thread touches AppList and
// ClaimedPaths; after it only the worker, until the task has ended.
struct TDiscoveryState {
    // Volume is declared before ClaimedPaths, so it is already set when its name rule is read
    // here. Members initialize in declaration order; swapping the two would read the pointer too
    // early.
    TDiscoveryState(std::shared_ptr<const TInstalledAppVolume> volume,
                    TInstalledAppCancellationCheck isCancelled)
        : IsCancelled(std::move(isCancelled)), Volume(std::move(volume)), ClaimedPaths(Volume->GetRule()) {}

    uint32_t ClassicDiscoveryStarted = 0;
    uint32_t ClassicDiscoveryElapsed = 0;
    // Empty unless the worker failed; read only after the task has ended.
    std::string ClassicDiscoveryError;
    // Set after the last Epic claim, and once more by the destructor, so that a worker still
    // waiting is released when an earlier phase ended the run.
    TManualResetEvent ClassicClaimsReady;
    TInstalledAppCancellationCheck IsCancelled;
    std::shared_ptr<const TInstalledAppVolume> Volume;
    TClaimedPaths ClaimedPaths;
    std::vector<TInstalledAppInfo> AppList;
    uint32_t ClassicDiscoveryWorkerStarted = 0;
};

// Orders package full names and family names without regard to ASCII case, so that two spellings
// of one family share a builder and a path is looked up once.
struct TTextLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return CompareNames(a, b, TNameComparison::AsciiCaseInsensitive) < 0;
    }
};

// Ends a discovery as cancelled: nothing returned, the collected lines dropped.
struct TDiscoveryCancelled {};

// Good for a single Run: the log list, the caches and the fLogWritten flag are not reset.
class TDiscoveryRun {
public:
    TDiscoveryRun(std::shared_ptr<TDiscoveryState> state)
        : fState(std::move(state)), fVolume(*fState->Volume) {}
    ~TDiscoveryRun();

    std::vector<TInstalledAppInfo> Run();

private:
    bool IsDiscoveryCancelled() const { return fState->IsCancelled && fState->IsCancelled(); }
    void CheckCancelled() const {
        if (IsDiscoveryCancelled())
            throw TDiscoveryCancelled();
    }
    void LogDiscoveryPhase(const std::string& name);
    void FlushDiscoveryLog();
    void StartClassicWorker();
    void ReadStorePackages();
    const std::string& GetCachedInstalledPath(const TStorePackage& package);
    const std::vector<std::string>& GetCachedExtraLocations(const TStorePackage& package);
    void AddPackageLocations(TInstalledAppBuilder& builder, const TStorePackage& package, bool asSizePath);
    void AddPackageLocation(TInstalledAppBuilder& builder, const std::string& path, bool asSizePath);
    void DiscoverGamesAndClassic();
    std::vector<TInstalledAppInfo> Join();

    std::shared_ptr<TDiscoveryState> fState;
    // Refers into the object held by fState, which is declared first and so is valid when this
    // reference is bound.
    const TInstalledAppVolume& fVolume;
    ITaskPtr fWorker;
    std::vector<std::string> fLog;
    bool fLogWritten = false;
    // Names the step in progress. The handler in Run puts it in front of the failure message, so
    // it has to be set before the step's work begins. It points only at string literals, so
    // nothing has to be freed.
    const char* fStep = "";
    uint32_t fDiscoveryStart = 0;
    uint32_t fPhaseStart = 0;

    TStorePackageRegistry fPackages;
    std::vector<std::string> fStoreRoots;
    std::map<std::string, TInstalledAppBuilder, TTextLess> fBuilders;
    // Empty answers are stored too, so a package without an installed path is not asked for again.
    std::map<std::string, std::string, TTextLess> fInstalledPaths;
    std::map<std::string, std::vector<std::string>, TTextLess> fExtraLocations;
    // Milliseconds summed over the packages of the metadata pass.
    struct {
        int32_t Id = 0, InstalledPath = 0, VolumeCheck = 0, PropertiesAndFiltering = 0;
    } fMetadata;
    // Sums of the location pass. VolumeCheck also runs inside the ExtraLocations measurement, so
    // the two overlap and must not be added up.
    struct {
        int32_t InstalledPath = 0, InstalledPathCalls = 0, VolumeCheck = 0, VolumeCheckCalls = 0,
                ExtraLocations = 0, Dependencies = 0;
    } fLocations;
};

int32_t Since(uint32_t start) {
    // The unsigned difference stays right when the tick counter wraps after about 49.7 days: from
    // 0xFFFFFFF0 to 0x10 gives 32 ms.
    return static_cast<int32_t>(GetTickCount() - start);
}

} // namespace

bool IsWindows10OrLater(const TAnalysisTarget& target) {
    const TWindowsVolumeContext* windows = target.GetWindowsVolume();
    // Without a Windows context the target is accepted; Steam libraries can still be found there.
    if (!windows)
        return true;
    TWindowsHiveKey key;
    uint32_t major = 0;
    // A missing key or value counts as too old, so the discovery returns an empty list for such a
    // volume.
    return windows->OpenLocalMachineKey("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                        TRegistryView::Native, key) == ERROR_SUCCESS &&
           key.GetDword("CurrentMajorVersionNumber", major) == ERROR_SUCCESS && major >= 10;
}

TDiscoveryRun::~TDiscoveryRun() {
    // Every way out lets the worker finish before the shared state may go.
    fState->ClassicClaimsReady.SetEvent();
    if (fWorker) {
        // An exception leaving a destructor would terminate the process, so a failed wait is only
        // logged.
        try {
            fWorker->Wait();
        } catch (...) {
            LogDiagnostic("InstalledApps", DescribeException(std::current_exception()));
        }
    }
}

void TDiscoveryRun::LogDiscoveryPhase(const std::string& name) {
    const uint32_t now = GetTickCount();
    fLog.push_back(fmt::format("Discovery phase \"{}\" completed in {} ms; total {} ms.", name,
                               static_cast<int32_t>(now - fPhaseStart),
                               static_cast<int32_t>(now - fDiscoveryStart)));
    // Restarts the phase clock only; fDiscoveryStart stays, so the total keeps growing. Work
    // between two calls is charged to the later phase.
    fPhaseStart = now;
}

// Join and the failure handler of Run both end here. The flag is set before writing, so a failure
// raised during or after Join's flush does not write the lines a second time.
void TDiscoveryRun::FlushDiscoveryLog() {
    if (fLogWritten)
        return;
    fLogWritten = true;
    LogDiagnosticBatch("InstalledApps", fLog);
}

void TDiscoveryRun::StartClassicWorker() {
    fState->ClassicDiscoveryStarted = GetTickCount();
    // The task holds its own reference to the state and does not capture this, so it depends on
    // nothing in the run object.
    std::shared_ptr<TDiscoveryState> state = fState;
    fWorker = TThreadPool::Default().Run([state] {
        state->ClassicDiscoveryWorkerStarted = GetTickCount();
        try {
            bool mustUninitialize = false;
            // The Windows Runtime is initialized per thread; the call in Run does not cover this
            // pool thread.
            const HRESULT hr = InitializeWindowsRuntime(mustUninitialize);
            if (hr < 0)
                throw Exception(fmt::format("initializing classic application worker failed (error 0x{:08X})",
                                            static_cast<uint32_t>(hr)));
            // The event is handed over so that the worker can read its sources at once but leave
            // AppList and ClaimedPaths alone until the other sources are done.
            AddClassicApplications(state->AppList, state->ClaimedPaths, *state->Volume, state->IsCancelled,
                                   &state->ClassicClaimsReady);
        } catch (const std::exception& e) {
            // Kept as text for Join, which raises it on the discovering thread. The class name
            // goes in front because the original type is lost.
            state->ClassicDiscoveryError = ExceptionClassName(e) + ": " + e.what();
        }
        // Measured from the moment of queueing, after success and failure alike, so it includes
        // the wait for a pool thread.
        state->ClassicDiscoveryElapsed = GetTickCount() - state->ClassicDiscoveryStarted;
    });
}

// Returns a reference into the map. Later insertions do not move std::map nodes, so it stays valid
// for the life of the run; kNone is static for the same reason.
const std::string& TDiscoveryRun::GetCachedInstalledPath(const TStorePackage& package) {
    static const std::string kNone;
    auto it = fInstalledPaths.find(package.FullName);
    if (it != fInstalledPaths.end())
        return it->second;
    if (package.FullName.empty())
        return kNone;
    return fInstalledPaths.emplace(package.FullName, GetPackageInstalledPath(fPackages, package.FullName))
        .first->second;
}

const std::vector<std::string>& TDiscoveryRun::GetCachedExtraLocations(const TStorePackage& package) {
    static const std::vector<std::string> kNone;
    auto it = fExtraLocations.find(package.FullName);
    if (it != fExtraLocations.end())
        return it->second;
    if (package.FullName.empty())
        return kNone;
    std::vector<std::string> locations;
    // The mutable path is a second location some packages have besides the installed one; an empty
    // answer leaves the list empty, and that is cached as well.
    const std::string mutablePath = GetPackagePath(fPackages, package.FullName, PackagePathType_Mutable);
    if (!mutablePath.empty())
        locations.push_back(mutablePath);
    return fExtraLocations.emplace(package.FullName, std::move(locations)).first->second;
}

void TDiscoveryRun::AddPackageLocation(TInstalledAppBuilder& builder, const std::string& path,
                                       bool asSizePath) {
    // Drops empty paths before the check, so they do not add to the call count.
    if (path.empty())
        return;
    const uint32_t start = GetTickCount();
    ++fLocations.VolumeCheckCalls;
    const bool onVolume = fVolume.IsOnScannedVolume(path);
    fLocations.VolumeCheck += Since(start);
    if (!onVolume)
        return;
    if (asSizePath)
        builder.AddSizePath(path);
    else
        builder.AddRefreshPath(path);
}

void TDiscoveryRun::AddPackageLocations(TInstalledAppBuilder& builder, const TStorePackage& package,
                                        bool asSizePath) {
    uint32_t start = GetTickCount();
    ++fLocations.InstalledPathCalls;
    // Usually answered from the cache that the metadata pass filled; dependencies that pass did
    // not reach are read here.
    const std::string installed = GetCachedInstalledPath(package);
    fLocations.InstalledPath += Since(start);
    AddPackageLocation(builder, installed, asSizePath);
    start = GetTickCount();
    // The same asSizePath applies to each location: true counts the folder in the application's
    // size, false only has it refreshed.
    for (const std::string& location : GetCachedExtraLocations(package))
        AddPackageLocation(builder, location, asSizePath);
    fLocations.ExtraLocations += Since(start);
}

// Works in two passes over the packages. The first picks the families that count as applications
// and creates a builder for each; the second adds the folders of every registered package of those
// families. One pass would lose the folders of a package listed before the one that creates its
// builder.
void TDiscoveryRun::ReadStorePackages() {
    const bool windows = fVolume.IsWindowsVolume();
    fStep = "initializing package volumes";
    if (windows) {
        // Ends the whole discovery with an empty list, games included, and drops the log lines
        // collected so far.
        if (LoadStorePackageRegistry(fPackages) != ERROR_SUCCESS)
            throw TDiscoveryCancelled(); // no package collection at all
        for (const std::string& root : fPackages.PackageStorePaths) {
            const std::string trimmed(TrimTrailingSeparators(root));
            // Roots on other drives are left out, so packages installed there fail the store-root
            // test below.
            if (fVolume.IsOnScannedVolume(trimmed))
                AddUniquePath(fStoreRoots, trimmed, fVolume.GetRule());
        }
        SortUniquePaths(fStoreRoots, fVolume.GetRule());
    }
    LogDiscoveryPhase(fmt::format("package-volume enumeration ({} store roots)", fStoreRoots.size()));

    fStep = "enumerating package registrations";
    // Holds pointers into fPackages.Packages, so that list must not change until the location pass
    // is over.
    std::vector<const TStorePackage*> packages;
    for (const TStorePackage& package : fPackages.Packages) {
        CheckCancelled();
        packages.push_back(&package);
    }
    LogDiscoveryPhase(fmt::format("package registration enumeration ({} packages)", packages.size()));

    fStep = "reading package metadata";
    const TNameComparison rule = fVolume.GetRule();
    for (const TStorePackage* package : packages) {
        CheckCancelled();
        uint32_t start = GetTickCount();
        const bool hasId = !package->FullName.empty();
        fMetadata.Id += Since(start);
        if (!hasId)
            continue;
        start = GetTickCount();
        const std::string installed = GetCachedInstalledPath(*package);
        fMetadata.InstalledPath += Since(start);
        if (installed.empty())
            continue;
        start = GetTickCount();
        const bool onVolume = fVolume.IsOnScannedVolume(installed);
        fMetadata.VolumeCheck += Since(start);
        // Being on the drive is not enough: a package registered from a folder outside the store
        // roots is not listed as a Store application.
        if (!onVolume || !IsUnderPackageStoreRoot(installed, fStoreRoots, rule))
            continue;
        start = GetTickCount();
        // Frameworks, resource and optional packages, system-signed packages and those with an
        // effective external path do not create an application. The external path is looked up
        // only when the cheaper flags before it have not settled the matter.
        const bool skip =
            package->IsFramework || package->IsResourcePackage || package->IsOptional ||
            package->SignatureKind == PackageSignatureKind_System ||
            !GetPackagePath(fPackages, package->FullName, PackagePathType_EffectiveExternal).empty() ||
            package->FamilyName.empty();
        fMetadata.PropertiesAndFiltering += Since(start);
        if (skip)
            continue;
        // Leaves an existing builder untouched. The rule goes to the constructor, so the path sets
        // compare names as the scanned volume does.
        auto [it, added] = fBuilders.try_emplace(package->FamilyName, rule);
        TInstalledAppBuilder& builder = it->second;
        if (added) {
            builder.Kind = iakStore;
            builder.PackageFamilyName = package->FamilyName;
        }
        // The first accepted package of a family supplies its names and primary path. If two
        // versions are registered, the second changes none of these and only adds its folders in
        // the location pass.
        if (!builder.PackageFullName.empty())
            continue;
        builder.PackageFullName = package->FullName;
        builder.ActionId = package->FullName;
        builder.PrimaryPath = installed;
        builder.DisplayName = package->DisplayName;
        // 12 is the length of "ms-resource:". A name such as "ms-resource:AppTitle" is an
        // unresolved reference, not readable text, so the package name is shown instead, as it is
        // for an empty name.
        if (builder.DisplayName.empty() || (builder.DisplayName.size() >= 12 &&
                                            SameTextAscii(builder.DisplayName.substr(0, 12), "ms-resource:")))
            builder.DisplayName = package->Name;
        builder.Publisher = package->PublisherDisplayName;
    }
    LogDiscoveryPhase(fmt::format("package metadata reading ({} app families)", fBuilders.size()));
    fLog.push_back(fmt::format("Package metadata detail: Id={} ms; InstalledPath={} ms; VolumeCheck={} ms; "
                               "PropertiesAndFiltering={} ms.",
                               fMetadata.Id, fMetadata.InstalledPath, fMetadata.VolumeCheck,
                               fMetadata.PropertiesAndFiltering));

    fStep = "collecting package locations";
    for (const TStorePackage* package : packages) {
        CheckCancelled();
        if (package->FullName.empty())
            continue;
        // Only the family is tested here, so the resource and optional packages skipped above do
        // add their folders to the size of an application in the same family.
        auto it = fBuilders.find(package->FamilyName);
        if (it == fBuilders.end())
            continue;
        TInstalledAppBuilder& builder = it->second;
        AddPackageLocations(builder, *package, true);
        // Dependencies are taken only from the package that gave the builder its identity.
        if (!SameTextAscii(package->FullName, builder.PackageFullName))
            continue;
        const uint32_t start = GetTickCount();
        std::vector<const TStorePackage*> dependencies;
        for (const std::string& name : package->Dependencies)
            dependencies.push_back(fPackages.Find(name));
        fLocations.Dependencies += Since(start);
        // A dependency may serve several applications, so its folders are refreshed but counted in
        // no size here. Names that Find did not resolve are null and are passed over.
        for (const TStorePackage* dependency : dependencies)
            if (dependency)
                AddPackageLocations(builder, *dependency, false);
    }
    LogDiscoveryPhase("package location collection");
    fLog.push_back(
        fmt::format("Package location detail: InstalledPath={} ms ({} calls); VolumeCheck={} ms ({} "
                    "calls); ExtraLocations={} ms; Dependencies={} ms.",
                    fLocations.InstalledPath, fLocations.InstalledPathCalls, fLocations.VolumeCheck,
                    fLocations.VolumeCheckCalls, fLocations.ExtraLocations, fLocations.Dependencies));

    fStep = "preparing installed applications";
    const TWindowsVolumeContext* context = fVolume.GetWindows();
    // Visits families in name order, which becomes the order of the Store entries in AppList.
    for (auto& [family, builder] : fBuilders) {
        CheckCancelled();
        if (context)
            for (const TWindowsProfile& profile : context->GetProfiles()) {
                const std::string& localAppData = profile.KnownFolders.LocalAppData;
                if (localAppData.empty() || family.empty())
                    continue;
                // Adds the family's data folder of each profile: with C:\Users\Me\AppData\Local
                // and family App_1 this is C:\Users\Me\AppData\Local\Packages\App_1, converted to
                // a tree path before it is compared with the scanned volume.
                const std::string folder =
                    fVolume.ToTreePath(JoinWindowsPath(localAppData, "Packages\\" + family));
                if (fVolume.IsOnScannedVolume(folder))
                    builder.AddSizePath(folder);
            }
        // Has to follow the profile loop, since ToInfo copies the sets as they stand and removes
        // nested size paths.
        TInstalledAppInfo info = builder.ToInfo();
        AddKnownUserDataFolders(info, fVolume);
        fState->AppList.push_back(std::move(info));
    }
    LogDiscoveryPhase(fmt::format("Store application preparation ({} apps)", fState->AppList.size()));
}

void TDiscoveryRun::DiscoverGamesAndClassic() {
    fStep = "discovering classic applications and game libraries";
    // Claims must be complete before Steam is read, or a game folder could be counted for a second
    // application. Refresh paths are not claimed, because they add nothing to a size.
    for (const TInstalledAppInfo& app : fState->AppList)
        for (const std::string& path : app.SizePaths)
            fState->ClaimedPaths.Claim(path);
    LogDiscoveryPhase(fmt::format("claimed-path preparation ({} paths)", fState->ClaimedPaths.Count()));
    ReadSteamLibraries(fState->AppList, fState->ClaimedPaths, fVolume, fState->IsCancelled);
    LogDiscoveryPhase(fmt::format("Steam discovery ({} total apps)", fState->AppList.size()));
    if (!IsDiscoveryCancelled())
        ReadEpicManifests(fState->AppList, fState->ClaimedPaths, fVolume, fState->IsCancelled);
    LogDiscoveryPhase(fmt::format("Epic discovery ({} total apps)", fState->AppList.size()));
    // Comes after the last use of AppList and ClaimedPaths on this thread, the log line above
    // included; from here both belong to the worker.
    fState->ClassicClaimsReady.SetEvent();
}

// Waits for the classic worker, then reads its results. The timings, the error text and AppList
// may be touched only after the wait, which is what hands them back to this thread.
std::vector<TInstalledAppInfo> TDiscoveryRun::Join() {
    // No cancellation while waiting: the worker observes it itself.
    while (!fWorker->Wait(50)) {
    }
    // Queued at tick 1000, started at 1030 and finished at 1530, the task shows 530 ms elapsed, 30
    // ms queue wait and 500 ms execution.
    const uint32_t queueWait = fState->ClassicDiscoveryWorkerStarted - fState->ClassicDiscoveryStarted;
    fLog.push_back(
        fmt::format("Classic application worker finished in {} ms; queue wait {} ms; execution {} ms.",
                    static_cast<int32_t>(fState->ClassicDiscoveryElapsed), static_cast<int32_t>(queueWait),
                    static_cast<int32_t>(fState->ClassicDiscoveryElapsed - queueWait)));
    if (!fState->ClassicDiscoveryError.empty())
        throw Exception(fState->ClassicDiscoveryError);
    LogDiscoveryPhase(fmt::format("classic application discovery ({} total apps)", fState->AppList.size()));
    std::vector<TInstalledAppInfo> result = fState->AppList;
    fLog.push_back(fmt::format("Installed-application discovery finished in {} ms; {} applications.",
                               Since(fDiscoveryStart), result.size()));
    FlushDiscoveryLog();
    return result;
}

std::vector<TInstalledAppInfo> TDiscoveryRun::Run() {
    const std::string& driveRoot = fVolume.GetDriveRoot();
    LogDiagnostic("InstalledApps",
                  fmt::format("Starting installed-application discovery for {}.", driveRoot));
    if (!fVolume.IsWindowsVolume())
        LogDiagnostic("InstalledApps",
                      "Store, classic and Epic applications are listed only for Windows volumes.");
    fDiscoveryStart = fPhaseStart = GetTickCount();
    bool mustUninitialize = false;
    // Stands before the try block, so a failure here reaches the caller without a step name, and
    // no worker has been started yet.
    const HRESULT hr = InitializeWindowsRuntime(mustUninitialize);
    if (hr < 0)
        throw Exception(
            fmt::format("initializing Windows Runtime failed (error 0x{:08X})", static_cast<uint32_t>(hr)));
    LogDiscoveryPhase("Windows Runtime initialization");
    try {
        fStep = "creating discovery collections";
        // Started first, so that reading classic programs overlaps with the Store phases.
        StartClassicWorker();
        ReadStorePackages();
        DiscoverGamesAndClassic();
        return Join();
    } catch (const TDiscoveryCancelled&) {
        return {};
    } catch (const std::exception& e) {
        fLog.push_back(
            fmt::format("Discovery failed during \"{}\": {}: {}", fStep, ExceptionClassName(e), e.what()));
        FlushDiscoveryLog();
        // The log line carries the exception's class name, while the caller gets only the step and
        // the message.
        throw Exception(fmt::format("{}: {}", fStep, e.what()));
    }
}

std::vector<TInstalledAppInfo>
TInstalledAppService::DiscoverForDrive(const TAnalysisTargetPtr& target,
                                       const TInstalledAppCancellationCheck& isCancelled) {
    if (!target || !IsWindows10OrLater(*target) || (isCancelled && isCancelled()))
        return {};
    auto state =
        std::make_shared<TDiscoveryState>(std::make_shared<TInstalledAppVolume>(target), isCancelled);
    // The temporary run is destroyed at the end of this statement, so the worker has finished
    // before the caller gets the list.
    return TDiscoveryRun(state).Run();
}

} // namespace bh
