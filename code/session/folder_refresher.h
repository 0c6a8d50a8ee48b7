#pragma once
// The targeted folder refresh: after the program itself changed something on
// disk only the affected outermost folders of the scan are read again, on a
// background task in the scan task's place, and published like a scan's end;
// and the queue of such refreshes. The session runs it; the folder tree only
// lets go of the folders' rows before the task frees their entries and shows
// them again when the refresh ends (IFolderRefreshView). A refresh asked, or
// ended, while a command's box is open starts, or is shown, once the box
// ended: the command may hold the rows and entries it read. UI thread only.

#include "session/folder_refresh.h"
#include "session/review_refresh_queue.h"
#include "session/scan_session_observer.h"

#include <functional>
#include <memory>
#include <vector>

namespace bh {

class TScanSession;
class IShell;

// What the view keeps of the rows it let go of, until they show again.
class IReleasedFolderRows {
public:
    virtual ~IReleasedFolderRows() = default;
    // The folders show again as they are now, with what was open below them.
    virtual void ShowAgain() = 0;
};
using IReleasedFolderRowsPtr = std::unique_ptr<IReleasedFolderRows>;

class IFolderRefreshView {
public:
    virtual ~IFolderRefreshView() = default;
    // Before the task frees the targets' entries: fills each target's Node
    // and WasExpanded and lets go of the rows below them. The task reads the
    // targets from readMoment on (FILETIME ticks of the file stamp clock).
    virtual IReleasedFolderRowsPtr ReleaseRefreshTargets(std::vector<TFolderRefreshTarget>& targets,
                                                         uint64_t readMoment) = 0;
};

// The window's part in a refresh, attached while the window shows the scan.
struct TFolderRefreshHost {
    IFolderRefreshView* View = nullptr;
    IShell* Shell = nullptr;
    // The refresh is published like a scan's end.
    std::function<void(TScanCompletion completion)> CompleteScan;
    // A close waited for the refresh that just ended.
    std::function<void()> Close;
};

class TFolderRefresher {
public:
    explicit TFolderRefresher(TScanSession& session);
    ~TFolderRefresher();
    TFolderRefresher(const TFolderRefresher&) = delete;
    TFolderRefresher& operator=(const TFolderRefresher&) = delete;

    // Nothing starts without a host; a refresh whose host went publishes nothing.
    void Attach(TFolderRefreshHost host);
    void Detach();

    // Re-reads the outermost of the paths that are folders of the scan. True
    // when the refresh started, or when no path names a folder of the scan
    // (OnComplete has run then).
    bool RefreshScanFolders(TFolderRefreshRequest request);
    // Queues a refresh; it starts once no refresh, scan task or tree reader is active.
    void QueueReviewRefresh(TReviewRefreshRequest request);
    // Starts what the queue holds as far as the session lets it.
    void TryStartNextReviewRefresh();
    // The tree was let go, or a command's box ended: the refreshes that
    // waited for the analyses they stopped, or for the box, start in the
    // order asked.
    void StartWaitingRefreshes();
    // The tree goes (a new scan, the close): the waiting refreshes read
    // nothing, their callers go on.
    void DropWaitingRefreshes();
    bool HasWaitingRefreshes() const { return !fWaiting.empty(); }

private:
    enum class TRefreshStart { rsStarted, rsNothingToRefresh, rsNotRun, rsFailed, rsWaiting };
    struct TRun;
    // A refresh asked for while the analyses it stopped still read the tree.
    struct TWaiting {
        TFolderRefreshRequest Request;
        int32_t Generation = 0;
    };

    TRefreshStart StartRefresh(TFolderRefreshRequest request);
    // The waiting refreshes start once no command's box is open (asked once while one is).
    void StartWaitingAfterCommandBoxes();
    void Publish(const std::shared_ptr<TRun>& run, const TFolderRefreshOutcome& outcome);
    void ShowWarning(const std::string& caption, const std::string& text);
    void UpdateCommandStates();

    TScanSession& fSession;
    TFolderRefreshHost fHost;
    std::vector<TWaiting> fWaiting;
    bool fStartAfterBoxesAsked = false;
    std::shared_ptr<TFolderRefresher*> fSelf;
};

} // namespace bh
