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

std::string NormalizeSchedulePath(const std::string& Path) {
    // One step can leave work for another (blanks inside the quotes, a second
    // trailing "/"): the steps repeat until nothing changes, so that a
    // normalised path normalises to itself.
    std::string result = Path;
    for (;;) {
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

bool IsNetworkPath(const std::string& Path) {
    return IsNetworkPath(Path, ReadMountTable());
}

bool IsNetworkPath(const std::string& Path, const std::vector<TMountEntry>& Mounts) {
    const std::string path = NormalizeSchedulePath(Path);
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        return false;
    // Without any network file system mounted no path lies on one.
    if (std::none_of(Mounts.begin(), Mounts.end(),
                     [](const TMountEntry& mount) { return IsNetworkFileSystemType(mount.FileSystemType); }))
        return false;
    const std::string resolved = ResolvePathForMounts(path);
    const TMountEntry* mount = FindMountOf(Mounts, resolved.empty() ? path : resolved);
    return mount && IsNetworkFileSystemType(mount->FileSystemType);
}

bool IsLocalFullPath(const std::string& Path) {
    return IsLocalFullPath(Path, ReadMountTable());
}

bool IsLocalFullPath(const std::string& Path, const std::vector<TMountEntry>& Mounts) {
    const std::string path = NormalizeSchedulePath(Path);
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos &&
           !IsNetworkPath(path, Mounts);
}

bool IsReservedDeviceName(const std::string& Name) {
    std::string name = UpperCaseAscii(Name.substr(0, Name.find('.')));
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL")
        return true;
    return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) && name[3] >= '1' &&
           name[3] <= '9';
}

std::string SanitizeScheduleName(const std::string& Name) {
    const std::string trimmed = Trim(Name);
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
    result = TrimTrailingBlanksAndDots(Trim(result));
    if (result.empty())
        result = "Scheduled scan";
    if (Utf16Length(result) > kMaximumFolderNameCharacters || result.size() > kMaximumFolderNameBytes) {
        std::string_view cut = Utf16Prefix(result, kMaximumFolderNameCharacters);
        cut = Utf8BytePrefix(cut, kMaximumFolderNameBytes);
        result = TrimTrailingBlanksAndDots(std::string(cut));
    }
    if (IsReservedDeviceName(result))
        result = "_" + result;
    return result;
}

std::string GetScheduledFolder() {
    return JoinPath(GetSavedScansFolder(), "Scheduled");
}

std::string GetScheduledOutputFolder(const std::string& Name) {
    return JoinPath(GetScheduledFolder(), SanitizeScheduleName(Name));
}

std::string GetUniqueScheduledOutputFolder(const std::string& Name, const std::vector<std::string>& Reserved,
                                           const std::string& Current) {
    const std::string base = SanitizeScheduleName(Name);
    const std::string current = NormalizeSchedulePath(Current);
    auto isReserved = [&](const std::string& candidate) {
        return std::any_of(Reserved.begin(), Reserved.end(), [&](const std::string& reserved) {
            return NormalizeSchedulePath(reserved) == candidate;
        });
    };
    std::string candidate = GetScheduledOutputFolder(Name);
    for (int n = 2;; ++n) {
        const std::string normalized = NormalizeSchedulePath(candidate);
        const bool free = (!current.empty() && normalized == current) || !EntryExists(candidate);
        if (free && !isReserved(normalized))
            return candidate;
        candidate = JoinPath(GetScheduledFolder(), base + " (" + std::to_string(n) + ")");
    }
}

bool IsManagedScheduledFolder(const std::string& Path) {
    const std::string path = NormalizeSchedulePath(Path);
    const std::string root = NormalizeSchedulePath(GetScheduledFolder());
    return !path.empty() && path != root && NormalizeSchedulePath(ExtractFileDir(path)) == root &&
           ExtractFileName(path) != "." && ExtractFileName(path) != "..";
}

} // namespace bh
