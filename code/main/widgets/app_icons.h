#pragma once
// The icons of the main window: Breeze icons built into the program's
// resources, in the variant of the current theme, with Qt's standard icons
// as the fallback.

#include <QIcon>
#include <QStyle>

namespace bh {

enum class TAppIcon {
    aiScan,
    aiStop,
    aiRefresh,
    aiRestartAsAdmin,
    aiSchedules,
    aiSelectFolder,
    aiProgram,
    aiColumns,
    aiCompare,
    aiExport,
    aiExportTable,
    aiAbout,
    aiHelp,
    aiViewLog,
    aiCollapseTree
};

QIcon LoadAppIcon(TAppIcon icon);

// A 16-pixel Breeze icon of the program's resources (folders, drives, file
// types) in the current theme's variant; a null icon when there is none of
// that name.
QIcon LoadSmallIcon(const QString& iconName);
bool HasSmallIcon(const QString& iconName);

} // namespace bh
