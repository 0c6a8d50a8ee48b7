/*
 * Prepares where a scan is saved and what it is called. The folder functions create directories on
 * disk, while the display name and file name are composed as text from the root path and the time
 * passed in.
 */
#include "savedscans/save_scan_proposal.h"

#include "foundation/diagnostic_log.h"
#include "foundation/display_time.h"
#include "platform/directory_path.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"

#include <cstdio>

namespace bh {

namespace {

constexpr std::string_view kScanExtension = ".scan";

} // namespace

std::string GetSavedScanFolder() {
    const std::string folder = GetSavedScansFolder();
    CreateSavedScanFolder(folder);
    return folder;
}

void CreateSavedScanFolder(const std::string& folder) {
    if (!ForceDirectories(folder))
        RaiseOSError(ERROR_PATH_NOT_FOUND, folder);
}

std::string ProposeSavedScanDisplayName(const std::string& rootPath, TDateTime now) {
    return rootPath + " - " + FormatShortDateTime(now);
}

std::string_view Utf8PrefixOfBytes(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    // text[end] is the first byte left out. For "aé" (61 C3 A9) and a limit of 2 it is A9, so end
    // steps back to 1 and only "a" remains.
    size_t end = maxBytes;
    // A continuation byte at the cut belongs to the character before it.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string ProposeSavedScanFileName(const std::string& folder, const std::string& rootPath,
                                     const TSystemTime& now) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d-%02d-%02d-", now.Year, now.Month, now.Day,
                  now.Hour, now.Minute, now.Second);
    std::string root = rootPath;
    // A "/" would split the name into folders. One byte replaces one byte, so "/home/a" becomes
    // "-home-a" at the same length.
    for (char& c : root)
        if (c == '/')
            c = '-';
    const std::string prefix = stamp;
    // With a four-digit year the stamp takes 20 bytes and the extension 5, which leaves 255 - 20 -
    // 5 = 230 for the root.
    const size_t room = kMaxFileNameBytes - prefix.size() - kScanExtension.size();
    std::string name = prefix;
    name += Utf8PrefixOfBytes(root, room);
    name += kScanExtension;
    return JoinPath(folder, name);
}

bool IsInSavedScansFolder(const std::string& fileName, const std::string& folder) {
    return IsPathWithinRoot(NormalizePath(fileName), NormalizePath(folder));
}

} // namespace bh
