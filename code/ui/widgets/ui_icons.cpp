/*
 * Turns an icon name into the resource path of the current theme's SVG and loads it, so an icon
 * loaded before a theme change keeps the old variant until it is loaded again.
 */
#include "ui/widgets/ui_icons.h"

#include "ui/theme_state.h"

#include <QFile>

// The resources live in this static library; they must be registered by hand.
static void InitializeUiIconResources() {
    Q_INIT_RESOURCE(brenhavel_ui_icons);
}

namespace bh {

namespace {

QString UiIconPath(const QString& iconName) {
    // The static's initialiser registers the resources once, before the first lookup of any kind.
    static const bool initialized = (InitializeUiIconResources(), true);
    (void)initialized;
    const QString variant =
        GetThemeMode() == TThemeMode::tmDark ? QStringLiteral("dark") : QStringLiteral("light");
    return QStringLiteral(":/ui-icons/%1/%2.svg").arg(variant, iconName);
}

} // namespace

QIcon LoadUiIcon(const QString& iconName) {
    const QString path = UiIconPath(iconName);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

bool HasSmallIcon(const QString& iconName) {
    return QFile::exists(UiIconPath(QStringLiteral("small/") + iconName));
}

QIcon LoadSmallIcon(const QString& iconName) {
    // In dark mode "small/x" becomes ":/ui-icons/dark/small/x.svg".
    return LoadUiIcon(QStringLiteral("small/") + iconName);
}

} // namespace bh
