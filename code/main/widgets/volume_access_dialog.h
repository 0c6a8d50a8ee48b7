#pragma once
// Before a drive root is scanned whose volume cannot be read: asks the user
// to make it available (Retry) or to give up (Cancel). The caller finds the
// target again after a Retry, off the UI thread.

#include <string>

class QWidget;

namespace bh {

// Opens the drive in the file manager and asks; true for Retry.
bool AskToRetryInaccessibleVolume(QWidget* parent, const std::string& path);

} // namespace bh
