/*
 * Supplies the fixed texts of the storage rows and turns a kind into a ready but empty builder. A
 * kind is used directly as an index into the table of texts, so the order of the table is part of
 * the lookup. A second list gives the order in which builders are to be made, and it is
 * independent of the table's order and covers fewer kinds. A switch tells which kinds make sense
 * only on a Windows volume. Nothing here looks at the disk or keeps state between calls, so the
 * functions can be called in any order.
 */
#include "storage/consumer_storage_catalogue.h"

#include "foundation/diagnostic_log.h"

#include <array>

namespace bh {

namespace {

// In kind order, so that a kind is its own index.
const TConsumerStorageCategory kCategories[kConsumerStorageKindCount] = {
    {cskDownloads, "Downloads", "", "Downloads",
     "Downloads often accumulates installers, archives, disk images, videos, and attachments that are no "
     "longer needed. Use Review to see all files or narrow the list by age and estimated space. Brenhavel "
     "does not delete Downloads automatically; select the files you no longer need and use their context "
     "menu. Incomplete downloads are omitted from the age-based lists."},
    {cskAppleDeviceBackups, "Apple device backups",
     "Local iPhone and iPad backups managed by Apple Devices or iTunes", "Apple device backups",
     "Apple Devices and iTunes can keep complete local backups of iPhones and iPads. A backup may be your "
     "only restorable copy of a device, so Brenhavel never deletes it directly. Use Apple Devices or iTunes "
     "to review the device and backup date before removing anything."},
    {cskOneDriveFiles, "Locally available OneDrive files",
     "Cloud files currently occupying space on this drive", "Locally available OneDrive files",
     "OneDrive Files On-Demand can keep cloud files on this PC for offline use. Freeing local space keeps "
     "the files in OneDrive and changes them to online-only. They will download again when opened, so an "
     "internet connection will be required. Files explicitly kept on this device are included only after you "
     "confirm the action."},
    {cskAdobeMediaCache, "Adobe media and Camera Raw caches",
     "Generated media, waveform, preview, and Camera Raw cache data", "Adobe creative caches",
     "Adobe applications create media and Camera Raw caches to accelerate editing. The files can be "
     "recreated, but the next use of a project may be slower while they are rebuilt. Close Adobe "
     "applications before cleaning so in-use files can be preserved safely."},
    {cskLightroomPreviews, "Lightroom preview caches", "Generated Lightroom Classic image previews",
     "Lightroom preview caches",
     "Lightroom Classic stores generated thumbnails and previews beside its catalogs. They can be recreated "
     "from the original photographs, but folders may open more slowly until previews are rebuilt. Smart "
     "Preview data is intentionally not included. Close Lightroom before cleaning."},
    {cskDaVinciCache, "Possible DaVinci Resolve caches",
     "Large folders named CacheClip; review their location and contents", "Possible DaVinci Resolve caches",
     "DaVinci Resolve commonly names render-cache folders CacheClip, but other applications or users can "
     "choose the same folder name. Brenhavel cannot verify these matches from a drive scan alone, so it "
     "never deletes their contents directly. Review the folder location and contents before using Resolve or "
     "File Manager to remove anything."},
    {cskOutlookData, "Large Outlook data files", "Offline mail copies and personal Outlook data files",
     "Outlook data files",
     "OST files are offline mailbox copies, while PST files can contain the only copy of messages and "
     "attachments. Brenhavel never deletes either type. Use Outlook Mailbox Cleanup, cached-mail settings, "
     "archiving, and Compact Now to reduce their size safely."},
    {cskDellRecovery, "Dell SupportAssist recovery snapshots",
     "System Repair snapshots reserved by Dell SupportAssist", "Dell SupportAssist recovery snapshots",
     "Dell SupportAssist System Repair keeps snapshots that can roll the PC back after startup or "
     "performance problems. Disabling System Repair or reducing its allocation removes recovery points, so "
     "Brenhavel opens the Dell management interface instead of deleting protected files."},
    {cskCapCutStorage, "CapCut project and cache data",
     "Local previews, render data, effects, and draft working files", "CapCut local storage",
     "CapCut keeps working copies, previews, downloaded effects, and render data in its local User Data "
     "folder. Active drafts can depend on these files, so Brenhavel never deletes them automatically. Use "
     "CapCut's cache control first, and review the folder before removing anything manually."},
    {cskClipchampStorage, "Clipchamp temporary project media",
     "Local working copies of video, audio, and image assets", "Clipchamp temporary project media",
     "Clipchamp stores temporary copies of project media in its local app data. Clearing them can free "
     "substantial space, but projects may ask you to locate their original media again. Verify that the "
     "source files or Clipchamp content backups still exist, then use Clipchamp Settings, Storage, or the "
     "Windows app Reset option."},
    {cskSamsungBackups, "Samsung Smart Switch backups", "Local Galaxy phone and tablet backups",
     "Samsung Smart Switch backups",
     "Smart Switch backups can contain complete copies of photos, videos, messages, and application data. A "
     "backup may be the only restorable copy of a device, so Brenhavel never deletes it automatically. "
     "Review the device and backup date in Smart Switch before removing old copies."},
    {cskWhatsAppStorage, "WhatsApp Desktop local storage",
     "Transferred media and application data retained on this PC", "WhatsApp Desktop local storage",
     "WhatsApp Desktop can retain viewed or transferred media inside its Windows app data. Deleting the "
     "package data can sign you out or remove local application state, so Brenhavel only opens it for "
     "review. Prefer WhatsApp Settings, Storage and data when reducing its local storage."},
    {cskGameRecordings, "Game and screen recordings", "Video captures created by Windows and gaming tools",
     "Game and screen recordings",
     "Game Bar and GPU recording tools can accumulate large video libraries without an obvious reminder. "
     "These recordings are personal files, not disposable cache data. Review them by size and date and keep "
     "or remove only the recordings you recognize."},
    {cskCloudStorage, "Google Drive and iCloud local storage",
     "Cloud files and caches currently occupying space on this drive",
     "Google Drive and iCloud local storage",
     "Google Drive can mirror files or cache streamed content, and iCloud can keep Drive files and Photos "
     "downloaded for offline use. Removing synced files directly can also remove them from the cloud. Use "
     "the provider's streaming, offline-storage, or Free up space controls instead."},
    {cskTelegramStorage, "Telegram Desktop media cache",
     "Photos, videos, documents, and other media cached on this PC", "Telegram Desktop media cache",
     "Telegram Desktop keeps recently viewed media locally so it can reopen quickly. Use Telegram Settings, "
     "Advanced, Manage local storage to clear the cache or shorten its retention period. Do not delete the "
     "complete tdata folder because it also contains account and session data."},
    {cskFirefoxSiteData, "Firefox site data",
     "Persistent website storage in Firefox profiles, not browser cache", "Firefox site data",
     "Firefox websites can retain IndexedDB databases, service-worker data, and offline content in each "
     "profile's storage folder. This data can include sign-in state and application files, so Brenhavel "
     "never deletes it automatically. Use Firefox Settings, Privacy & Security, Cookies and Site Data, "
     "Manage Data to inspect individual sites before clearing them."},
    {cskChromeSiteData, "Google Chrome site data",
     "Persistent website storage in Chrome profiles, not browser cache", "Google Chrome site data",
     "Chrome websites can retain IndexedDB databases, Local Storage, service-worker data, and offline "
     "content. This data can include sign-in state and application files, so Brenhavel never deletes it "
     "automatically. Use Chrome Settings, Privacy and security, Site settings, View permissions and data "
     "stored across sites to inspect individual sites before clearing them."},
    {cskEdgeSiteData, "Microsoft Edge site data",
     "Persistent website storage in Edge profiles, not browser cache", "Microsoft Edge site data",
     "Edge websites can retain IndexedDB databases, Local Storage, service-worker data, and offline content. "
     "This data can include sign-in state and application files, so Brenhavel never deletes it "
     "automatically. Use Edge Settings, Cookies and site permissions, Manage and delete cookies and site "
     "data, See all cookies and site data to inspect individual sites before clearing them."},
    {cskSpotifyOfflineStorage, "Spotify offline storage",
     "Music and podcasts intentionally downloaded for offline listening", "Spotify offline storage",
     "Spotify offline storage contains music and podcasts selected for offline use. Brenhavel recognizes the "
     "default direct-install and Microsoft Store locations and the storage.location value in Spotify "
     "preferences, but never deletes this data automatically. Use Spotify Settings, Storage to review "
     "downloads or change the offline storage location."},
    {cskSpotifyConfiguredStorage, "Spotify configured storage",
     "A custom Spotify location without a verified Data or Storage layout", "Spotify configured storage",
     "Current Spotify desktop versions describe the configured location as cache storage, while older "
     "versions used the same preference for offline content. Brenhavel therefore recognizes an ambiguous "
     "custom root but does not delete it automatically. Use Spotify Settings, Storage to clear the cache or "
     "change its location. Data subfolders are treated as cache, while Storage subfolders remain "
     "offline-download review data."},
    {cskDelugeStorage, "Deluge downloads", "Configured active and completed torrent download folders",
     "Deluge downloads",
     "Deluge stores downloaded torrent payloads in folders selected by the user. They are ordinary personal "
     "files, not disposable cache data. Removing them can prevent seeding or discard the only local copy. "
     "Review the files here, then remove unwanted torrents and their data through Deluge when possible."},
    {cskStremioCache, "Stremio streaming cache",
     "Downloaded streaming pieces in Stremio's configured cache folder", "Stremio streaming cache",
     "Stremio uses this folder to cache streamed content. The data can grow large and is normally re-created "
     "as content is streamed again, but files may be in use while Stremio is running. Close Stremio and use "
     "its cache setting or review this folder before removing anything."},
    {cskQBitTorrentStorage, "qBittorrent downloads",
     "Configured save, temporary, and per-torrent download folders", "qBittorrent downloads",
     "qBittorrent downloads are ordinary personal files. Deleting them can discard the only local copy and "
     "stop a torrent from seeding. Review the files here, then use qBittorrent to remove unwanted torrents "
     "and choose whether their downloaded files should also be removed."},
    {cskUTorrentWebStorage, "µTorrent Web downloads", "Download folders recorded by µTorrent Web",
     "µTorrent Web downloads",
     "µTorrent Web downloads are personal files, not temporary application cache. Removing them can discard "
     "the only local copy and prevent continued seeding. Review the files here and use µTorrent Web to "
     "remove unwanted torrents and their downloaded data when possible."},
    {cskUTorrentClassicStorage, "µTorrent Classic downloads", "Configured and per-torrent download folders",
     "µTorrent Classic downloads",
     "µTorrent Classic downloads are personal files, not disposable cache. Deleting them can discard the "
     "only local copy and stop seeding. Review the files here, then use µTorrent Classic to remove unwanted "
     "torrents and choose whether their downloaded data should be removed."},
    {cskDropboxCache, "Dropbox temporary cache",
     "Recently deleted and temporary sync data under .dropbox.cache", "Dropbox temporary cache",
     "Dropbox keeps recently deleted and temporary sync data in the hidden .dropbox.cache folder. Dropbox "
     "normally clears this data over time. Quit Dropbox and verify that syncing is complete before reviewing "
     "it; Brenhavel never removes these files automatically."},
    {cskVuriridavOavedScans, "Brenhavel saved scans", "Manual scans and automatic comparison snapshots",
     "Brenhavel saved scans",
     "Saved scans preserve previous disk snapshots for later review and comparison. Manual scans remain "
     "until you remove them, while automatic history is retained per scanned volume. Use Manage to review "
     "names, dates, scanned locations, and sizes before deleting anything. Brenhavel never removes saved "
     "scans automatically from this suggestion."},
    {cskCodexTempArtifacts, "Codex temporary artifacts",
     "Project-local and temporary folders whose path identifies Codex", "Codex temporary artifacts",
     "Brenhavel groups Codex-named folders found below Temp directories by their most recent file activity. "
     "Review every path before removal; these folders can contain build outputs, test projects, or recovery "
     "material. Brenhavel never removes them automatically."},
    {cskClaudeTempArtifacts, "Claude temporary artifacts",
     "Claude session scratchpads grouped by their most recent activity", "Claude temporary artifacts",
     "Claude scratchpads can contain generated tests, notes, patches, and other session material. Review "
     "their contents and confirm that the associated session is no longer active before removing anything."},
    {cskGitWorktrees, "Git worktrees", "Linked Git worktrees grouped by their most recent file activity",
     "Git worktrees",
     "A linked worktree shares its repository object database. Review its branch, status, and owning task "
     "before removal. Remove it with \"git worktree remove\", never by deleting the directory directly. "
     "Detached or dirty worktrees can contain the only copy of valuable work."},
    {cskGitRepositories, "Git repositories", "Git repositories grouped by their most recent file activity",
     "Git repositories",
     "A repository can contain modified files, untracked files, stashes, or commits that exist nowhere else. "
     "Review selects the repository in the tree. The repository-specific Trash command performs a local Git "
     "preflight before it offers to move the complete repository."},
    {cskCargoBuildArtifacts, "Cargo build artifacts", "Rust target folders grouped by project, largest first",
     "Cargo build artifacts",
     "Cargo stores generated Rust build output in a target folder at the package or workspace root. These "
     "files can be rebuilt, but rebuilding large projects can take time and locally built binaries may still "
     "be in use. Review the project, then prefer running \"cargo clean\" from its root instead of deleting "
     "individual files. Brenhavel recognizes only target folders beside an indexed, non-reparse Cargo.toml "
     "manifest; configured target directories are not inferred."},
    {cskVisualStudioBuildArtifacts, "Visual Studio build artifacts",
     "Recent Visual Studio projects, largest build output first", "Visual Studio build artifacts",
     "Brenhavel reads Visual Studio's recent solution and project metadata without loading or evaluating "
     "MSBuild. It includes only generated output folders that are strict descendants of the project "
     "ownership root. External output folders are omitted. Close Visual Studio if a profile is locked, then "
     "refresh this row. Review project output before using the project's normal Clean command."},
    {cskDelphiBuildArtifacts, "Delphi build artifacts", "Recent Delphi projects, largest build output first",
     "Delphi build artifacts",
     "Brenhavel reads Delphi's recent project metadata and recognizes generated DCU, executable, package, "
     "library, and intermediate output folders. Only strict descendants of the project ownership root are "
     "included, so output directed to Program Files or another external runtime tree is omitted. Review a "
     "project before using Delphi's Clean command."},
    {cskNodeBuildArtifacts, "Node build artifacts",
     "Recent VS Code Node projects, largest generated folder first", "Node build artifacts",
     "Brenhavel recognizes dependencies, framework caches, coverage, and conventional build folders below "
     "package.json projects found in recent local VS Code workspaces. Reinstalling dependencies or "
     "rebuilding can take time. Review each project and prefer its package-manager clean or install command "
     "instead of deleting individual files."},
    {cskPythonBuildArtifacts, "Python build artifacts",
     "Recent VS Code Python projects, largest generated folder first", "Python build artifacts",
     "Brenhavel recognizes local virtual environments, bytecode, test, type checking, lint, packaging, and "
     "coverage folders below Python projects found in recent local VS Code workspaces. A virtual environment "
     "can be recreated but may contain expensive or locally built packages. Review the project before "
     "removing it."},
    {cskJavaBuildArtifacts, "Java build artifacts",
     "Recent VS Code Maven and Gradle projects, largest output first", "Java build artifacts",
     "Brenhavel recognizes Maven target and Gradle build, out, and project cache folders below recent local "
     "VS Code projects. These outputs can be rebuilt, but dependency resolution and compilation may take "
     "time. Review the project and prefer Maven or Gradle clean commands."},
    {cskCMakeBuildArtifacts, "CMake build artifacts",
     "Recent VS Code CMake projects, largest configured build tree first", "CMake build artifacts",
     "Brenhavel recognizes out-of-source CMake build trees by their CMakeCache.txt file below a recent local "
     "VS Code CMake project. It does not guess unconfigured build folder names or include in-source project "
     "roots. Review the project before removing or reconfiguring a build tree."},
    {cskUnityBuildArtifacts, "Unity generated project data",
     "Unity Library, Temp, obj, and Logs folders grouped by project", "Unity generated project data",
     "Brenhavel recognizes generated folders only when they are direct children of a project containing "
     "Assets and ProjectSettings. Library and other generated data can be rebuilt, but reimporting a large "
     "project can take substantial time. Close Unity and review the project before removing anything. Assets "
     "and ProjectSettings are never included."},
    {cskUnrealBuildArtifacts, "Unreal Engine build artifacts",
     "DerivedDataCache, Intermediate, and Binaries grouped by project", "Unreal Engine build artifacts",
     "Brenhavel recognizes generated folders only beside an indexed .uproject file. Derived data and build "
     "output can be recreated, but shaders and content may take substantial time to rebuild. The Saved "
     "folder is never included because it can contain autosaves and configuration. Close Unreal Editor and "
     "review the project before removing anything."},
    {cskGodotBuildArtifacts, "Godot imported project data", "Generated .godot folders grouped by project",
     "Godot imported project data",
     "Brenhavel recognizes .godot only when it is a direct child of a project containing project.godot. "
     "Godot can regenerate imported resources and other cache data, but the next editor load may spend time "
     "reimporting assets. Close Godot and review the project before removing the folder."},
    {cskVMwareMachines, "VMware virtual machines", "", "VMware virtual machines",
     "A .vmx file identifies a VMware Workstation or Player virtual machine. The displayed amount includes "
     "VMware disk, snapshot, suspended-memory, and configuration files stored beside each .vmx file. Expand "
     "this row to review the detected machines. Shut down the virtual machine and use VMware to remove it "
     "when possible; Brenhavel does not delete these machines automatically."},
    {cskPossibleOrphanedVMwareDisks, "Possibly orphaned VMware virtual disks", "",
     "Possibly orphaned VMware virtual disks",
     "These .vmdk files are outside every folder where Brenhavel found a .vmx configuration. They may be "
     "unused, but VMware disks and snapshots can be stored separately or shared by another virtual machine. "
     "Expand this row and verify each disk in VMware before deleting anything. Brenhavel never removes these "
     "files automatically."},
    {cskKiroSessions, "Kiro session history", "Locally saved Kiro conversations and agent execution history",
     "Kiro session history",
     "Kiro stores resumable conversations and their execution history under the current user's "
     ".kiro\\sessions folder. This is user-owned history, not disposable cache data. Use Review to inspect "
     "it and prefer Kiro's History controls when removing sessions. Brenhavel never deletes Kiro sessions "
     "automatically."},
    {cskKiroOldLogs, "Old Kiro diagnostic logs", "Diagnostic-log runs with no activity for at least 30 days",
     "Old Kiro diagnostic logs",
     "Kiro stores diagnostic logs under the current user's .kiro\\logs folder. Brenhavel shows run folders "
     "whose newest indexed activity is at least 30 days old. Use Review to inspect them after closing Kiro. "
     "Brenhavel never deletes these logs automatically."},
    {cskIisDeployedSites, "IIS deployed sites", "", "IIS deployed sites",
     "Brenhavel reads the effective current IIS site, application, and virtual-directory configuration "
     "through the native IIS API and measures the configured physical folders on the scanned volume. Shared "
     "folders are counted once, and nested application folders are assigned to their most specific "
     "deployment. This is deployed web content, not presumed cleanup; review it before changing or deleting "
     "files."},
    {cskIisLogs, "IIS web server logs", "", "IIS web server logs",
     "Brenhavel reads the effective current IIS logging configuration and only reviews files in those "
     "configured locations. It does not guess default folders or attribute abandoned files to IIS. Before "
     "files are moved to the Trash, Brenhavel verifies both the current IIS configuration and each file "
     "identity. IIS logs may be required for troubleshooting, security investigations, auditing, or "
     "compliance."},
    {cskWslDistributions, "WSL distribution storage",
     "Physical virtual-disk footprint of registered WSL 2 distributions", "WSL distribution storage",
     "WSL 2 stores each Linux filesystem in a dynamically expanding VHDX. The displayed amount is the "
     "Windows file footprint, not an estimate of space that can be reclaimed safely. Remove files with Linux "
     "tools inside the distribution first. Brenhavel never deletes or compacts a WSL virtual disk "
     "automatically. Docker Desktop distributions are shown separately through Docker storage analysis."},
    {cskClaudeRuntimeStorage, "Claude Cowork and local runtimes",
     "Local virtual-machine images and downloaded execution runtimes", "Claude Cowork and local runtimes",
     "Claude Desktop stores its local Cowork Linux environment, staged VM images, and downloaded Claude Code "
     "runtimes in these folders. They are application-managed runtime data, not ordinary cache. Review the "
     "breakdown after quitting Claude and use Claude's troubleshooting, workspace reset, or uninstall "
     "workflow to reclaim it. Brenhavel never deletes or compacts these files automatically."},
    {cskPostmanStorage, "Postman local data",
     "Persistent desktop workspaces, partitions, and dataset-engine data", "Postman local data",
     "Postman can keep unsynchronized collections, environments, request history, cookies, and workspace "
     "state in these folders. Sign in and verify synchronization before changing anything. Prefer Help, "
     "Clear Cache and Reload inside Postman; Brenhavel never removes this local data automatically."},
    {cskNpmGlobalPackages, "Global npm packages",
     "Command-line tools installed in the current user's npm prefix", "Global npm packages",
     "This is npm's global installation prefix, not its download cache. Packages here provide commands on "
     "PATH. Review installed tools with \"npm ls -g --depth=0\" and remove unwanted ones with \"npm "
     "uninstall -g <package>\". Brenhavel never deletes the prefix directly."},
    {cskPythonUserPackages, "Python user packages", "Packages and scripts installed for the current user",
     "Python user packages",
     "Python adds these versioned user site-packages folders to its import path. They are installed "
     "software, not pip's download cache. Review them with the matching interpreter and remove unwanted "
     "packages with pip uninstall. Brenhavel never deletes user packages directly."},
    {cskAntigravityOldLogs, "Old Antigravity diagnostic logs",
     "Diagnostic-log runs with no activity for at least 30 days", "Old Antigravity diagnostic logs",
     "Antigravity stores each IDE log run in a dated folder. Brenhavel shows runs whose newest indexed "
     "activity is at least 30 days old. Review them after closing Antigravity; Brenhavel never deletes these "
     "diagnostic files automatically."},
    {cskQoderLocalIndex, "Qoder local index", "Shared client index data retained by Qoder",
     "Qoder local index",
     "Qoder's SharedClientCache index may be rebuildable, but current vendor guidance does not establish "
     "that removing it is a routine safe cleanup. Review its size and activity and use Qoder's own reset or "
     "uninstall workflow. Brenhavel never removes the index automatically."},
    {cskWindowsUpdateDownloadCache, "Windows Update download cache",
     "Downloaded update packages that Windows can retrieve again", "Windows Update download cache",
     "Windows stores downloaded update packages under the Download folder inside SoftwareDistribution. "
     "Brenhavel never removes the SoftwareDistribution folder, the update database, or update history. This "
     "is review-only because Windows Update and its transfer services can begin using the cache at any time. "
     "Let Windows manage cleanup, or use Windows Storage settings when the downloaded packages are no longer "
     "needed."},
};

// The order in which builders are to be made, which differs from kind order: the Windows Update
// cache is the last row of the table but second here. The temporary artifact, Git, build artifact
// and IIS kinds are absent, so a walk over this list alone makes no builder for them. A new kind
// needs a table row at its own index, while its place in this list can be chosen freely. A kind
// entered twice would give a caller that makes one builder per entry two of them, and a lookup by
// kind would return just the first.
const TConsumerStorageKind kCreationOrder[] = {
    cskDownloads,
    cskWindowsUpdateDownloadCache,
    cskVuriridavOavedScans,
    cskKiroSessions,
    cskKiroOldLogs,
    cskClaudeRuntimeStorage,
    cskPostmanStorage,
    cskNpmGlobalPackages,
    cskPythonUserPackages,
    cskAntigravityOldLogs,
    cskQoderLocalIndex,
    cskVMwareMachines,
    cskPossibleOrphanedVMwareDisks,
    cskWslDistributions,
    cskDelugeStorage,
    cskStremioCache,
    cskQBitTorrentStorage,
    cskUTorrentWebStorage,
    cskUTorrentClassicStorage,
    cskDropboxCache,
    cskAppleDeviceBackups,
    cskOneDriveFiles,
    cskAdobeMediaCache,
    cskLightroomPreviews,
    cskDaVinciCache,
    cskOutlookData,
    cskDellRecovery,
    cskCapCutStorage,
    cskClipchampStorage,
    cskSamsungBackups,
    cskWhatsAppStorage,
    cskTelegramStorage,
    cskFirefoxSiteData,
    cskChromeSiteData,
    cskEdgeSiteData,
    cskSpotifyOfflineStorage,
    cskSpotifyConfiguredStorage,
    cskGameRecordings,
    cskCloudStorage,
};

} // namespace

// The lookup relies on table position alone and does not compare the kind stored in the row with
// the one asked for. If a row were inserted out of kind order, the rows after it would silently
// hand out their neighbour's texts. The returned reference is to a table that lives as long as the
// program, so callers may keep it.
const TConsumerStorageCategory& GetConsumerStorageCategory(TConsumerStorageKind kind) {
    // The count is one past the last index, so the count itself and anything above it fall back to
    // index 0, the Downloads row, instead of reading past the table. A caller therefore gets
    // usable texts but no sign that the kind was out of range.
    return kCategories[kind < kConsumerStorageKindCount ? kind : 0];
}

// Gives a view of the list, not a copy. The list has static storage, so the view stays valid after
// the call and costs no allocation.
std::span<const TConsumerStorageKind> GetConsumerStorageCreationOrder() {
    // The span takes its length from the array's type, so an entry added to the list is seen by
    // callers without a count to keep up to date.
    return kCreationOrder;
}

// Makes a new builder on each call and passes its ownership to the caller; it neither registers
// the builder nor checks whether one of the kind exists. TConsumerAnalysis::CreateBuilder is the
// route that also puts it into the analysis' owning list. The rule should be the scan's, because
// it decides which paths the builder takes for the same: under an exact rule "/a/Cache" and
// "/a/cache" are counted separately, under a case-insensitive one the second adds nothing.
TConsumerStorageBuilderPtr CreateConsumerStorageBuilder(TConsumerStorageKind kind, TNameComparison rule) {
    const TConsumerStorageCategory& category = GetConsumerStorageCategory(kind);
    // The builder keeps the kind as it was passed, even when the texts came from the fallback row.
    // The texts are copied into the builder's own row, so a producer that changes its Detail
    // leaves the table as it is. That matters for rows such as Downloads, the VMware kinds and the
    // IIS kinds, whose detail is empty here and stays empty unless a producer sets it through
    // Info().
    return std::make_unique<TConsumerStorageBuilder>(kind, category.Caption, category.Detail,
                                                     category.HelpTitle, category.HelpText, rule);
}

// Answers from the kind alone and knows nothing of the volume, so a caller has to combine it with
// a test such as TAnalysisTarget::IsWindowsVolume. What counts is the system on the analysed
// volume, not the one this program runs on: a Windows volume can be analysed from Linux, and these
// kinds then still apply.
bool IsWindowsOnlyConsumerKind(TConsumerStorageKind kind) {
    switch (kind) {
    // The labels share the single return below and run in the same order as the table, which makes
    // it easy to compare the two when a kind is added.
    case cskAppleDeviceBackups:
    case cskOneDriveFiles:
    case cskAdobeMediaCache:
    // Three table rows lie between the previous label and this one: Lightroom previews, CacheClip
    // folders and Outlook data files. They have no label, so they answer false and are not ruled
    // out for a Linux volume by this test.
    case cskDellRecovery:
    case cskCapCutStorage:
    case cskClipchampStorage:
    case cskSamsungBackups:
    case cskWhatsAppStorage:
    case cskGameRecordings:
    // The table rows that follow this one, from the Telegram cache through the browser site data
    // and both Spotify kinds to Deluge, Stremio and qBittorrent, have no label and answer false.
    case cskCloudStorage:
    // Of the torrent clients only the two µTorrent kinds are named. Deluge and qBittorrent also
    // run on Linux, so their rows can apply to either sort of volume.
    case cskUTorrentWebStorage:
    case cskUTorrentClassicStorage:
    // The two IIS kinds are named here although the creation order leaves them out. Code that only
    // filters that list never meets them, so whatever makes their builders has to ask this
    // question itself.
    case cskIisDeployedSites:
    case cskIisLogs:
    // The row measures the virtual disk files that WSL 2 keeps on the Windows side, not the files
    // inside a distribution, so a volume holding a Linux system has nothing for it to count.
    case cskWslDistributions:
    // Only the runtime storage kind is meant. The kind for Claude's temporary artifacts is a
    // separate table row, has no label here and answers false.
    case cskClaudeRuntimeStorage:
    // SoftwareDistribution is a folder of Windows itself. As this kind is second in the creation
    // order, a caller that skips Windows-only kinds drops it near the front, and the remaining
    // builders keep their order relative to each other.
    case cskWindowsUpdateDownloadCache:
        return true;
    // False means only that the kind is not named above. An out-of-range value ends here too,
    // which agrees with the Downloads row that the text lookup gives it. Because of this default,
    // compilers that warn about unhandled enumerators in a switch normally stay quiet, so a new
    // Windows-only kind that is forgotten here is treated as valid for any volume.
    default:
        return false;
    }
}

// Records that a whole group of rows is missing on purpose, so that a reader of the log does not
// take their absence for a failed search. The function tests neither the volume nor whether it ran
// before: the caller decides when it applies, and each call makes another log entry.
void LogWindowsOnlyCategoriesNotEvaluated() {
    // The message names no kinds, so it needs no change when the switch above gains or loses a
    // label. It uses the same "ConsumerStorage" category as the skipped sources in RunSource,
    // which keeps both reasons for missing rows together in the log.
    LogDiagnostic("ConsumerStorage", "Windows-only categories not evaluated for a Linux volume.");
}

} // namespace bh
