#pragma once
// The scanned drive as the installed-application discovery sees it: the
// analysis target with the folder tests every source shares. Values read
// from a Windows volume (registry, manifests, command lines) are Windows
// texts; they become tree paths here, mapped into the volume. On a Linux
// volume the values are already POSIX paths.
//
// Made once per discovery and shared by its two threads: read-only apart
// from a drive-type cache under its own lock.

#include "platform/mount_table.h"
#include "platform/text.h"
#include "storage/analysis_target.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bh {

class TInstalledAppVolume {
public:
    explicit TInstalledAppVolume(TAnalysisTargetPtr target);

    const TAnalysisTarget& GetTarget() const { return *fTarget; }
    const TAnalysisTargetPtr& GetTargetPtr() const { return fTarget; }
    bool IsWindowsVolume() const { return fTarget->IsWindowsVolume(); }
    // Null on a Linux volume.
    const TWindowsVolumeContext* GetWindows() const { return fTarget->GetWindowsVolume(); }
    TNameComparison GetRule() const { return fTarget->GetRule(); }
    // The scanned drive's root, as the discovery was given it.
    const std::string& GetDriveRoot() const { return fTarget->GetScanRoot(); }

    // Windows texts. %VAR% expands from the profile's environment, or the
    // system's without one; trimmed. Unchanged on a Linux volume, but trimmed.
    std::string ExpandEnvironmentValue(std::string_view text, const TWindowsProfile* profile = nullptr) const;
    // Expanded, trimmed, a leading double quote removed with everything from
    // the next one, trimmed again, without a trailing "\" or "/".
    std::string NormalizeRegistryPath(std::string_view value, const TWindowsProfile* profile = nullptr) const;

    // A path value as a tree path, without any test; "" when it names nothing
    // on this volume (another drive letter, a relative or network path).
    std::string ToTreePath(std::string_view path) const;

    // The value names a real local folder on a removable, fixed or RAM drive,
    // reached from "/" through folders only (no symbolic link, no junction on
    // the way). `folder` receives the tree path as far as it was normalised,
    // also on False.
    bool TryGetLocalFolder(std::string_view path, std::string& folder) const;
    // Tree paths.
    bool IsExistingDirectory(const std::string& path) const;
    bool IsExistingFile(const std::string& path) const;
    // On the scanned drive: below its root and on its mounted file system.
    bool IsOnScannedVolume(std::string_view path) const;
    // An existing folder on the scanned drive that is neither the drive root
    // nor a shared or personal root that holds other programs' data: the
    // system folder and what lies inside it, the program-files folders
    // themselves and what lies inside their Common Files, ProgramData, and
    // each profile with its application-data and personal folders; on a Linux
    // volume "/", /usr, /usr/local, /opt, /var, the home folder, the XDG base
    // and user directories.
    bool IsAttributableFolder(std::string_view folder) const;

    // The drive type of the mount that holds a tree path (DRIVE_* of volume_info.h).
    uint32_t GetDriveType(std::string_view path) const;

private:
    void AddExcluded(std::vector<std::string>& list, const std::string& treePath);

    TAnalysisTargetPtr fTarget;
    std::string fVolumeRoot;
    std::vector<std::string> fExcludedFolders;     // never attributed themselves
    std::vector<std::string> fExcludedFolderTrees; // nor anything inside them
    mutable std::mutex fLock;
    mutable std::unordered_map<std::string, uint32_t> fDriveTypes; // by mount point
};

// The names of the files and of the folders directly in a folder (no
// symbolic links, no mount points), in listing order; False when it cannot
// be listed.
bool ListFolder(const std::string& path, std::vector<std::string>& files, std::vector<std::string>& folders);

} // namespace bh
