/*
 * Chooses the resolver by the kind of source and brings image files into pixel form. A failure at
 * any stage, whether finding, decoding or the visibility test, leads to the same fallback, the
 * stock icon. The result is therefore false only when the stock icon cannot be produced either.
 */
#include "apps/icons/icon_resolver.h"

#include "apps/icons/file_icon.h"
#include "apps/icons/ico_writer.h"
#include "apps/icons/icon_pixels.h"
#include "apps/icons/package_logo.h"
#include "apps/icons/stock_icon.h"
#include "foundation/diagnostic_log.h"

namespace bh {

bool TryGetStockApplicationIcon(int32_t pixelSize, TInstalledAppIconDataKind& dataKind, std::string& data) {
    data = WriteIcoFile({RenderStockApplicationIcon(pixelSize)});
    dataKind = aiidIcon;
    return !data.empty();
}

bool ResolveInstalledAppIconData(const TInstalledAppIconSource& source, int32_t pixelSize,
                                 const TIconResolveContext& context, TInstalledAppIconDataKind& dataKind,
                                 std::string& data) {
    data.clear();
    bool success = false;
    switch (source.Kind) {
    case aisPackage:
        dataKind = aiidPixels;
        success = TryResolvePackageIcon(source, pixelSize, context, data);
        break;
    case aisFile:
        success = TryResolveFileIcon(source, pixelSize, context, dataKind, data);
        break;
    case aisNone:
        break;
    }
    // Package icons already arrive as pixels and skip this step. The kind is looked at only after
    // a success, because a failed file lookup may not have set it.
    if (success && dataKind == aiidSmartImage) {
        std::string pixels;
        success = DecodeImageToPixels(data, pixelSize, pixels);
        if (success) {
            dataKind = aiidPixels;
            data = std::move(pixels);
            // An image with too few visible pixels turns into a failure here and gets the stock
            // icon.
            success = ApplyIconBackplate(data, pixelSize, source.LightBackground);
        }
    }
    if (!success) {
        data.clear();
        LogDiagnostic("AppIcons", "Using the stock application icon for: " + source.PreferredDisplayName);
        // This replaces the kind as well as the data, so the two still match after a partial
        // success.
        success = TryGetStockApplicationIcon(pixelSize, dataKind, data);
    }
    return success;
}

} // namespace bh
