#pragma once
// Before a drive root is scanned: makes sure its volume can be read, asking
// the user to make it available (Retry) or to give up (Cancel).

#include "scan/scan_target.h"

class QWidget;

namespace bh {

// True when the target's volume can be read (it has a file-system name), at
// once or after the user's retries, each of which finds the target again;
// false when the user cancelled.
bool EnsureVolumeAccessible(QWidget* parent, TScanTarget& target);

} // namespace bh
