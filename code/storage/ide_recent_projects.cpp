/*
 * Collects the projects that Visual Studio and Delphi list as recently used in the registry hives
 * of a Windows volume and registers them as claims. Both Discover functions walk the profiles,
 * build the key paths of their product and leave the values to ReadRecentProjectKey. Visual Studio
 * has a second source, the private hives, whose read failures gather in TVisualStudioReadState
 * through ReportProfileError. Cancellation is polled between steps, and what was registered before
 * it stays registered.
 */
#include "storage/ide_recent_projects.h"

#include "foundation/diagnostic_log.h"
#include "platform/directory_enumerator.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/windows_hive.h"
#include "storage/analysis_paths.h"
#include "storage/development_context.h"
#include "storage/recent_project_value.h"

#include <memory>

namespace bh {

namespace {

// These versions are looked up by name in the user's hive; other Visual Studio profiles are
// reached through the folders that ReadPrivateHives lists.
const char* const kVisualStudioVersions[] = {"14.0", "12.0", "11.0", "10.0"};
const char* const kDelphiVendors[] = {"Embarcadero", "CodeGear"};
// The end of a key path inside a private hive; ReadPrivateHives puts the Visual Studio key and the
// profile folder's name before it.
constexpr const char* kMruItemsKey = "MRUItems\\{a9c4a31f-f9cb-47a9-abc0-49ce82d0b3ac}\\Items";

// The profile's HKEY_CURRENT_USER.
TWindowsHiveKey UserRoot(const TWindowsVolumeContext& volume, const TWindowsProfile& profile) {
    TWindowsHiveKey root;
    // The result of the open is not passed on. Users of the key test IsOpen, so a profile whose
    // hive cannot be opened just contributes no projects.
    volume.OpenUserKey(profile, "", root);
    return root;
}

// The newer Visual Studio profiles of one user: "*_*" folders of
// LOCALAPPDATA\Microsoft\VisualStudio, each with its private hive.
void ReadPrivateHives(const TWindowsVolumeContext& volume, const TWindowsProfile& profile,
                      TDevelopmentContext& context, TProjectOutputClaims& claims,
                      TVisualStudioReadState& state) {
    const TWindowsMappedPath mapped =
        volume.MapPath(profile.KnownFolders.LocalAppData + "\\Microsoft\\VisualStudio");
    // The folder is taken from the profile's own known folders and may be mapped away from this
    // volume; then there is nothing to list.
    if (mapped.Place != TWindowsPathPlace::OnVolume || !context.IsLocalFixedDrivePath(mapped.Path))
        return;
    const std::string folder(TrimTrailingSeparators(mapped.Path));
    std::unique_ptr<TSafeDirectoryPathPin> folderPin;
    bool isReparsePoint = false;
    DWORD errorCode = ERROR_SUCCESS;
    if (!TSafeDirectoryPathPin::TryCreate(folder, folderPin, isReparsePoint, errorCode)) {
        // A symbolic link is passed over silently, while other failures go into the state for the
        // row.
        if (!isReparsePoint)
            ReportProfileError(folder, errorCode, state);
        return;
    }
    // The names are copied out because the entries belong to the listing, which ends with the
    // inner block, before the profiles are opened.
    std::vector<std::string> names;
    {
        TDirectoryEnumerator listing;
        listing.List(folderPin->GetHandle(), TListingDetail::NamesAndTypes);
        // Just plain files are dropped here. Links and entries of another kind get through and are
        // sorted out when the child is pinned.
        for (const TDirectoryEntry& entry : listing.Entries())
            if (entry.Name.find('_') != std::string_view::npos && entry.Status.Kind != fkFile)
                names.emplace_back(entry.Name);
    }
    for (const std::string& name : names) {
        if (context.IsCancelled())
            return;
        const std::string profileFolder = folder + "/" + name;
        std::unique_ptr<TSafeDirectoryPathPin> profilePin;
        if (!folderPin->TryCreateChild(name.c_str(), profilePin, isReparsePoint, errorCode)) {
            if (!isReparsePoint)
                ReportProfileError(profileFolder, errorCode, state);
            continue;
        }
        TFileStatus hiveStatus;
        // A profile folder without this file is no error worth showing: ReportProfileError ignores
        // the codes for a missing file or path.
        if (DWORD error = StatAt(profilePin->GetHandle(), "privateregistry.bin", hiveStatus)) {
            ReportProfileError(profileFolder, error, state);
            continue;
        }
        if (hiveStatus.Kind == fkDirectory || hiveStatus.Kind == fkSymbolicLink)
            continue;
        TWindowsHivePtr hive;
        if (DWORD error = OpenWindowsHive(profileFolder + "/privateregistry.bin", hive)) {
            ReportProfileError(profileFolder, error, state);
            continue;
        }
        // The folder's name is also the name of the key inside its hive. For a folder
        // "17.0_1a2b3c4d" the path begins with
        // "Software\Microsoft\VisualStudio\17.0_1a2b3c4d\MRUItems".
        ReadRecentProjectKey(TWindowsHiveKey::Root(hive),
                             "Software\\Microsoft\\VisualStudio\\" + name + "\\" + kMruItemsKey,
                             appVisualStudio, profile, context, claims);
    }
}

} // namespace

// Sorts a failure by its code. ERROR_SUCCESS is listed with the ignored codes so that a refusal
// without a code does not become an error text.
void ReportProfileError(const std::string& path, DWORD errorCode, TVisualStudioReadState& state) {
    switch (errorCode) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        ++state.LockedProfileCount;
        return;
    case ERROR_SUCCESS:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return;
    default:
        // Later failures find the text already set and are dropped. For a profile folder ending in
        // "17.0_1a2b3c4d" the text starts with "17.0_1a2b3c4d: ".
        if (state.ErrorText.empty())
            state.ErrorText = std::string(LastPathComponent(path)) + ": " + SysErrorMessage(errorCode);
    }
}

