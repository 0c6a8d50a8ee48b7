#pragma once
// The capacity bar's measurement, taken off the UI thread: a statvfs or a
// mount-table read of a hung network mount must not stall the window. Each
// request starts one measurement on a thread of its own unless one is still
// running; the last answer stands until the next arrives.

#include "foundation/unawaited_work.h"

#include <cstdint>
#include <functional>
#include <string>

namespace bh {

struct TDriveCapacityAnswer {
    std::string Text;
    int32_t Percent = 0;
    uint8_t State = 0; // as DriveCapacityState
    bool Measured = false;
};

class TDriveCapacityProbe {
public:
    using TMeasureFunc = std::function<TDriveCapacityAnswer(const std::string& path)>;

    // `onAnswer` runs on the UI thread with each new answer, never after the
    // probe is gone. `measure` replaces FormatDriveCapacity (tests).
    explicit TDriveCapacityProbe(std::function<void()> onAnswer, TMeasureFunc measure = {});
    // Does not wait: a measurement still running ends on its own, unheard.
    ~TDriveCapacityProbe();
    TDriveCapacityProbe(const TDriveCapacityProbe&) = delete;
    TDriveCapacityProbe& operator=(const TDriveCapacityProbe&) = delete;

    // UI thread. Measures the volume that holds `path`, unless a measurement
    // is still running (then this request is dropped).
    void Request(const std::string& path);
    // The last answer; not measured before the first arrives.
    const TDriveCapacityAnswer& GetAnswer() const { return fAnswer; }
    bool IsMeasuring() const { return fMeasurement.IsRunning(); }

private:
    std::function<void()> fOnAnswer;
    TMeasureFunc fMeasure;
    TDriveCapacityAnswer fAnswer;
    TUnawaitedWork<TDriveCapacityAnswer> fMeasurement{
        {.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akEvery}};
};

// The answer of FormatDriveCapacity for the path: the mount table is read
// once, then the volume's label and space.
TDriveCapacityAnswer MeasureDriveCapacity(const std::string& path);

} // namespace bh
