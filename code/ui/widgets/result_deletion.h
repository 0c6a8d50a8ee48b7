#pragma once
// One deletion of a result window's selected rows, from the question to the
// completion: the refusal when the scan the rows came from was replaced, the
// check that every item is still on disk (off the UI thread), the question, the progress of a permanent
// deletion, the operation itself on a thread of its own, its failure box and the space-savings tally; and the
// window's state meanwhile (disabled, a close waiting for the end).

#include "ui/list_deletion.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace bh {

// What a window gives for one deletion.
struct TResultDeletionPlan {
    std::vector<TListDeletionItem> Items;
    bool AllowUndo = true; // to the Trash
    // After every item was found on disk, before the question: the window's
    // own check of the items; false stops the deletion. None: none.
    std::function<bool()> MayGoOn;
    // The list is still the one the deletion began on and holds every item.
    std::function<bool()> IsStillCurrent;
    // On the operation's thread, with the paths it deleted: reads and writes
    // only the window's own deletion state.
    std::function<void(const std::unordered_set<std::string>& deleted)> Reconcile;
    // On the UI thread at the end, when the list is still current: takes out
    // what went.
    std::function<void()> Apply;
};

class TDiskWait;

class TResultDeletion {
public:
    // The items are looked at on disk through `diskWait`.
    TResultDeletion(QWidget* window, const TResultWindowServices& services, TDiskWait& diskWait);
    ~TResultDeletion();
    TResultDeletion(const TResultDeletion&) = delete;
    TResultDeletion& operator=(const TResultDeletion&) = delete;

    bool IsPending() const { return fPending; }
    // Asks and deletes; nothing while a deletion is pending. The items must
    // be safe for file operations (the window asked already).
    void Start(TResultDeletionPlan plan);
    // True when a close must wait for the running deletion; it follows then.
    bool DeferClose();

private:
    struct TRun;
    // Once every item was found on disk: the question, then the operation.
    void AskAndDelete(const std::shared_ptr<TRun>& run, const std::vector<std::string>& paths);
    void End();

    QPointer<QWidget> fWindow;
    const TResultWindowServices& fServices;
    TDiskWait& fDiskWait;
    bool fPending = false;
    bool fClosePending = false;
};

} // namespace bh
