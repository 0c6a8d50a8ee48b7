#pragma once
// The modeless wait window of a clean-up: its text over a running marquee
// bar, and for a verified cache deletion a Cancel button. Without a close
// box: the clean-up's completion takes it away.

#include "cleanup/cleanup_command.h"
#include "ui/widgets/themed_form.h"

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace bh {

class TCleanupWaitWindow : public TThemedForm, public ICleanupWaitWindow {
    Q_OBJECT
public:
    TCleanupWaitWindow(QWidget* owner, const TCleanupWaitWindowRequest& request);

    QLabel* GetTextLabel() const { return fText; }
    QProgressBar* GetProgressBar() const { return fProgress; }
    // Null unless cancellable.
    QPushButton* GetCancelButton() const { return fCancel; }

    // The request's OnCancel, or every running verified cache deletion gives
    // up at its next check; the window stays until the clean-up's completion
    // takes it away.
    void CancelClick();
    void ShowProgress(const std::string& text, int64_t done, int64_t total);

protected:
    // Esc cancels a cancellable window and is ignored otherwise.
    void reject() override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* fText = nullptr;
    QProgressBar* fProgress = nullptr;
    QPushButton* fCancel = nullptr;
    std::function<void()> fOnCancel;
};

// Made and shown over Owner, usable while Owner is disabled; it goes with
// the object returned.
std::unique_ptr<ICleanupWaitWindow> CreateCleanupWaitWindow(QWidget* owner,
                                                            const TCleanupWaitWindowRequest& request);

} // namespace bh
