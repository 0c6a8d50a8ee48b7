/*
 * Measures one category on a Linux volume: it works out candidate folders from the target's
 * location table and adds those present in the scan tree to the builder. Package managers take a
 * configured folder before the default one, Go and Conda get their folders from the tool resolver,
 * and the browsers use the shared cache helpers. Kinds without a case of their own fall through to
 * the end, where application folders are paired with lists of subfolders. Overlapping folders need
 * no care here because the builder collapses them.
 */
#include "apps/reclaimable_locations.h"
#include "apps/reclaimable_paths.h"
#include "apps/tool_caches_resolver.h"
#include "apps/tool_caches_spotify.h"
#include "storage/analysis_target.h"
#include "storage/ini_settings.h"

namespace bh {

namespace {

// The application folders of the Linux table, in the order of the kind's applications.
std::vector<std::string> LinuxApplicationFolders(TReclaimableDataKind kind, const TLinuxLocations& l) {
    // The position in the returned list matters: MeasureLinuxLocations matches it by index with
    // GetApplicationCacheFolders to find the subfolders. A kind not named here gives an empty list
    // and so measures nothing.
    switch (kind) {
    case rdkSlackCache:
        return {l.SlackFolder};
    case rdkDiscordCache:
        return {l.DiscordFolder};
    case rdkVsCodeCache:
        return l.VsCodeFolders;
    case rdkPostmanCache:
        return l.PostmanFolders;
    case rdkKiroCache:
        return {l.KiroFolder};
    case rdkCursorCache:
        return {l.CursorFolder};
    case rdkAntigravityCache:
        return {l.AntigravityFolder};
    case rdkQoderCache:
        return {l.QoderFolder};
    default:
        return {};
    }
}

// The application whose sandboxes a kind's folders are looked up in too.
std::optional<TSandboxedApp> SandboxedAppOf(TReclaimableDataKind kind) {
    // Kiro, Cursor, Antigravity and Qoder have folders in the table but no sandboxed application
    // here, so they get the empty value.
    switch (kind) {
    case rdkEdgeCache:
        return TSandboxedApp::Edge;
    case rdkChromeCache:
        return TSandboxedApp::Chrome;
    case rdkFirefoxCache:
        return TSandboxedApp::Firefox;
    case rdkSpotifyCache:
        return TSandboxedApp::Spotify;
    case rdkSlackCache:
        return TSandboxedApp::Slack;
    case rdkDiscordCache:
        return TSandboxedApp::Discord;
    case rdkVsCodeCache:
        return TSandboxedApp::VsCode;
    case rdkPostmanCache:
        return TSandboxedApp::Postman;
    default:
        return std::nullopt;
    }
}

// The first value a variable or setting gives that names a local folder, else "".
std::string FirstFolder(const TAnalysisTarget& target, std::initializer_list<std::string> values) {
    // A value that is set but unusable, such as a relative path, is passed over just like an unset
    // one, so the next value still gets its turn.
    for (const std::string& value : values) {
        std::string folder = NormalizeLocalFolderPath(value, target);
        if (!folder.empty())
            return folder;
    }
    return {};
}

// Gives "" alike for a file that does not load, a missing key and a value that names no usable
// folder, so callers need a single test before they try the next source.
std::string ReadIniFolder(const TAnalysisTarget& target, const std::string& file, std::string_view section,
                          std::string_view key, const TReclaimableDataCancellationCheck& isCancelled) {
    if (file.empty())
        return {};
    const std::optional<TIniSettingsFile> settings = TIniSettingsFile::Load(file, isCancelled);
    return settings ? NormalizeLocalFolderPath(settings->ReadString(section, key, ""), target)
                    : std::string();
}

} // namespace

void MeasureLinuxLocations(TReclaimableDataKind kind, TReclaimableDataBuilder& builder,
                           const TReclaimableMeasureContext& context) {
    const TAnalysisTarget& target = context.Target;
    // The table must exist, since the pointer is dereferenced untested. AnalyzeReclaimableData
    // calls this function only when the target is not a Windows volume.
    const TLinuxLocations& l = *target.GetLinuxLocations();
    TIndexedRootFolder* scan = context.Scan;
    auto add = [&](const std::string& path) { AddFolderByPath(builder, scan, path); };
    auto addAll = [&](const std::vector<std::string>& paths) {
        for (const std::string& path : paths)
            add(path);
    };
    // A place of the table and the same place in the kind's application's sandboxes.
    auto places = [&](const std::string& place) {
        return WithSandboxedPlaces(l, SandboxedAppOf(kind), place);
    };
    switch (kind) {
    case rdkEdgeCache:
    case rdkChromeCache:
        for (const std::string& place : kind == rdkEdgeCache ? l.EdgeCacheUserData : l.ChromeCacheUserData)
            for (const std::string& userData : places(place))
                AddChromiumCacheFolders(builder, scan, target, userData, context.IsCancelled);
        return;
    case rdkFirefoxCache:
        for (const std::string& place : l.FirefoxCacheProfileRoots)
            for (const std::string& profiles : places(place))
                AddFirefoxCacheFolders(builder, scan, target, profiles, context.IsCancelled);
        return;
    case rdkGpuShaderCache:
        addAll(l.GpuShaderCaches);
        return;
    case rdkSpotifyCache:
        addAll(places(l.SpotifyCacheData));
        // The preferences can name a cache folder elsewhere. One that lies inside a folder added
        // just above adds nothing to the builder.
        for (const std::string& prefs : places(l.SpotifyPrefsFile))
            AddSpotifyConfiguredCache(builder, scan, target, prefs);
        return;
    case rdkNpmCache: {
        // The environment wins over the configuration file, and the file over the default. Only
        // one folder is added: with cache=/data/npm in the file, the default is not measured even
        // if it exists, nor is it tried when /data/npm is not in the scan.
        std::string folder = NormalizeLocalFolderPath(l.NpmCacheFromEnvironment, target);
        if (folder.empty())
            folder = ReadIniFolder(target, l.NpmConfigFile, "", "cache", context.IsCancelled);
        add(folder.empty() ? l.NpmDefaultCache : folder);
        return;
    }
    case rdkNuGetCache: {
        const std::string packages =
            FirstFolder(target, {l.NuGetPackagesFromEnvironment, l.NuGetPackagesDefault});
        // Not resolved through FirstFolder because the default is a list: one usable configured
        // folder replaces the whole list, otherwise every entry of it is added.
        const std::string http = NormalizeLocalFolderPath(l.NuGetHttpCacheFromEnvironment, target);
        const std::string plugins =
            FirstFolder(target, {l.NuGetPluginsCacheFromEnvironment, l.NuGetPluginsCacheDefault});
        add(packages);
        if (!http.empty())
            add(http);
        else
            addAll(l.NuGetHttpCacheDefaults);
        add(plugins);
        return;
    }
    case rdkPipCache: {
        std::string folder = NormalizeLocalFolderPath(l.PipCacheFromEnvironment, target);
        // Stops at the first file that gives a usable folder, so earlier files take precedence.
        // When the environment already gave one, no file is read.
        for (size_t i = 0; folder.empty() && i < l.PipConfigFiles.size(); ++i)
            folder = ReadIniFolder(target, l.PipConfigFiles[i], "global", "cache-dir", context.IsCancelled);
        add(folder.empty() ? l.PipDefaultCache : folder);
        return;
    }
    case rdkGoBuildCache:
        context.Tools.ResolveGoCachePaths(context.IsCancelled);
        addAll(context.Tools.GetState().GoCacheFolders);
        return;
    // Reads the resolver's state without resolving, so it relies on the build cache case having
    // run before; the build kind has to precede the module kind in the catalogue.
    case rdkGoModuleCache:
        addAll(context.Tools.GetState().GoModCacheFolders);
        return;
    case rdkCondaCache:
        context.Tools.ResolveCondaPackageFolders(context.IsCancelled);
        addAll(context.Tools.GetState().CondaFolders);
        return;
    case rdkCrashReports:
        addAll(l.CrashReportFolders);
        return;
    default:
        break;
    }
    const std::vector<std::string> folders = LinuxApplicationFolders(kind, l);
    const auto applications = GetApplicationCacheFolders(kind);
    // Stops at the end of the shorter list. For a kind with two folders, the second takes the
    // subfolders of the second application, and each sandboxed copy of a folder gets the same
    // subfolders as the folder itself.
    for (size_t i = 0; i < folders.size() && i < applications.size(); ++i)
        for (const std::string& folder : places(folders[i]))
            for (const char* subfolder : applications[i].Subfolders)
                add(target.JoinLocation(folder, subfolder));
}

} // namespace bh
