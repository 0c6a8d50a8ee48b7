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

std::optional<TLauncherHandler> FindDesktopSchemeHandler(const std::string& Scheme) {
    std::optional<TUriSchemeHandler> handler = FindUriSchemeHandler(Scheme, kXdgTimeoutMs);
    if (!handler)
        return std::nullopt;
    return TLauncherHandler{handler->Program, handler->Icon};
}

bool OpenDesktopLink(const std::string& Uri) {
    return OpenUriAndWait(Uri, kXdgTimeoutMs);
}

bool ShellOpenWithError(TWindowHandle Owner, const std::function<bool(const std::string& Uri)>& OpenUri,
                        const std::string& Target, const std::string& Caption) {
    if (OpenUri(Target))
        return true;
    ShowMessageBoxFromAnyThread({.Owner = Owner,
                                 .Caption = Caption,
                                 .Text = fmt::format("{} could not be opened.", Caption),
                                 .Icon = mbiError});
    return false;
}

QIcon LauncherIconOf(const TLauncherHandler& Handler, TInstalledAppIconCache& Cache,
                     const TMessageReceiverRef& Notify) {
    constexpr int32_t kLauncherIconSize = 32;
    if (Handler.Icon.empty())
        return {};
    if (Handler.Icon.front() != '/')
        return QIcon::fromTheme(QString::fromStdString(Handler.Icon));
    const QImage* image =
        Cache.TryGetInstalledAppIcon(CreateFileIconSource(Handler.Icon, 0, {}), kLauncherIconSize, Notify);
    return image ? QIcon(QPixmap::fromImage(*image)) : QIcon();
}

} // namespace bh
