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
    aiNoFilter,
    aiCreatedFilter,
    aiModifiedFilter,
    aiFileNameFilter,
    aiHideEmpty,
    aiOverviewPane,
    aiLargeFiles,
    aiRecentFiles,
    aiFileTypes,
    aiSearch,
    aiFindDuplicates,
    aiFind,
    aiOptions,
    aiExport,
    aiExportTable,
    aiAbout,
    aiHelp,
    aiViewLog,
    aiCollapseTree,
    aiDeleteRecycle,
    aiCompress,
    aiZip,
    aiGameLibraries,
    aiTempFolders
};

QIcon LoadAppIcon(TAppIcon icon);

} // namespace bh
