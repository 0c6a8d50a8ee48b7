/*
 * Turns one kind of reclaimable data into folder paths on a Windows volume and adds those found in
 * the scan to the builder. A switch chooses per kind between fixed locations, folders named by a
 * profile's variables, walks over browser profiles or app packages, and lists held by the tool
 * cache resolver. Fixed locations pair a base folder with a relative path; profile bases are tried
 * for every profile, system bases once. A base that is not on the volume becomes an empty path, so
 * an absent location adds nothing. Kinds without a case of their own fall through to the table of
 * application cache folders.
 */
#include "apps/reclaimable_locations.h"
#include "apps/reclaimable_paths.h"
#include "apps/tool_caches_resolver.h"
#include "apps/tool_caches_spotify.h"
#include "storage/analysis_target.h"

namespace bh {

namespace {

// The base folders of the Windows location table.
enum class TBase : uint8_t { LocalAppData, AppData, UserProfile, SystemRoot, ProgramData, Drive };

// One row of the table. Relative is a bare pointer that is not copied, so it must point to text
// that outlives the row, as the literals and constants used here do.
struct TLocation {
    TBase Base;
    const char* Relative;
};

// These bases have no meaning without a profile: Base gives "" for them when the profile is null.
// A new profile base must be listed here too, or Add would look it up once with no profile and
// find nothing.
bool IsProfileBase(TBase base) {
    return base == TBase::LocalAppData || base == TBase::AppData || base == TBase::UserProfile;
}

// Joins the builder and the context for the length of one measurement. It holds references only,
// so both must outlive it.
class TWindowsLocations {
public:
    // The target must have a Windows volume, since its context is dereferenced here without a
    // test.
    TWindowsLocations(TReclaimableDataBuilder& builder, const TReclaimableMeasureContext& context)
        : fBuilder(builder), fContext(context), fWindows(*context.Target.GetWindowsVolume()) {}

    const std::vector<TWindowsProfile>& Profiles() const { return fWindows.GetProfiles(); }

    // The tree path of a base folder; "" when it is not on the volume.
    std::string Base(TBase base, const TWindowsProfile* profile) const {
        const TWindowsEnvironment& system = fWindows.GetSystemEnvironment();
        switch (base) {
        case TBase::LocalAppData:
            return profile ? fWindows.ToTreePath(profile->KnownFolders.LocalAppData) : std::string();
        case TBase::AppData:
            return profile ? fWindows.ToTreePath(profile->KnownFolders.AppData) : std::string();
        case TBase::UserProfile:
            // Returned as it stands, unlike the two known folders above, so Folder has to be a
            // tree path already.
            return profile ? profile->Folder : std::string();
        case TBase::SystemRoot:
            // A variable missing from the system environment is passed on as empty text, here and
            // for ProgramData.
            return fWindows.ToTreePath(system.Get("SystemRoot").value_or(""));
        case TBase::ProgramData:
            return fWindows.ToTreePath(system.Get("ProgramData").value_or(""));
        case TBase::Drive:
            return fWindows.GetVolumeRoot();
        }
        return {};
    }

    std::string Join(TBase base, const TWindowsProfile* profile, const char* relative) const {
        const std::string folder = Base(base, profile);
        // Without the test for an empty base, the relative part alone would be joined to nothing
        // and could name an unrelated folder.
        return folder.empty() ? std::string() : fContext.Target.JoinLocation(folder, relative);
    }

    void AddPath(const std::string& path) { AddFolderByPath(fBuilder, fContext.Scan, path); }

    // Each location in order; one of a profile's base for every profile.
    void Add(std::initializer_list<TLocation> locations) {
        for (const TLocation& location : locations) {
            // The system bases are the same for all profiles, so they are added once instead of
            // once per profile.
            if (!IsProfileBase(location.Base)) {
                AddPath(Join(location.Base, nullptr, location.Relative));
                continue;
            }
            // Locations form the outer loop: two profile locations and three profiles give six
            // paths, the first location's three before the second's.
            for (const TWindowsProfile& profile : Profiles())
                AddPath(Join(location.Base, &profile, location.Relative));
        }
    }

