#pragma once
// The tool bar icons of the Schedules window: Breeze icons built into the
// library's resources, in the variant of the current theme, with Qt's
// standard icons as the fallback.

#include <QIcon>

namespace bh {

enum class TScheduleIcon { siAdd, siEdit, siRemove, siRunNow, siRefresh, siViewScans };

QIcon LoadScheduleIcon(TScheduleIcon icon);

} // namespace bh
