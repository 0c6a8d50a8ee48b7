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

TInstalledAppUninstallDialog::TInstalledAppUninstallDialog(QWidget* Owner, const std::string& AppName,
                                                           const std::string& DriveName, int64_t ReclaimSize)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("Uninstall application"));
    setFixedSize(430, 138);
    const int width = 430 - 32;
    fStatusLabel = new QLabel(QString::fromStdString("Uninstalling " + AppName + "..."), this);
    fStatusLabel->setGeometry(16, 15, width, 22);
    QFont bold = fStatusLabel->font();
    bold.setBold(true);
    fStatusLabel->setFont(bold);
    fDetailLabel =
        new QLabel(QString::fromStdString(fmt::format(
                       "Windows is removing the application. Approximately {} is associated with it "
                       "on {}. This operation cannot be cancelled once it starts.",
                       FormatByteSize(ReclaimSize, false), DriveName)),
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
    if (fTask)
        fTask->Wait();
    fTask = nullptr;
}

void TInstalledAppUninstallDialog::Start(const std::string& PackageFullName) {
    fProgress = 0;
    fDone = 0;
    fTimer->start();
    fTask = TThreadPool::Default().CreateTask([this, PackageFullName] {
        auto onProgress = [this](int32_t percent) { fProgress.exchange(std::clamp(percent, 0, 100)); };
        try {
            fResult = UninstallPackage(PackageFullName, onProgress);
        } catch (const std::exception& e) {
            fResult = {false, E_FAIL, e.what()};
        } catch (...) {
            fResult = {false, E_FAIL, UninstallFailureText(E_FAIL)};
        }
        fDone.exchange(1);
    });
    fTask->Start();
}

void TInstalledAppUninstallDialog::TimerTimer() {
    fProgressBar->setValue(fProgress.load());
    if (fDone.load() != 0) {
        fTimer->stop();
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

bool ShowInstalledAppUninstallDialog(QWidget* Owner, const std::string& AppName,
                                     const std::string& PackageFullName, const std::string& DriveName,
                                     int64_t ReclaimSize, TInstalledAppUninstallResult& Result) {
    TInstalledAppUninstallDialog dialog(Owner, AppName, DriveName, ReclaimSize);
    dialog.Start(PackageFullName);
    dialog.exec();
    Result = dialog.GetResult();
    return Result.Success;
}

} // namespace bh
