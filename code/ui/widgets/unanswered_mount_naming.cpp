#include "ui/widgets/unanswered_mount_naming.h"

#include "ui/mount_not_answering.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/progress_dialog.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace bh {

namespace {

// What the window shows: while it stays the same, nothing moves on.
QString ShownProgress(const TProgressWindow& window) {
    return QStringList{window.GetLineText(1), window.GetLineText(2), QString::number(window.GetBarValue()),
                       QString::number(window.GetBarMaximum())}
        .join(QChar('\n'));
}

} // namespace

void NameUnansweredMountWhenStill(TProgressDialog& dialog, const std::string& path) {
    TProgressWindow* window = dialog.GetWindow();
    if (!window || path.empty())
        return;
    // The timer goes with the window.
    auto* still = new QTimer(window);
    still->setInterval(kDiskWaitNoAnswerAfterMs);
    QObject::connect(still, &QTimer::timeout, window,
                     [window, shownBy = QPointer<TProgressDialog>(&dialog), path, still,
                      shown = ShownProgress(*window)]() mutable {
                         if (ShownProgress(*window) == shown && shownBy && !window->HasUserCancelled()) {
                             shownBy->SetLine2(FormatMountNotAnswering(path), false);
                             still->stop();
                             return;
                         }
                         shown = ShownProgress(*window);
                     });
    still->start();
}

} // namespace bh
