#pragma once
// Turns an icon source into image data: a package's logo or a file's icon as
// pixels or .ico bytes, else the stock application icon. Runs on pool threads.

#include "apps/icons/installed_app_icon_data.h"
#include "apps/icons/installed_app_icon_source.h"

#include <string>

namespace bh {

bool ResolveInstalledAppIconData(const TInstalledAppIconSource& source, int32_t pixelSize,
                                 const TIconResolveContext& context, TInstalledAppIconDataKind& dataKind,
                                 std::string& data);

// Breeze's "application-x-executable" at the size, as .ico bytes.
bool TryGetStockApplicationIcon(int32_t pixelSize, TInstalledAppIconDataKind& dataKind, std::string& data);

} // namespace bh
