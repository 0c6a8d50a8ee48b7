#pragma once
// One category of the system clean-up handlers registered with a Windows
// installation, as offered to the user: the overview turns each into a row of
// SPACE YOU CAN RECLAIM. Their discovery fills the list; on a Linux system
// there are none.

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

// The six handlers the program knows by name, and every other.
enum TWindowsCleanupKind : uint8_t {
    wckUnknown = 0,
    wckThumbnailCache = 1,
    wckDirectXShaderCache = 2,
    wckUpgradeLogFiles = 3,
    wckTemporarySetupFiles = 4,
    wckUpdateCleanup = 5,
    wckDeviceDriverPackages = 6,
};

struct TWindowsCleanupInfo {
    TWindowsCleanupKind Kind = wckUnknown;
    // The handler's subkey under "VolumeCaches": the row's identity
    // everywhere (compared without case).
    std::string RegistryKeyName{};
    std::string Caption{}; // also the message-box caption
    std::string Detail{};
    std::string HelpTitle{};
    std::string HelpText{};
    std::string DriveRoot{}; // the measured volume's root, with a trailing separator
    int64_t Amount = 0;      // bytes reported at discovery; above 0 for every listed row
    // Folders of the scan the clean-up touches, re-read after a purge; none
    // for unrecognised handlers.
    std::vector<std::string> RefreshPaths{};
    bool Recognized = false; // one of the six known handlers
    bool HasSettings = false;
    // The settings window's button text; "Options..." when the handler has
    // settings and names none; empty without settings.
    std::string SettingsCaption{};
    uint32_t HandlerFlags = 0; // as the handler's initialisation returned them
};

} // namespace bh
