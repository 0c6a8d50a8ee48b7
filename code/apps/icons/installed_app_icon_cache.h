#pragma once
// The cache of installed applications' icons, one per main window. The UI
// thread asks it; a miss starts one request on the pool and answers at once;
// when the request ends, the receiver named by the first asker gets
// WM_INSTALLED_APP_ICONS_CHANGED and asks again. Nothing is retried or
// evicted while the cache lives.

#include "apps/icons/installed_app_icon_data.h"
#include "apps/icons/installed_app_icon_source.h"
#include "foundation/ui_thread.h"
#include "platform/sync_event.h"

#include <QImage>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace bh {

class TThreadPool;

// Posted (wParam and lParam 0) once a request ended; it names no icon.
constexpr uint32_t WM_INSTALLED_APP_ICONS_CHANGED = 0x8000 + 0x1A3;
// The exit code of a shutdown that a request kept waiting too long (ERROR_TIMEOUT).
constexpr uint32_t kIconShutdownExitCode = 1460;

enum TInstalledAppIconState : uint8_t { aiisLoading = 0, aiisReady = 1, aiisFailed = 2 };

using TIconResolveFunc = std::function<bool(const TInstalledAppIconSource& source, int32_t pixelSize,
                                            const TIconResolveContext& context,
                                            TInstalledAppIconDataKind& dataKind, std::string& data)>;

struct TInstalledAppIconCacheOptions {
    // Finds a request's data; ResolveInstalledAppIconData when empty.
    TIconResolveFunc Resolve;
    // The pool requests run on; the shared default pool when null.
    TThreadPool* Pool = nullptr;
    // How long the shutdown waits for running requests before it ends the process.
    uint32_t ShutdownWaitMs = 10000;
};

class TInstalledAppIconCache {
public:
    explicit TInstalledAppIconCache(TInstalledAppIconCacheOptions options = {});
    // Shutdown, then the entries go.
    ~TInstalledAppIconCache();
    TInstalledAppIconCache(const TInstalledAppIconCache&) = delete;
    TInstalledAppIconCache& operator=(const TInstalledAppIconCache&) = delete;

    // UI thread only. The icon, square of pixelSize, when it is ready: it
    // belongs to the cache and stays valid while the cache lives. Null while
    // it loads, after it failed, for an empty source or a size below 1, and
    // once the shutdown began; a null answer never waits.
    const QImage* TryGetInstalledAppIcon(const TInstalledAppIconSource& source, int32_t pixelSize,
                                         const TMessageReceiverRef& notify = {});

    // No request starts and nothing is posted from now on; waits for running
    // requests at most ShutdownWaitMs, then ends the process with
    // kIconShutdownExitCode. Called by the destructor; a second call does nothing.
    void Shutdown();

    // The key's state; nothing for a key never asked for.
    std::optional<TInstalledAppIconState> GetState(const std::string& cacheKey) const;
    // Requests started and not yet ended.
    int32_t GetWorkerCount() const;

private:
    struct TEntry;

    void StartIconRequest(const std::string& cacheKey, const TInstalledAppIconSource& source,
                          int32_t pixelSize, const TMessageReceiverRef& notify);
    void CompleteIconRequest(const std::string& cacheKey, TInstalledAppIconDataKind dataKind,
                             std::string data, bool success, const TMessageReceiverRef& notify);
    bool BeginIconWorker();
    void EndIconWorker();

    TInstalledAppIconCacheOptions fOptions;
    mutable std::mutex fCacheLock; // the entries and their fields
    std::unordered_map<std::string, std::unique_ptr<TEntry>> fEntries;
    mutable std::mutex fWorkerLock; // the worker count and the idle event
    int32_t fWorkerCount = 0;
    TManualResetEvent fIdle{true};
    std::atomic<bool> fShuttingDown{false};
    bool fShutDown = false;
};

} // namespace bh
