#pragma once
// The settings readers' context of one user of an analysis target: on a
// Windows volume a profile's environment and user hive with the volume's
// path mapping, on a Linux volume our own user's.

#include "storage/analysis_target.h"
#include "storage/settings_read_context.h"

namespace bh {

// `profile` is one of the target's Windows profiles, or null for the
// system's environment and no user registry; ignored on a Linux volume. The
// context keeps the target alive.
TSettingsReadContext MakeSettingsReadContext(const TAnalysisTargetPtr& target,
                                             const TWindowsProfile* profile);

} // namespace bh
