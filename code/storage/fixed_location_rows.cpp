/*
 * Fills storage rows whose data lies at known places. AddFixedLocations finds the builder of a
 * kind and takes the Windows or the Linux side by the analysis target. Each side turns the kind
 * into paths and gives most of them to AddKnownFolder, or to AddOldLogRuns for logs, where age
 * decides what counts. Sizes come from the scan tree. ReadWslDistributions stands apart: it learns
 * the paths of disk images from each profile's registry hive. A base that is unknown travels as an
 * empty path, which AddKnownFolder passes over.
 */
#include "storage/fixed_location_rows.h"

#include "platform/exceptions.h"
#include "platform/file_attributes.h"
#include "platform/text.h"
#include "scan/indexed_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "storage/analysis_paths.h"
#include "storage/ini_settings.h"

#include <algorithm>

namespace bh {

namespace {

// 30 days in FILETIME ticks.
constexpr int64_t kOldLogAge = 25'920'000'000'000;

// Opened below a user's hive; each of its subkeys is read as one WSL distribution.
constexpr char kLxssKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Lxss";

// The folders a Windows location can start from; BaseOf maps each to a field of the user.
enum class TBase : uint8_t { Home, AppData, LocalAppData, ProgramData, Documents, Videos, Captures };

// One place of one kind. With a null Caption, AddKnownFolder sets no caption for the path.
struct TWindowsLocation {
    TConsumerStorageKind Kind;
    TBase Base;
    const char* Relative; // "" for the base itself
    const char* Caption;
};

// A kind may have several entries, and all of them are tried for each user. The old logs and the
// saved scans are not listed, because AddWindowsLocations handles them before it comes to this
// table. An entry takes effect only for the kind that AddFixedLocations is called with.
const TWindowsLocation kWindowsLocations[] = {
    {cskCapCutStorage, TBase::LocalAppData, "CapCut\\User Data", nullptr},
    {cskClipchampStorage, TBase::LocalAppData,
     "Packages\\Clipchamp.Clipchamp_yxz26nhyzhsrt\\LocalState\\EBWebView", nullptr},
    {cskSamsungBackups, TBase::Documents, "Samsung\\SmartSwitch", nullptr},
    {cskSamsungBackups, TBase::AppData, "Samsung\\SmartSwitchPCtoPC", nullptr},
    {cskSamsungBackups, TBase::AppData, "Samsung\\Smart Switch PC", nullptr},
    {cskWhatsAppStorage, TBase::LocalAppData, "Packages\\5319275A.WhatsAppDesktop_cv1g1gvanyjgm\\LocalState",
     nullptr},
    {cskWhatsAppStorage, TBase::LocalAppData, "Packages\\5319275A.WhatsAppDesktop_cv1g1gvanyjgm\\LocalCache",
     nullptr},
    {cskWhatsAppStorage, TBase::AppData, "WhatsApp", nullptr},
    {cskTelegramStorage, TBase::AppData, "Telegram Desktop\\tdata\\user_data", nullptr},
    {cskTelegramStorage, TBase::AppData, "Telegram Desktop\\tdata\\temp", nullptr},
    {cskTelegramStorage, TBase::LocalAppData, "Telegram Desktop\\tdata\\user_data", nullptr},
    {cskKiroSessions, TBase::Home, ".kiro\\sessions", nullptr},
    {cskClaudeRuntimeStorage, TBase::AppData, "Claude\\vm_bundles", "Cowork VM bundles"},
    {cskClaudeRuntimeStorage, TBase::AppData, "Claude\\claude-code", "Claude Code runtime"},
    {cskClaudeRuntimeStorage, TBase::AppData, "Claude\\claude-code-vm", "Claude Code guest runtime"},
    {cskPostmanStorage, TBase::AppData, "Postman\\Partitions", "Workspace partitions"},
    {cskPostmanStorage, TBase::AppData, "Postman\\storage", "Persistent storage"},
    {cskPostmanStorage, TBase::AppData, "Postman\\dataset-engine", "Dataset engine"},
    {cskPostmanStorage, TBase::AppData, "PostmanEnterprise\\Partitions", "Enterprise workspace partitions"},
    {cskPostmanStorage, TBase::AppData, "PostmanEnterprise\\storage", "Enterprise persistent storage"},
    {cskPostmanStorage, TBase::AppData, "PostmanEnterprise\\dataset-engine", "Enterprise dataset engine"},
    {cskNpmGlobalPackages, TBase::AppData, "npm", "User npm prefix"},
    {cskPythonUserPackages, TBase::AppData, "Python", "Python user site"},
    {cskQoderLocalIndex, TBase::AppData, "Qoder\\SharedClientCache\\index", "Shared client index"},
    {cskGameRecordings, TBase::Captures, "", nullptr},
    {cskGameRecordings, TBase::Videos, "NVIDIA", nullptr},
    {cskGameRecordings, TBase::Videos, "Radeon ReLive", nullptr},
    {cskCloudStorage, TBase::LocalAppData, "Google\\DriveFS", nullptr},
    {cskCloudStorage, TBase::Home, "Google Drive", nullptr},
    {cskAdobeMediaCache, TBase::AppData, "Adobe\\Common\\Media Cache", nullptr},
    {cskAdobeMediaCache, TBase::AppData, "Adobe\\Common\\Media Cache Files", nullptr},
    {cskAdobeMediaCache, TBase::AppData, "Adobe\\Common\\Peak Files", nullptr},
    {cskAdobeMediaCache, TBase::LocalAppData, "Adobe\\CameraRaw\\Cache", nullptr},
    {cskAdobeMediaCache, TBase::LocalAppData, "Adobe\\Common\\Media Cache", nullptr},
    {cskAdobeMediaCache, TBase::LocalAppData, "Adobe\\Common\\Media Cache Files", nullptr},
    {cskDellRecovery, TBase::ProgramData, "Dell\\SARemediation\\SystemRepair\\Snapshots", nullptr},
};

// Returns a reference into the user, so it must not outlive it. The return after the switch serves
// only a value outside the enum.
const std::string& BaseOf(const TConsumerUser& user, TBase base) {
    switch (base) {
    case TBase::Home:
        return user.Home;
    case TBase::AppData:
        return user.AppData;
    case TBase::LocalAppData:
        return user.LocalAppData;
    case TBase::ProgramData:
        return user.ProgramData;
    case TBase::Documents:
        return user.Documents;
    case TBase::Videos:
        return user.Videos;
    case TBase::Captures:
        return user.Captures;
    }
    return user.Home;
}

// A location below a base; "" (on no drive) when the base is unknown.
std::string Location(const TConsumerAnalysis& analysis, const std::string& base, const char* relative) {
    // Joining to an empty base would give a relative path that belongs to no user.
    if (base.empty())
        return {};
    // An empty relative part means the base itself, trimmed of trailing separators, as for the
    // Captures entry of the table.
    return *relative ? analysis.JoinLocation(base, relative) : std::string(TrimTrailingSeparators(base));
}

// The old-log folders of a user: Kiro's and Antigravity's.
std::string WindowsLogFolder(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                             TConsumerStorageKind kind) {
    // Any kind other than Kiro's gets the Antigravity folder, so the caller must pass only the two
    // old-log kinds.
    if (kind == cskKiroOldLogs)
        return Location(analysis, user.Home, ".kiro\\logs");
    return Location(analysis, user.AppData, "Antigravity\\logs");
}

// The saved scans of a Windows profile, where the program keeps them on
// that volume: Tollerbyworks\Vuriridavo\Scans when that folder exists, else
// Tollerbyworks\Brenhavel\Scans, below LOCALAPPDATA.
std::string WindowsSavedScansFolder(const TConsumerAnalysis& analysis, const TConsumerUser& user) {
    if (user.LocalAppData.empty())
        return {};
    const std::string plural = analysis.JoinLocation(user.LocalAppData, "Tollerbyworks\\Vuriridavo");
    // The test is on the parent, not on Scans: once the parent exists, its Scans path is the
    // answer, even if no such folder is in it.
    if (analysis.FindFolder(plural))
        return analysis.JoinLocation(plural, "Scans");
    return analysis.JoinLocation(user.LocalAppData, "Tollerbyworks\\Brenhavel\\Scans");
}

// The "prefix=" of npm's configuration file, as the Linux table accepts it.
std::string ReadNpmConfigPrefix(const TConsumerAnalysis& analysis, const TLinuxLocations& l) {
    if (l.NpmConfigFile.empty())
        return {};
    std::optional<TIniSettingsFile> file =
        TIniSettingsFile::Load(l.NpmConfigFile, analysis.GetCancellationCheck());
    // A file that cannot be loaded counts as one that sets no prefix.
    if (!file)
        return {};
    std::string value = file->ReadString("", "prefix", {});
    // Takes off one matching pair of quotes: "/opt/npm" in quotes becomes /opt/npm, while mixed
    // quotes stay. The size test keeps a single quote character from serving as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return AcceptNpmGlobalPrefix(value, l.Home);
}

// Unlike the Windows side, this has no loop over users: the places come ready in the locations. A
// kind without a case adds nothing.
void AddLinuxLocations(const TConsumerAnalysis& analysis, const TLinuxLocations& l, TConsumerStorageKind kind,
                       TConsumerStorageBuilder& builder) {
    switch (kind) {
    case cskTelegramStorage:
        // One place can yield several folders, as WithSandboxedPlaces returns a list for each.
        for (const std::string& place : l.TelegramFolders)
            for (const std::string& folder : WithSandboxedPlaces(l, TSandboxedApp::Telegram, place))
                AddKnownFolder(analysis, builder, folder);
        break;
    case cskKiroSessions:
        AddKnownFolder(analysis, builder, l.KiroSessions);
        break;
    case cskKiroOldLogs:
        AddOldLogRuns(analysis, l.KiroLogs, builder, static_cast<int64_t>(FileTimeTicks(CurrentFileTime())));
        break;
    case cskPostmanStorage: {
        static const char* const kNames[] = {"Partitions", "storage", "dataset-engine"};
        static const char* const kCaptions[2][3] = {
            {"Workspace partitions", "Persistent storage", "Dataset engine"},
            {"Enterprise workspace partitions", "Enterprise persistent storage",
             "Enterprise dataset engine"}};
        // The position in PostmanFolders chooses the captions: 0 takes the plain ones, 1 the
        // enterprise ones. The order of that list therefore matters, and the limit of 2 keeps the
        // index inside kCaptions.
        for (size_t f = 0; f < l.PostmanFolders.size() && f < 2; ++f)
            for (const std::string& folder :
                 WithSandboxedPlaces(l, TSandboxedApp::Postman, l.PostmanFolders[f]))
                for (int n = 0; n < 3; ++n)
                    AddKnownFolder(analysis, builder, Location(analysis, folder, kNames[n]), kCaptions[f][n]);
        break;
    }
    case cskNpmGlobalPackages: {
        // The prefix holds much else (a prefix of ~/.local is common): its packages are the row.
        const std::string prefix =
            !l.NpmGlobalPrefix.empty() ? l.NpmGlobalPrefix : ReadNpmConfigPrefix(analysis, l);
        // A prefix already known from the locations wins; npm's configuration file is read only
        // when that one is empty.
        const std::string packages = NpmGlobalPackagesFolder(l, prefix);
        if (!packages.empty())
            AddKnownFolder(analysis, builder, packages, "User npm prefix");
        break;
    }
    case cskPythonUserPackages:
        // The row counts only the children whose names pass the test, not the whole folder, and
        // each gets the same caption. They come from the scan tree, so no path is looked up again.
        if (TIndexedFolder* lib = analysis.FindFolder(l.PythonUserLibFolder))
            for (TIndexedFolder* child : lib->GetFolders())
                if (IsPythonUserSiteFolderName(std::string(child->GetName()))) {
                    builder.AddFolder(child);
                    builder.SetPathCaption(child->GetFullPath(), "Python user site");
                }
        break;
    case cskAntigravityOldLogs:
        AddOldLogRuns(analysis, l.AntigravityLogs, builder,
                      static_cast<int64_t>(FileTimeTicks(CurrentFileTime())));
        break;
    case cskQoderLocalIndex:
        AddKnownFolder(analysis, builder, l.QoderIndex, "Shared client index");
        break;
    case cskVuriridavOavedScans:
        AddKnownFolder(analysis, builder, l.SavedScansFolder);
        break;
    default:
        break;
    }
}

void AddWindowsLocations(const TConsumerAnalysis& analysis, TConsumerStorageKind kind,
                         TConsumerStorageBuilder& builder) {
    // Taken once, so that the logs of all users are measured against the same moment.
    const int64_t now = static_cast<int64_t>(FileTimeTicks(CurrentFileTime()));
    for (const TConsumerUser& user : analysis.GetUsers()) {
        // Both special cases end with continue, so these kinds never reach the table below.
        if (kind == cskKiroOldLogs || kind == cskAntigravityOldLogs) {
            AddOldLogRuns(analysis, WindowsLogFolder(analysis, user, kind), builder, now);
            continue;
        }
        if (kind == cskVuriridavOavedScans) {
            AddKnownFolder(analysis, builder, WindowsSavedScansFolder(analysis, user));
            continue;
        }
        // Goes through the whole table for each user, since the entries of one kind need not stand
        // together.
        for (const TWindowsLocation& location : kWindowsLocations)
            if (location.Kind == kind)
                AddKnownFolder(analysis, builder,
                               Location(analysis, BaseOf(user, location.Base), location.Relative),
                               location.Caption);
    }
}

// A string value of a distribution's key: raises for a value that is not a
// string; nothing when the value is missing.
std::optional<std::string> DistributionString(const TWindowsHiveKey& key, const char* name) {
    std::string text;
    // A missing value is normal and gives nothing. Every other error, not only a wrong type,
    // raises, and the exception leaves ReadWslDistribution for the RunSource call it runs under.
    const DWORD error = key.GetString(name, text);
    if (error == ERROR_SUCCESS)
        return text;
    if (error == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    throw ERegistryException(std::string("Invalid data type for '") + name + "'");
}

// Adds the disk image file of one distribution. The registry gives the path as that Windows sees
// it, so it is turned into a tree path before the lookup. A key that does not open, or an image
// the scan does not have, adds nothing.
void ReadWslDistribution(const TConsumerAnalysis& analysis, const TWindowsVolumeContext& windows,
                         const TWindowsProfile& profile, const std::string& subkey,
                         TConsumerStorageBuilder& builder) {
    TWindowsHiveKey key;
    if (windows.OpenUserKey(profile, std::string(kLxssKey) + "\\" + subkey, key) != ERROR_SUCCESS)
        return;
    // Without a name of its own the distribution is called by its subkey, so the caption is not
    // left without one.
    const std::string name = DistributionString(key, "DistributionName").value_or(subkey);
    const std::optional<std::string> basePath = DistributionString(key, "BasePath");
    // The prefix test covers both docker-desktop and docker-desktop-data, which Docker Desktop
    // makes for itself. Without a BasePath there is no image to look for.
    if (StartsText("docker-desktop", name) || !basePath)
        return;
    std::string base = *basePath;
    // Takes off the long-path prefix: \\?\C:\wsl\Ubuntu becomes C:\wsl\Ubuntu, the plain drive
    // form that is joined and converted below. A base without the prefix stays as it is.
    if (base.size() >= 4 && SameTextAscii(std::string_view(base).substr(0, 4), "\\\\?\\"))
        base.erase(0, 4);
    // When the key names no image file, the usual ext4.vhdx is assumed.
    const std::string disk =
        JoinWindowsPath(base, DistributionString(key, "VhdFileName").value_or("ext4.vhdx"));
    const std::string path = windows.ToTreePath(disk);
    TIndexedFile* file = analysis.FindScannedFile(path);
    // An image that is a reparse point is left out, since its data may lie elsewhere.
    if (!file || !file->GetWin32ActionsSafe() || (file->GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT))
        return;
    builder.AddFile(file);
    // The caption is tied to the file's full path and reads like "Ubuntu -
    // C:\wsl\Ubuntu\ext4.vhdx".
    builder.SetPathCaption(file->GetFullPath(), name + " - " + file->GetFullPath());
}

} // namespace

// Only an empty path is passed over entirely. The caption does not depend on the folder being
// found: it is set even for a path that is not on the scanned drive.
void AddKnownFolder(const TConsumerAnalysis& analysis, TConsumerStorageBuilder& builder,
                    const std::string& path, const char* caption) {
    if (path.empty())
        return;
    if (analysis.IsOnScannedDrive(path))
        builder.AddFolder(analysis.FindFolder(path));
    if (caption)
        builder.SetPathCaption(path, caption);
}

// Each direct subfolder of the log folder is one run, counted whole or not at all. Its age is that
// of the newest entry met in it, so a run with a hundred old files and one written yesterday stays
// out. Files lying beside the runs are not counted.
void AddOldLogRuns(const TConsumerAnalysis& analysis, const std::string& logFolder,
                   TConsumerStorageBuilder& builder, int64_t nowFileTime) {
    TIndexedFolder* logs = analysis.FindFolder(logFolder);
    if (!logs)
        return;
    // A run last written 31 days ago lies before the cut-off and counts; one of 29 days does not.
    const int64_t cutOff = nowFileTime - kOldLogAge;
    std::vector<TIndexedFile*> files;
    std::vector<TIndexedFolder*> runs;
    logs->GetChildrenSnapshot(files, runs);
    for (TIndexedFolder* run : runs) {
        analysis.Check();
        int64_t newest = 0;
        TIndexedTreeTraversal traversal(run, {itekEnterFolder, itekFile}, itcaSnapshot);
        TIndexedTreeEvent event;
        while (traversal.MoveNext(event)) {
            analysis.Check();
            // Folder times count too, so a run whose files are old but where a subfolder changed
            // lately is still recent.
            newest = std::max(newest, static_cast<int64_t>(FileTimeTicks(event.Entry->GetLastWriteTime())));
            // A reparse point may lead out of the run, so its own time is taken but nothing below
            // it. The skip has to come before the next MoveNext, which would otherwise go into the
            // folder.
            if (event.Kind == itekEnterFolder &&
                (event.Entry->GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT))
                traversal.SkipChildren();
        }
        // A newest of 0 means that no usable time was found; such a run is left out, as its age is
        // unknown. One written exactly at the cut-off stays out as well.
        if (newest > 0 && newest < cutOff)
            builder.AddPathAmount(run->GetFullPath(), run->GetTotalAllocatedFolderSize(),
                                  run->GetTotalFileNumber(), newest, TPathOverlaps::Collapse);
    }
}

// Goes through the profiles' own hives, as WSL registers its distributions per user. For a target
// that is not a Windows volume it does nothing.
void ReadWslDistributions(const TConsumerAnalysis& analysis, TConsumerStorageBuilder& builder) {
    const TWindowsVolumeContext* windows = analysis.GetTarget().GetWindowsVolume();
    if (!windows)
        return;
    for (const TConsumerUser& user : analysis.GetUsers()) {
        TWindowsHiveKey lxss;
        std::vector<std::string> names;
        // A user without a profile, or whose key does not open or list its subkeys, is skipped;
        // the other users are still read. The test for a profile comes first because the next call
        // dereferences it.
        if (!user.Profile || windows->OpenUserKey(*user.Profile, kLxssKey, lxss) != ERROR_SUCCESS ||
            lxss.EnumSubKeyNames(names) != ERROR_SUCCESS)
            continue;
        for (const std::string& name : names) {
            analysis.Check();
            // Each distribution runs as a source of its own, labelled with the profile and the
            // subkey.
            analysis.RunSource("WSL distribution " + user.Profile->Name + "\\" + name, [&] {
                ReadWslDistribution(analysis, *windows, *user.Profile, name, builder);
            });
        }
    }
}

// Gives the path only, without asking whether the folder exists. It is empty when the target is
// not a Windows volume or its system root is unknown.
std::string GetWindowsUpdateDownloadCachePath(const TAnalysisTarget& target) {
    const TWindowsVolumeContext* windows = target.GetWindowsVolume();
    if (!windows)
        return {};
    // The variable comes from the environment of the examined Windows, not of the running process,
    // and its value is converted to a tree path before anything is joined to it.
    const std::string systemRoot =
        windows->ToTreePath(windows->GetSystemEnvironment().Get("SystemRoot").value_or(""));
    if (systemRoot.empty())
        return {};
    return windows->JoinLocation(systemRoot, "SoftwareDistribution\\Download");
}

// Meant to be called once for each kind. Without a builder for the kind nothing is looked up, and
// a target that is no Windows volume and has no Linux locations adds nothing.
void AddFixedLocations(const TConsumerAnalysis& analysis, TConsumerStorageKind kind) {
    TConsumerStorageBuilder* builder = analysis.FindBuilder(kind);
    if (!builder)
        return;
    if (analysis.GetTarget().IsWindowsVolume())
        AddWindowsLocations(analysis, kind, *builder);
    else if (const TLinuxLocations* l = analysis.GetTarget().GetLinuxLocations())
        AddLinuxLocations(analysis, *l, kind, *builder);
}

} // namespace bh
