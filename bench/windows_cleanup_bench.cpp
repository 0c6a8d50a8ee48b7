// The Windows clean-up handlers on the emulation, offscreen, with 20
// handlers: how soon the discovery's checkpoint reaches the UI thread
// against the slowest handler's measuring, and, while a purge reports
// progress every 10 ms to the real progress window, the longest wait of a
// queued UI call, of a 10 ms UI timer and of the worker's synchronous calls.

#include "cleanup/widgets/windows_cleanup_progress_form.h"
#include "cleanup/widgets/windows_cleanup_windows.h"
#include "cleanup/windows_cleanup.h"
#include "cleanup/windows_cleanup_operation.h"
#include "foundation/ui_thread.h"
#include "platform/file_time.h"
#include "platform/thread_pool.h"
#include "scan/indexed_file.h"
#include "support/emulated_windows.h"
#include "support/qt/windows_cleanup_window_host.h"
#include "ui/widgets/qt_ui_thread.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

using namespace bh;

namespace {

constexpr int kPurgeRuns = 3;
// 300 steps of 10 ms make one purge last about 3 seconds, and the three runs about 9.
constexpr uint32_t kPurgeSteps = 300;
constexpr uint32_t kPurgeStepMs = 10;

// Other work on the machine lengthens the waits measured here, so the load is printed beside them.
// Nothing is printed when the system gives fewer than three averages.
void PrintLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load %s: %.2f %.2f %.2f (shared machine, %d processors)\n", when, load[0], load[1],
                    load[2], GetLogicalProcessorCount());
}

// The Qt UI thread, timing what workers hand it: how long a queued call
// waits before it runs, how long a worker waits in a synchronous call.
class TTimedUiThread final : public IUiThread {
public:
    explicit TTimedUiThread(std::shared_ptr<IUiThread> inner) : fInner(std::move(inner)) {}

    bool IsUiThread() const override { return fInner->IsUiThread(); }
    void Queue(TThreadProc proc) override {
        // What the UI thread queues to itself is passed on unmeasured, so that the figures cover
        // workers only.
        if (IsUiThread()) {
            fInner->Queue(std::move(proc));
            return;
        }
        const uint64_t queued = NowUs();
        // The wait is recorded just before proc runs, so the call's own work is not in it. The
        // wrapper captures this, so the object must outlive the calls still queued.
        fInner->Queue([this, queued, proc = std::move(proc)] {
            Record(fLongestQueuedUs, fQueued, NowUs() - queued);
            proc();
        });
    }
    void Synchronize(TThreadProc proc) override {
        if (IsUiThread()) {
            fInner->Synchronize(std::move(proc));
            return;
        }
        // Unlike the queued figure, this one covers the whole round trip: the wait for the UI
        // thread and the run of proc itself.
        const uint64_t start = NowUs();
        fInner->Synchronize(std::move(proc));
        Record(fLongestSynchronousUs, fSynchronous, NowUs() - start);
    }
    bool ProcessQueuedCalls() override { return fInner->ProcessQueuedCalls(); }
    TTimerId StartTimer(uint32_t intervalMs, bool oneShot, TThreadProc onTick) override {
        return fInner->StartTimer(intervalMs, oneShot, std::move(onTick));
    }
    void StopTimer(TTimerId id) override { fInner->StopTimer(id); }
    bool PostMessage(const TMessageReceiverRef& receiver, const TMessage& message) override {
        return fInner->PostMessage(receiver, message);
    }

