#pragma once
// The window side of a Windows clean-up operation for tests and benches:
// the real progress and review windows over an owner, a scan at Root, and
// nothing to refresh (a folder refresh completes at once). Errors go to
// OnError when set.

#include "cleanup/widgets/windows_cleanup_windows.h"
#include "cleanup/windows_cleanup_operation.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bh::test {

struct WindowsCleanupWindowHost : IWindowsCleanupHost {
    TWindowsCleanupWindows& Windows;
    std::string Root;
    std::function<void(const std::string& summary, const std::string& details)> OnError;

    WindowsCleanupWindowHost(TWindowsCleanupWindows& windows, std::string root)
        : Windows(windows), Root(std::move(root)) {}
    bool IsClosing() const override { return false; }
    bool IsCloseRequested() const override { return false; }
    std::string GetScanRootPath() const override { return Root; }
    int32_t GetPresentationGeneration() const override { return 0; }
    TWindowHandle GetOwnerWindow() const override { return 0; }
    IWindowsCleanupProgress& GetProgressWindow() override { return Windows.GetProgressWindow(); }
    IWindowsCleanupProgress* FindProgressWindow() override { return Windows.FindProgressWindow(); }
    void RecordApplicationError(const std::string&, const std::string& summary,
                                const std::string& details) override {
        if (OnError)
            OnError(summary, details);
    }
    void RefreshOverview() override {}
    void UpdateActionStates() override {}
    void QueueFolderRefresh(const std::vector<std::string>&, std::function<void()> done, const std::string&,
                            const std::string&, int32_t) override {
        done();
    }
};

} // namespace bh::test
