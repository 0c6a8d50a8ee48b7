#pragma once
// The capacity bar's measurement, taken off the UI thread: a statvfs or a
// mount-table read of a hung network mount must not stall the window. Each
// drive is measured on its own, on the thread of the mount the path lands
// on: a drive that does not answer holds up only its own measurements. The
// answer stands until the next of the same path arrives; another path's
// answer is unknown until its own comes.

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
    // of that path is still running (then this request is dropped); a
    // measurement of another path is dropped for it.
    void Request(const std::string& path);
    // The answer for the path last requested; not measured before it arrives.
    const TDriveCapacityAnswer& GetAnswer() const { return fAnswer; }
    bool IsMeasuring() const { return fMeasurement.IsRunning(); }

private:
    std::function<void()> fOnAnswer;
    TMeasureFunc fMeasure;
    TDriveCapacityAnswer fAnswer;
    // The path last requested.
    std::string fPath;
    TUnawaitedWork<TDriveCapacityAnswer> fMeasurement{
        {.Place = TWorkPlace::wpMountThread, .Answers = TAnswers::akLatest}};
};

// The answer of FormatDriveCapacity for the path: the mount table is read
// once, then the volume's label and space.
TDriveCapacityAnswer MeasureDriveCapacity(const std::string& path);

} // namespace bh
