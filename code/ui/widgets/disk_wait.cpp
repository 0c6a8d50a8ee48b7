/*
 * Runs a command's disk questions on the mounts' threads and brings each answer back to the UI
 * thread as a function to call. Each question that starts takes a new fRequest number and
 * overtakes what is running; Deliver posts the answer to the event loop and compares the number
 * there, so that an older question's answer is dropped. BeginWaiting starts the timers that show
 * the window and later name the mount, and End undoes this together with the count in sWaiting.
 * Questions asked in turn queue in fInTurn and start after an answer was delivered.
 */
#include "ui/widgets/disk_wait.h"

#include "platform/mount_table.h"
#include "ui/delete_confirmation.h"
#include "ui/widgets/progress_window.h"

#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace bh {

namespace {

// Where a look at the paths waits: one path on the mount it really lands on,
// found by resolving it on the threads of the mounts it passes; paths of the
// scan tree (resolved already), on the mount points holding them, one a line.
// A look on one mount waits on that mount's thread, which the scan's looks at it share.
TUnawaitedPiece PlaceOf(const std::vector<std::string>& paths) {
    if (paths.size() == 1)
        return {.Path = paths.front()};
    // Two files on /home and one on /mnt/usb give "/home\n/mnt/usb". The sort brings equal points
    // together, as std::unique needs, and makes the same set of mounts give the same Device
    // whatever the order of the paths.
    std::vector<std::string> points = MountPointsHoldingResolvedPaths(paths);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    std::string device;
    for (const std::string& point : points)
        device += (device.empty() ? "" : "\n") + point;
    return {.Device = device};
}

} // namespace

int32_t TDiskWait::sWaiting = 0;

TDiskWait::TDiskWait(QWidget* owner, TDiskWaitOptions options)
    : fOwner(owner), fAnswers({.Place = TWorkPlace::wpMountThread,
                               .Answers = TAnswers::akEvery,
                               .AnswerWithinMs = options.AnswerWithinMs}),
      fContext(std::make_unique<QObject>()), fShowTimer(std::make_unique<QTimer>()),
      fNoAnswerTimer(std::make_unique<QTimer>()) {
    fShowTimer->setSingleShot(true);
    fShowTimer->setInterval(kDiskWaitShownAfterMs);
    QObject::connect(fShowTimer.get(), &QTimer::timeout, [this] { Show(); });
    fNoAnswerTimer->setSingleShot(true);
    fNoAnswerTimer->setInterval(kDiskWaitNoAnswerAfterMs);
    QObject::connect(fNoAnswerTimer.get(), &QTimer::timeout, [this] { NameTheMount(); });
}

TDiskWait::~TDiskWait() {
    // sWaiting outlives this object: a count left in it would keep IsAnyWaiting true for good.
    End();
}

void TDiskWait::Ask(const std::string& path, std::function<TAnswer()> ask) {
    AskOn(path, PlaceOf({path}), std::move(ask));
}

void TDiskWait::AskOn(const std::string& path, TUnawaitedPiece place, std::function<TAnswer()> ask) {
    fPath = path;
    // The number also covers an answer that Deliver has already posted: when it runs, it finds a
    // newer number and stops.
    const uint64_t request = ++fRequest;
    fAnswers.Overtake();
    fAnswers.Start(
        std::move(ask), [this, request](const TAnswer& answer) { Deliver(request, answer); },
        std::move(place));
    BeginWaiting();
}

void TDiskWait::AskEach(std::vector<TLook> looks,
                        std::function<void(const std::vector<TAnswer>& answers)> then) {
    struct TGathered {
        std::vector<std::string> Paths;
        std::vector<TAnswer> Answers;
        std::vector<bool> Answered;
        size_t Left = 0;
    };
    // Shared by the completions of the looks and by the posted command, so it lives until the last
    // of them lets go of it.
    auto gathered = std::make_shared<TGathered>();
    for (const TLook& look : looks)
        gathered->Paths.push_back(look.Path);
    gathered->Answers.resize(looks.size());
    gathered->Answered.resize(looks.size());
    gathered->Left = looks.size();
    fPath = looks.empty() ? std::string() : looks.front().Path;
    const uint64_t request = ++fRequest;
    fAnswers.Overtake();
    auto all = [gathered, then = std::move(then)] { then(gathered->Answers); };
    // Without looks no completion would ever come, so then() is delivered from here with an empty
    // list.
    if (looks.empty())
        Deliver(request, std::move(all));
    for (size_t i = 0; i < looks.size(); ++i)
        fAnswers.Start(std::move(looks[i].Ask),
                       [this, request, gathered, i, all](const TAnswer& answer) {
                           gathered->Answers[i] = answer;
                           gathered->Answered[i] = true;
                           // With three looks Left goes from 3 to 2, 1 and 0: only the last answer
                           // posts the command.
                           if (--gathered->Left == 0) {
                               Deliver(request, all);
                               return;
                           }
                           // The window names what it still waits for.
                           for (size_t next = 0; next < gathered->Paths.size(); ++next)
                               if (!gathered->Answered[next]) {
                                   fPath = gathered->Paths[next];
                                   break;
                               }
                       },
                       {.Path = looks[i].Path});
    BeginWaiting();
}