    // A variable of the profile naming a folder, else the default location.
    void AddConfigured(const char* variable, TLocation fallback) {
        // The choice is made for each profile on its own, so one profile may use its variable
        // while the next uses the default.
        for (const TWindowsProfile& profile : Profiles()) {
            // An unset variable, a drive root and a path on another drive all come back as "", and
            // the default location is then measured instead. On a scanned volume C:, a value of
            // D:\pkg therefore leads to the default folder.
            std::string folder = NormalizeLocalFolderPath(profile.Environment.Get(variable).value_or(""),
                                                          fContext.Target, &profile);
            AddPath(folder.empty() ? Join(fallback.Base, &profile, fallback.Relative) : folder);
        }
    }

    void AddApplications(TReclaimableDataKind kind) {
        for (const TApplicationCacheFolders& application : GetApplicationCacheFolders(kind))
            for (const TWindowsProfile& profile : Profiles()) {
                // The application folder is taken below AppData only, and its subfolders are
                // joined to it afterwards.
                const std::string folder = Join(TBase::AppData, &profile, application.WindowsFolder);
                // JoinLocation is called directly below, past the check in Join, so an empty
                // folder has to be stopped here.
                if (!folder.empty())
                    for (const char* subfolder : application.Subfolders)
                        AddPath(fContext.Target.JoinLocation(folder, subfolder));
            }
    }

    // Runs one of the shared walks on the same relative folder of each profile. The walk must
    // accept the five arguments in this order, and it receives an empty path when the profile's
    // base is not on the volume.
    template <typename TWalk> void EachProfile(TBase base, const char* relative, TWalk walk) {
        for (const TWindowsProfile& profile : Profiles())
            walk(fBuilder, fContext.Scan, fContext.Target, Join(base, &profile, relative),
                 fContext.IsCancelled);
    }

