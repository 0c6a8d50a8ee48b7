#pragma once
// A shell without a window for the features' tests: it records what a
// feature asked of the window; a test sets the answers it needs.

#include "session/shell.h"

#include <cassert>
#include <functional>
#include <string>
#include <vector>

namespace bh::test {

class FakeShell : public IShell {
public:
    TWindowHandle Owner = 0;
    // The command bar of a test that installs commands; none otherwise.
    TCommandBar* CommandBar = nullptr;
    int CommandStateUpdates = 0;
    std::vector<std::string> Revealed;
    std::vector<TFolderRefreshRequest> Refreshes;
    std::vector<std::vector<TIndexedFolder*>> Removed;
    // What a refresh does; none: it did not run.
    std::function<bool(TFolderRefreshRequest&)> OnRefresh;
    // Queued refreshes run at once by default: their OnComplete follows.
    bool RunQueuedRefreshes = true;
    std::vector<TReviewRefreshRequest> Queued;

    TWindowHandle GetOwner() override { return Owner; }
    TCommandBar& GetCommandBar() override {
        assert(CommandBar && "the test gives a command bar to a feature that installs commands");
        return *CommandBar;
    }
    void UpdateCommandStates() override { ++CommandStateUpdates; }
    bool RevealPathInTree(const std::string& path) override {
        Revealed.push_back(path);
        return true;
    }
    bool RefreshScanFolders(TFolderRefreshRequest request) override {
        Refreshes.push_back(request);
        return OnRefresh && OnRefresh(Refreshes.back());
    }
    void QueueReviewRefresh(TReviewRefreshRequest request) override {
        Queued.push_back(request);
        if (RunQueuedRefreshes && request.OnComplete)
            request.OnComplete();
    }
    void RemoveVanishedFolders(const std::vector<TIndexedFolder*>& folders) override {
        Removed.push_back(folders);
    }
};

} // namespace bh::test
