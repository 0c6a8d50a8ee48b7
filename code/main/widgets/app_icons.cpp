/*
 * Turns a TAppIcon into a QIcon in two steps: a table gives each icon a resource name and a
 * standard pixmap, then LoadAppIcon tries the SVG of the current theme and falls back to the
 * pixmap. The icon resources are registered on the first load, before the first lookup. Nothing is
 * cached here, so each call reads the theme and the resource again.
 */
#include "main/widgets/app_icons.h"

#include "ui/theme_state.h"

#include <QApplication>
#include <QFile>

// The resources live in this static library; they must be registered by hand.
static void InitializeIconResources() {
    // Q_INIT_RESOURCE declares a function of the global namespace, so it does not work inside
    // namespace bh; hence this separate function.
    Q_INIT_RESOURCE(brenhavel_icons);
}

namespace bh {

namespace {

struct TIconSource {
    const char* Name;
    QStyle::StandardPixmap Fallback;
};

// A new enumerator needs a case here and an SVG of that name in both the dark and the light
// folder, or the standard pixmap is shown.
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
    case TAppIcon::aiColumns:
        return {"columns", QStyle::SP_FileDialogListView};
    case TAppIcon::aiCompare:
        return {"compare", QStyle::SP_FileDialogContentsView};
    case TAppIcon::aiNoFilter:
        return {"no-filter", QStyle::SP_FileDialogListView};
    case TAppIcon::aiCreatedFilter:
        return {"created-filter", QStyle::SP_FileIcon};
    case TAppIcon::aiModifiedFilter:
        return {"modified-filter", QStyle::SP_FileIcon};
    case TAppIcon::aiFileNameFilter:
        return {"file-name-filter", QStyle::SP_FileDialogContentsView};
    case TAppIcon::aiHideEmpty:
        return {"hide-empty", QStyle::SP_DirClosedIcon};
    case TAppIcon::aiOverviewPane:
        return {"overview-pane", QStyle::SP_FileDialogInfoView};
    case TAppIcon::aiLargeFiles:
        return {"large-files", QStyle::SP_FileDialogDetailedView};
    case TAppIcon::aiRecentFiles:
        return {"recent-files", QStyle::SP_FileDialogInfoView};
    case TAppIcon::aiFileTypes:
        return {"file-types", QStyle::SP_FileDialogContentsView};
    case TAppIcon::aiSearch:
        return {"search", QStyle::SP_FileDialogContentsView};
    case TAppIcon::aiFind:
        return {"find", QStyle::SP_FileDialogContentsView};
    case TAppIcon::aiFindDuplicates:
        return {"find-duplicates", QStyle::SP_FileDialogListView};
    case TAppIcon::aiOptions:
        return {"options", QStyle::SP_ToolBarVerticalExtensionButton};
    case TAppIcon::aiExport:
        return {"export", QStyle::SP_DialogSaveButton};
    case TAppIcon::aiExportTable:
        return {"export-table", QStyle::SP_DialogSaveButton};
    case TAppIcon::aiAbout:
        return {"about", QStyle::SP_MessageBoxInformation};
    case TAppIcon::aiHelp:
        return {"help", QStyle::SP_DialogHelpButton};
    case TAppIcon::aiViewLog:
        return {"view-log", QStyle::SP_FileDialogDetailedView};
    case TAppIcon::aiCollapseTree:
        return {"collapse-tree", QStyle::SP_ArrowUp};
    case TAppIcon::aiDeleteRecycle:
        return {"delete-recycle", QStyle::SP_TrashIcon};
    case TAppIcon::aiCompress:
        return {"compress", QStyle::SP_ArrowDown};
    case TAppIcon::aiZip:
        return {"zip", QStyle::SP_FileIcon};
    case TAppIcon::aiGameLibraries:
        return {"game-libraries", QStyle::SP_ComputerIcon};
    case TAppIcon::aiTempFolders:
        return {"temp-folders", QStyle::SP_DirIcon};
    }
    // Reached only by a value outside the enum, as each enumerator has its case.
    return {"", QStyle::SP_FileIcon};
}

void EnsureIconResources() {
    // A local static is initialized once, even with several threads; the comma expression only
    // gives the void call a value to store.
    static const bool initialized = (InitializeIconResources(), true);
    (void)initialized;
}

// Read at the time of the call: an icon loaded earlier keeps its variant, so a theme change needs
// the icons loaded again.
QString ThemeVariant() {
    return GetThemeMode() == TThemeMode::tmDark ? QStringLiteral("dark") : QStringLiteral("light");
}

} // namespace

QIcon LoadAppIcon(TAppIcon icon) {
    EnsureIconResources();
    TIconSource source = SourceOf(icon);
    // aiStop in the dark theme gives ":/icons/dark/stop.svg".
    QString path = QStringLiteral(":/icons/%1/%2.svg").arg(ThemeVariant(), QString::fromUtf8(source.Name));
    if (QFile::exists(path)) {
        QIcon loaded(path);
        // QIcon reports no error for a file it cannot draw, for instance without Qt's SVG support.
        // Rendering one pixmap shows it while the fallback is still possible.
        if (!loaded.pixmap(32, 32).isNull())
            return loaded;
    }
    // Needs a living QApplication, whose style supplies the pixmap.
    return QApplication::style()->standardIcon(source.Fallback);
}

} // namespace bh