void ReadRecentProjectKey(const TWindowsHiveKey& root, std::string_view keyPath,
                          TArtifactProjectProvider provider, const TWindowsProfile& profile,
                          TDevelopmentContext& context, TProjectOutputClaims& claims) {
    TWindowsHiveKey key;
    std::vector<TRegValue> values;
    // A key that is absent or cannot be listed means no recent projects; callers are not told the
    // difference.
    if (!root.IsOpen() || root.OpenSubKey(keyPath, key) != ERROR_SUCCESS ||
        key.EnumValues(values) != ERROR_SUCCESS)
        return;
    for (const TRegValue& value : values) {
        if (context.IsCancelled())
            return;
        // The try block lies inside the loop so that the remaining values are still read after one
        // raises.
        try {
            std::string text;
            if ((value.Type != REG_SZ && value.Type != REG_EXPAND_SZ) ||
                RegValueString(value, text) != ERROR_SUCCESS)
                continue;
            const std::string entry = ParseRecentProjectValue(text);
            if (entry.empty())
                continue;
            // Variables in the entry are resolved with the environment of the profile that owns
            // the list, not that of the running process. An empty result is not registered.
            const std::string path =
                context.ResolveWrittenPath(entry, {}, TWrittenPathSyntax::MSBuild, &profile.Environment);
            if (!path.empty())
                claims.RegisterRecentProjectFile(path, claims.ListOf(provider), provider, nullptr, nullptr);
        } catch (...) {
            // One entry that cannot be registered costs only itself.
            LogDiagnostic("ConsumerStorage", DescribeException(std::current_exception()));
        }
    }
}

void DiscoverVisualStudioProjects(TDevelopmentContext& context, TProjectOutputClaims& claims,
                                  TVisualStudioReadState& state) {
    const TWindowsVolumeContext* volume = context.GetTarget().GetWindowsVolume();
    if (!volume)
        return;
    for (const TWindowsProfile& profile : volume->GetProfiles()) {
        if (context.IsCancelled())
            return;
        // The user's key is opened once per profile and serves the four fixed versions; the
        // private hives do not need it.
        const TWindowsHiveKey user = UserRoot(*volume, profile);
        for (const char* version : kVisualStudioVersions)
            ReadRecentProjectKey(
                user, std::string("Software\\Microsoft\\VisualStudio\\") + version + "\\ProjectMRUList",
                appVisualStudio, profile, context, claims);
        ReadPrivateHives(*volume, profile, context, claims, state);
    }
}

// Unlike the Visual Studio versions, the version keys are enumerated below each vendor's BDS key.
// A version "22.0" of the first vendor leads to "Software\Embarcadero\BDS\22.0\Closed Projects".
void DiscoverDelphiProjects(TDevelopmentContext& context, TProjectOutputClaims& claims) {
    const TWindowsVolumeContext* volume = context.GetTarget().GetWindowsVolume();
    if (!volume)
        return;
    for (const TWindowsProfile& profile : volume->GetProfiles()) {
        const TWindowsHiveKey user = UserRoot(*volume, profile);
        for (const char* vendor : kDelphiVendors) {
            if (context.IsCancelled())
                return;
            const std::string bds = std::string("Software\\") + vendor + "\\BDS";
            TWindowsHiveKey versions;
            std::vector<std::string> names;
            // A vendor without a BDS key is normal, so the loop goes on with the next vendor.
            if (!user.IsOpen() || user.OpenSubKey(bds, versions) != ERROR_SUCCESS ||
                versions.EnumSubKeyNames(names) != ERROR_SUCCESS)
                continue;
            for (const std::string& version : names) {
                if (context.IsCancelled())
                    return;
                ReadRecentProjectKey(user, bds + "\\" + version + "\\Closed Projects", appDelphi, profile,
                                     context, claims);
            }
        }
    }
}

} // namespace bh
