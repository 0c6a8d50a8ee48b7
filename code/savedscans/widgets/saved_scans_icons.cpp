/*
 * Turns a TSavedScansIcon into a QIcon. The enum value picks a resource name and a fallback
 * pixmap, and the theme mode, read again at each call, picks the folder; together they make the
 * path of an SVG. Where that resource does not exist, the application style supplies the icon.
 */
#include "savedscans/widgets/saved_scans_icons.h"

#include "ui/theme_state.h"

#include <QApplication>
#include <QFile>
#include <QStyle>

// The resources live in this static library; they must be registered by hand.
static void InitializeSavedScansIconResources() {
    // The macro cannot be expanded inside a namespace, which is why this wrapper stands outside
    // bh.
    Q_INIT_RESOURCE(saved_scans_icons);
}

namespace bh {

namespace {

struct TIconSource {
    const char* Name;
    QStyle::StandardPixmap Fallback;
};

TIconSource SourceOf(TSavedScansIcon icon) {
    switch (icon) {
    case TSavedScansIcon::ssiOpen:
        return {"open", QStyle::SP_DialogOpenButton};
    case TSavedScansIcon::ssiShowInFileManager:
        return {"show-in-file-manager", QStyle::SP_DirIcon};
    case TSavedScansIcon::ssiRename:
        return {"rename", QStyle::SP_FileDialogDetailedView};
    case TSavedScansIcon::ssiProperties:
        return {"properties", QStyle::SP_FileDialogInfoView};
    case TSavedScansIcon::ssiDelete:
        return {"delete", QStyle::SP_TrashIcon};
    }
    return {"", QStyle::SP_FileIcon};
}

} // namespace

QIcon LoadSavedScansIcon(TSavedScansIcon icon) {
    // The static's initializer runs the registration once, in the first call, before a path is
    // looked up.
    static const bool initialized = (InitializeSavedScansIconResources(), true);
    (void)initialized;
    const TIconSource source = SourceOf(icon);
    const QString variant =
        GetThemeMode() == TThemeMode::tmDark ? QStringLiteral("dark") : QStringLiteral("light");
    const QString path =
        QStringLiteral(":/saved-scans/%1/%2.svg").arg(variant, QString::fromUtf8(source.Name));
    if (QFile::exists(path))
        return QIcon(path);
    return QApplication::style()->standardIcon(source.Fallback);
}

} // namespace bh
