#pragma once
// The comparison's part of the Compare-to drop-down: "Open scan..." at its
// top, and in "Previously Saved Scans" one item per compatible saved scan
// (or the disabled "There are no previously saved  scans"); and the "Open
// Scan" file dialog.

#include "savedscans/saved_scan_header.h"

#include <QIcon>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace bh {

// Inserts "Open scan..." before the menu's first item.
QAction* AddOpenScanCommand(QMenu* compareToMenu, std::function<void()> onOpen);
// Appends a separator and the disabled "There are no previously saved  scans".
void AddNoPreviouslySavedItem(QMenu* previouslySaved);
// Replaces the saved-scan items by one checkable item per header, in order
// (the reference's checked), each opening its file; without headers the
// disabled item shows instead.
void FillPreviouslySavedScans(QMenu* previouslySaved, const std::vector<TScanHeader>& headers,
                              const std::string& referenceFile,
                              const std::function<QIcon(const std::string& rootFolder)>& iconOf,
                              const std::function<void(const std::string& fileName)>& onOpen);
// The saved-scan items now in the menu.
std::vector<QAction*> PreviouslySavedScanItems(QMenu* previouslySaved);

// Opens "Open Scan" in Folder and returns at once; chosen(fileName) follows
// once a file was chosen, never when cancelled.
void OpenScanDialog(QWidget* owner, const std::string& folder,
                    std::function<void(const std::string& fileName)> chosen);

} // namespace bh
