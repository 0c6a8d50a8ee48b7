#pragma once
// Before a drive root is scanned: makes sure its volume can be read, asking
// the user to make it available (Retry) or to give up (Cancel).

#include <string>

class QWidget;

namespace bh {

// True when the volume can be read, at once or after the user's retries;
// false when the user cancelled.
bool EnsureVolumeAccessible(QWidget* parent, const std::string& path);

} // namespace bh
