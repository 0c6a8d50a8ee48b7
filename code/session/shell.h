#pragma once
// What only the window that shows the scan has, as the features ask it: the
// owner of their dialogs and boxes, the command bar into which they install
// their own buttons and menu entries, the command states, the wait that keeps
// the window painted, and the folder tree (revealing a path, reading folders
// of the scan again, taking vanished folders out). UI thread only.

#include "foundation/user_interaction.h"
#include "platform/thread_pool.h"
#include "session/folder_refresh.h"
#include "session/review_refresh_queue.h"

#include <string>
#include <vector>

namespace bh {

class TCommandBar;
class TIndexedFolder;

class IShell {
public:
    virtual ~IShell() = default;

    virtual TWindowHandle GetOwner() = 0;
    // A window class (ui/widgets/command_bar.h): only windows use it.
    virtual TCommandBar& GetCommandBar() = 0;
    // Every command of the window and of its features follows the state.
    virtual void UpdateCommandStates() = 0;

    // Reveals, focuses and selects the path in the folder tree; false when
    // the scan does not hold it.
    virtual bool RevealPathInTree(const std::string& path) = 0;
    // Re-reads the outermost of the paths that are folders of the scan and
    // publishes them like a scan's end. True when the refresh started, or
    // when no path names a folder of the scan (OnComplete has run then).
    virtual bool RefreshScanFolders(TFolderRefreshRequest request) = 0;
    // Queues a refresh; it starts once no refresh, scan task or tree reader is active.
    virtual void QueueReviewRefresh(TReviewRefreshRequest request) = 0;
    // Takes folders gone from disk out of the scan and the tree; the status follows.
    virtual void RemoveVanishedFolders(const std::vector<TIndexedFolder*>& folders) = 0;
};

} // namespace bh