    // Called before each purge, so that one run's longest waits and counts do not carry over into
    // the next.
    void Reset() {
        fLongestQueuedUs = fLongestSynchronousUs = 0;
        fQueued = fSynchronous = 0;
    }
    double LongestQueuedMs() const { return fLongestQueuedUs / 1000.0; }
    double LongestSynchronousMs() const { return fLongestSynchronousUs / 1000.0; }
    uint64_t QueuedCount() const { return fQueued; }
    uint64_t SynchronousCount() const { return fSynchronous; }

private:
    // A steady clock never steps back, which keeps the unsigned differences taken from it from
    // wrapping around.
    static uint64_t NowUs() {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
    // Raises the maximum without a lock, as workers and the UI thread may record at once. A failed
    // exchange loads the current value into seen, and the loop ends when that is no longer below
    // us: with us 500 and seen 300, another thread storing 700 first makes the exchange fail and
    // 700 stays.
    static void Record(std::atomic<uint64_t>& longest, std::atomic<uint64_t>& count, uint64_t us) {
        ++count;
        uint64_t seen = longest.load();
        while (us > seen && !longest.compare_exchange_weak(seen, us)) {
        }
    }

    std::shared_ptr<IUiThread> fInner;
    std::atomic<uint64_t> fLongestQueuedUs{0};
    std::atomic<uint64_t> fLongestSynchronousUs{0};
    std::atomic<uint64_t> fQueued{0};
    std::atomic<uint64_t> fSynchronous{0};
};

// Takes the first recorded call that matches both the class and the name; 0 means there was none.
uint64_t CallTick(const std::string& classId, const char* call) {
    for (const TVolumeCacheCall& entry : GetVolumeCacheCalls())
        if (entry.ClassId == classId && entry.Call == call)
            return entry.TickMs;
    return 0;
}

} // namespace

