/*
 * Decides which parts of the scan may be relied on, read or claimed, and turns paths written by
 * other programs into paths of the scan tree. The constructor fixes the name comparison rule for
 * the path-keyed caches, then fills the two folder lists that the claim checks read. Folder,
 * metadata, drive type and device answers are worked out on first request and kept. Doubtful input
 * such as a null entry or an empty path gets the answer that holds the caller back.
 * CanReadScannedVolume stands outside the class because its result is one of the constructor's
 * options.
 */
#include "storage/development_context.h"

#include "platform/device_volume_serial.h"
#include "platform/directory_path.h"
#include "platform/file_attributes.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/volume_info.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "storage/analysis_paths.h"
#include "storage/configured_path.h"
#include "storage/project_markers.h"
#include "storage/scan_lookup.h"
#include "storage/settings_read_context.h"

namespace bh {

namespace {

bool HasDrivePart(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The Windows form of a tree path on the volume: "X:\names"; "" outside it.
std::string WindowsFormOf(const std::string& treePath, const TWindowsVolumeContext& volume,
                          TNameComparison rule) {
    const std::string& root = volume.GetVolumeRoot();
    if (!IsSameOrBelowPath(treePath, root, rule))
        return {};
    // The start is capped because substr throws past the end, which a root longer than the tree
    // path would cause. With root "/mnt/win" and letter C, "/mnt/win/src/app" leaves "/src/app"
    // and becomes "C:\src\app"; the root itself becomes "C:\".
    std::string_view rest = std::string_view(treePath).substr(std::min(treePath.size(), root.size()));
    std::string form{volume.GetLetter(), ':', '\\'};
    for (char c : rest.substr(rest.starts_with('/') ? 1 : 0))
        form.push_back(c == '/' ? '\\' : c);
    return form;
}

} // namespace

// The later initialisers read fOptions and fRule, so these must stay declared ahead of the others
// in the class: members are built in declaration order. Target must be set even when a scan is
// given, because LoadProtectedFolders dereferences it.
TDevelopmentContext::TDevelopmentContext(TDevelopmentContextOptions options)
    : fOptions(std::move(options)),
      fRule(fOptions.Scan ? fOptions.Scan->GetComparison() : fOptions.Target->GetRule()),
      fScanRootPath(fOptions.Scan ? fOptions.Scan->GetFullPath() : fOptions.Target->GetScanRoot()),
      fFailedFolders(fOptions.ScanErrors, fRule), fLoader({.CurrentScan = fOptions.Scan,
                                                           .ScanErrors = fOptions.ScanErrors,
                                                           .IsCancelled = fOptions.IsCancelled,
                                                           .ReadsAllowed = fOptions.ReadsAllowed}),
      fRegistry(fRule), fFolders(0, TPathHash{fRule}, TPathEqual{fRule}),
      fMetadata(0, TPathHash{fRule}, TPathEqual{fRule}),
      fRepositoryRoots(0, TPathHash{fRule}, TPathEqual{fRule}),
      fOwnEnvironment(MakeLinuxSettingsReadContext()) {
    LoadProtectedFolders();
}

TDevelopmentContext::~TDevelopmentContext() = default;

// Fills two lists that are tested differently: fUnclaimableRoots for the very same folder,
// fProtectedFolders for lying at or below a proposed output. A profile folder goes into both.
void TDevelopmentContext::LoadProtectedFolders() {
    const TAnalysisTarget& target = GetTarget();
    if (const TLinuxLocations* linux = target.GetLinuxLocations()) {
        fProtectedFolders = linux->ProtectedFolders;
        if (!linux->Home.empty())
            fUnclaimableRoots.push_back(linux->Home);
        return;
    }
    const TWindowsVolumeContext* volume = target.GetWindowsVolume();
    if (!volume)
        return;
    fProtectedFolders.push_back(volume->GetVolumeRoot());
    for (const TWindowsProfile& profile : volume->GetProfiles()) {
        fUnclaimableRoots.push_back(profile.Folder);
        fProtectedFolders.push_back(profile.Folder);
        const TWindowsKnownFolders& known = profile.KnownFolders;
        // Known folders are held as Windows paths. One that has no place on this volume comes back
        // empty from ToTreePath and is left out.
        for (const std::string* folder :
             {&known.AppData, &known.LocalAppData, &known.Desktop, &known.Documents, &known.Downloads,
              &known.Music, &known.Pictures, &known.Videos})
            if (std::string path = volume->ToTreePath(*folder); !path.empty())
                fProtectedFolders.push_back(std::move(path));
    }
    // The parent of the first profile, "/mnt/win/Users" for "/mnt/win/Users/one", is refused as a
    // project root. It needs no entry among the protected folders, since an output there would
    // contain the protected profile.
    if (!volume->GetProfiles().empty())
        fUnclaimableRoots.push_back(ExtractFileDir(volume->GetProfiles().front().Folder));
}

bool TDevelopmentContext::IsUsableEntry(const TIndexedFile* entry) {
    return entry && entry->GetWin32ActionsSafe() && !(entry->GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The entry test looks at the folder alone, the failed-folder test at its whole subtree: one
// unread folder deep below is enough to make the listing incomplete.
bool TDevelopmentContext::IsUsableCompleteFolder(const TIndexedFolder* folder) const {
    return IsUsableEntry(folder) && !HasFailedFolderAtOrBelow(folder->GetFullPath());
}

// Fills the mutable drive type cache without a lock, so it belongs on the analysis thread although
// it is const.
bool TDevelopmentContext::IsLocalFixedDrivePath(const std::string& path) const {
    if (path.empty() || path[0] != '/')
        return false;
    const TMountEntry* mount = FindMountOf(GetTarget().GetMounts(), TrimTrailingSeparators(path));
    if (!mount || IsNetworkFileSystemType(mount->FileSystemType))
        return false;
    auto known = fDriveTypes.find(mount->MountPoint);
    if (known == fDriveTypes.end())
        known = fDriveTypes.emplace(mount->MountPoint, GetMountDriveType(*mount)).first;
    return known->second == DRIVE_FIXED;
}

bool TDevelopmentContext::IsOnScannedDrive(const std::string& path) const {
    return GetTarget().IsSameDrive(path, fScanRootPath);
}

// Mount points are compared byte for byte and not with the scan's rule, since they are Linux paths
// even when the scanned volume ignores case.
bool TDevelopmentContext::IsMountRoot(std::string_view path) const {
    path = TrimTrailingSeparators(path);
    if (path == "/")
        return true;
    for (const TMountEntry& mount : GetTarget().GetMounts())
        if (mount.MountPoint == path)
            return true;
    return false;
}

TIndexedFolder* TDevelopmentContext::FindFolderCached(const std::string& path) {
    // The trimmed form is the key here and in RememberFolder, so "/src/app/" and "/src/app" share
    // one entry.
    const std::string_view key = TrimTrailingSeparators(path);
    if (key.empty() || key[0] != '/')
        return nullptr;
    if (auto it = fFolders.find(key); it != fFolders.end()) {
        ++fCounters.FolderHits;
        return it->second;
    }
    ++fCounters.FolderMisses;
    TIndexedFolder* folder = FindFolder(fOptions.Scan, std::string(key), fOptions.IsCancelled);
    fFolders.emplace(std::string(key), folder);
    return folder;
}

void TDevelopmentContext::RememberFolder(const std::string& path, TIndexedFolder* folder) {
    // Replaces an earlier entry, a remembered null included, where emplace would keep the old one.
    fFolders.insert_or_assign(std::string(TrimTrailingSeparators(path)), folder);
}

TIndexedFile* TDevelopmentContext::FindFileInFolder(const TIndexedFolder* folder,
                                                    std::string_view fullPath) const {
    if (!folder)
        return nullptr;
    fullPath = TrimTrailingSeparators(fullPath);
    const size_t slash = fullPath.rfind('/');
    if (slash == std::string_view::npos)
        return nullptr;
    // "/src/app/a.txt" gives "/src/app". A file directly under "/" has its slash at 0, where the
    // plain cut would give an empty name.
    const std::string_view dir = slash == 0 ? std::string_view("/") : fullPath.substr(0, slash);
    // Without this test, a file of the same name in another folder would be answered with this
    // folder's child.
    if (!SameNames(TrimTrailingSeparators(folder->GetFullPath()), dir, fRule))
        return nullptr;
    TIndexedFile* entry = folder->FindChild(fullPath.substr(slash + 1));
    return entry && !entry->IsFolder() ? entry : nullptr;
}

bool TDevelopmentContext::LoadProjectMetadataCached(const std::string& path, const TIndexedFile* fileEntry,
                                                    const TProjectXmlMetadata*& metadata) {
    if (auto it = fMetadata.find(TrimTrailingSeparators(path)); it != fMetadata.end()) {
        ++fCounters.MetadataHits;
        metadata = it->second.get();
        return metadata->Valid;
    }
    ++fCounters.MetadataMisses;
    std::unique_ptr<TProjectXmlMetadata> loaded;
    int32_t nodes = 0;
    const bool valid = fLoader.Load(path, fileEntry, loaded, nodes);
    fCounters.XmlNodesVisited += nodes;
    if (!valid)
        ++fCounters.MetadataInvalid;
    // The raw pointer is taken before the move empties `loaded`. It stays valid afterwards,
    // because the map takes over the same heap object and does not move it when it grows.
    metadata = loaded.get();
    fMetadata.insert_or_assign(std::string(TrimTrailingSeparators(path)), std::move(loaded));
    return valid;
}

bool TDevelopmentContext::HasCachedProjectMetadata(std::string_view path) const {
    return fMetadata.find(TrimTrailingSeparators(path)) != fMetadata.end();
}

void TDevelopmentContext::AddPreparedProjectMetadata(const std::string& path,
                                                     std::unique_ptr<TProjectXmlMetadata> metadata,
                                                     int32_t nodeVisitCount) {
    // A null is refused because a later cache hit reads Valid through the stored pointer. A path
    // already held keeps its object, so pointers handed out for it stay valid.
    if (!metadata || HasCachedProjectMetadata(path))
        return;
    ++fCounters.MetadataMisses;
    fCounters.XmlNodesVisited += nodeVisitCount;
    if (!metadata->Valid)
        ++fCounters.MetadataInvalid;
    fMetadata.emplace(std::string(TrimTrailingSeparators(path)), std::move(metadata));
}

// Ends at the first reason to say yes, so true means found or undecided, and false is the answer a
// caller can build on.
bool TDevelopmentContext::ContainsProjectMetadata(const TIndexedFolder* folder) const {
    if (!folder)
        return true;
    bool found = false;
    auto answer = [&found] {
        found = true;
        return itwaStop;
    };
    WalkIndexedTree(
        const_cast<TIndexedFolder*>(folder),
        [&](TIndexedFolder* entered, int32_t depth) {
            // An unusable folder may hide project files, and a cancelled walk has not seen them
            // all; both count as a hit.
            if (!IsUsableEntry(entered) || IsCancelled())
                return answer();
            if (depth > 0 && SameTextAscii(entered->GetName(), ".vscode"))
                return answer();
            return itwaContinue;
        },
        [&](TIndexedFile* file, int32_t) {
            if (IsCancelled() || IsProjectMarkerFileName(file->GetName()))
                return answer();
            return itwaContinue;
        },
        {}, {}, itcaDirect);
    return found;
}

bool TDevelopmentContext::IsPinOnScannedVolume(const TSafeDirectoryPathPin& pin) const {
    const uint32_t scanned = fOptions.Scan ? fOptions.Scan->GetVolumeSerialNumber() : 0;
    if (scanned == 0)
        return false;
    const uint64_t device = pin.GetIdentity().VolumeSerialNumber;
    // The answer depends on the device number and the scan's serial alone, so one comparison for
    // each device is enough.
    auto known = fScannedVolumeByDevice.find(device);
    if (known == fScannedVolumeByDevice.end())
        known = fScannedVolumeByDevice.emplace(device, IsDeviceOfVolume(device, scanned)).first;
    return known->second;
}

// Without a Windows volume the text is resolved as a Linux path and `environment` is not used.
// With one, it first becomes a full Windows path, which ToTreePath maps back: with root
// "/mnt/win", letter C and base "/mnt/win/src/app", the value "out/bin" becomes
// "C:\src\app\out\bin" and then "/mnt/win/src/app/out/bin".
std::string TDevelopmentContext::ResolveWrittenPath(std::string_view value, const std::string& baseFolder,
                                                    TWrittenPathSyntax syntax,
                                                    const TWindowsEnvironment* environment,
                                                    TWrittenPathExpansion expansion) const {
    try {
        std::string text = Trim(value);
        if (text.empty() || text.find('\0') != std::string::npos)
            return {};
        const TWindowsVolumeContext* volume = GetTarget().GetWindowsVolume();
        if (!volume) {
            if (syntax == TWrittenPathSyntax::MSBuild)
                for (char& c : text)
                    if (c == '\\')
                        c = '/';
            // Here "$HOME" and "~" stay plain names, so "~/x" is joined to the base folder like
            // any relative path. Without a base folder the answer is empty.
            if (expansion == TWrittenPathExpansion::Literal) {
                if (text[0] != '/')
                    text = baseFolder.empty() ? std::string() : JoinPath(baseFolder, text);
                return text.empty() ? std::string() : NormalizeDirectoryPath(text);
            }
            const TLinuxLocations* linux = GetTarget().GetLinuxLocations();
            std::string path = NormalizeConfiguredPath(text, baseFolder, linux ? linux->Home : std::string(),
                                                       fOwnEnvironment);
            return !path.empty() && path[0] == '/' ? path : std::string();
        }
        if (expansion == TWrittenPathExpansion::Environment)
            text = (environment ? *environment : volume->GetSystemEnvironment()).Expand(text);
        // Done after the expansion, because a variable's value may bring forward slashes of its
        // own, and the prefix tests below look for backslashes.
        for (char& c : text)
            if (c == '/')
                c = '\\';
        std::string windowsPath;
        // The order matters: a network path also starts with a single backslash, so the double one
        // must be tested first. With letter C, "\src" becomes "C:\src".
        if (HasDrivePart(text))
            windowsPath = text;
        else if (text.starts_with("\\\\"))
            return {}; // a network path
        else if (text.starts_with('\\'))
            windowsPath = std::string{volume->GetLetter(), ':'} + text;
        else if (!baseFolder.empty()) {
            windowsPath = WindowsFormOf(std::string(TrimTrailingSeparators(baseFolder)), *volume, fRule);
            if (windowsPath.empty())
                return {};
            if (windowsPath.back() != '\\')
                windowsPath += '\\';
            windowsPath += text;
        } else
            return {};
        std::string path = volume->ToTreePath(windowsPath);
        return path.empty() ? std::string() : std::string(TrimTrailingSeparators(path));
    } catch (...) {
        return {};
    }
}

bool TDevelopmentContext::IsUnclaimableProjectRoot(std::string_view path) const {
    path = TrimTrailingSeparators(path);
    if (path.empty() || IsMountRoot(path))
        return true;
    if (const TWindowsVolumeContext* volume = GetTarget().GetWindowsVolume())
        if (SameNames(path, TrimTrailingSeparators(volume->GetVolumeRoot()), fRule))
            return true;
    for (const std::string& root : fUnclaimableRoots)
        if (SameNames(path, TrimTrailingSeparators(root), fRule))
            return true;
    return false;
}

bool TDevelopmentContext::IsOrContainsProtectedFolder(std::string_view path) const {
    path = TrimTrailingSeparators(path);
    if (path.empty())
        return true;
    // The protected folder is tested against the path, not the reverse. With "/home/one/Documents"
    // protected, an output at "/home/one" is refused, while "/home/one/Documents/app/bin" passes.
    for (const std::string& folder : fProtectedFolders)
        if (IsSameOrBelowPath(folder, path, fRule))
            return true;
    return false;
}

// Tests the facts recorded by the scan first and pins the root last, so a volume refused on its
// record is not opened at all.
bool CanReadScannedVolume(const TIndexedRootFolder* scan, const TFailedFolders& failedFolders) {
    if (!scan)
        return false;
    const TScanTarget& target = scan->GetTarget();
    if (target.MountPoint.empty() || target.Device.empty() || target.DriveType != DRIVE_FIXED)
        return false;
    const uint32_t serial = scan->GetVolumeSerialNumber();
    if (serial == 0 || !TDevelopmentContext::IsUsableEntry(scan))
        return false;
    const std::string rootPath = scan->GetFullPath();
    if (failedFolders.Contains(rootPath))
        return false;
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    bool isReparsePoint = false;
    DWORD errorCode = ERROR_SUCCESS;
    if (!TSafeDirectoryPathPin::TryCreate(rootPath, pin, isReparsePoint, errorCode,
                                          RecordedIdentityOf(scan->GetRootIdentity())))
        return false;
    // Another volume may be mounted at the same path by now, so a root that opens is not enough:
    // the device behind the pin must match the scanned serial.
    return IsDeviceOfVolume(pin->GetIdentity().VolumeSerialNumber, serial);
}

} // namespace bh
