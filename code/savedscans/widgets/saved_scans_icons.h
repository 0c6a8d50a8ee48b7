#pragma once
// The tool bar icons of the saved-scan windows: Breeze icons built into the
// library's resources, in the variant of the current theme, with Qt's
// standard icons as the fallback.

#include <QIcon>

namespace bh {

enum class TSavedScansIcon { ssiOpen, ssiShowInFileManager, ssiRename, ssiProperties, ssiDelete };

QIcon LoadSavedScansIcon(TSavedScansIcon icon);

} // namespace bh
