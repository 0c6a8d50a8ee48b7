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
    // The timer goes with the window. It watches for as long as the window
    // is shown: a step that was only slow may be followed by one that waits
    // for good, and that one is named too.
    auto* still = new QTimer(window);
    still->setInterval(kDiskWaitNoAnswerAfterMs);
    const QString naming = QString::fromStdString(FormatMountNotAnswering(path));
    QObject::connect(still, &QTimer::timeout, window,
                     [window, shownBy = QPointer<TProgressDialog>(&dialog), naming,
                      shown = ShownProgress(*window), named = false]() mutable {
                         const QString now = ShownProgress(*window);
                         if (now != shown) {
                             shown = now;
                             named = window->GetLineText(2) == naming;
                             return;
                         }
                         if (named || !shownBy || window->HasUserCancelled())
                             return;
                         shownBy->SetLine2(naming.toStdString(), false);
                         shown = ShownProgress(*window);
                         named = true;
                     });
    still->start();
}

} // namespace bh
