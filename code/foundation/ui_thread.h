#pragma once
// The hand-off of work to the UI thread. The Qt application implements it;
// tests and the windowless scheduled run install the plain loop
// (foundation/plain_ui_loop.h). The program installs one with SetUiThread at
// start; everything else reaches it through GetUiThread.
//
// Exceptions that escape a queued call, a timer tick or a message handler are
// logged as "ClassName: message" and never reach the loop.

#include "platform/sync_event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace bh {

using TThreadProc = std::function<void()>;

// Identifies a running timer; 0 is none.
using TTimerId = uint64_t;

// A window message: its number and two parameters.
struct TMessage {
    uint32_t Msg = 0;
    uint64_t WParam = 0;
    int64_t LParam = 0;
};

using TMessageProc = std::function<void(const TMessage&)>;
// A weak handle on a receiver: what a message is posted to.
using TMessageReceiverRef = std::weak_ptr<const TMessageProc>;

// The target of posted messages, kept by its owner on the UI thread. Messages
// still on their way when it is destroyed are dropped.
class TMessageReceiver {
public:
    explicit TMessageReceiver(TMessageProc handler)
        : fHandler(std::make_shared<const TMessageProc>(std::move(handler))) {}
    TMessageReceiver(const TMessageReceiver&) = delete;
    TMessageReceiver& operator=(const TMessageReceiver&) = delete;

    TMessageReceiverRef GetRef() const { return fHandler; }

private:
    std::shared_ptr<const TMessageProc> fHandler;
};

class IUiThread {
public:
    virtual ~IUiThread() = default;

    virtual bool IsUiThread() const = 0;

    // From another thread: runs proc later on the UI thread, after the calls
    // queued before it. On the UI thread: runs proc at once, inside the call.
    virtual void Queue(TThreadProc proc) = 0;

    // Runs proc on the UI thread and returns once it ran; its exception is
    // raised again here. On the UI thread: runs proc at once.
    virtual void Synchronize(TThreadProc proc) = 0;

    // On the UI thread: runs the queued and synchronized calls that are
    // waiting, nothing else (no timers, no messages). True when one ran.
    virtual bool ProcessQueuedCalls() = 0;

    // Calls onTick on the UI thread every intervalMs (once for a one-shot
    // timer, which then ends by itself) until stopped. Call on the UI thread.
    virtual TTimerId StartTimer(uint32_t intervalMs, bool oneShot, TThreadProc onTick) = 0;
    // Stops a timer; an unknown or ended id is ignored. Safe inside its tick.
    virtual void StopTimer(TTimerId id) = 0;

    // Hands the message to the receiver later on the UI thread, from any
    // thread and always deferred. False when the receiver is already gone.
    virtual bool PostMessage(const TMessageReceiverRef& receiver, const TMessage& message) = 0;

    // A modal box, dialog or menu runs an event loop of its own inside the
    // command that opened it: what that command read must not change under
    // it, so a scan's start or a tree's replacement waits for the loop's end.
    virtual bool IsInNestedLoop() const { return false; }
    // Runs proc on the UI thread from the event loop once no nested loop runs
    // (never inside the call). Call on the UI thread.
    virtual void RunAfterNestedLoops(TThreadProc proc) { StartTimer(0, true, std::move(proc)); }
};

using IUiThreadPtr = std::shared_ptr<IUiThread>;

// The process-wide UI thread. GetUiThread raises EInvalidOperation when
// none is installed.
void SetUiThread(IUiThreadPtr uiThread);
IUiThreadPtr GetUiThread();

// Installs a UI thread for the scope's life and puts the previous one back.
class TUiThreadInstallation {
public:
    explicit TUiThreadInstallation(IUiThreadPtr uiThread);
    ~TUiThreadInstallation();
    TUiThreadInstallation(const TUiThreadInstallation&) = delete;
    TUiThreadInstallation& operator=(const TUiThreadInstallation&) = delete;

private:
    IUiThreadPtr fPrevious;
};

} // namespace bh
