#include "ui/widgets/disk_wait.h"

#include "platform/mount_table.h"
#include "ui/delete_confirmation.h"
#include "ui/widgets/progress_window.h"

#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace bh {

namespace {

// The mount points of the paths, one a line: the device whose thread a look at them waits on. A
// look on one mount waits on that mount's thread, which the scan's looks at it share.
std::string MountsOf(const std::vector<std::string>& paths) {
    std::vector<std::string> points = MountPointsHoldingResolvedPaths(paths);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    std::string device;
    for (const std::string& point : points)
        device += (device.empty() ? "" : "\n") + point;
    return device;
}

} // namespace

int32_t TDiskWait::sWaiting = 0;

TDiskWait::TDiskWait(QWidget* owner)
    : fOwner(owner), fContext(std::make_unique<QObject>()), fShowTimer(std::make_unique<QTimer>()),
      fNoAnswerTimer(std::make_unique<QTimer>()) {
    fShowTimer->setSingleShot(true);
    fShowTimer->setInterval(kDiskWaitShownAfterMs);
    QObject::connect(fShowTimer.get(), &QTimer::timeout, [this] { Show(); });
    fNoAnswerTimer->setSingleShot(true);
    fNoAnswerTimer->setInterval(kDiskWaitNoAnswerAfterMs);
    QObject::connect(fNoAnswerTimer.get(), &QTimer::timeout, [this] { NameTheMount(); });
}

TDiskWait::~TDiskWait() {
    End();
}

void TDiskWait::Ask(const std::string& path, std::function<TAnswer()> ask) {
    AskOn(path, MountsOf({path}), std::move(ask));
}

void TDiskWait::AskOn(const std::string& path, const std::string& device, std::function<TAnswer()> ask) {
    fPath = path;
    const uint64_t request = ++fRequest;
    fAnswers.Start(std::move(ask),
                   [this, request](const TAnswer& answer) {
                       // The command runs from the event loop itself, never inside a wait
                       // that runs queued calls: a menu or a box it opens there would hold
                       // that wait, and the event loop's timers with it.
                       ++fDelivering;
                       QMetaObject::invokeMethod(
                           fContext.get(),
                           [this, request, answer] {
                               --fDelivering;
                               if (request != fRequest)
                                   return;
                               End();
                               // Work that raised (logged) answers nothing: the command does not run.
                               if (answer)
                                   answer();
                           },
                           Qt::QueuedConnection);
                   },
                   {.Device = device, .Key = {}});
    if (!fWindow)
        fShowTimer->start();
    fNoAnswerTimer->start();
    if (!fCounted && IsWaiting()) {
        fCounted = true;
        ++sWaiting;
    }
}

void TDiskWait::Look(const TOnDiskCheck& check, const std::vector<std::string>& paths,
                     std::function<void(const std::vector<std::string>& kept)> then) {
    AskOn(paths.empty() ? std::string() : paths.front(), MountsOf(paths),
          [check, then = std::move(then)]() -> TAnswer {
              std::vector<TFoundOnDisk> found = check.Look();
              return [found = std::move(found), check, then] {
                  then(check.Take(found));
                  if (check.Finish)
                      check.Finish();
              };
          });
}

void TDiskWait::WhenOnDisk(const TOnDiskCheckFunc& check, const std::vector<std::string>& paths,
                           std::function<void()> then) {
    if (!check) {
        then();
        return;
    }
    Look(check(paths, TGoneReport::grAlways), paths,
         [count = paths.size(), then = std::move(then)](const std::vector<std::string>& kept) {
             if (kept.size() == count)
                 then();
         });
}

void TDiskWait::KeepOnDisk(const TOnDiskCheckFunc& check, const std::vector<std::string>& paths,
                           std::function<void(const std::vector<std::string>& kept)> then) {
    if (!check) {
        then(paths);
        return;
    }
    Look(check(paths, TGoneReport::grWhenNoneLeft), paths, std::move(then));
}

bool TDiskWait::IsWaiting() const {
    return fAnswers.IsRunning() || fDelivering > 0;
}

void TDiskWait::Cancel() {
    ++fRequest;
    fAnswers.Overtake();
    End();
}

void TDiskWait::Show() {
    if (!IsWaiting() || fWindow)
        return;
    fWindow = new TProgressWindow(fOwner);
    fWindow->setWindowTitle(QStringLiteral("Waiting for the disk"));
    fWindow->SetWrappedLine(
        1, QString::fromStdString("Looking at " + CompactDisplayPath(fPath) + " on disk..."));
    fWindow->SetProgress(0, 0);
    QObject::connect(fWindow, &TProgressWindow::Cancelled, [this] { Cancel(); });
    fWindow->setWindowModality(Qt::WindowModal);
    fWindow->PlaceOver(fOwner);
    fWindow->show();
}

void TDiskWait::NameTheMount() {
    if (!IsWaiting())
        return;
    Show();
    const std::string mount = MountPointHoldingResolvedPath(fPath);
    fWindow->SetWrappedLine(2, QString::fromStdString(CompactDisplayPath(mount.empty() ? fPath : mount) +
                                                      " does not answer. Cancel stops waiting for it."));
}

void TDiskWait::End() {
    if (fCounted) {
        fCounted = false;
        --sWaiting;
    }
    fShowTimer->stop();
    fNoAnswerTimer->stop();
    if (TProgressWindow* window = fWindow) {
        fWindow = nullptr;
        window->hide();
        delete window;
    }
}

} // namespace bh
