#include "main/drive_capacity_probe.h"

#include "foundation/detached_thread.h"
#include "foundation/diagnostic_log.h"
#include "foundation/ui_thread.h"
#include "main/drive_capacity.h"
#include "platform/exceptions.h"

#include <atomic>

namespace bh {

// Shared with the measuring thread; the UI thread alone reads and writes
// the answer.
struct TDriveCapacityProbe::TState {
    std::function<void()> OnAnswer;
    TMeasureFunc Measure;
    TDriveCapacityAnswer Answer;
    std::atomic<bool> Measuring{false};
};

TDriveCapacityAnswer MeasureDriveCapacity(const std::string& path) {
    TDriveCapacityAnswer answer;
    answer.Text = FormatDriveCapacity(path, answer.Percent, answer.State);
    answer.Measured = true;
    return answer;
}

TDriveCapacityProbe::TDriveCapacityProbe(std::function<void()> onAnswer, TMeasureFunc measure)
    : fState(std::make_shared<TState>()) {
    fState->OnAnswer = std::move(onAnswer);
    fState->Measure = measure ? std::move(measure) : TMeasureFunc(MeasureDriveCapacity);
}

TDriveCapacityProbe::~TDriveCapacityProbe() = default;

void TDriveCapacityProbe::Request(const std::string& path) {
    if (fState->Measuring.exchange(true))
        return;
    std::weak_ptr<TState> weak = fState;
    TMeasureFunc measure = fState->Measure;
    try {
        StartDetachedThread([weak, measure, path] {
            TDriveCapacityAnswer answer = measure(path);
            // The probe may be gone by now: the answer is then dropped.
            try {
                GetUiThread()->Queue([weak, answer = std::move(answer)] {
                    std::shared_ptr<TState> state = weak.lock();
                    if (!state)
                        return;
                    state->Answer = answer;
                    state->Measuring = false;
                    if (state->OnAnswer)
                        state->OnAnswer();
                });
            } catch (...) {
                if (std::shared_ptr<TState> state = weak.lock())
                    state->Measuring = false;
                throw;
            }
        });
    } catch (...) {
        fState->Measuring = false;
        LogDiagnostic("DriveCapacity", DescribeException(std::current_exception()));
    }
}

const TDriveCapacityAnswer& TDriveCapacityProbe::GetAnswer() const {
    return fState->Answer;
}

bool TDriveCapacityProbe::IsMeasuring() const {
    return fState->Measuring.load();
}

} // namespace bh
