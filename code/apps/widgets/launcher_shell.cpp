/*
 * Turns the desktop's answer about a link scheme into a handler record, whose icon text later
 * decides where the launcher's picture comes from. Opening a link is a separate path: the blocking
 * call runs as background work, and only its boolean comes back to decide on an error box. No
 * state is kept here; the work object and the icon cache are passed in.
 */
#include "apps/widgets/launcher_shell.h"

#include "apps/icons/installed_app_icon_cache.h"
#include "apps/icons/installed_app_icon_source.h"
#include "platform/desktop_shell.h"
#include "platform/uri_scheme_handler.h"

#include <QPixmap>
#include <fmt/format.h>

namespace bh {

namespace {

// How long xdg-mime and xdg-open may take.
constexpr uint32_t kXdgTimeoutMs = 3000;

} // namespace

std::optional<TLauncherHandler> FindDesktopSchemeHandler(const std::string& scheme) {
    std::optional<TUriSchemeHandler> handler = FindUriSchemeHandler(scheme, kXdgTimeoutMs);
    if (!handler)
        return std::nullopt;
    return TLauncherHandler{handler->Program, handler->Icon};
}

bool OpenDesktopLink(const std::string& uri) {
    return OpenUriAndWait(uri, kXdgTimeoutMs);
}

void ShellOpenWithError(TUnawaitedWork<bool>& desktopActions, TWindowHandle owner,
                        std::function<bool(const std::string& uri)> openUri, const std::string& target,
                        const std::string& caption) {
    // The work outlives this call, so the lambda owns its callable and its copy of the link.
    desktopActions.Start([openUri = std::move(openUri), target] { return openUri(target); },
                         [owner, caption](const bool& opened) {
                             if (!opened)
                                 ShowMessageBoxFromAnyThread(
                                     {.Owner = owner,
                                      .Caption = caption,
                                      .Text = fmt::format("{} could not be opened.", caption),
                                      .Icon = mbiError});
                         });
}

QIcon LauncherIconOf(const TLauncherHandler& handler, TInstalledAppIconCache& cache,
                     const TMessageReceiverRef& notify) {
    constexpr int32_t kLauncherIconSize = 32;
    if (handler.Icon.empty())
        return {};
    // The empty check above makes front() valid. "steam" is looked up in the theme, while
    // "/opt/a.png" goes on to the cache.
    if (handler.Icon.front() != '/')
        return QIcon::fromTheme(QString::fromStdString(handler.Icon));
    const QImage* image =
        cache.TryGetInstalledAppIcon(CreateFileIconSource(handler.Icon, 0, {}), kLauncherIconSize, notify);
    // The pixmap holds its own pixels, so the icon doesn't depend on the cache's image; QPixmap
    // needs the GUI thread.
    return image ? QIcon(QPixmap::fromImage(*image)) : QIcon();
}

} // namespace bh