    void AddFolders(const std::vector<std::string>& folders) {
        for (const std::string& folder : folders)
            AddPath(folder);
    }

private:
    TReclaimableDataBuilder& fBuilder;
    const TReclaimableMeasureContext& fContext;
    const TWindowsVolumeContext& fWindows;
};

// Relative to LocalAppData, as is the prefs path below.
const char* const kSpotifyStoreCache =
    "Packages\\SpotifyAB.SpotifyMusic_zpdnekdrzrea0\\LocalCache\\Spotify\\Data";
const char* const kSpotifyStorePrefs =
    "Packages\\SpotifyAB.SpotifyMusic_zpdnekdrzrea0\\LocalState\\Spotify\\prefs";

} // namespace

// Each case returns by itself. Adding a kind with fixed locations takes one more case; adding an
// application to the shared table takes none.
void MeasureWindowsLocations(TReclaimableDataKind kind, TReclaimableDataBuilder& builder,
                             const TReclaimableMeasureContext& context) {
    using enum TBase;
    TWindowsLocations w(builder, context);
    TToolCacheResolver& tools = context.Tools;
    switch (kind) {
    case rdkWindowsTemp:
        // Inside a volume our own temporary folder is none of these: both are measured.
        w.Add({{SystemRoot, "Temp"}});
        w.AddPath(GetSystemTempFolder(context.Target));
        return;
    case rdkPreviousWindowsInstallation:
        w.Add({{Drive, "Windows.old"}});
        return;
    case rdkComponentStore:
        w.Add({{SystemRoot, "WinSxS"}});
        return;
    case rdkRestorePoints:
        w.Add({{Drive, "System Volume Information"}});
        return;
    case rdkInternetCache:
        w.Add({{LocalAppData, "Microsoft\\Windows\\INetCache"}});
        return;
    case rdkEdgeCache:
        w.EachProfile(LocalAppData, "Microsoft\\Edge\\User Data", AddChromiumCacheFolders);
        return;
    case rdkChromeCache:
        w.EachProfile(LocalAppData, "Google\\Chrome\\User Data", AddChromiumCacheFolders);
        return;
    case rdkFirefoxCache:
        // Firefox divides a profile between the local and the roaming folder, so the same walk
        // runs over both.
        w.EachProfile(LocalAppData, "Mozilla\\Firefox\\Profiles", AddFirefoxCacheFolders);
        w.EachProfile(AppData, "Mozilla\\Firefox\\Profiles", AddFirefoxCacheFolders);
        return;
    case rdkGpuShaderCache:
        w.Add({{LocalAppData, "NVIDIA\\DXCache"},
               {LocalAppData, "NVIDIA\\GLCache"},
               {LocalAppData, "NVIDIA\\OptixCache"},
               {ProgramData, "NVIDIA Corporation\\NV_Cache"},
               {LocalAppData, "AMD\\DxCache"},
               {LocalAppData, "AMD\\GLCache"},
               {LocalAppData, "AMD\\VkCache"}});
        return;
    case rdkTeamsCache:
        w.Add({{AppData, "Microsoft\\Teams"},
               {LocalAppData, "Packages\\MSTeams_8wekyb3d8bbwe\\LocalCache\\Microsoft\\MSTeams"}});
        return;
    case rdkSpotifyCache:
        w.Add({{LocalAppData, "Spotify\\Data"}, {LocalAppData, kSpotifyStoreCache}});
        // The default cache folders are added first; then each prefs file, classic and Store, is
        // tried for every profile, since it may name a cache elsewhere. Two profiles make four
        // calls.
        for (const TLocation& prefs :
             {TLocation{AppData, "Spotify\\prefs"}, TLocation{LocalAppData, kSpotifyStorePrefs}})
            for (const TWindowsProfile& profile : w.Profiles())
                AddSpotifyConfiguredCache(builder, context.Scan, context.Target,
                                          w.Join(prefs.Base, &profile, prefs.Relative), &profile);
        return;
    case rdkDeliveryOptimization:
        w.Add({{ProgramData, "Microsoft\\Windows\\DeliveryOptimization\\Cache"}});
        return;
    case rdkStoreCache:
        w.Add({{LocalAppData, "Packages\\Microsoft.WindowsStore_8wekyb3d8bbwe\\LocalCache"}});
        return;
    case rdkStoreAppTemp:
        w.EachProfile(LocalAppData, "Packages", AddStoreAppTempFolders);
        return;
    case rdkNpmCache:
        w.Add({{LocalAppData, "npm-cache"}});
        return;
    case rdkNuGetCache:
        w.AddConfigured("NUGET_PACKAGES", {UserProfile, ".nuget\\packages"});
        w.AddConfigured("NUGET_HTTP_CACHE_PATH", {LocalAppData, "NuGet\\v3-cache"});
        w.AddConfigured("NUGET_PLUGINS_CACHE_PATH", {LocalAppData, "NuGet\\plugins-cache"});
        return;
    case rdkPipCache:
        w.AddConfigured("PIP_CACHE_DIR", {LocalAppData, "pip\\Cache"});
        return;
    case rdkGoBuildCache:
        // The resolver has to run before its state is read, otherwise the list would not hold the
        // paths it finds.
        tools.ResolveGoCachePaths(context.IsCancelled);
        w.AddFolders(tools.GetState().GoCacheFolders);
        return;
    case rdkGoModuleCache:
        // Nothing is resolved here: the list is read as the resolver's state holds it, so the Go
        // paths must have been resolved before this kind is measured.
        w.AddFolders(tools.GetState().GoModCacheFolders);
        return;
    case rdkCondaCache:
        tools.ResolveCondaPackageFolders(context.IsCancelled);
        w.AddFolders(tools.GetState().CondaFolders);
        return;
    case rdkScoopCache:
        tools.ResolveScoopCachePath();
        w.AddFolders(tools.GetState().ScoopCacheFolders);
        return;
    case rdkChocolateyCache:
        w.Add({{UserProfile, ".chocolatey\\http-cache"}, {ProgramData, "ChocolateyHttpCache"}});
        return;
    case rdkCrashReports:
        // Error reports are kept per user and for the whole machine, hence the same relative path
        // under two bases.
        w.Add({{LocalAppData, "CrashDumps"},
               {LocalAppData, "Microsoft\\Windows\\WER"},
               {ProgramData, "Microsoft\\Windows\\WER"},
               {SystemRoot, "Minidump"},
               {SystemRoot, "LiveKernelReports"}});
        return;
    default:
        w.AddApplications(kind);
        return;
    }
}

} // namespace bh
