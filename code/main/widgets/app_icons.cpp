#include "main/widgets/app_icons.h"

#include "ui/theme_state.h"

#include <QApplication>
#include <QFile>

// The resources live in this static library; they must be registered by hand.
static void InitializeIconResources() {
    Q_INIT_RESOURCE(brenhavel_icons);
}

namespace bh {

namespace {

struct TIconSource {
    const char* Name;
    QStyle::StandardPixmap Fallback;
};

TIconSource SourceOf(TAppIcon icon) {
    switch (icon) {
    case TAppIcon::aiScan:
        return {"scan", QStyle::SP_DriveHDIcon};
    case TAppIcon::aiStop:
        return {"stop", QStyle::SP_BrowserStop};
    case TAppIcon::aiRefresh:
        return {"refresh", QStyle::SP_BrowserReload};
    case TAppIcon::aiRestartAsAdmin:
        return {"restart-as-admin", QStyle::SP_VistaShield};
    case TAppIcon::aiSchedules:
        return {"schedules", QStyle::SP_FileDialogDetailedView};
    case TAppIcon::aiSelectFolder:
        return {"select-folder", QStyle::SP_DirOpenIcon};
    case TAppIcon::aiProgram:
        return {"program", QStyle::SP_DriveHDIcon};
    }
    return {"", QStyle::SP_FileIcon};
}

} // namespace

QIcon LoadAppIcon(TAppIcon icon) {
    static const bool initialized = (InitializeIconResources(), true);
    (void)initialized;
    TIconSource source = SourceOf(icon);
    QString variant = GetThemeMode() == TThemeMode::tmDark ? QStringLiteral("dark") : QStringLiteral("light");
    QString path = QStringLiteral(":/icons/%1/%2.svg").arg(variant, QString::fromUtf8(source.Name));
    if (QFile::exists(path)) {
        QIcon loaded(path);
        if (!loaded.pixmap(32, 32).isNull())
            return loaded;
    }
    return QApplication::style()->standardIcon(source.Fallback);
}

} // namespace bh
