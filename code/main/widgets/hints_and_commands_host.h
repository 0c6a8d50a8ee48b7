#pragma once
// What the hint panel, the error list and the small commands ask of the
// window that shows the scan: its scan, its folder tree's presentation, a
// tree reader for the export, and the commands a hint leads to.

#include "foundation/ui_thread.h"
#include "platform/thread_pool.h"
#include "scan/duplicate_match.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace bh {

class TIndexedFolder;
class TIndexedRootFolder;
class TSavedScan;

// The folder tree as the file-tree export writes it.
struct TFolderTreePresentation {
    // Every column in display order from left to right, with its visibility.
    std::vector<std::pair<int32_t, bool>> DisplayOrder;
    int32_t SortColumn = -1; // -1: none
    bool SortDescending = false;
};

class IHintsAndCommandsHost {
public:
    virtual ~IHintsAndCommandsHost() = default;

    // The window that owns the panel, the dialogs and the message boxes.
    virtual QWidget* HintsOwner() = 0;
    // The scan the window shows and its generation; null without one.
    virtual TIndexedRootFolder* ShownScan(int32_t& Generation) = 0;
    virtual bool IsShownScan(const TIndexedRootFolder* Scan, int32_t Generation) = 0;
    // The view filter is the comparison view.
    virtual bool IsDifferenceView() = 0;
    // A tree analysis may start now.
    virtual bool CanStartAnalysis() = 0;
    // The selected folder, the parent of a selected file, else the scan root.
    virtual TIndexedFolder* AnalysisFolder() = 0;
    // Takes a tree-reader lease that holds other analyses back and runs Proc
    // on the pool under it; cancelling the lease calls CancelProc. Null
    // without a lease.
    virtual ITaskPtr StartAnalysisReader(TIndexedRootFolder* Scan, int32_t Generation, TThreadProc CancelProc,
                                         TThreadProc Proc) = 0;
    virtual TFolderTreePresentation FolderTreePresentation() = 0;
    // The comparison reference, if one is loaded.
    virtual const TSavedScan* ComparisonReference() = 0;
    // The folder tree leaves out folders without files.
    virtual bool HidesEmptyFolders() = 0;
    // The duplicate criteria the user ticked and, with "Name like", the mask.
    virtual TDuplicateMatches DuplicateCriteria(std::string& FileMask) = 0;
    // The program's scheduled-scan tasks; raises when they cannot be read.
    virtual std::vector<std::string> ListScheduledScanTasks() = 0;
    // Reveals and selects the path in the folder tree.
    virtual void RevealPathInTree(const std::string& Path) = 0;
    // The status bar shows the error count anew.
    virtual void RefreshStatusBar() = 0;
    virtual void UpdateCommandStates() = 0;

    // Where the hints lead.
    virtual void RunSaveScan() = 0;
    virtual void OpenSearchPanel() = 0;
    virtual void OpenFindFilesTab() = 0;
    virtual void OpenSchedules() = 0;
    // The folder tree collapses every expanded folder but the root.
    virtual void CollapseFolderTree() = 0;
};

} // namespace bh
