/*
 * Keeps one entry per key and moves it from loading to ready or failed. The first request for a
 * key inserts the entry and starts a pool task; the task stores raw data in the entry and posts a
 * message, and a later request turns that data into an image. One lock guards the entries and
 * another the worker count, on which shutdown relies. Shutdown must finish before the members go,
 * since running tasks use the cache through a plain pointer.
 */
#include "apps/icons/installed_app_icon_cache.h"

#include "apps/icons/icon_resolver.h"
#include "foundation/diagnostic_log.h"
#include "foundation/parallel_task_state.h"
#include "platform/debug_output.h"
#include "platform/exceptions.h"
#include "platform/process_exit.h"
#include "platform/thread_pool.h"

#include <QBuffer>
#include <QImageReader>
#include <cstring>
#include <exception>

namespace bh {
namespace {

QImage FitToSquare(const QImage& image, int32_t pixelSize) {
    if (image.width() == pixelSize && image.height() == pixelSize)
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .scaled(pixelSize, pixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The icon's image that is the smallest at least as large as the size, else the largest.
QImage DecodeIco(const std::string& data, int32_t pixelSize) {
    QByteArray bytes = QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "ico");
    QImage best;
    // At least one read is tried, even if the reader reports no image count.
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        QImage image = reader.read();
        if (image.isNull())
            continue;
        const int edge = std::min(image.width(), image.height());
        const int bestEdge = best.isNull() ? 0 : std::min(best.width(), best.height());
        const bool fits = edge >= pixelSize, bestFits = bestEdge >= pixelSize;
        // With images of 16, 32, 48 and 256 and a wanted size of 40, best goes from 16 to 32 to
        // 48; 256 also fits but is not smaller than 48, so it is passed over.
        if (best.isNull() || (fits && (!bestFits || edge < bestEdge)) ||
            (!fits && !bestFits && edge > bestEdge))
            best = std::move(image);
    }
    return best.isNull() ? best : FitToSquare(best, pixelSize);
}

} // namespace

// Its fields are used under fCacheLock. The task fills in the data and its kind, and the image is
// made from them on the first request after that.
struct TInstalledAppIconCache::TEntry {
    TInstalledAppIconState State = aiisLoading;
    TInstalledAppIconDataKind DataKind = aiidSmartImage;
    std::string Data;
    std::optional<QImage> Graphic;
    int32_t PixelSize = 0;

