#pragma once
// The small modal window over a Store package removal: the application's
// name, the amount of data involved and a progress bar. It cannot be closed
// while the removal runs and closes itself once it ended.

#include "apps/installed_app_types.h"
#include "platform/thread_pool.h"

#include <QDialog>
#include <atomic>
#include <cstdint>
#include <string>

class QLabel;
class QProgressBar;
class QTimer;

namespace bh {

class TInstalledAppUninstallDialog : public QDialog {
    Q_OBJECT
public:
    TInstalledAppUninstallDialog(QWidget* owner, const std::string& appName, const std::string& driveName,
                                 int64_t reclaimSize);
    // Waits for the removal task.
    ~TInstalledAppUninstallDialog() override;

    void Start(const std::string& packageFullName);
    const TInstalledAppUninstallResult& GetResult() const { return fResult; }

    // For the tests.
    QLabel* GetStatusLabel() const { return fStatusLabel; }
    QLabel* GetDetailLabel() const { return fDetailLabel; }
    QProgressBar* GetProgressBar() const { return fProgressBar; }
    bool IsDone() const { return fDone.load() != 0; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void TimerTimer();

    ITaskPtr fTask;
    std::atomic<int32_t> fProgress{0};
    std::atomic<int32_t> fDone{0};
    TInstalledAppUninstallResult fResult;
    QLabel* fStatusLabel = nullptr;
    QLabel* fDetailLabel = nullptr;
    QProgressBar* fProgressBar = nullptr;
    QTimer* fTimer = nullptr;
};

// Shows the dialog modally over the removal; the result's Success. UI thread only.
bool ShowInstalledAppUninstallDialog(QWidget* owner, const std::string& appName,
                                     const std::string& packageFullName, const std::string& driveName,
                                     int64_t reclaimSize, TInstalledAppUninstallResult& result);

} // namespace bh
