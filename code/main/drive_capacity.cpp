/*
 * Builds the status text for the volume that holds a path: mount point, shortened label, free and
 * total space, with a used percentage and a fill state. The mount is looked up once and handed on
 * to the caption and the space query. States 1 to 3 rise as space runs out, and 0 stands for space
 * that could not be read.
 */
#include "main/drive_capacity.h"

#include "foundation/drives.h"
#include "foundation/size_format.h"
#include "platform/mount_table.h"
#include "platform/text.h"
#include "platform/volume_label.h"

#include <algorithm>

namespace bh {

uint8_t DriveCapacityState(uint64_t totalBytes, uint64_t freeBytes) {
    // With a total of 1000, up to 50 free gives 3, 51 to 100 gives 2, and 101 or more gives 1.
    // Dividing the total keeps large sizes from overflowing. A total of 0 with nothing free would
    // give 3, so FormatDriveCapacity rules it out beforehand.
    if (totalBytes / 20 >= freeBytes)
        return 3;
    if (totalBytes / 10 < freeBytes)
        return 1;
    return 2;
}

int32_t DriveUsedPercent(uint64_t totalBytes, uint64_t freeBytes) {
    if (totalBytes == 0)
        return 0;
    // More free than total counts as nothing used, where the unsigned subtraction would wrap.
    uint64_t used = freeBytes >= totalBytes ? 0 : totalBytes - freeBytes;
    long double percent = static_cast<long double>(used) * 100.0L / static_cast<long double>(totalBytes);
    // Rounds half up: 665 used of 1000 is 66.5 and shows as 67.
    return std::clamp(static_cast<int32_t>(percent + 0.5L), 0, 100);
}

std::string GetPathVolumeRoot(const std::string& path) {
    if (path.empty())
        return {};
    return GetMountPointOfPath(path);
}

std::string ShortenVolumeLabel(const std::string& label) {
    std::u16string units = Utf8ToUtf16(label);
    // Counted in UTF-16 units, not bytes: 18 stay whole, while 19 become 15 plus three dots, 18
    // again.
    if (units.size() <= 18)
        return label;
    return Utf16ToUtf8(units.substr(0, 15)) + "...";
}

std::string GetShortVolumeLabel(const std::string& root) {
    std::optional<TMountEntry> mount = GetMountOfPath(root);
    // A folder inside a mount gets no label; only the mount point itself does.
    if (!mount || mount->MountPoint != root)
        return {};
    return ShortenVolumeLabel(GetVolumeLabel(*mount));
}

namespace {

std::optional<TMountEntry> MountOfPath(const std::string& path) {
    return path.empty() ? std::nullopt : GetMountOfPath(path);
}

// The caption from the mount that holds the path, looked up once by the caller.
std::string VolumeCaption(const std::string& path, const std::optional<TMountEntry>& mount) {
    std::string caption = mount ? mount->MountPoint : path;
    // The root "/" keeps its slash, or the caption would be empty.
    if (caption.size() > 1 && caption.back() == '/')
        caption.pop_back();
    std::string label = mount ? ShortenVolumeLabel(GetVolumeLabel(*mount)) : std::string();
    if (!label.empty())
        caption += " (" + label + ")";
    return caption;
}

} // namespace

std::string FormatVolumeCaption(const std::string& path) {
    return VolumeCaption(path, MountOfPath(path));
}

// Runs on the UI thread with every status update: the mount table is read once.
std::string FormatDriveCapacity(const std::string& path, int32_t& percent, uint8_t& state) {
    std::optional<TMountEntry> mount = MountOfPath(path);
    std::string caption = VolumeCaption(path, mount);
    uint64_t total = 0, free = 0;
    if (mount && GetDiskSpace(mount->MountPoint, total, free) && total > 0) {
        percent = DriveUsedPercent(total, free);
        state = DriveCapacityState(total, free);
        return caption + " " + FormatByteSize(static_cast<int64_t>(free)) + " free of " +
               FormatByteSize(static_cast<int64_t>(total));
    }
    percent = 0;
    state = 0;
    return caption + " Space unavailable";
}

std::string FormatOnlineOnlySkippedMessage(int32_t count) {
    if (count == 1)
        return "1 online-only file was skipped to avoid downloading it.\r\n\r\nMake the file available "
               "offline in "
               "your cloud storage app, rescan, and run the operation again to include it.";
    return FormatCount(count) +
           " online-only files were skipped to avoid downloading them.\r\n\r\nMake the files available "
           "offline in "
           "your cloud storage app, rescan, and run the operation again to include them.";
}

} // namespace bh
