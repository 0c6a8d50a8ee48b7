/*
 * Maps texts read from the scanned drive to tree paths and decides which folders may be credited
 * to an application. The constructor fills two exclusion lists, from the Windows environment and
 * profiles or from the Linux locations, and IsAttributableFolder later tests candidates against
 * them. TryGetLocalFolder first settles whether a text names a reachable local folder, and its
 * tree path can then go on to IsAttributableFolder. The two are separate tests: the first says
 * nothing about the scanned drive or the exclusions.
 */
#include "apps/installed_app_volume.h"

#include "apps/installed_app_builder.h"
#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"
#include "platform/file_status.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/unique_fd.h"
#include "platform/volume_info.h"
#include "storage/analysis_paths.h"
#include "storage/windows_environment.h"

#include <algorithm>

namespace bh {

namespace {

bool IsDelimiter(char c) {
    return c == '\\' || c == '/';
}

std::string WithoutTrailingDelimiters(std::string text) {
    while (!text.empty() && IsDelimiter(text.back()))
        text.pop_back();
    return text;
}

} // namespace

// fVolumeRoot is built from fTarget because the parameter has already been moved from; this relies
// on fTarget being declared first in the class.
TInstalledAppVolume::TInstalledAppVolume(TAnalysisTargetPtr target)
    : fTarget(std::move(target)), fVolumeRoot(TrimTrailingSeparators(fTarget->GetVolumeRoot())) {
    // IsOnScannedVolume compares with this root, so an empty one is replaced by the scan root.
    if (fVolumeRoot.empty())
        fVolumeRoot = fTarget->GetScanRoot();
    if (const TWindowsVolumeContext* windows = GetWindows()) {
        const TWindowsEnvironment& system = windows->GetSystemEnvironment();
        auto variable = [&](const char* name) { return system.Get(name).value_or(""); };
        // A variable that is unset or points to another drive gives an empty tree path, which
        // AddExcluded drops.
        AddExcluded(fExcludedFolderTrees, ToTreePath(variable("SystemRoot")));
        // The program-files folder itself is excluded by equality, its Common Files as a whole
        // tree: "C:\Program Files\Foo" can still be attributed, "C:\Program Files\Common
        // Files\Foo" can't.
        for (const char* programFiles : {"ProgramFiles", "ProgramFiles(x86)"}) {
            const std::string folder = variable(programFiles);
            AddExcluded(fExcludedFolders, ToTreePath(folder));
            if (!folder.empty())
                AddExcluded(fExcludedFolderTrees, ToTreePath(JoinWindowsPath(folder, "Common Files")));
        }
        AddExcluded(fExcludedFolders, ToTreePath(variable("ProgramData")));
        for (const TWindowsProfile& profile : windows->GetProfiles()) {
            const TWindowsKnownFolders& known = profile.KnownFolders;
            // The profile folder goes in as it stands, whereas the known folders below are Windows
            // texts and need ToTreePath first.
            AddExcluded(fExcludedFolders, profile.Folder);
            for (const std::string* folder :
                 {&known.AppData, &known.LocalAppData, &known.Desktop, &known.Documents, &known.Downloads,
                  &known.Music, &known.Pictures, &known.Videos})
                AddExcluded(fExcludedFolders, ToTreePath(*folder));
        }
    } else if (const TLinuxLocations* linux = fTarget->GetLinuxLocations()) {
        for (const char* system : {"/", "/usr", "/usr/local", "/opt", "/var"})
            AddExcluded(fExcludedFolders, system);
        for (const std::string* folder :
             {&linux->Home, &linux->ConfigHome, &linux->DataHome, &linux->CacheHome, &linux->Desktop,
              &linux->Documents, &linux->Downloads, &linux->Music, &linux->Pictures, &linux->Videos})
            AddExcluded(fExcludedFolders, *folder);
    }
}

void TInstalledAppVolume::AddExcluded(std::vector<std::string>& list, const std::string& treePath) {
    // Trimmed because IsAttributableFolder compares with a trimmed candidate.
    if (!treePath.empty())
        list.emplace_back(TrimTrailingSeparators(treePath));
}

std::string TInstalledAppVolume::ExpandEnvironmentValue(std::string_view text,
                                                        const TWindowsProfile* profile) const {
    std::string trimmed = Trim(text);
    if (trimmed.empty())
        return trimmed;
    if (const TWindowsVolumeContext* windows = GetWindows())
        return windows->Expand(trimmed, profile);
    return trimmed;
}

std::string TInstalledAppVolume::NormalizeRegistryPath(std::string_view value,
                                                       const TWindowsProfile* profile) const {
    // For the value "C:\App\" /x, quotes included, the opening quote goes, the text is cut at the
    // next one, and the last backslash is stripped, leaving C:\App. A quote that is never closed
    // keeps the rest of the text.
    std::string v = Trim(ExpandEnvironmentValue(value, profile));
    if (!v.empty() && v.front() == '"') {
        v.erase(0, 1);
        const size_t close = v.find('"');
        if (close != std::string::npos)
            v.resize(close);
    }
    return WithoutTrailingDelimiters(Trim(v));
}

std::string TInstalledAppVolume::ToTreePath(std::string_view path) const {
    if (const TWindowsVolumeContext* windows = GetWindows())
        return windows->ToTreePath(path);
    if (path.empty() || path.front() != '/')
        return {};
    return NormalizeDirectoryPath(std::string(path));
}

bool TInstalledAppVolume::TryGetLocalFolder(std::string_view path, std::string& folder) const {
    folder.clear();
    // Stripping comes before the length tests, so a bare root is refused: "C:\" shrinks to "C:"
    // and "/" to nothing.
    const std::string text = WithoutTrailingDelimiters(Trim(path));
    if (IsWindowsVolume()) {
        if (text.size() < 3 || text[1] != ':' || !IsDelimiter(text[2]))
            return false;
        TWindowsDrivePath parsed;
        if (!ParseWindowsDrivePath(text, parsed) || parsed.Names.empty())
            return false;
    } else if (text.size() < 2 || text.front() != '/') {
        return false;
    }
    folder = ToTreePath(text);
    if (folder.empty() || folder == "/")
        return false;
    // A path without a mount yields DRIVE_NO_ROOT_DIR and fails here too, as do network and
    // optical drives, before the pin is attempted.
    const uint32_t type = GetDriveType(folder);
    if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED && type != DRIVE_RAMDISK)
        return false;
    // The pin is destroyed on return and serves as a test alone; the reparse flag and the error
    // code are dropped, so a caller learns just yes or no.
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    bool isReparsePoint = false;
    DWORD error = ERROR_SUCCESS;
    return TSafeDirectoryPathPin::TryCreate(folder, pin, isReparsePoint, error);
}

