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
    if (!ForceDirectories(folder))
        RaiseOSError(ERROR_PATH_NOT_FOUND, folder);
    return folder;
}

std::string ProposeSavedScanDisplayName(const std::string& RootPath, TDateTime Now) {
    return RootPath + " - " + FormatShortDateTime(Now);
}

std::string_view Utf8PrefixOfBytes(std::string_view Text, size_t MaxBytes) {
    if (Text.size() <= MaxBytes)
        return Text;
    size_t end = MaxBytes;
    // A continuation byte at the cut belongs to the character before it.
    while (end > 0 && (static_cast<unsigned char>(Text[end]) & 0xC0) == 0x80)
        --end;
    return Text.substr(0, end);
}

std::string ProposeSavedScanFileName(const std::string& Folder, const std::string& RootPath,
                                     const TSystemTime& Now) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d-%02d-%02d-", Now.Year, Now.Month, Now.Day,
                  Now.Hour, Now.Minute, Now.Second);
    std::string root = RootPath;
    for (char& c : root)
        if (c == '/')
            c = '-';
    const std::string prefix = stamp;
    const size_t room = kMaxFileNameBytes - prefix.size() - kScanExtension.size();
    std::string name = prefix;
    name += Utf8PrefixOfBytes(root, room);
    name += kScanExtension;
    return JoinPath(Folder, name);
}

bool IsInSavedScansFolder(const std::string& FileName, const std::string& Folder) {
    return IsPathWithinRoot(NormalizePath(FileName), NormalizePath(Folder));
}

} // namespace bh