void TDiskWait::Deliver(uint64_t request, TAnswer answer) {
    // The command runs from the event loop itself, never inside a wait that
    // runs queued calls: a menu or a box it opens there would hold that wait,
    // and the event loop's timers with it.
    ++fDelivering;
    QMetaObject::invokeMethod(
        fContext.get(),
        [this, request, answer = std::move(answer)] {
            // Lowered before the number is checked: a dropped answer must stop counting too, or
            // IsWaiting would stay true and AskNextInTurn would never start a question.
            --fDelivering;
            if (request != fRequest)
                return;
            // Before the command: the waiting window is gone when the command opens a box of its
            // own, and a question the command asks keeps its timers and its count, which a later
            // End would take away.
            End();
            // Work that raised (logged) answers nothing: the command does not run.
            if (answer)
                answer();
            // After the command, which may have asked a question itself; the queue then waits
            // until that one is answered.
            AskNextInTurn();
        },
        Qt::QueuedConnection);
}

void TDiskWait::BeginWaiting() {
    // A question that replaces another keeps the window already open. Starting a running timer
    // begins its interval anew, so each question gets its full time before a mount is named.
    if (!fWindow)
        fShowTimer->start();
    fNoAnswerTimer->start();
    // fCounted lets this object add at most one to sWaiting, however many questions replace each
    // other; End takes that one away and may run when nothing was counted.
    if (!fCounted && IsWaiting()) {
        fCounted = true;
        ++sWaiting;
    }
}

void TDiskWait::AskNextInTurn() {
    // AskOn overtakes what is running, so a queued question starts only when no look runs and no
    // posted answer is left.
    if (fInTurn.empty() || fAnswers.IsRunning() || fDelivering > 0)
        return;
    TInTurn next = std::move(fInTurn.front());
    fInTurn.pop_front();
    AskOn(next.Path, std::move(next.Place), std::move(next.Ask));
}

void TDiskWait::Look(const TOnDiskCheck& check, const std::vector<std::string>& paths,
                     std::function<void(const std::vector<std::string>& kept)> then, TDiskQuestion question) {
    const std::string path = paths.empty() ? std::string() : paths.front();
    // Look runs on the mount's thread and the function it returns on the UI thread, where the
    // check takes the findings in, the command runs and Finish comes last. The check is held by
    // value, because both run after this call has returned.
    std::function<TAnswer()> ask = [check, then = std::move(then)]() -> TAnswer {
        std::vector<TFoundOnDisk> found = check.Look();
        return [found = std::move(found), check, then] {
            then(check.Take(found));
            if (check.Finish)
                check.Finish();
        };
    };
    // A question in turn queues behind whatever waits, the earlier queued ones included. A
    // replacing one starts at once and leaves the queue as it is.
    if (question == TDiskQuestion::dqInTurn && IsWaiting()) {
        fInTurn.push_back({path, PlaceOf(paths), std::move(ask)});
        return;
    }
    AskOn(path, PlaceOf(paths), std::move(ask));
}

void TDiskWait::WhenOnDisk(const TOnDiskCheckFunc& check, const std::vector<std::string>& paths,
                           std::function<void()> then) {
    // Without a check the command runs inside this call, not later from the event loop.
    if (!check) {
        then();
        return;
    }
    Look(check(paths, TGoneReport::grAlways), paths,
         [count = paths.size(), then = std::move(then)](const std::vector<std::string>& kept) {
             // One missing path is enough to stop the command: with 2 kept of 3 it does not run.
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
    return fAnswers.IsRunning() || fDelivering > 0 || !fInTurn.empty();
}

void TDiskWait::Cancel() {
    fInTurn.clear();
    // Raised although nothing new is asked, so that the command of an answer already posted does
    // not run.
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
    // The mount the look waits on now, which a link in the path may have led to.
    const std::vector<std::string> waitsOn = fAnswers.WaitsOn();
    // An entry with a line break joins several mounts, as PlaceOf builds them, and names no single
    // one; the mount holding fPath is named then, or the path itself when no mount is found.
    const std::string mount = waitsOn.empty() || waitsOn.front().find('\n') != std::string::npos
                                  ? MountPointHoldingResolvedPath(fPath)
                                  : waitsOn.front();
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
        // Cleared first, so that whatever runs during the hiding and deleting already finds no
        // window.
        fWindow = nullptr;
        window->hide();
        delete window;
    }
}

} // namespace bh
