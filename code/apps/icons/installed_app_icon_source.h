#pragma once
// What an installed application's icon is drawn from, and the key under
// which the icon cache keeps it.

#include "apps/installed_app_types.h"

#include <cstdint>
#include <string>

namespace bh {

enum TInstalledAppIconSourceKind : uint8_t {
    aisNone = 0,    // nothing to draw
    aisPackage = 1, // a Store package's logo
    aisFile = 2,    // an executable, icon or image file, or a folder holding the executable
};

struct TInstalledAppIconSource {
    TInstalledAppIconSourceKind Kind = aisNone;
    std::string PackageFullName; // may be empty when the family is given
    std::string PackageFamilyName;
    std::string FileName;
    int32_t IconIndex = 0;
    // Part of the key; picks the main executable of a folder.
    std::string PreferredDisplayName;
    // Packages only: icons are drawn on a light window background.
    bool LightBackground = false;
};

// The window background decides LightBackground: a luma of at least 128.
bool IsLightBackgroundColor(uint8_t red, uint8_t green, uint8_t blue);
// The background of the application's windows now (white without an application).
bool IsWindowBackgroundLight();

TInstalledAppIconSource CreatePackageIconSource(const std::string& packageFullName,
                                                const std::string& packageFamilyName,
                                                const std::string& preferredDisplayName);
TInstalledAppIconSource CreateFileIconSource(const std::string& fileName, int32_t iconIndex,
                                             const std::string& preferredDisplayName);
// A Store application by its package, any other by its icon file, else its main folder.
TInstalledAppIconSource CreateIconSourceForApp(const TInstalledAppInfo& app);
bool IsIconSourceEmpty(const TInstalledAppIconSource& source);

// "package:<full>|<family>|<display>|<light 0/1>|<size>" or
// "file:<file>|<index>|<display>|<size>", names in ASCII lower case; "" for none.
std::string BuildIconCacheKey(const TInstalledAppIconSource& source, int32_t pixelSize);

} // namespace bh
