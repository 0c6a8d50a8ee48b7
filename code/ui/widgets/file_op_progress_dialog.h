#pragma once
// The thread-safe progress dialog that workers use as IProgressCallback.
//
// On the UI thread:
//   auto progress = TFileOpProgressDialog::Create(window);
//   TProgressDialog* dialog = progress->GetProgressDialog();
//   dialog->SetTitle(...); dialog->SetLine1(..., false); dialog->SetTextCancel(...);
//   dialog->Execute(window);
//   StartWorker(IProgressCallbackPtr(progress));
// The worker reports from any thread and calls Stop when it ends. Values
// reach the window through events to a receiver on the UI thread; at most one
// event per kind waits at a time.

#include "foundation/progress_callback.h"
#include "ui/progress_relay.h"
#include "ui/widgets/progress_dialog.h"

#include <QEvent>
#include <QPointer>
#include <memory>

namespace bh {

class TFileOpProgressDialog final : public IProgressCallback {
public:
    // On the UI thread. The inner dialog is owned by parentWnd and modal. The
    // object is destroyed on the UI thread, also when a worker drops the last
    // reference.
    static std::shared_ptr<TFileOpProgressDialog> Create(QWidget* parentWnd);

    // The inner dialog (UI thread only); null once its owner is gone.
    TProgressDialog* GetProgressDialog() const { return fProgressDialog; }

    HRESULT SetProgress(uint32_t dwCompleted, uint32_t dwTotal) override;
    HRESULT SetLine(uint32_t dwLineNum, const std::string& pwzString, bool fCompactPath) override;
    bool HasUserCancelled() override;
    // Closes the dialog on the UI thread; a worker waits until it has.
    void Stop() override;
    // Makes every later HasUserCancelled true, on every thread.
    void Cancel() { fRelay.Cancel(); }

    // The event type that carries each message to the UI thread.
    static QEvent::Type MessageEventType(TProgressMessage message);

private:
    explicit TFileOpProgressDialog(QWidget* parentWnd);
    ~TFileOpProgressDialog() override;
    static void Destroy(TFileOpProgressDialog* dialog);

    void HandleMessage(TProgressMessage message);
    void StopOnUIThread();

    QPointer<TProgressDialog> fProgressDialog;
    std::unique_ptr<QObject> fWnd;
    TProgressRelay fRelay;
};

} // namespace bh
