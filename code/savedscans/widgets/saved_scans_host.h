#pragma once
// What the saved-scan commands ask of the window that shows the scan: its
// current scan, its state, a tree reader for the save, and the refreshes
// that follow a change of the stored scans.

#include "foundation/ui_thread.h"
#include "platform/thread_pool.h"

#include <cstdint>
#include <string>

class QWidget;

namespace bh {

class TIndexedRootFolder;

class ISavedScansHost {
public:
    virtual ~ISavedScansHost() = default;

    // The window that owns the dialogs and message boxes.
    virtual QWidget* SavedScansOwner() = 0;
    // The scan the window shows and its generation; null without one.
    virtual TIndexedRootFolder* ShownScan(int32_t& Generation) = 0;
    virtual bool IsScanTaskRunning() = 0;
    virtual bool IsTreeBeingRead() = 0;
    // A file filter made the shown scan leave files out.
    virtual bool IsFileFilterInEffect() = 0;
    virtual bool IsClosing() = 0;
    // The comparison reference may change now.
    virtual bool ComparisonMayChange() = 0;

    // Takes a tree-reader lease for the scan and generation that holds other
    // tree analyses back, and runs Proc on the pool under it; cancelling the
    // lease calls CancelProc. Null when no lease was granted.
    virtual ITaskPtr StartSaveTreeReader(TIndexedRootFolder* Scan, int32_t Generation, TThreadProc CancelProc,
                                         TThreadProc Proc) = 0;
    // A scan was saved (the usage count of the feature hints).
    virtual void CountScanSaved() = 0;
    // The tree and the overview read the saved-scans folder again; OnComplete
    // (may be empty) runs when that is over.
    virtual void RefreshSavedScansFolder(const std::string& Folder, TThreadProc OnComplete) = 0;
    // Waits for an automatic snapshot that is being saved.
    virtual void WaitForAutomaticSnapshot() = 0;
    // The comparison choices, the reference and the menus follow the changed
    // stored scans; OnComplete runs when that is over.
    virtual void RefreshAfterSavedScanManagement(TThreadProc OnComplete) = 0;
    // Loads the saved scan as the comparison reference.
    virtual void OpenSavedScanAsReference(const std::string& FileName) = 0;
    virtual void UpdateCommandStates() = 0;
};

} // namespace bh
