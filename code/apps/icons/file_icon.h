#pragma once
// The icon of a classic application: an image file, the icon group of an
// executable, an .ico file, or the main executable found in a folder.

#include "apps/icons/installed_app_icon_data.h"
#include "apps/icons/installed_app_icon_source.h"

#include <string>

namespace bh {

bool TryResolveFileIcon(const TInstalledAppIconSource& source, int32_t pixelSize,
                        const TIconResolveContext& context, TInstalledAppIconDataKind& dataKind,
                        std::string& data);

// The executable ("*.exe" directly in the folder) whose name is closest to
// the display name, never "update" or "uninstall" before another; "" for none.
std::string FindMainExecutable(const std::string& folder, const std::string& displayName);

// ASCII lower case with only 0-9 and a-z kept.
std::string NormalizeExecutableName(const std::string& text);

// ".png", ".jpg", ".jpeg", ".bmp" or ".gif", any case.
bool IsImageFileName(const std::string& fileName);

} // namespace bh
