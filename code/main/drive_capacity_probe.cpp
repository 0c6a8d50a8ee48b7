/*
 * Runs capacity measurements through fMeasurement and keeps the newest answer. Request clears
 * fAnswer when the path changes; the work then builds a fresh answer, and the callback stores it
 * before calling fOnAnswer, so the listener already finds it in GetAnswer.
 */
#include "main/drive_capacity_probe.h"

#include "main/drive_capacity.h"

namespace bh {

TDriveCapacityAnswer MeasureDriveCapacity(const std::string& path) {
    TDriveCapacityAnswer answer;
    answer.Text = FormatDriveCapacity(path, answer.Percent, answer.State);
    answer.Measured = true;
    return answer;
}

TDriveCapacityProbe::TDriveCapacityProbe(std::function<void()> onAnswer, TMeasureFunc measure)
    : fOnAnswer(std::move(onAnswer)),
      fMeasure(measure ? std::move(measure) : TMeasureFunc(MeasureDriveCapacity)) {}

TDriveCapacityProbe::~TDriveCapacityProbe() = default;

void TDriveCapacityProbe::Request(const std::string& path) {
    if (path == fPath && fMeasurement.IsRunning())
        return;
    if (path != fPath) {
        // Another drive's figures are never shown for this one.
        fPath = path;
        fAnswer = {};
    }
    // The work captures copies of the function and the path, not the probe, so it can go on after
    // the probe is gone; only the answer callback uses `this`.
    fMeasurement.Start([measure = fMeasure, path] { return measure(path); },
                       [this](const TDriveCapacityAnswer& answer) {
                           // A measurement that failed keeps the last answer.
                           if (!answer.Measured)
                               return;
                           fAnswer = answer;
                           if (fOnAnswer)
                               fOnAnswer();
                       },
                       {.Path = path});
}

} // namespace bh
