/*
 * Builds each icon's resource path from a name and the theme mode read at the moment of the call,
 * so an icon loaded earlier keeps its variant until it is loaded again.
 */
#include "schedule/widgets/schedule_icons.h"

#include "ui/theme_state.h"

#include <QApplication>
#include <QFile>
#include <QStyle>

// The resources live in this static library; they must be registered by hand.
static void InitializeScheduleIconResources() {
    // Stays outside namespace bh: the macro declares an external function, which inside a
    // namespace would not link.
    Q_INIT_RESOURCE(schedule_icons);
}

namespace bh {

namespace {

struct TIconSource {
    const char* Name;
    QStyle::StandardPixmap Fallback;
};

TIconSource SourceOf(TScheduleIcon icon) {
    switch (icon) {
    case TScheduleIcon::siAdd:
        return {"add", QStyle::SP_FileDialogNewFolder};
    case TScheduleIcon::siEdit:
        return {"edit", QStyle::SP_FileDialogDetailedView};
    case TScheduleIcon::siRemove:
        return {"remove", QStyle::SP_TrashIcon};
    case TScheduleIcon::siRunNow:
        return {"run-now", QStyle::SP_MediaPlay};
    case TScheduleIcon::siRefresh:
        return {"refresh", QStyle::SP_BrowserReload};
    case TScheduleIcon::siViewScans:
        return {"view-scans", QStyle::SP_DirOpenIcon};
    }
    return {"", QStyle::SP_FileIcon};
}

} // namespace

QIcon LoadScheduleIcon(TScheduleIcon icon) {
    // A function static runs the registration once, before the first lookup below.
    static const bool initialized = (InitializeScheduleIconResources(), true);
    (void)initialized;
    const TIconSource source = SourceOf(icon);
    const QString variant =
        GetThemeMode() == TThemeMode::tmDark ? QStringLiteral("dark") : QStringLiteral("light");
    // siRunNow in dark mode gives ":/schedule/dark/run-now.svg".
    const QString path = QStringLiteral(":/schedule/%1/%2.svg").arg(variant, QString::fromUtf8(source.Name));
    // Tested first because a QIcon made from a missing path reports no error.
    if (QFile::exists(path))
        return QIcon(path);
    return QApplication::style()->standardIcon(source.Fallback);
}

} // namespace bh
