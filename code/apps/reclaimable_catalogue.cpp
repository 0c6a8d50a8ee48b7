/*
 * Keeps one row of display text for each reclaimable kind and serves it whole, by kind, or packed
 * into a new builder. The builder factory goes through the lookup, and the lookup scans the same
 * constant table that the span accessor returns, so the three routes show the same wording. The
 * Windows-only test stands apart: it is a switch that never consults the table, so a new kind has
 * to be considered in both places. Nothing here scans or deletes files, and since no call changes
 * any state, the functions can be called in any order.
 */
#include "apps/reclaimable_catalogue.h"

namespace bh {

namespace {

// Each row gives the kind, the caption, the one-line detail and the long help text, in that order.
// The array size is the number of kinds: a surplus row fails to compile, but a kind added without
// a row still compiles and leaves a tail row initialised from empty braces. Rows are found by
// comparing Kind, not by index, so reordering does not break the lookup; it does change the order
// callers see, and the first row doubles as the fallback. Adjacent literals are joined with
// nothing between them, so each piece needs its own trailing space.
const TReclaimableCategory kCatalogue[kReclaimableDataKindCount] = {
    {rdkWindowsTemp, "Windows temporary files", "Temporary working data created by Windows and applications",
     "Windows and desktop applications use this folder for short-lived working files. Programs sometimes "
     "leave old items behind. Brenhavel deletes only the contents of the Windows Temp and SystemTemp "
     "folders; the folders themselves are preserved, and files that are open or protected are left in "
     "place."},
    {rdkPreviousWindowsInstallation, "Previous Windows installation",
     "Rollback files from an earlier Windows version; click to review",
     "After a Windows feature upgrade, Windows keeps the previous installation so the upgrade can be rolled "
     "back. Removing it can free substantial space, but you will no longer be able to return to that Windows "
     "version. Brenhavel opens Windows Disk Cleanup and never deletes Windows.old directly."},
    {rdkComponentStore, "Windows component store",
     "Windows-managed component footprint; the removable portion may be smaller",
     "WinSxS contains Windows components, shared hard-linked files, and update rollback data. The displayed "
     "scan size is not a guaranteed reclaimable amount. Brenhavel uses Microsoft DISM StartComponentCleanup "
     "and never deletes WinSxS files directly or uses ResetBase."},
    {rdkRestorePoints, "System restore and snapshot storage",
     "Protected recovery and snapshot data; click to manage",
     "System Volume Information can contain restore points, shadow copies, search metadata, and other "
     "protected volume data. Brenhavel reports the scan-backed folder allocation but does not claim that all "
     "of it is removable. Use System Protection to review recovery storage; Brenhavel never deletes these "
     "files or snapshots directly."},
    {rdkInternetCache, "Windows internet cache", "Cached web content for your Windows account",
     "Windows and applications in your account keep downloaded pages and images here so they load faster. "
     "Removing the cache does not remove saved passwords, cookies, browsing history, or documents. Brenhavel "
     "uses the Windows internet-cache API and requests removal only of normal cached-content entries. "
     "Content may be downloaded again, and entries that are currently in use are left in place."},
    {rdkEdgeCache, "Microsoft Edge cache", "Downloaded web content for your account that Edge can recreate",
     "Edge saves copies of images, scripts, and other web content to make sites load faster. Brenhavel "
     "removes only known cache folders, not cookies, saved passwords, history, extensions, or other browser "
     "data. Close Edge first for the most complete cleanup."},
    {rdkChromeCache, "Google Chrome cache",
     "Downloaded web content for your account that Chrome can recreate",
     "Chrome saves copies of images, scripts, and other web content to make sites load faster. Brenhavel "
     "removes only known cache folders, not cookies, saved passwords, history, extensions, or other browser "
     "data. Close Chrome first for the most complete cleanup."},
    {rdkFirefoxCache, "Mozilla Firefox cache",
     "Downloaded web content for your account that Firefox can recreate",
     "Firefox saves temporary copies of web content so sites load faster. Brenhavel removes only the cache "
     "and startup cache, not cookies, saved passwords, history, extensions, or profile settings. Close "
     "Firefox first for the most complete cleanup."},
    {rdkGpuShaderCache, "GPU shader caches",
     "Compiled NVIDIA and AMD shaders that games and graphics apps can rebuild",
     "Graphics drivers cache compiled shaders to reduce loading pauses in games and GPU applications. "
     "Brenhavel removes only known NVIDIA and AMD shader-cache folders. Close games and graphics "
     "applications first; the next launch may be slower while required shaders are rebuilt."},
    {rdkTeamsCache, "Microsoft Teams cache",
     "Local Teams client data that Microsoft documents as rebuildable",
     "Microsoft documents these folders as Teams client cache locations. Quit Teams before cleaning. "
     "Brenhavel preserves the cache roots and locked items; Teams will rebuild required data and its next "
     "launch may take longer. Resetting New Teams data can also reset personalization."},
    {rdkSlackCache, "Slack cache", "Downloaded content and compiled data that Slack can recreate",
     "Slack keeps downloaded content, service-worker responses, compiled scripts, and graphics data in these "
     "cache folders. Brenhavel does not include Slack sign-in data, messages, IndexedDB, Local Storage, or "
     "settings. Quit Slack before cleaning; the next launch may be slower while required data is rebuilt."},
    {rdkDiscordCache, "Discord cache", "Downloaded web content that the Discord desktop client can recreate",
     "Discord documents this Cache folder as safe troubleshooting cleanup. Brenhavel does not include "
     "Discord account sessions, Local Storage, IndexedDB, settings, messages, or the installed application. "
     "Quit Discord before cleaning; the next launch may download content again."},
    {rdkSpotifyCache, "Spotify streaming cache", "Streamed media data that Spotify can download again",
     "Brenhavel includes only Spotify's known Data cache for direct and Microsoft Store installations. It "
     "never includes Spotify Storage folders, which can contain music and podcasts intentionally downloaded "
     "for offline use. Quit Spotify before cleaning; recently played content may need to be streamed again."},
    {rdkZoomCache, "Zoom cache", "WebView and downloaded update data that Zoom can recreate",
     "Zoom documents its WebviewCacheX64 folder as Microsoft Edge WebView2 cache data. Brenhavel also "
     "includes Zoom temporary, compiled-model, and downloaded-update cache folders, but not the Zoom client, "
     "speech models, settings, virtual backgrounds, or meeting data. Quit Zoom before cleaning."},
    {rdkVsCodeCache, "Visual Studio Code cache",
     "Extension packages and generated data that VS Code can recreate",
     "The Code folder in the user's configuration folder belongs to Visual Studio Code. The Code - Insiders "
     "folder belongs to "
     "its side-by-side preview build. Brenhavel includes downloaded extension packages, generated code, web, "
     "and graphics caches from both editions. It does not include User, WebStorage, workspace storage, "
     "extension state, settings, or source files. Close Visual Studio Code before cleaning; cached "
     "extensions may be downloaded again."},
    {rdkClaudeCache, "Claude Desktop cache",
     "Downloaded web content and compiled data that Claude can recreate",
     "Brenhavel includes only Claude Desktop's web, code, and graphics cache folders. It deliberately "
     "excludes conversations, extensions, local agent sessions, Claude Code installations, and Cowork "
     "virtual-machine bundles. Quit Claude Desktop before cleaning; the excluded runtime data can account "
     "for most of the Claude folder and should not be deleted as ordinary cache."},
    {rdkPostmanCache, "Postman cache", "Generated web and graphics data that Postman can recreate",
     "Brenhavel includes only Postman's generated web, code, and graphics cache folders. It deliberately "
     "excludes Partitions, Storage, the dataset engine, cookies, and workspace data. Sign in and verify "
     "synchronization, then quit Postman before cleaning. Postman can recreate these cache folders on its "
     "next launch."},
    {rdkKiroCache, "Kiro cache", "Generated IDE data that Kiro can recreate",
     "Brenhavel includes only Kiro's generated web, code, profile, and graphics cache folders. It "
     "deliberately excludes conversations, User and WebStorage state, account data, diagnostic logs, skills, "
     "powers, steering, extensions, and the installed application. Quit Kiro before cleaning; required cache "
     "data will be recreated on its next launch."},
    {rdkCursorCache, "Cursor cache", "Generated IDE data that Cursor can recreate",
     "Brenhavel includes only Cursor's generated web, code, profile, and graphics cache folders. It "
     "deliberately excludes chat transcripts, User and workspace state, account data, extensions, skills, "
     "agent worktrees, diagnostic logs, and the installed application. Quit Cursor before cleaning; required "
     "cache data will be recreated on its next launch."},
    {rdkAntigravityCache, "Antigravity cache", "Generated IDE data that Antigravity can recreate",
     "Brenhavel includes only Antigravity's downloaded extension packages and generated web, code, profile, "
     "and graphics caches. It deliberately excludes User and WebStorage state, conversations, account data, "
     "diagnostic logs, Crashpad reports, and the installed application. Quit Antigravity before cleaning."},
    {rdkQoderCache, "Qoder cache", "Generated IDE and shared-client data that Qoder can recreate",
     "Brenhavel includes only Qoder's generated web, code, profile, graphics, and SharedClientCache cache "
     "folders. It deliberately excludes User and WebStorage state, conversations, account data, diagnostic "
     "logs, and the SharedClientCache index. Quit Qoder before cleaning."},
    {rdkDeliveryOptimization, "Delivery Optimization cache",
     "Windows update content that can be downloaded again",
     "Windows uses Delivery Optimization to cache update and Microsoft Store download data and, when "
     "enabled, share it with other PCs. Brenhavel asks Windows to clean this cache through its supported "
     "cleanup command; it does not delete the storage folder directly. Needed content can be downloaded "
     "again later."},
    {rdkStoreCache, "Microsoft Store cache", "Temporary Microsoft Store data for your account",
     "The Microsoft Store keeps temporary data used while browsing and downloading applications. Brenhavel "
     "runs the Windows Store reset tool (wsreset.exe), which clears the cache without uninstalling "
     "applications or changing your account. The Store may open when the reset finishes."},
    {rdkStoreAppTemp, "Store app temporary files",
     "Temporary working data that Microsoft Store apps can recreate",
     "Microsoft Store apps keep short-lived data in their individual temporary-data folders. Windows may "
     "remove this data automatically when space is needed. Brenhavel removes only each app's TempState "
     "contents; LocalState, LocalCache, settings, sign-ins, and installed applications are not included. "
     "Open or protected files are left in place."},
    {rdkNpmCache, "npm package cache", "Downloaded JavaScript packages that npm can retrieve again",
     "npm keeps downloaded package data in a content-addressed cache so future installs can reuse it. "
     "Clearing the cache does not remove installed packages or projects, but later npm operations may need "
     "to download packages again. Brenhavel asks npm to clean this specific cache when npm is available."},
    {rdkNuGetCache, "NuGet package caches",
     "Downloaded .NET packages and metadata that NuGet can restore again",
     "NuGet stores downloaded packages, HTTP responses, and plugin data outside individual projects. "
     "Brenhavel asks dotnet or NuGet to clear those managed caches. Close Visual Studio and active builds "
     "first; projects may need to restore their packages again."},
    {rdkPipCache, "pip package cache", "Downloaded Python packages and wheels that pip can retrieve again",
     "pip caches downloaded package archives, HTTP responses, and built wheels. Brenhavel asks pip to purge "
     "its managed cache when Python is available. Installed environments and source projects are not "
     "removed; future installs may download or rebuild packages again."},
    {rdkGoBuildCache, "Go build and test cache",
     "Compiled Go packages and test results that the Go tool can rebuild",
     "The Go command maintains compiled package and test-result caches outside individual projects. "
     "Brenhavel asks the installed Go tool to verify the cache location and run go clean -cache. Source "
     "code, installed binaries, and downloaded modules are preserved. Future builds and tests may take "
     "longer while cached results are recreated."},
    {rdkGoModuleCache, "Go module download cache",
     "Downloaded Go modules that the Go tool can retrieve again",
     "Go keeps downloaded module source below GOMODCACHE. Brenhavel asks the installed Go tool to verify the "
     "location and run go clean -modcache. Project source and installed binaries are preserved, but future "
     "builds may need to download dependencies again."},
    {rdkCondaCache, "Conda package caches",
     "Downloaded archives, extracted package caches, indexes, and logs",
     "Conda can identify unused packages, downloaded archives, indexes, and logs through conda clean. "
     "Brenhavel verifies the currently configured package-cache roots before invoking conda clean --all. It "
     "never uses --force-pkgs-dirs, because that can break environments linked to cached packages. Active "
     "environments and project files are preserved."},
    {rdkScoopCache, "Scoop download cache",
     "Downloaded installers and archives that Scoop can retrieve again",
     "Scoop keeps downloaded installers and archives in its configured cache. Brenhavel asks Scoop to clear "
     "that managed cache; installed applications, current versions, and persistent application data are "
     "preserved. Future installs or updates may download the files again."},
    {rdkChocolateyCache, "Chocolatey HTTP caches",
     "Package-feed responses cached for the current user and Windows",
     "Chocolatey CLI 2.1 and later can clear its user and system HTTP caches through choco cache remove. "
     "Brenhavel invokes that supported command and does not remove installed packages or Chocolatey library "
     "data. The system cache requires administrative approval."},
    {rdkDockerImages, "Unused Docker images",
     "Image data the local Docker Desktop engine reports as reclaimable",
     "Docker reports image usage and reclaimable space through docker system df. Brenhavel can ask Docker to "
     "prune images not used by any container. Images may need to be downloaded or rebuilt again. Running "
     "containers and images referenced by a container are preserved. Docker volumes are never included in "
     "this action."},
    {rdkDockerContainers, "Stopped Docker containers",
     "Stopped-container layers on the local Docker Desktop engine",
     "Stopped containers retain writable filesystem changes and metadata. Brenhavel can ask Docker to prune "
     "stopped containers after explicit confirmation. Running containers and Docker volumes are preserved, "
     "but changes stored only in a stopped container will be discarded."},
    {rdkDockerBuildCache, "Docker build cache", "Reclaimable build layers on the local Docker Desktop engine",
     "Docker builders cache intermediate layers to accelerate later builds. Brenhavel can ask Docker to "
     "prune unused build cache. Images, containers, volumes, and source projects are preserved, but future "
     "builds may take longer while layers are rebuilt."},
    {rdkDebuggerSymbolCache, "Downloaded debugging symbols",
     "Cached PDB and image files downloaded by debugging tools",
     "Visual Studio, WinDbg, and diagnostic tools download matching PDB and image files so addresses can be "
     "translated into function and source names. Brenhavel includes only configured or standard cache "
     "locations that also contain the SymSrv cache marker. Private SymStore repositories with transaction "
     "metadata are excluded. The cached files can be downloaded again; close debugging tools first for the "
     "most complete cleanup."},
    {rdkPossibleSymbolStore, "Possible debugger symbol stores",
     "Symbol-store folders not tied to known debugger settings",
     "These folders have the marker and layout used by Microsoft symbol servers, but Brenhavel could not "
     "connect them to a known debugger cache setting. They may contain private or irreplaceable symbols, so "
     "Brenhavel will only show them for review and will not clean them automatically."},
    {rdkCrashReports, "Crash reports and dumps",
     "Diagnostic files left after application or Windows failures",
     "Crash reports and memory dumps help developers diagnose failures. They are safe to remove when you no "
     "longer need to investigate a crash, but removing them permanently discards that diagnostic evidence. "
     "Brenhavel shows an additional warning before deleting these files."},
};

} // namespace

// Gives callers the whole table for listing, in row order from Windows temporary files to crash
// reports. The elements are const and live in static storage, so the view can be kept, and callers
// can neither alter the wording nor have to free it. Use GetReclaimableCategory instead when just
// one kind is wanted.
std::span<const TReclaimableCategory> GetReclaimableCatalogue() {
    // The array converts to a span of its full declared length, kReclaimableDataKindCount, so the
    // size always follows the table and no separate count has to be maintained.
    return kCatalogue;
}

// Finds the row for a kind by a linear scan and returns a reference into the static table, so the
// result is never null and outlives the caller. For example, rdkPreviousWindowsInstallation fails
// against the first row, matches the second and returns it, captioned "Previous Windows
// installation". The scan is short enough that no index is kept beside the table, which leaves
// nothing to update when rows move.
const TReclaimableCategory& GetReclaimableCategory(TReclaimableDataKind kind) {
    // The loop variable must stay a reference: with a copy, the return below would hand out a
    // reference to a local that is gone once the function ends. The first match wins, so a second
    // row with the same kind would never be reached through this function.
    for (const auto& category : kCatalogue)
        if (category.Kind == kind)
            return category;
    // A reference has to bind to something, so a kind with no matching row gets the first row, the
    // Windows temporary files. A caller cannot tell this from a real match by the texts alone, but
    // can compare the returned Kind with the one it asked for. Whatever row is moved to the top
    // becomes the fallback.
    return kCatalogue[0];
}

// Makes a new builder on each call, labelled with the table's texts for the kind, so code that
// collects data for a kind needs no wording of its own. The comparison rule is not examined here;
// it is passed on to the builder as given. The kind handed over is the caller's argument rather
// than the one stored in the row, so the builder keeps the requested kind even when the lookup
// used its fallback.
TReclaimableDataBuilderPtr CreateReclaimableDataBuilder(TReclaimableDataKind kind, TNameComparison rule) {
    // Binding by reference avoids copying the row, and it is sound because the row sits in static
    // storage rather than in a temporary.
    const TReclaimableCategory& category = GetReclaimableCategory(kind);
    // The arguments are positional, and the caption is passed twice, before the detail and again
    // before the help text. For rdkPipCache the order is the kind, "pip package cache", the line
    // about downloaded Python packages and wheels, "pip package cache" again, the long pip text,
    // then the rule. Keep this order in step with the builder's constructor, since texts that
    // trade places could still compile.
    return std::make_unique<TReclaimableDataBuilder>(kind, category.Caption, category.Detail,
                                                     category.Caption, category.HelpText, rule);
}

// Tells whether a kind is classed as existing on Windows volumes only, by listing the kinds for
// which that holds and answering false for the rest. The answer depends on the kind alone; no
// volume or running system is consulted. For example, rdkZoomCache gives true, while rdkSlackCache
// reaches the default and gives false.
bool IsWindowsOnlyReclaimableKind(TReclaimableDataKind kind) {
    switch (kind) {
    case rdkWindowsTemp:
    case rdkPreviousWindowsInstallation:
    case rdkComponentStore:
    case rdkRestorePoints:
    // This is the Windows account's own web cache. The browser kinds that follow it in the
    // catalogue, Edge, Chrome and Firefox, are not listed and so give false.
    case rdkInternetCache:
    // Teams, Zoom and Claude are the desktop applications in this list. Having rows in
    // GetApplicationCacheFolders does not decide the matter: Zoom and Claude have them and are
    // listed here, while Slack, Discord and Postman have them and are not.
    case rdkTeamsCache:
    case rdkZoomCache:
    case rdkClaudeCache:
    case rdkDeliveryOptimization:
    case rdkStoreCache:
    case rdkStoreAppTemp:
    // Of the package tools, just Scoop and Chocolatey are listed; npm, NuGet, pip, Go and Conda
    // fall through to false.
    case rdkScoopCache:
    case rdkChocolateyCache:
    // The two symbol kinds differ here: possible stores give true, whereas rdkDebuggerSymbolCache
    // is absent and gives false. Treating them as one kind would change the answer for one of
    // them.
    case rdkPossibleSymbolStore:
        return true;
    // A kind added to the enum lands here and counts as not limited to Windows until it gets a
    // case above. Because a default is present, the usual compiler warning about unhandled
    // enumerators stays silent, so the choice has to be made by hand.
    default:
        return false;
    }
}

} // namespace bh
