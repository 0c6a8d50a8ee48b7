#include "ui/widgets/qt_ui_thread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <utility>

namespace bh {

namespace {

QEvent::Type WakeUpEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

struct TQtUiThread::TTimer {
    // Owned by the UI thread object; deleted later, since a tick may stop its own timer.
    QTimer* Timer = nullptr;
    bool OneShot = false;
    // Shared, so that a tick that stops its own timer keeps its closure alive.
    std::shared_ptr<const TThreadProc> OnTick;
};

TQtUiThread::TQtUiThread() = default;

std::shared_ptr<TQtUiThread> TQtUiThread::Create() {
    // A worker that lets go last would otherwise destroy the object on its
    // own thread while the GUI thread may be handing it an event.
    return std::shared_ptr<TQtUiThread>(new TQtUiThread, [](TQtUiThread* ui) {
        if (ui->IsUiThread())
            delete ui;
        else
            ui->deleteLater();
    });
}

TQtUiThread::~TQtUiThread() = default;

void TQtUiThread::WakeUp() {
    // One wake-up event in flight is enough: it runs everything waiting.
    if (!fWakePending.exchange(true))
        QCoreApplication::postEvent(this, new QEvent(WakeUpEventType()));
}

bool TQtUiThread::event(QEvent* event) {
    if (event->type() != WakeUpEventType())
        return QObject::event(event);
    fWakePending = false;
    // A call that opens a modal dialog runs a nested event loop; the wake-up
    // posted here lets that loop run the calls behind it.
    if (HasWaitingWork())
        WakeUp();
    TUiThreadBase::ProcessQueuedCalls();
    DispatchPostedMessages();
    return true;
}

bool TQtUiThread::ProcessQueuedCalls() {
    // Qt's blocking queued calls wait for the GUI thread like our synchronized calls.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    return TUiThreadBase::ProcessQueuedCalls();
}

TTimerId TQtUiThread::StartTimer(uint32_t intervalMs, bool oneShot, TThreadProc onTick) {
    TTimerId id = ++fLastTimerId;
    auto timer = std::make_unique<TTimer>();
    timer->Timer = new QTimer(this);
    timer->OneShot = oneShot;
    timer->OnTick = std::make_shared<const TThreadProc>(std::move(onTick));
    timer->Timer->setInterval(static_cast<int>(intervalMs));
    timer->Timer->setSingleShot(oneShot);
    QObject::connect(timer->Timer, &QTimer::timeout, this, [this, id] { Tick(id); });
    timer->Timer->start();
    fTimers.emplace(id, std::move(timer));
    return id;
}

void TQtUiThread::StopTimer(TTimerId id) {
    auto it = fTimers.find(id);
    if (it == fTimers.end())
        return;
    it->second->Timer->stop();
    it->second->Timer->deleteLater();
    fTimers.erase(it);
}

bool TQtUiThread::IsInNestedLoop() const {
    return QThread::currentThread()->loopLevel() > fTopLoopLevel;
}

int TQtUiThread::RunEventLoop() {
    // exec() runs its loop one level above the current one.
    const int previous = std::exchange(fTopLoopLevel, QThread::currentThread()->loopLevel() + 1);
    const int result = QCoreApplication::exec();
    fTopLoopLevel = previous;
    return result;
}

void TQtUiThread::RunAfterNestedLoops(TThreadProc proc) {
    fAfterNestedLoops.push_back(std::move(proc));
    if (!std::exchange(fWatchingLoops, true))
        // The dispatcher tells every round of every loop: the first round of
        // the top loop after the nested ones ended hands the calls over.
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
            QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, this,
                             [this] { RunWaitingAfterNestedLoops(); });
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                             [this] { RunWaitingAfterNestedLoops(); });
        }
    RunWaitingAfterNestedLoops();
}

void TQtUiThread::RunWaitingAfterNestedLoops() {
    if (fAfterNestedLoops.empty() || IsInNestedLoop())
        return;
    // Posted: they run as events of the top loop, never inside the
    // dispatcher's notice or the call that asked.
    for (TThreadProc& proc : std::exchange(fAfterNestedLoops, {}))
        QMetaObject::invokeMethod(
            this,
            [this, proc = std::move(proc)]() mutable {
                // A box opened before the call came: it waits for that one too.
                if (IsInNestedLoop())
                    RunAfterNestedLoops(std::move(proc));
                else
                    RunLoggingFailure("AfterNestedLoops", proc);
            },
            Qt::QueuedConnection);
}

void TQtUiThread::Tick(TTimerId id) {
    auto it = fTimers.find(id);
    if (it == fTimers.end())
        return;
    std::shared_ptr<const TThreadProc> onTick = it->second->OnTick;
    if (it->second->OneShot)
        StopTimer(id);
    RunLoggingFailure("TimerTick", *onTick);
}

} // namespace bh
