#pragma once
// The worker side of a thread-safe progress dialog. Workers on any thread
// store the latest progress and lines under one short lock; at most one
// message per kind waits for the UI thread, which takes the latest values
// when it gets to it. The cancellation is latched.

#include "platform/win32_error.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace bh {

enum class TProgressMessage : uint8_t { pmProgress = 0, pmLine1, pmLine2, pmLine3, pmCheckCancel };

struct TProgressValue {
    uint32_t Completed = 0;
    uint32_t Total = 0;
};

struct TProgressLine {
    std::string Text;
    bool CompactPath = false;
};

class TProgressRelay {
public:
    // Hands a message to the UI thread; callable from any thread, never blocks.
    using TPostMessageProc = std::function<void(TProgressMessage)>;
    // Whether the dialog reports a press of Cancel; called on the UI thread only.
    using TDialogCancelledFunc = std::function<bool()>;

    // Created on the UI thread, which is remembered.
    TProgressRelay(TPostMessageProc postMessage, TDialogCancelledFunc dialogCancelled);

    // Any thread.
    HRESULT SetProgress(uint32_t completed, uint32_t total);
    // Lines 1 to 3; any other number changes nothing.
    HRESULT SetLine(uint32_t lineNum, const std::string& text, bool compactPath);
    // On a worker the answer may lag a press of Cancel until the UI thread has
    // looked; once true it stays true.
    bool HasUserCancelled();
    void Cancel() { fCancelRequested.store(1); }
    bool IsUIThread() const { return std::this_thread::get_id() == fMainThreadID; }

    // UI thread: each clears its pending mark and takes the latest values.
    TProgressValue TakeProgress();
    TProgressLine TakeLine(uint32_t lineNum);
    void CheckCancel();

private:
    void Post(TProgressMessage message) const;

    TPostMessageProc fPostMessage;
    TDialogCancelledFunc fDialogCancelled;
    std::thread::id fMainThreadID;

    std::mutex fCriticalSection;
    TProgressValue fProgress;
    std::array<TProgressLine, 3> fLines;
    bool fProgressMessagePending = false;
    std::array<bool, 3> fLineMessagePending{};

    std::atomic<int> fCancelRequested{0};
    std::atomic<int> fCheckCancelMessagePending{0};
};

} // namespace bh
