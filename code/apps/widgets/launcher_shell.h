#pragma once
// What every launcher button of the window shares: opening its link with an
// error box when that fails, and the icon its desktop entry names.

#include "foundation/ui_thread.h"
#include "foundation/unawaited_work.h"
#include "foundation/user_interaction.h"

#include <QIcon>
#include <functional>
#include <optional>
#include <string>

namespace bh {

class TInstalledAppIconCache;

// A launcher the desktop has a handler for: its program ("" when missing) and icon name.
struct TLauncherHandler {
    std::string Program;
    std::string Icon;
};

// The desktop's handler of a link scheme ("steam"), nothing when none is
// registered; asks xdg-mime, so not on the UI thread.
std::optional<TLauncherHandler> FindDesktopSchemeHandler(const std::string& scheme);
// Hands a link to the desktop's handler; false when it could not be opened.
// Waits for xdg-open, so not on the UI thread.
bool OpenDesktopLink(const std::string& uri);

// Hands Target to OpenUri on a thread of its own (through `desktopActions`);
// when that fails, an error box "<Caption> could not be opened." titled
// Caption comes on the UI thread.
void ShellOpenWithError(TUnawaitedWork<bool>& desktopActions, TWindowHandle owner,
                        std::function<bool(const std::string& uri)> openUri, const std::string& target,
                        const std::string& caption);

// The icon the handler's desktop entry names: a theme icon by name, or an
// icon file read through the cache (null while it loads; the cache posts to
// Notify when it is ready). Null without an icon.
QIcon LauncherIconOf(const TLauncherHandler& handler, TInstalledAppIconCache& cache,
                     const TMessageReceiverRef& notify);

} // namespace bh
