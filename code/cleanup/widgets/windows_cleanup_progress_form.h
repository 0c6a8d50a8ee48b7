#pragma once
// The modeless window that tells what Windows does while a clean-up handler
// is measured and purged: its progress, Cancel, and Hide, which leaves the
// work going on. The window lives as long as its owner; closing it only
// hides it, and the next operation shows it again.

#include "cleanup/windows_cleanup_operation.h"
#include "ui/widgets/themed_form.h"

#include <functional>
#include <string>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;

namespace bh {

class TWindowsCleanupProgressForm : public TThemedForm, public IWindowsCleanupProgress {
    Q_OBJECT
public:
    explicit TWindowsCleanupProgressForm(QWidget* aOwner);

    void BeginOperation(const std::string& dialogCaption, const std::string& categoryName, int64_t amount,
                        TWindowsCleanupStage stage) override;
    void UpdateProgress(uint64_t spaceFreed, uint64_t spaceToFree, const std::string& statusText) override;
    void CompleteOperation(TWindowsCleanupOutcome outcome, const std::string& errorText) override;
    void ShowOperation() override;
    void HideOperation() override;
    void SetOnCancelRequested(std::function<void()> onCancelRequested) override {
        fOnCancelRequested = std::move(onCancelRequested);
    }

    void CancelButtonClick();
    void HideButtonClick();

    // For the tests.
    QLabel* GetMessageLabel() const { return fMessageLabel; }
    QLabel* GetStatusLabel() const { return fStatusLabel; }
    QProgressBar* GetProgressBar() const { return fProgressBar; }
    QPushButton* GetCancelButton() const { return fCancelButton; }
    QPushButton* GetHideButton() const { return fHideButton; }
    bool IsActive() const { return fActive; }

protected:
    void ApplyTheme() override;
    // Closing only hides the window.
    void closeEvent(QCloseEvent* event) override;
    // Esc presses Hide.
    void reject() override;

private:
    void SetMarquee(bool marquee);

    QLabel* fMessageLabel = nullptr;
    QLabel* fStatusLabel = nullptr;
    QProgressBar* fProgressBar = nullptr;
    QPushButton* fCancelButton = nullptr;
    QPushButton* fHideButton = nullptr;

    bool fActive = false;
    bool fCancelRequested = false;
    std::function<void()> fOnCancelRequested;
};

// The position of a bar of `Maximum` for the amounts: rounded half to even, within 0 and Maximum.
int ProgressPosition(uint64_t spaceFreed, uint64_t spaceToFree, int maximum);

} // namespace bh
