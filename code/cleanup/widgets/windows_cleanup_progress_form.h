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
    explicit TWindowsCleanupProgressForm(QWidget* AOwner);

    void BeginOperation(const std::string& DialogCaption, const std::string& CategoryName, int64_t Amount,
                        TWindowsCleanupStage Stage) override;
    void UpdateProgress(uint64_t SpaceFreed, uint64_t SpaceToFree, const std::string& StatusText) override;
    void CompleteOperation(TWindowsCleanupOutcome Outcome, const std::string& ErrorText) override;
    void ShowOperation() override;
    void HideOperation() override;
    void SetOnCancelRequested(std::function<void()> OnCancelRequested) override {
        FOnCancelRequested = std::move(OnCancelRequested);
    }

    void CancelButtonClick();
    void HideButtonClick();

    // For the tests.
    QLabel* GetMessageLabel() const { return MessageLabel; }
    QLabel* GetStatusLabel() const { return StatusLabel; }
    QProgressBar* GetProgressBar() const { return ProgressBar; }
    QPushButton* GetCancelButton() const { return CancelButton; }
    QPushButton* GetHideButton() const { return HideButton; }
    bool IsActive() const { return FActive; }

protected:
    void ApplyTheme() override;
    // Closing only hides the window.
    void closeEvent(QCloseEvent* event) override;
    // Esc presses Hide.
    void reject() override;

private:
    void SetMarquee(bool Marquee);

    QLabel* MessageLabel = nullptr;
    QLabel* StatusLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* HideButton = nullptr;

    bool FActive = false;
    bool FCancelRequested = false;
    std::function<void()> FOnCancelRequested;
};

// The position of a bar of `Maximum` for the amounts: rounded half to even, within 0 and Maximum.
int ProgressPosition(uint64_t SpaceFreed, uint64_t SpaceToFree, int Maximum);

} // namespace bh
