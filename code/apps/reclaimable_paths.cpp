/*
 * Turns configured text and known places into folders of the scan tree and adds the caches found
 * there to a builder. NormalizeLocalFolderPath is the gate for values from variables, settings and
 * the registry: it unquotes and expands them and gives "" for whatever does not name a folder
 * below a root. The browser and store helpers look up fixed names under each direct child of a
 * given folder. A place that is not in the tree adds nothing, so candidates need no check
 * beforehand.
 */
#include "apps/reclaimable_paths.h"

#include "platform/directory_path.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "scan/indexed_root_folder.h"
#include "storage/analysis_paths.h"
#include "storage/analysis_target.h"
#include "storage/scan_lookup.h"

#include <cstdlib>
#include <initializer_list>

namespace bh {

namespace {

// Removes one pair of quotes after trimming, and blanks inside the quotes stay. The length test
// keeps a lone quote character from being taken for both the opening and the closing one.
std::string Unquoted(const std::string& text) {
    std::string trimmed = Trim(text);
    if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"')
        trimmed = trimmed.substr(1, trimmed.size() - 2);
    return trimmed;
}

bool IsVariableCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// "~" and "~/" at the start, $NAME and ${NAME} anywhere; an unset variable
// stays as written. The home is our user's (`home`), $HOME too.
std::string ExpandLinuxText(const std::string& text, const std::string& home) {
    std::string out;
    size_t pos = 0;
    // Only the tilde is skipped, so the slash is copied by the loop: with home /home/u, "~/pip"
    // becomes "/home/u/pip". A form like "~name/x" is not expanded, and NormalizeLocalFolderPath
    // then refuses it for not starting with a slash.
    if (text == "~" || text.rfind("~/", 0) == 0) {
        out = home;
        pos = 1;
    }
    while (pos < text.size()) {
        if (text[pos] != '$') {
            out.push_back(text[pos++]);
            continue;
        }
        const bool braced = pos + 1 < text.size() && text[pos + 1] == '{';
        size_t start = pos + (braced ? 2 : 1);
        size_t end = start;
        while (end < text.size() && IsVariableCharacter(text[end]))
            ++end;
        // For "${A}/b" the name runs from 2 to 3, the brace at 3 closes it, and reading goes on at
        // 4. An unclosed "${A" or a "$" without a name is copied as it stands.
        const bool closed = !braced || (end < text.size() && text[end] == '}');
        const char* value = nullptr;
        if (end > start && closed) {
            const std::string name = text.substr(start, end - start);
            value = name == "HOME" && !home.empty() ? home.c_str() : std::getenv(name.c_str());
        }
        // Copies just the dollar sign; the rest of the name follows as ordinary characters on the
        // next rounds.
        if (!value) {
            out.push_back(text[pos++]);
            continue;
        }
        // The inserted value is not scanned again, so a "$" inside it stays. A variable that is
        // set but empty vanishes: "$E/x" becomes "/x".
        out += value;
        pos = end + (braced ? 1 : 0);
    }
    return out;
}

void AddChildFolders(TReclaimableDataBuilder& builder, TIndexedRootFolder* scan,
                     const TAnalysisTarget& target, const std::string& parentPath,
                     std::initializer_list<const char*> relatives,
                     const TReclaimableDataCancellationCheck& isCancelled) {
    TIndexedFolder* parent = FindFolder(scan, parentPath);
    if (!parent)
        return;
    // Goes one level down only, and every direct child is tried, whether or not it is a profile or
    // package; a child without the wanted subfolders simply adds nothing.
    for (TIndexedFolder* child : parent->GetFolders()) {
        if (isCancelled && isCancelled())
            return;
        const std::string childPath = child->GetFullPath();
        for (const char* relative : relatives)
            AddFolderByPath(builder, scan, target.JoinLocation(childPath, relative));
    }
}

} // namespace

void AddFolderByPath(TReclaimableDataBuilder& builder, TIndexedRootFolder* scan, const std::string& path) {
    builder.AddFolder(FindFolder(scan, path));
}

TIndexedFile* FindIndexedFileByPath(TIndexedRootFolder* scan, const std::string& path) {
    return FindScannedFile(scan, path);
}

std::string NormalizeLocalFolderPath(const std::string& text, const TAnalysisTarget& target,
                                     const TWindowsProfile* profile) {
    const std::string unquoted = Unquoted(text);
    if (unquoted.empty())
        return {};
    if (const TWindowsVolumeContext* windows = target.GetWindowsVolume()) {
        const std::string expanded = windows->Expand(unquoted, profile);
        // At least one name must follow the drive, so a bare "C:\" is refused and a setting can
        // never make a whole volume count as cache.
        TWindowsDrivePath parsed;
        if (expanded.size() < 3 || !ParseWindowsDrivePath(expanded, parsed) || parsed.Names.empty())
            return {};
        return windows->ToTreePath(expanded);
    }
    const TLinuxLocations* linux = target.GetLinuxLocations();
    const std::string expanded = ExpandLinuxText(unquoted, linux ? linux->Home : GetHomeFolder());
    // Also refuses text that begins with an unset variable, since that still starts with "$".
    if (expanded.empty() || expanded[0] != '/')
        return {};
    const std::string path = NormalizeDirectoryPath(expanded);
    if (path.empty() || path == "/")
        return {};
    // A mount point is refused for the same reason as "/": it would count a whole file system.
    // With /data mounted, "/data" gives "" while "/data/pip" is accepted.
    for (const TMountEntry& mount : target.GetMounts())
        if (mount.MountPoint == path)
            return {};
    return path;
}

std::string GetSystemTempFolder(const TAnalysisTarget& target) {
    const TWindowsVolumeContext* windows = target.GetWindowsVolume();
    if (!windows)
        return {};
    TWindowsHiveKey key;
    std::string value;
    // The value is read only if the key opened. A missing value, or one that names no usable
    // folder, leads on to the SystemTemp folder below the system root.
    if (windows->OpenLocalMachineKey("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                                     TRegistryView::Native, key) == ERROR_SUCCESS &&
        key.GetString("SystemTemp", value) == ERROR_SUCCESS) {
        std::string folder = NormalizeLocalFolderPath(value, target);
        if (!folder.empty())
            return folder;
    }
    const std::string systemRoot = windows->GetSystemEnvironment().Get("SystemRoot").value_or("");
    return windows->ToTreePath(JoinWindowsPath(systemRoot, "SystemTemp"));
}

void AddChromiumCacheFolders(TReclaimableDataBuilder& builder, TIndexedRootFolder* scan,
                             const TAnalysisTarget& target, const std::string& userDataPath,
                             const TReclaimableDataCancellationCheck& isCancelled) {
    if (userDataPath.empty() || !FindFolder(scan, userDataPath))
        return;
    // These shader caches lie directly in the user data folder, beside the profiles; two of the
    // names are looked up again inside each child below.
    for (const char* shaders : {"ShaderCache", "GrShaderCache", "GraphiteDawnCache"})
        AddFolderByPath(builder, scan, target.JoinLocation(userDataPath, shaders));
    // The children include the shader folders just added, but whatever is found inside them is
    // already counted and adds nothing.
    AddChildFolders(
        builder, scan, target, userDataPath,
        {"Cache", "Code Cache", "GPUCache", "Network/Cache", "GrShaderCache", "GraphiteDawnCache"},
        isCancelled);
}

void AddFirefoxCacheFolders(TReclaimableDataBuilder& builder, TIndexedRootFolder* scan,
                            const TAnalysisTarget& target, const std::string& profilesPath,
                            const TReclaimableDataCancellationCheck& isCancelled) {
    if (!profilesPath.empty())
        AddChildFolders(builder, scan, target, profilesPath, {"cache2", "startupCache"}, isCancelled);
}

// Takes only the TempState folder of each package, so the rest of a package's data stays out of
// the amount.
void AddStoreAppTempFolders(TReclaimableDataBuilder& builder, TIndexedRootFolder* scan,
                            const TAnalysisTarget& target, const std::string& packagesPath,
                            const TReclaimableDataCancellationCheck& isCancelled) {
    if (!packagesPath.empty())
        AddChildFolders(builder, scan, target, packagesPath, {"TempState"}, isCancelled);
}

} // namespace bh
