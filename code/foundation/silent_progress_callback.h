#pragma once
// A progress callback without a display: it keeps the last progress and
// lines for whoever asks, and reports cancellation once Cancel was called.
// Safe from any number of threads at once.

#include "foundation/progress_callback.h"

#include <atomic>
#include <mutex>
#include <string>

namespace bh {

class TSilentProgressCallback : public IProgressCallback {
public:
    HRESULT SetProgress(uint32_t dwCompleted, uint32_t dwTotal) override;
    HRESULT SetLine(uint32_t dwLineNum, const std::string& pwzString, bool fCompactPath) override;
    bool HasUserCancelled() override { return fCancelled; }
    void Stop() override { fStopped = true; }

    void Cancel() { fCancelled = true; }
    bool IsStopped() const { return fStopped; }
    uint32_t GetCompleted() const;
    uint32_t GetTotal() const;
    // The last text of line 1, 2 or 3; empty for other numbers.
    std::string GetLine(uint32_t lineNum) const;

private:
    std::atomic<bool> fCancelled{false};
    std::atomic<bool> fStopped{false};
    mutable std::mutex fLock;
    uint32_t fCompleted = 0;
    uint32_t fTotal = 0;
    std::string fLines[3];
};

} // namespace bh
