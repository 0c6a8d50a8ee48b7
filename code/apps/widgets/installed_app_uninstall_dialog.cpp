/*
 * Runs a package removal on a pool thread behind a modal window that shows its progress. Start
 * launches the task, which passes its state to the UI thread through fProgress, fDone and fResult;
 * a 100 ms timer there polls the two atomics, moves the bar and ends the dialog once fDone is set.
 * Until then closeEvent and reject refuse to close it. ShowInstalledAppUninstallDialog ties this
 * together: construct, Start, exec, then copy the result.
 */
#include "apps/widgets/installed_app_uninstall_dialog.h"

#include "apps/store_package_uninstall.h"
#include "foundation/size_format.h"
#include "platform/win32_error.h"

#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <fmt/format.h>

namespace bh {

TInstalledAppUninstallDialog::TInstalledAppUninstallDialog(QWidget* owner, const std::string& appName,
                                                           const std::string& driveName, int64_t reclaimSize)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("Uninstall application"));
    setFixedSize(430, 138);
    const int width = 430 - 32;
    fStatusLabel = new QLabel(QString::fromStdString("Uninstalling " + appName + "..."), this);
    fStatusLabel->setGeometry(16, 15, width, 22);
    QFont bold = fStatusLabel->font();
    bold.setBold(true);
    fStatusLabel->setFont(bold);
    fDetailLabel =
        new QLabel(QString::fromStdString(fmt::format(
                       "Windows is removing the application. Approximately {} is associated with it "
                       "on {}. This operation cannot be cancelled once it starts.",
                       FormatByteSize(reclaimSize, false), driveName)),
                   this);
    fDetailLabel->setGeometry(16, 42, width, 48);
    fDetailLabel->setWordWrap(true);
    fDetailLabel->setForegroundRole(QPalette::PlaceholderText);
    fProgressBar = new QProgressBar(this);
    fProgressBar->setGeometry(16, 102, width, 18);
    fProgressBar->setRange(0, 100);
    fProgressBar->setValue(0);
    fTimer = new QTimer(this);
    fTimer->setInterval(100);
    connect(fTimer, &QTimer::timeout, this, [this] { TimerTimer(); });
}

TInstalledAppUninstallDialog::~TInstalledAppUninstallDialog() {
    // The task writes to members through this, so they must outlive it: without the wait, a dialog
    // destroyed early would leave the worker writing to freed memory.
    if (fTask)
        fTask->Wait();
    fTask = nullptr;
}

void TInstalledAppUninstallDialog::Start(const std::string& packageFullName) {
    fProgress = 0;
    fDone = 0;
    fTimer->start();
    fTask = TThreadPool::Default().CreateTask([this, packageFullName] {
        // Keeps the value within the bar's range: a report of 130 is stored as 100, one of -5 as
        // 0.
        auto onProgress = [this](int32_t percent) { fProgress.exchange(std::clamp(percent, 0, 100)); };
        try {
            fResult = UninstallPackage(packageFullName, onProgress);
        } catch (const std::exception& e) {
            // An exception becomes a failed result, so fDone is still set below and the dialog can
            // end.
            fResult = {false, E_FAIL, e.what()};
        } catch (...) {
            fResult = {false, E_FAIL, UninstallFailureText(E_FAIL)};
        }
        // Must stay last: the result is read without a lock, and only after fDone was seen set,
        // which makes the finished fResult visible to the UI thread.
        fDone.exchange(1);
    });
    fTask->Start();
}

void TInstalledAppUninstallDialog::TimerTimer() {
    fProgressBar->setValue(fProgress.load());
    if (fDone.load() != 0) {
        fTimer->stop();
        // Accepted means only that the removal ended; whether it succeeded is in fResult.
        done(QDialog::Accepted);
    }
}

void TInstalledAppUninstallDialog::closeEvent(QCloseEvent* event) {
    if (fDone.load() == 0)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TInstalledAppUninstallDialog::reject() {
    // Escape and the window manager's close wait for the removal's end.
    if (fDone.load() != 0)
        QDialog::reject();
}

bool ShowInstalledAppUninstallDialog(QWidget* owner, const std::string& appName,
                                     const std::string& packageFullName, const std::string& driveName,
                                     int64_t reclaimSize, TInstalledAppUninstallResult& result) {
    TInstalledAppUninstallDialog dialog(owner, appName, driveName, reclaimSize);
    dialog.Start(packageFullName);
    dialog.exec();
    result = dialog.GetResult();
    return result.Success;
}

} // namespace bh
