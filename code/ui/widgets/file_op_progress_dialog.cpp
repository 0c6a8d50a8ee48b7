/*
 * Brings the progress reports of worker threads to a dialog that lives on the UI thread.
 * SetProgress and SetLine hand their values to fRelay, which posts a bare event to the receiver
 * fWnd; the UI thread then runs HandleMessage, which fetches the value from the relay and sets it
 * on the dialog. The event says only which kind of value is waiting. Stop and Destroy cross to the
 * UI thread by themselves through invokeMethod, one waiting for the result and the other not.
 */
#include "ui/widgets/file_op_progress_dialog.h"

#include <QCoreApplication>
#include <array>

namespace bh {

namespace {

// One slot for each message that HandleMessage handles. The enum value serves as the index, so a
// new message needs a larger count here too.
constexpr size_t kMessageCount = 5;

// The types are registered once, at the first call. The initialization of a static local is
// thread-safe, so that first call may come from a worker.
const std::array<QEvent::Type, kMessageCount>& MessageEventTypes() {
    static const std::array<QEvent::Type, kMessageCount> types = [] {
        std::array<QEvent::Type, kMessageCount> result{};
        for (auto& type : result)
            type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return result;
    }();
    return types;
}

// Receives the messages on the UI thread.
class TProgressMessageWindow : public QObject {
public:
    explicit TProgressMessageWindow(std::function<void(TProgressMessage)> handler)
        : fHandler(std::move(handler)) {}

protected:
    bool event(QEvent* event) override {
        const auto& types = MessageEventTypes();
        for (size_t i = 0; i < types.size(); ++i) {
            if (event->type() == types[i]) {
                // The index turns back into the message, the reverse of MessageEventType.
                fHandler(static_cast<TProgressMessage>(i));
                return true;
            }
        }
        return QObject::event(event);
    }

private:
    std::function<void(TProgressMessage)> fHandler;
};

} // namespace

QEvent::Type TFileOpProgressDialog::MessageEventType(TProgressMessage message) {
    return MessageEventTypes()[static_cast<size_t>(message)];
}

std::shared_ptr<TFileOpProgressDialog> TFileOpProgressDialog::Create(QWidget* parentWnd) {
    // The destructor is private, so the pointer gets Destroy as its deleter, which also picks the
    // thread of the deletion.
    return std::shared_ptr<TFileOpProgressDialog>(new TFileOpProgressDialog(parentWnd), &Destroy);
}

// The relay's first function captures the raw fWnd pointer, so fWnd has to stay declared before
// fRelay. Its second function answers false once the dialog has gone with its parent.
TFileOpProgressDialog::TFileOpProgressDialog(QWidget* parentWnd)
    : fProgressDialog(new TProgressDialog(parentWnd)),
      fWnd(std::make_unique<TProgressMessageWindow>([this](TProgressMessage m) { HandleMessage(m); })),
      fRelay(
          [window = fWnd.get()](TProgressMessage m) {
              QCoreApplication::postEvent(window, new QEvent(MessageEventType(m)));
          },
          [this] { return fProgressDialog && fProgressDialog->GetCancelled(); }) {
    fProgressDialog->SetModal(true);
}

TFileOpProgressDialog::~TFileOpProgressDialog() {
    // Messages still queued are handled first, so the window ends with the last values.
    QCoreApplication::sendPostedEvents(fWnd.get());
    // The receiver goes before the dialog and the relay, because its handler calls into this
    // object.
    fWnd.reset();
    // The pointer is null if the parent has already deleted the dialog, and deleting null does
    // nothing.
    delete fProgressDialog.data();
}

// Qt objects of the UI thread must go on that thread.
void TFileOpProgressDialog::Destroy(TFileOpProgressDialog* dialog) {
    // Without an application there is no event loop to queue the deletion on, so it happens in
    // place.
    QCoreApplication* application = QCoreApplication::instance();
    if (dialog->fRelay.IsUIThread() || !application)
        delete dialog;
    else
        QMetaObject::invokeMethod(
            application, [dialog] { delete dialog; }, Qt::QueuedConnection);
}

HRESULT TFileOpProgressDialog::SetProgress(uint32_t dwCompleted, uint32_t dwTotal) {
    return fRelay.SetProgress(dwCompleted, dwTotal);
}

HRESULT TFileOpProgressDialog::SetLine(uint32_t dwLineNum, const std::string& pwzString, bool fCompactPath) {
    return fRelay.SetLine(dwLineNum, pwzString, fCompactPath);
}

bool TFileOpProgressDialog::HasUserCancelled() {
    return fRelay.HasUserCancelled();
}

void TFileOpProgressDialog::Stop() {
    // A blocking queued call to the caller's own thread would deadlock, so the UI thread calls
    // directly. From a worker, capturing this is fine because the worker waits until the call has
    // run.
    if (fRelay.IsUIThread())
        StopOnUIThread();
    else
        QMetaObject::invokeMethod(
            fWnd.get(), [this] { StopOnUIThread(); }, Qt::BlockingQueuedConnection);
}

void TFileOpProgressDialog::StopOnUIThread() {
    if (fProgressDialog)
        fProgressDialog->Stop();
}

void TFileOpProgressDialog::HandleMessage(TProgressMessage message) {
    switch (message) {
    case TProgressMessage::pmProgress: {
        TProgressValue value = fRelay.TakeProgress();
        if (!fProgressDialog)
            return;
        // The maximum is set before the position, so that the position is measured on the new
        // scale. Unchanged values are not set again.
        if (fProgressDialog->GetMax() != value.Total)
            fProgressDialog->SetMax(value.Total);
        if (fProgressDialog->GetPosition() != value.Completed)
            fProgressDialog->SetPosition(value.Completed);
        return;
    }
    case TProgressMessage::pmLine1:
    case TProgressMessage::pmLine2:
    case TProgressMessage::pmLine3: {
        uint32_t lineNum =
            static_cast<uint32_t>(message) - static_cast<uint32_t>(TProgressMessage::pmLine1) + 1;
        TProgressLine line = fRelay.TakeLine(lineNum);
        if (!fProgressDialog)
            return;
        if (lineNum == 1)
            fProgressDialog->SetLine1(line.Text, line.CompactPath);
        else if (lineNum == 2)
            fProgressDialog->SetLine2(line.Text, line.CompactPath);
        else
            fProgressDialog->SetFooter(line.Text, line.CompactPath);
        return;
    }
    case TProgressMessage::pmCheckCancel:
        fRelay.CheckCancel();
        return;
    }
}

} // namespace bh
