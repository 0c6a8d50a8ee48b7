#include "apps/widgets/launcher_shell.h"

#include "apps/icons/installed_app_icon_cache.h"
#include "apps/icons/installed_app_icon_source.h"

#include <QPixmap>
#include <fmt/format.h>

namespace bh {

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
