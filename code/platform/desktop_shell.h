#pragma once
// The desktop's file handling: opening a file in its application (xdg-open)
// and showing an item in the file manager. What waits for another program
// says so: the UI thread hands it to a thread of its own
// (foundation/unawaited_work.h).

#include "platform/win32_error.h"

#include <cstdint>
#include <string>

namespace bh {

// xdg-open with the path, detached.
DWORD OpenWithDefaultApplication(const std::string& path);

// org.freedesktop.FileManager1.ShowItems over D-Bus (through dbus-send); when
// that is not available or fails, opens the item's folder. Waits for
// dbus-send, which gives the file manager two seconds to answer.
DWORD ShowInFileManager(const std::string& path);
// org.freedesktop.FileManager1.ShowItemProperties the same way; where no file
// manager offers it, ShowInFileManager.
DWORD ShowItemPropertiesInFileManager(const std::string& path);

// Whether the desktop names an application for links of the scheme
// (xdg-mime's default for "x-scheme-handler/<scheme>") that is installed:
// its .desktop file exists and names a program that exists; false when it
// names none or cannot be asked within timeoutMs. Waits for xdg-mime.
bool HasUriSchemeHandler(const std::string& scheme, uint32_t timeoutMs);

// Hands the link to xdg-open and waits for it up to timeoutMs: true when it
// ended with exit code 0, or still runs then (it is showing the link; its end
// is collected in the background).
bool OpenUriAndWait(const std::string& uri, uint32_t timeoutMs);

// "file://" and the path with every byte outside the URI's unreserved
// characters and "/" percent-encoded.
std::string FileUriOf(const std::string& path);

} // namespace bh
