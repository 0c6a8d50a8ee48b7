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
QAction* AddOpenScanCommand(QMenu* CompareToMenu, std::function<void()> OnOpen);
// Appends a separator and the disabled "There are no previously saved  scans".
void AddNoPreviouslySavedItem(QMenu* PreviouslySaved);
// Replaces the saved-scan items by one checkable item per header, in order
// (the reference's checked), each opening its file; without headers the
// disabled item shows instead.
void FillPreviouslySavedScans(QMenu* PreviouslySaved, const std::vector<TScanHeader>& Headers,
                              const std::string& ReferenceFile,
                              const std::function<QIcon(const std::string& RootFolder)>& IconOf,
                              const std::function<void(const std::string& FileName)>& OnOpen);
// The saved-scan items now in the menu.
std::vector<QAction*> PreviouslySavedScanItems(QMenu* PreviouslySaved);

// "Open Scan" in Folder; the chosen file, or "" when cancelled.
std::string ExecuteOpenScanDialog(QWidget* Owner, const std::string& Folder);

} // namespace bh
