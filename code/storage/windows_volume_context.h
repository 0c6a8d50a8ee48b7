#pragma once
// What the analyses know of a Windows volume they scan, read from its own
// files and hives: its drive letter (the drive of SystemRoot, else C), the
// system folders and environment, and every user profile with its folders
// and environment. %VAR% references expand from these environments, never
// from ours.
//
// Windows paths become tree paths here and nowhere else: the letter of the
// volume becomes its mount point, "\" becomes "/", and each name is matched
// without regard to case against the volume's folders (junctions are not
// followed). A path on another letter is on another drive.
//
// The hives stay open for the life of the context: HKLM is the SOFTWARE and
// SYSTEM hive (CurrentControlSet the set named by Select\Current), HKCU a
// profile's NTUSER.DAT. A context is read-only once loaded and may be shared
// between threads.

#include "platform/folder_name_resolver.h"
#include "platform/windows_hive.h"
#include "storage/windows_environment.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

enum class TWindowsPathPlace : uint8_t {
    OnVolume,   // a path of the scanned volume
    OtherDrive, // a drive letter other than the volume's
    NotLocal,   // a relative or network path, or no path at all
};

struct TWindowsMappedPath {
    std::string Path; // the tree path; empty unless OnVolume
    TWindowsPathPlace Place = TWindowsPathPlace::NotLocal;
};

// A profile's shell folders in Windows form (expanded).
struct TWindowsKnownFolders {
    std::string AppData;
    std::string LocalAppData;
    std::string Desktop;
    std::string Documents;
    std::string Downloads;
    std::string Music;
    std::string Pictures;
    std::string Videos;
    std::string Captures;
};

struct TWindowsProfile {
    std::string Name;          // the folder's name below Users
    std::string Sid;           // from ProfileList; empty when no entry names the folder
    std::string Folder;        // the tree path
    std::string WindowsFolder; // "C:\Users\<name>"
    TWindowsKnownFolders KnownFolders;
    // The system environment with the profile's own variables and its
    // HKCU\Environment over it.
    TWindowsEnvironment Environment;
    TWindowsHivePtr UserHive; // NTUSER.DAT; null when it cannot be read
};

// The view of HKLM\SOFTWARE a caller asks for: the 32-bit view is WOW6432Node.
enum class TRegistryView : uint8_t { Native, Wow32 };

class TWindowsVolumeContext;
using TWindowsVolumeContextPtr = std::shared_ptr<const TWindowsVolumeContext>;

class TWindowsVolumeContext {
public:
    // Reads the volume whose root folder is `volumeRoot`. Missing or damaged
    // hives leave the defaults of the location table.
    static TWindowsVolumeContextPtr Load(const std::string& volumeRoot);

    const std::string& GetVolumeRoot() const { return fVolumeRoot; }
    char GetLetter() const { return fLetter; }
    // "ControlSet001" or the set Select\Current names.
    const std::string& GetCurrentControlSet() const { return fControlSet; }
    const TWindowsEnvironment& GetSystemEnvironment() const { return fSystemEnvironment; }
    const std::vector<TWindowsProfile>& GetProfiles() const { return fProfiles; }

    // HKLM keys: "SOFTWARE\..." and "SYSTEM\..." ("CurrentControlSet" taken
    // as the current set). ERROR_FILE_NOT_FOUND for other roots.
    DWORD OpenLocalMachineKey(std::string_view path, TRegistryView view, TWindowsHiveKey& key) const;
    // HKCU keys of a profile; both views are the same key.
    DWORD OpenUserKey(const TWindowsProfile& profile, std::string_view path, TWindowsHiveKey& key) const;

    // %VAR% expanded from the profile's environment, or the system's without one.
    std::string Expand(std::string_view text, const TWindowsProfile* profile = nullptr) const;
    // A Windows path as a tree path.
    TWindowsMappedPath MapPath(std::string_view windowsPath) const;
    // The tree path of a Windows path on this volume, else "".
    std::string ToTreePath(std::string_view windowsPath) const;
    // A tree folder and relative names ("\" or "/" between them) joined, each
    // name matched without regard to case.
    std::string JoinLocation(const std::string& treeFolder, std::string_view relative) const;

private:
    explicit TWindowsVolumeContext(std::string volumeRoot);
    void LoadSystem();
    void LoadProfiles();
    void LoadProfile(TWindowsProfile& profile);
    std::string WindowsFormOf(const std::vector<std::string>& names) const;

    std::string fVolumeRoot;
    char fLetter = 'C';
    std::string fControlSet = "ControlSet001";
    TWindowsHivePtr fSoftware;
    TWindowsHivePtr fSystem;
    TWindowsEnvironment fSystemEnvironment;
    std::vector<TWindowsProfile> fProfiles;
    mutable TFolderNameResolver fResolver;
};

} // namespace bh