int main(int, char** argv) {
    // The last argument 0 keeps a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps a reference to this count, so it must be a variable that lives as long.
    // With 1 it sees the program name alone.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    auto timed = std::make_shared<TTimedUiThread>(TQtUiThread::Create());
    // Installed before any work starts, so that the calls made through GetUiThread() pass the
    // timing wrapper; the variable timed stays here to read the figures from.
    TUiThreadInstallation uiThread(timed);
    PrintLoad("before");

    // 20 handlers: the six known ones, thirteen others, the slowest last
    // among them (500 ms of measuring); the purged one among the others.
    test::EmulatedWindows windows;
    for (const char* known : {"Thumbnail Cache", "D3D Shader Cache", "Windows Upgrade Log Files",
                              "Temporary Setup Files", "Update Cleanup", "Device Driver Packages"}) {
        TVolumeCacheClass& entry = windows.Register(known, 100'000'000);
        // Four steps of 5 ms give about 20 ms of measuring, against about 40 ms for each vendor
        // handler of the next loop.
        entry.ScanSteps = 4;
        entry.ScanStepMs = 5;
    }
    for (int i = 0; i < 12; ++i) {
        // i runs from 0 to 11, which gives the names Vendor Cache 10 to Vendor Cache 21.
        TVolumeCacheClass& entry = windows.Register("Vendor Cache " + std::to_string(10 + i), 10'000'000);
        entry.ScanSteps = 4;
        entry.ScanStepMs = 10;
    }
    // The purge below finds this handler again by its name. Its 3 GB are given up in kPurgeSteps
    // steps.
    TVolumeCacheClass& purged = windows.Register("Vendor Cache 30", 3'000'000'000);
    purged.PurgeSteps = kPurgeSteps;
    purged.PurgeStepMs = kPurgeStepMs;
    TVolumeCacheClass& slowest = windows.Register("Vendor Cache 99", 50'000'000);
    slowest.ScanSteps = 20;
    slowest.ScanStepMs = 25;
    const std::string slowestClass = slowest.ClassId;
    windows.Save();

    // The discovery on a pool task; its checkpoint is queued to the UI thread as the window queues it.
    std::vector<TWindowsCleanupInfo> items;
    std::string error;
    const uint64_t start = GetTickCount64();
    // This tick and the row count are written and read on the UI thread alone, so they can be
    // plain variables; discovered is set by the pool task and has to be atomic. A tick of 0 means
    // the checkpoint has not arrived.
    uint64_t checkpointTick = 0;
    size_t checkpointRows = 0;
    std::atomic<bool> discovered{false};
    ITaskPtr discovery = TThreadPool::Default().Run([&] {
        DiscoverWindowsCleanupHandlers(
            items, windows.Drive(), nullptr,
            [&](const std::vector<TWindowsCleanupInfo>& rows) {
                // The rows are copied into the call, because the discovery goes on without waiting
                // for it and the list may have changed by the time it runs. The tick is taken
                // inside, so it includes the wait in the queue.
                GetUiThread()->Queue([&, rows] {
                    checkpointTick = GetTickCount64();
                    checkpointRows = rows.size();
                });
            },
            error);
        discovered = true;
    });
    // Both conditions are needed: the queued checkpoint runs only while this loop handles events,
    // and the discovery may end before that happens.
    while (!discovered || checkpointTick == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The task fills items and error, so they are read only after this wait.
    discovery->Wait();
    const uint64_t ended = GetTickCount64();
    // Measuring is taken to last from the handler's GetSpaceUsed call to its Deactivate call.
    // These ticks are set against GetTickCount64 values, so the record must use the same clock.
    const uint64_t slowestStart = CallTick(slowestClass, "GetSpaceUsed");
    const uint64_t slowestEnd = CallTick(slowestClass, "Deactivate");
    std::printf("discovery of 20 handlers (%zu listed%s%s):\n", items.size(),
                error.empty() ? "" : ", errors: ", error.c_str());
    std::printf("  %-58s %8llu ms (%zu rows)\n", "checkpoint reached the UI thread after",
                static_cast<unsigned long long>(checkpointTick - start), checkpointRows);
    std::printf("  %-58s %8llu to %llu ms\n", "the slowest handler measured from",
                static_cast<unsigned long long>(slowestStart - start),
                static_cast<unsigned long long>(slowestEnd - start));
    std::printf("  %-58s %8llu ms\n", "discovery ended after",
                static_cast<unsigned long long>(ended - start));
    std::printf("  checkpoint before the slowest handler ended: %s\n",
                checkpointTick < slowestEnd ? "yes" : "NO");

    // The purge, started as from the review (no question), with the real progress window.
    TWindowsCleanupInfo purge;
    for (const TWindowsCleanupInfo& item : items)
        if (item.RegistryKeyName == "Vendor Cache 30")
            purge = item;
    // The order of these declarations matters: the host refers to the windows and they to the
    // owner, and locals are destroyed in reverse.
    QWidget owner;
    TWindowsCleanupWindows cleanupWindows(&owner);
    test::WindowsCleanupWindowHost host(cleanupWindows, windows.Drive());
    host.OnError = [](const std::string& summary, const std::string& details) {
        std::printf("  error: %s %s\n", summary.c_str(), details.c_str());
    };
    std::printf("purge reporting every %u ms (%u reports) to the progress window:\n", kPurgeStepMs,
                kPurgeSteps);
    for (int run = 0; run < kPurgeRuns; ++run) {
        // Each run starts from a reset emulation and its own copy of the discovered rows, so that
        // one purge does not alter the next one's start.
        ResetVolumeCacheEmulation();
        std::vector<TWindowsCleanupInfo> listed = items;
        TWindowsCleanupOperation operation(host, listed);
        timed->Reset();
        // Start runs on this thread, so its own duration counts as a gap too; events are then
        // handled until the operation is no longer pending.
        const double timerWait =
            bench::LongestTimerWait([&] { operation.Start(purge, TWindowsCleanupConfirmation::wcfNone); },
                                    [&] { return !operation.IsPending(); });
        const std::string status =
            cleanupWindows.FindProgressWindow()->GetStatusLabel()->text().toUtf8().toStdString();
        std::printf(
            "  run %d: queued calls %4llu, longest wait %6.1f ms (target 50); synchronous calls %4llu, "
            "longest %6.1f ms (target 20); 10 ms timer longest gap %6.1f ms; \"%s\"\n",
            run + 1, static_cast<unsigned long long>(timed->QueuedCount()), timed->LongestQueuedMs(),
            static_cast<unsigned long long>(timed->SynchronousCount()), timed->LongestSynchronousMs(),
            timerWait, status.c_str());
    }
    PrintLoad("after");
    return 0;
}
