/*
 * Turns a handler's registry key name into the row that describes it. One table supplies the kind,
 * texts and folders of the known names, and a second list holds the registrations to leave out. A
 * row is built in two steps: DescribeWindowsCleanupKind makes the base from the table or from
 * general texts, then ApplyWindowsCleanupMetadata adds what the created handler says about itself.
 * The Recognized mark set in the first step keeps the second from replacing the table's texts.
 */
#include "cleanup/windows_cleanup_catalog.h"

#include "platform/known_folders.h"
#include "platform/text.h"
#include "platform/volume_caches.h"

#include <array>
#include <iterator>

namespace bh {

namespace {

// Where a folder to re-read lies: below the installation's local
// application-data folder, its Windows folder, or the drive itself.
enum class TRefreshBase { rbLocalAppData, rbSystemRoot, rbDrive };

// Relative has no leading slash, since it is joined to the folder that Base resolves to.
struct TRefreshFolder {
    TRefreshBase Base;
    const char* Relative;
};

// FolderCount says how many entries of Folders are filled. An unfilled entry reads as
// rbLocalAppData with a null Relative, so loops must stop at the count. A third folder needs a
// larger array.
struct TKnownHandler {
    TWindowsCleanupKind Kind;
    const char* RegistryKeyName;
    const char* Caption;
    const char* Detail;
    const char* HelpText;
    std::array<TRefreshFolder, 2> Folders;
    size_t FolderCount;
};

// RegistryKeyName is the lookup key and must equal the registered name apart from case, while
// Caption is free display text. The processing order does not come from this table but from the
// list of kinds in ProcessingOrder. A kind added here alone would be handled among the unknown
// names, in registry order.
constexpr TKnownHandler kKnownHandlers[] = {
    {wckThumbnailCache,
     "Thumbnail Cache",
     "Thumbnail cache",
     "Explorer previews that Windows can recreate",
     "Windows Explorer stores thumbnail previews so folders containing pictures and videos open faster. "
     "Windows will rebuild the previews after cleanup. Brenhavel asks the registered Windows cleanup handler "
     "to remove only data it considers safe.",
     {{{TRefreshBase::rbLocalAppData, "Microsoft/Windows/Explorer"}}},
     1},
    {wckDirectXShaderCache,
     "D3D Shader Cache",
     "DirectX shader cache",
     "Compiled graphics shaders that Windows can rebuild",
     "DirectX caches compiled graphics shaders to reduce loading and stutter. Games and graphics "
     "applications "
     "may be slower the first time they run after cleanup while the shaders are rebuilt. Brenhavel uses the "
     "registered Windows cleanup handler.",
     {{{TRefreshBase::rbLocalAppData, "D3DSCache"}}},
     1},
    {wckUpgradeLogFiles,
     "Windows Upgrade Log Files",
     "Windows upgrade log files",
     "Setup diagnostics retained after a Windows upgrade",
     "Windows keeps setup logs to diagnose upgrade and installation problems. Removing them discards that "
     "diagnostic history but does not uninstall the current Windows version. Brenhavel delegates the "
     "decision "
     "and deletion to Windows.",
     {{{TRefreshBase::rbSystemRoot, "Panther"}}},
     1},
    {wckTemporarySetupFiles,
     "Temporary Setup Files",
     "Temporary Windows installation files",
     "Setup files that Windows no longer needs",
     "Windows Setup can leave installation files after an upgrade or feature update. Windows determines "
     "which "
     "files are no longer required. Brenhavel does not delete setup folders directly.",
     {{{TRefreshBase::rbDrive, "$Windows.~BT"}, {TRefreshBase::rbDrive, "$Windows.~WS"}}},
     2},
    {wckUpdateCleanup,
     "Update Cleanup",
     "Windows Update cleanup",
     "Superseded update files selected by Windows",
     "Windows can remove superseded update files after newer updates are installed. The cleanup can take a "
     "long time and may reduce the ability to uninstall replaced updates. Brenhavel uses the registered "
     "Windows "
     "handler and never deletes WinSxS files.",
     {{{TRefreshBase::rbSystemRoot, "WinSxS"}}},
     1},
    {wckDeviceDriverPackages,
     "Device Driver Packages",
     "Unused device driver packages",
     "Older driver packages Windows considers removable",
     "Windows retains older driver packages so a device driver can be rolled back. Cleanup may remove "
     "packages "
     "Windows considers unused and can reduce rollback choices. Active drivers are not removed. Brenhavel "
     "invokes Windows' registered cleanup handler.",
     {{{TRefreshBase::rbSystemRoot, "System32/DriverStore/FileRepository"}}},
     1},
};

// Whole names are compared, so a longer name that merely contains one of these is still offered.
// Discovery drops a match before it creates the handler.
constexpr const char* kSkippedHandlers[] = {
    "Delivery Optimization Files",
    "DownloadsFolder",
    "Internet Cache Files",
    "Previous Installations",
    "Recycle Bin",
    "Temporary Files",
    "System error memory dump files",
    "System error minidump files",
    "Windows Error Reporting Files",
    "Upgrade Discarded Files",
};

constexpr const char* kUnknownCaption = "Windows cleanup category";
constexpr const char* kUnknownDetail = "Cleanup data reported by a registered Windows handler";
// Stands in when a handler gives no description of its own.
constexpr const char* kHandlerDetail = "Cleanup data selected by a handler registered with Windows";
constexpr const char* kHandlerHelp = "Windows or an installed application registered this cleanup handler. "
                                     "Brenhavel asks the handler to decide what can be removed and does not "
                                     "delete the files itself.";

// A lone "/" is kept, because it is a usable base: "/a//" becomes "/a", but "/" stays "/".
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// driveRoot matters for rbDrive alone; the other two come from the installation's environment. An
// empty variable or drive gives an empty base, which tells the caller to leave the folder out.
std::string BaseFolder(TRefreshBase base, const std::string& driveRoot) {
    switch (base) {
    case TRefreshBase::rbLocalAppData:
        return WithoutTrailingSlash(GetWindowsEnvironmentVariable("LOCALAPPDATA"));
    case TRefreshBase::rbSystemRoot:
        return WithoutTrailingSlash(GetWindowsEnvironmentVariable("SystemRoot"));
    case TRefreshBase::rbDrive:
        return WithoutTrailingSlash(driveRoot);
    }
    return {};
}

} // namespace

// With an empty driveRoot the texts and the key name are still complete, and just the folders on
// the drive itself are missing. ProcessingOrder uses this to look up names.
TWindowsCleanupInfo DescribeWindowsCleanupKind(TWindowsCleanupKind kind, const std::string& driveRoot) {
    TWindowsCleanupInfo info;
    info.Kind = kind;
    info.DriveRoot = driveRoot;
    for (const TKnownHandler& known : kKnownHandlers) {
        if (known.Kind != kind)
            continue;
        info.RegistryKeyName = known.RegistryKeyName;
        info.Caption = known.Caption;
        info.Detail = known.Detail;
        info.HelpTitle = known.Caption;
        info.HelpText = known.HelpText;
        info.Recognized = true;
        // Temporary setup files on "/mnt/c/" give two paths, "/mnt/c/$Windows.~BT" and
        // "/mnt/c/$Windows.~WS".
        for (size_t i = 0; i < known.FolderCount; ++i) {
            // An installation without that folder has nothing of the scan to re-read there.
            const std::string base = BaseFolder(known.Folders[i].Base, driveRoot);
            if (!base.empty())
                info.RefreshPaths.push_back(JoinPath(base, known.Folders[i].Relative));
        }
        return info;
    }
    // A kind that the table lacks is replaced, so the row never carries a value without an entry.
    // RegistryKeyName is not filled here; the caller has to add it.
    info.Kind = wckUnknown;
    info.Caption = kUnknownCaption;
    info.Detail = kUnknownDetail;
    info.HelpTitle = info.Caption;
    info.HelpText = info.Detail;
    return info;
}

bool TryGetKnownWindowsCleanupKind(std::string_view keyName, TWindowsCleanupKind& kind) {
    for (const TKnownHandler& known : kKnownHandlers)
        if (SameTextAscii(keyName, known.RegistryKeyName)) {
            kind = known.Kind;
            return true;
        }
    // The kind is written on failure too, so callers may pass an uninitialised variable and use it
    // afterwards, as the discovery does.
    kind = wckUnknown;
    return false;
}

bool IsSkippedWindowsCleanupHandler(std::string_view keyName) {
    for (const char* skipped : kSkippedHandlers)
        if (SameTextAscii(keyName, skipped))
            return true;
    return false;
}

// For an unrecognised row RegistryKeyName must be set before this call, because it becomes the
// caption of a handler without a display name.
void ApplyWindowsCleanupMetadata(TWindowsCleanupInfo& info, const TWindowsCleanupHandlerMetadata& metadata) {
    info.HandlerFlags = metadata.Flags;
    info.HasSettings = (metadata.Flags & EVCF_HASSETTINGS) != 0;
    info.SettingsCaption = metadata.ButtonText;
    // The default caption is for handlers that do have settings; without them an empty button text
    // stays empty.
    if (info.HasSettings && info.SettingsCaption.empty())
        info.SettingsCaption = "Options...";
    // A known row has now taken the flags and the settings caption, and keeps the catalogue's
    // wording for the rest.
    if (info.Recognized)
        return;
    info.Caption = metadata.DisplayName.empty() ? info.RegistryKeyName : metadata.DisplayName;
    info.Detail = metadata.Description.empty() ? kHandlerDetail : metadata.Description;
    info.HelpTitle = info.Caption;
    // Built from the detail chosen above, so a handler without a description gets the general
    // sentence in its help as well.
    info.HelpText = info.Detail + "\r\n\r\n" + kHandlerHelp;
}

} // namespace bh
