/*
 * Brings schedule paths into one comparable form, and from it decides whether a folder is local
 * and which results folder a schedule gets. Folders are compared only after NormalizeSchedulePath,
 * so quotes, outer blanks and trailing slashes make no difference. A schedule name is sanitised,
 * joined to the Scheduled folder and numbered until the result is free. Nothing is created here: a
 * folder found free can be taken before the caller creates it.
 */
#include "schedule/schedule_paths.h"

#include "foundation/diagnostic_log.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/mount_table.h"
#include "platform/text.h"
#include "platform/volume_info.h"
#include "volume/win32_safe_name.h"

#include <algorithm>

namespace bh {

namespace {

constexpr size_t kMaximumFolderNameCharacters = 120;
// Linux names are limited to 255 bytes: room stays for " (n)".
constexpr size_t kMaximumFolderNameBytes = 200;

std::string TrimTrailingBlanksAndDots(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

bool EntryExists(const std::string& path) {
    TFileStatus status;
    return StatPath(path, status) == ERROR_SUCCESS;
}

} // namespace

std::string NormalizeSchedulePath(const std::string& path) {
    // One step can leave work for another (blanks inside the quotes, a second
    // trailing "/"): the steps repeat until nothing changes, so that a
    // normalised path normalises to itself.
    std::string result = path;
    for (;;) {
        // Each pass only shortens the text, so the loop ends. The quoted text " /data// " loses
        // its quotes in the first pass, its blanks and slashes in the second, and the third finds
        // /data unchanged.
        std::string next = Trim(result);
        if (next.size() >= 2 && next.front() == '"' && next.back() == '"')
            next = next.substr(1, next.size() - 2);
        while (next.size() > 1 && next.back() == '/')
            next.pop_back();
        if (next == result)
            return result;
        result = std::move(next);
    }
}

bool IsNetworkPath(const std::string& path) {
    return IsNetworkPath(path, ReadMountTable());
}

bool IsNetworkPath(const std::string& path, const std::vector<TMountEntry>& mounts) {
    const std::string normalized = NormalizeSchedulePath(path);
    if (normalized.empty() || normalized.front() != '/' || normalized.find('\0') != std::string::npos)
        return false;
    // Without any network file system mounted no path lies on one.
    if (std::none_of(mounts.begin(), mounts.end(),
                     [](const TMountEntry& mount) { return IsNetworkFileSystemType(mount.FileSystemType); }))
        return false;
    // The resolved path decides, as the written one can lead to another mount; an empty resolution
    // falls back to the path as written.
    const std::string resolved = ResolvePathForMounts(normalized);
    const TMountEntry* mount = FindMountOf(mounts, resolved.empty() ? normalized : resolved);
    return mount && IsNetworkFileSystemType(mount->FileSystemType);
}

bool IsLocalFullPath(const std::string& path) {
    return IsLocalFullPath(path, ReadMountTable());
}

// The form is tested here as well because IsNetworkPath also answers false for malformed paths:
// its negation alone would call the relative path docs local.
bool IsLocalFullPath(const std::string& path, const std::vector<TMountEntry>& mounts) {
    const std::string normalized = NormalizeSchedulePath(path);
    return !normalized.empty() && normalized.front() == '/' && normalized.find('\0') == std::string::npos &&
           !IsNetworkPath(normalized, mounts);
}

TScheduleFolderCheck CheckScheduleFolders(const std::string& scanPath, const std::string& outputDirectory) {
    // One reading of the mount table serves all the checks, so they cannot disagree when a mount
    // changes meanwhile.
    const std::vector<TMountEntry> mounts = ReadMountTable();
    TScheduleFolderCheck check;
    check.ScanFolderIsLocal = IsLocalFullPath(scanPath, mounts) && DirectoryExists(scanPath);
    check.OnNetwork = IsNetworkPath(scanPath, mounts) || IsNetworkPath(outputDirectory, mounts);
    return check;
}

// Only the part before the first dot counts, in upper or lower case: nul.txt is reserved, COM0 and
// COM10 are not.
bool IsReservedDeviceName(const std::string& name) {
    std::string upper = UpperCaseAscii(name.substr(0, name.find('.')));
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL")
        return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
           upper[3] <= '9';
}

std::string SanitizeScheduleName(const std::string& name) {
    const std::string trimmed = Trim(name);
    std::string result;
    bool lastReplaced = false;
    for (char c : trimmed) {
        if (IsForbiddenWin32NameChar(static_cast<unsigned char>(c))) {
            if (!lastReplaced)
                result += '_';
            lastReplaced = true;
        } else {
            result += c;
            lastReplaced = false;
        }
    }
    // This trim follows the replacing, so a name of dots alone ends up empty here and takes the
    // default name.
    result = TrimTrailingBlanksAndDots(Trim(result));
    if (result.empty())
        result = "Scheduled scan";
    if (Utf16Length(result) > kMaximumFolderNameCharacters || result.size() > kMaximumFolderNameBytes) {
        // Both limits apply in turn: 120 characters of three bytes take 360 bytes, so for them the
        // byte limit cuts. The cut can end at a blank or dot, hence another trim.
        std::string_view cut = Utf16Prefix(result, kMaximumFolderNameCharacters);
        cut = Utf8BytePrefix(cut, kMaximumFolderNameBytes);
        result = TrimTrailingBlanksAndDots(std::string(cut));
    }
    // The underscore changes the part before the dot, which is what is reserved: nul.txt becomes
    // _nul.txt.
    if (IsReservedDeviceName(result))
        result = "_" + result;
    return result;
}

std::string GetScheduledFolder() {
    return JoinPath(GetSavedScansFolder(), "Scheduled");
}

std::string GetScheduledOutputFolder(const std::string& name) {
    return JoinPath(GetScheduledFolder(), SanitizeScheduleName(name));
}

std::string GetUniqueScheduledOutputFolder(const std::string& name, const std::vector<std::string>& reserved,
                                           const std::string& current) {
    const std::string base = SanitizeScheduleName(name);
    const std::string normalizedCurrent = NormalizeSchedulePath(current);
    auto isReserved = [&](const std::string& candidate) {
        return std::any_of(reserved.begin(), reserved.end(), [&](const std::string& reservedFolder) {
            return NormalizeSchedulePath(reservedFolder) == candidate;
        });
    };
    std::string candidate = GetScheduledOutputFolder(name);
    for (int n = 2;; ++n) {
        const std::string normalized = NormalizeSchedulePath(candidate);
        // The current folder passes although it exists, so an edited schedule can keep it; being
        // reserved still rules it out. With Daily on the disk and not current, the next try is
        // "Daily (2)".
        const bool free =
            (!normalizedCurrent.empty() && normalized == normalizedCurrent) || !EntryExists(candidate);
        if (free && !isReserved(normalized))
            return candidate;
        candidate = JoinPath(GetScheduledFolder(), base + " (" + std::to_string(n) + ")");
    }
}

bool IsManagedScheduledFolder(const std::string& path) {
    const std::string normalized = NormalizeSchedulePath(path);
    const std::string root = NormalizeSchedulePath(GetScheduledFolder());
    // Scheduled/Daily passes; Scheduled/Daily/x and the root itself do not. The names "." and ".."
    // are refused because their parent in the text is the root, while they mean the root or the
    // folder above it.
    return !normalized.empty() && normalized != root &&
           NormalizeSchedulePath(ExtractFileDir(normalized)) == root && ExtractFileName(normalized) != "." &&
           ExtractFileName(normalized) != "..";
}

} // namespace bh