// A failed status reads as absent, so a folder that can't be queried is treated like a missing
// one.
bool TInstalledAppVolume::IsExistingDirectory(const std::string& path) const {
    TFileStatus status;
    return !path.empty() && StatPath(path, status) == ERROR_SUCCESS && status.Kind == fkDirectory;
}

bool TInstalledAppVolume::IsExistingFile(const std::string& path) const {
    TFileStatus status;
    return !path.empty() && StatPath(path, status) == ERROR_SUCCESS && status.Kind == fkFile;
}

bool TInstalledAppVolume::IsOnScannedVolume(std::string_view path) const {
    // Being below the root by name is not enough, since another file system may be mounted at a
    // folder inside it.
    return !path.empty() && IsSameOrBelowPath(path, fVolumeRoot, GetRule()) &&
           fTarget->IsOnScannedDrive(path);
}

bool TInstalledAppVolume::IsAttributableFolder(std::string_view folder) const {
    const std::string_view f = TrimTrailingSeparators(folder);
    if (f.empty() || !IsOnScannedVolume(f) || !IsExistingDirectory(std::string(f)))
        return false;
    const TNameComparison rule = GetRule();
    if (SameNames(f, TrimTrailingSeparators(GetDriveRoot()), rule))
        return false;
    // These refuse the folder and everything below it; the list after it refuses exact matches
    // alone, so a program's own folder inside ProgramData passes.
    for (const std::string& excluded : fExcludedFolderTrees)
        if (IsSameOrInsidePath(f, excluded, rule))
            return false;
    for (const std::string& excluded : fExcludedFolders)
        if (SameNames(f, excluded, rule))
            return false;
    return true;
}

bool ListFolder(const std::string& path, std::vector<std::string>& files, std::vector<std::string>& folders) {
    // Cleared before anything can fail, so a False result leaves both lists empty.
    files.clear();
    folders.clear();
    TUniqueFd fd;
    if (path.empty() || OpenDirectory(path, fd) != ERROR_SUCCESS)
        return false;
    TDirectoryEnumerator enumerator;
    if (enumerator.List(fd.Get(), TListingDetail::Status) != ERROR_SUCCESS)
        return false;
    for (const TDirectoryEntry& entry : enumerator.Entries()) {
        // Links and special files match neither branch and drop out.
        if (entry.Status.Kind == fkFile)
            files.emplace_back(entry.Name);
        else if (entry.Status.Kind == fkDirectory && !entry.IsMountPoint)
            folders.emplace_back(entry.Name);
    }
    return true;
}

uint32_t TInstalledAppVolume::GetDriveType(std::string_view path) const {
    const TMountEntry* mount = FindMountOf(fTarget->GetMounts(), TrimTrailingSeparators(path));
    if (!mount)
        return DRIVE_NO_ROOT_DIR;
    // The lock is held through the lookup of the type, so two threads asking about one mount query
    // it once, and the value is copied out before the lock is released.
    std::lock_guard lock(fLock);
    auto it = fDriveTypes.find(mount->MountPoint);
    if (it == fDriveTypes.end())
        it = fDriveTypes.emplace(mount->MountPoint, GetMountDriveType(*mount)).first;
    return it->second;
}

} // namespace bh
