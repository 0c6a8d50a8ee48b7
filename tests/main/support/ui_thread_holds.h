#pragma once
// How long the UI thread held itself between two ticks of a 5 ms timer: the
// longest gap between ticks, less the time the thread waited for a processor
// meanwhile (the kernel's run-queue wait, /proc/thread-self/schedstat), so
// that a loaded machine does not count and a wait of the thread's own does.

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <fstream>

namespace bh::test {

class TUiThreadHolds {
public:
    // Create it on the UI thread; it measures from then on.
    TUiThreadHolds() {
        fClock.start();
        fLastTickNs = fClock.nsecsElapsed();
        fLastQueuedNs = QueuedNs();
        fTimer.setInterval(5);
        QObject::connect(&fTimer, &QTimer::timeout, [this] { Tick(); });
        fTimer.start();
    }

    // The longest hold so far, up to the last tick.
    int64_t LongestMs() const { return fLongestNs / 1'000'000; }
    // The ticks so far: a test waits for one more after a step, so that the step's hold is counted.
    int Ticks() const { return fTicks; }

private:
    // The time the calling thread waited for a processor, in nanoseconds; 0 where the kernel does not tell.
    static int64_t QueuedNs() {
        std::ifstream schedstat("/proc/thread-self/schedstat");
        int64_t running = 0;
        int64_t queued = 0;
        schedstat >> running >> queued;
        return schedstat ? queued : 0;
    }
    void Tick() {
        const int64_t now = fClock.nsecsElapsed();
        const int64_t queued = QueuedNs();
        fLongestNs = std::max(fLongestNs, (now - fLastTickNs) - (queued - fLastQueuedNs));
        fLastTickNs = now;
        fLastQueuedNs = queued;
        ++fTicks;
    }

    QElapsedTimer fClock;
    QTimer fTimer;
    int64_t fLastTickNs = 0;
    int64_t fLastQueuedNs = 0;
    int64_t fLongestNs = 0;
    int fTicks = 0;
};

} // namespace bh::test