    // Null when the data cannot be drawn.
    QImage CreateGraphic() const {
        if (Data.empty())
            return {};
        switch (DataKind) {
        case aiidPixels: {
            // The size must match exactly, because the row copy below reads that many bytes.
            if (PixelSize < 1 || Data.size() != size_t(PixelSize) * size_t(PixelSize) * 4)
                return {};
            QImage image(PixelSize, PixelSize, QImage::Format_ARGB32_Premultiplied);
            const size_t row = size_t(PixelSize) * 4;
            for (int y = 0; y < PixelSize; ++y)
                std::memcpy(image.scanLine(y), Data.data() + row * size_t(y), row);
            return image;
        }
        case aiidSmartImage: {
            const QImage image =
                QImage::fromData(reinterpret_cast<const uchar*>(Data.data()), int(Data.size()));
            return image.isNull() ? image : FitToSquare(image, PixelSize);
        }
        case aiidIcon:
            return DecodeIco(Data, PixelSize);
        }
        return {};
    }
};

TInstalledAppIconCache::TInstalledAppIconCache(TInstalledAppIconCacheOptions options)
    : fOptions(std::move(options)) {
    // From here on the resolver can be called without a check for an empty function.
    if (!fOptions.Resolve)
        fOptions.Resolve = ResolveInstalledAppIconData;
}

TInstalledAppIconCache::~TInstalledAppIconCache() {
    Shutdown();
}

// The first request for a key claims it by inserting a loading entry under the lock, so further
// requests find that entry and start no second task. Their notify receiver is not recorded.
const QImage* TInstalledAppIconCache::TryGetInstalledAppIcon(const TInstalledAppIconSource& source,
                                                             int32_t pixelSize,
                                                             const TMessageReceiverRef& notify) {
    if (IsIconSourceEmpty(source) || pixelSize < 1 || fShuttingDown.load())
        return nullptr;
    const std::string key = BuildIconCacheKey(source, pixelSize);
    bool start = false;
    {
        std::lock_guard lock(fCacheLock);
        auto found = fEntries.find(key);
        if (found == fEntries.end()) {
            auto entry = std::make_unique<TEntry>();
            entry->PixelSize = pixelSize;
            fEntries.emplace(key, std::move(entry));
            start = true;
        } else if (TEntry& entry = *found->second; entry.State == aiisReady) {
            if (!entry.Graphic) {
                // Decoding happens here, on the calling thread and under the lock, once per entry.
                QImage graphic = entry.CreateGraphic();
                if (graphic.isNull()) {
                    LogDiagnostic("AppIcons", "Cached icon image could not be decoded: EInvalidGraphic: "
                                              "the image data of " +
                                                  key + " cannot be drawn");
                    // Leaving the ready state means the decoding is not tried, or logged, again.
                    entry.State = aiisFailed;
                    return nullptr;
                }
                entry.Graphic = std::move(graphic);
            }
            // The pointer outlives the lock because the map holds entries through unique_ptr, so a
            // rehash does not move them, and a stored image is not replaced.
            return &*entry.Graphic;
        }
    }
    // Started after the lock is released: if the launch fails, CompleteIconRequest takes
    // fCacheLock on this same thread, and the mutex is not recursive.
    if (start)
        StartIconRequest(key, source, pixelSize, notify);
    return nullptr;
}

void TInstalledAppIconCache::StartIconRequest(const std::string& cacheKey,
                                              const TInstalledAppIconSource& source, int32_t pixelSize,
                                              const TMessageReceiverRef& notify) {
    // When shutdown has begun the entry simply stays in the loading state.
    if (!BeginIconWorker())
        return;
    // Shared by the task and the launching code. The task proceeds only after TryAccept and the
    // catch block below only after AbandonIfNotAccepted; whichever proceeds must call
    // EndIconWorker to balance the count.
    auto launchState = std::make_shared<TParallelTaskState>();
    try {
        TThreadPool& pool = fOptions.Pool ? *fOptions.Pool : TThreadPool::Default();
        pool.CreateTask([this, cacheKey, source, pixelSize, notify, launchState] {
                if (!launchState->TryAccept())
                    return;
                try {
                    TInstalledAppIconDataKind dataKind = aiidSmartImage;
                    std::string data;
                    bool success = false;
                    try {
                        // The resolver sees the live shutdown flag through this pointer, so it can
                        // give up early while Shutdown waits.
                        const TIconResolveContext context{.ShuttingDown = &fShuttingDown};
                        success = fOptions.Resolve(source, pixelSize, context, dataKind, data);
                    } catch (...) {
                        // An exception from the resolver counts as an ordinary failure, so the
                        // entry still leaves the loading state.
                        success = false;
                    }
                    if (!success)
                        data.clear();
                    CompleteIconRequest(cacheKey, dataKind, std::move(data), success, notify);
                } catch (...) {
                    // Nothing may escape the task here, or EndIconWorker would be skipped and
                    // Shutdown would wait for its full time limit.
                    LogDiagnostic("AppIcons", DescribeException(std::current_exception()));
                }
                launchState->SignalCompletion();
                // Must stay the last use of the cache in the task: once the count reaches 0,
                // Shutdown can return and the cache can be destroyed.
                EndIconWorker();
            })
            ->Start();
    } catch (...) {
        if (launchState->AbandonIfNotAccepted()) {
            CompleteIconRequest(cacheKey, aiidSmartImage, {}, false, notify);
            EndIconWorker();
        }
    }
}

// Stores the outcome before posting, so a receiver that asks again on the message finds the new
// state. The cache lock is released before the post.
void TInstalledAppIconCache::CompleteIconRequest(const std::string& cacheKey,
                                                 TInstalledAppIconDataKind dataKind, std::string data,
                                                 bool success, const TMessageReceiverRef& notify) {
    {
        std::lock_guard lock(fCacheLock);
        if (auto found = fEntries.find(cacheKey); found != fEntries.end()) {
            TEntry& entry = *found->second;
            if (success) {
                entry.DataKind = dataKind;
                entry.Data = std::move(data);
                entry.State = aiisReady;
            } else {
                entry.State = aiisFailed;
            }
        }
    }
    if (!notify.expired() && !fShuttingDown.load()) {
        try {
            GetUiThread()->PostMessage(notify, {WM_INSTALLED_APP_ICONS_CHANGED, 0, 0});
        } catch (const std::exception&) {
            // Without a UI thread nobody is waiting for the message.
        }
    }
}

bool TInstalledAppIconCache::BeginIconWorker() {
    std::lock_guard lock(fWorkerLock);
    // Tested under fWorkerLock, which Shutdown also takes after setting the flag. A worker is thus
    // either counted before Shutdown waits or refused.
    if (fShuttingDown.load())
        return false;
    // Only the step from 0 to 1 clears the idle event; further workers find it cleared already.
    if (fWorkerCount++ == 0)
        fIdle.ResetEvent();
    return true;
}

void TInstalledAppIconCache::EndIconWorker() {
    std::lock_guard lock(fWorkerLock);
    // The event is set while the lock is held, so a waiting Shutdown can wake before this unlocks.
    // That is why Shutdown takes the lock once more at its end: the mutex must not be destroyed
    // while still in use here.
    if (--fWorkerCount == 0)
        fIdle.SetEvent();
}

// The order matters: set the flag, pass through the worker lock, then wait. Waiting first could
// miss a worker that was just being counted.
void TInstalledAppIconCache::Shutdown() {
    if (fShutDown)
        return;
    fShutDown = true;
    fShuttingDown.store(true);
    // A BeginIconWorker already inside the lock has finished once we got it.
    { std::lock_guard lock(fWorkerLock); }
    // Returning while a worker still runs would leave it using a destroyed cache, so a timeout
    // ends the process instead.
    if (!fIdle.WaitFor(fOptions.ShutdownWaitMs)) {
        OutputDebugString(
            "Brenhavel: terminating after an installed-app icon worker did not stop during shutdown.");
        FlushDiagnosticLog(kDiagnosticLogExitBound);
        TerminateCurrentProcess(kIconShutdownExitCode);
    }
    { std::lock_guard lock(fWorkerLock); }
}

std::optional<TInstalledAppIconState> TInstalledAppIconCache::GetState(const std::string& cacheKey) const {
    std::lock_guard lock(fCacheLock);
    if (auto found = fEntries.find(cacheKey); found != fEntries.end())
        return found->second->State;
    return std::nullopt;
}

int32_t TInstalledAppIconCache::GetWorkerCount() const {
    std::lock_guard lock(fWorkerLock);
    return fWorkerCount;
}

} // namespace bh
