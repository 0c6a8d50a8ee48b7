/*
 * Describes where the icon of an installed application comes from and turns that description into
 * a cache key. CreateIconSourceForApp chooses between the package factory and the file factory,
 * and both return a default source of kind aisNone when they get no name to work with. The window
 * background is read once, while a package source is being made, and travels inside the source, so
 * BuildIconCacheKey needs no palette.
 */
#include "apps/icons/installed_app_icon_source.h"

#include "platform/text.h"

#include <QGuiApplication>
#include <QPalette>
#include <fmt/format.h>

namespace bh {

// The weights add up to 1000, so the limit is 128 * 1000 and integers suffice: pure green gives
// 149685 and counts as light, pure red gives 76245 and counts as dark.
bool IsLightBackgroundColor(uint8_t red, uint8_t green, uint8_t blue) {
    return red * 299 + green * 587 + blue * 114 >= 128000;
}

bool IsWindowBackgroundLight() {
    // The cast also yields null for a plain QCoreApplication, which has no GUI palette to ask.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return true;
    const QColor color = QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
    return IsLightBackgroundColor(static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
                                  static_cast<uint8_t>(color.blue()));
}

TInstalledAppIconSource CreatePackageIconSource(const std::string& packageFullName,
                                                const std::string& packageFamilyName,
                                                const std::string& preferredDisplayName) {
    if (packageFullName.empty() && packageFamilyName.empty())
        return {};
    TInstalledAppIconSource source;
    source.Kind = aisPackage;
    source.PackageFullName = packageFullName;
    source.PackageFamilyName = packageFamilyName;
    source.PreferredDisplayName = preferredDisplayName;
    source.LightBackground = IsWindowBackgroundLight();
    return source;
}

TInstalledAppIconSource CreateFileIconSource(const std::string& fileName, int32_t iconIndex,
                                             const std::string& preferredDisplayName) {
    if (fileName.empty())
        return {};
    TInstalledAppIconSource source;
    source.Kind = aisFile;
    source.FileName = fileName;
    source.IconIndex = iconIndex;
    source.PreferredDisplayName = preferredDisplayName;
    return source;
}

TInstalledAppIconSource CreateIconSourceForApp(const TInstalledAppInfo& app) {
    if (app.Kind == iakStore)
        return CreatePackageIconSource(app.PackageFullName, app.PackageFamilyName, app.DisplayName);
    if (!app.IconPath.empty())
        return CreateFileIconSource(app.IconPath, app.IconIndex, app.DisplayName);
    // An empty main path makes the file factory return the empty source.
    return CreateFileIconSource(app.PrimaryPath, 0, app.DisplayName);
}

bool IsIconSourceEmpty(const TInstalledAppIconSource& source) {
    return source.Kind == aisNone;
}

std::string BuildIconCacheKey(const TInstalledAppIconSource& source, int32_t pixelSize) {
    switch (source.Kind) {
    case aisPackage:
        return fmt::format("package:{}|{}|{}|{}|{}", LowerCaseAscii(source.PackageFullName),
                           LowerCaseAscii(source.PackageFamilyName),
                           LowerCaseAscii(source.PreferredDisplayName), source.LightBackground ? 1 : 0,
                           pixelSize);
    case aisFile:
        // The background is left out because CreateFileIconSource does not set it. Icon 0 of
        // C:\A.exe named App at 32 pixels gives file:c:\a.exe|0|app|32.
        return fmt::format("file:{}|{}|{}|{}", LowerCaseAscii(source.FileName), source.IconIndex,
                           LowerCaseAscii(source.PreferredDisplayName), pixelSize);
    case aisNone:
        break;
    }
    return {};
}

} // namespace bh
