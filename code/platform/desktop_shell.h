#pragma once
// The desktop's file handling: opening a file in its application (xdg-open)
// and showing an item in the file manager.

#include "platform/win32_error.h"

#include <string>

namespace bh {

// xdg-open with the path, detached.
DWORD OpenWithDefaultApplication(const std::string& path);

// org.freedesktop.FileManager1.ShowItems over D-Bus (through dbus-send); when
// that is not available or fails, opens the item's folder.
DWORD ShowInFileManager(const std::string& path);

// "file://" and the path with every byte outside the URI's unreserved
// characters and "/" percent-encoded.
std::string FileUriOf(const std::string& path);

} // namespace bh
