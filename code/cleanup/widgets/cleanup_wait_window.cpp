#include "cleanup/widgets/cleanup_wait_window.h"

#include "foundation/file_operation.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace bh {

namespace {

constexpr int kClientWidth = 390;
constexpr int kClientHeight = 92;

// Owns the window through the interface the clean-ups hold.
class TWaitWindowHandle : public ICleanupWaitWindow {
public:
    explicit TWaitWindowHandle(TCleanupWaitWindow* window) : fWindow(window) {}
    // The owner may have taken the window with it already.
    ~TWaitWindowHandle() override {
        if (!fWindow)
            return;
        fWindow->hide();
        delete fWindow.data();
    }

    TWindowHandle GetHandle() const override { return fWindow ? WindowHandleOf(fWindow.data()) : 0; }
    void ShowProgress(const std::string& text, int64_t done, int64_t total) override {
        if (fWindow)
            fWindow->ShowProgress(text, done, total);
    }

private:
    QPointer<TCleanupWaitWindow> fWindow;
};

} // namespace

TCleanupWaitWindow::TCleanupWaitWindow(QWidget* owner, const TCleanupWaitWindowRequest& request)
    : TThemedForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      fOnCancel(request.OnCancel) {
    setWindowTitle(QString::fromStdString(request.Caption));
    setFixedSize(kClientWidth, kClientHeight);
    if (owner)
        setFont(owner->font());
    const bool cancellable = request.Cancel == TWaitCancel::wcCancellable;

    fText = new QLabel(QString::fromStdString(request.Text), this);
    fText->setWordWrap(true);
    fText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    fText->setGeometry(16, 14, kClientWidth - 32, 36);

    fProgress = new QProgressBar(this);
    fProgress->setRange(0, 0); // a marquee: the command's progress is not known
    fProgress->setTextVisible(false);
    fProgress->setGeometry(16, 60, kClientWidth - (cancellable ? 128 : 32), 14);

    if (cancellable) {
        fCancel = new QPushButton(QStringLiteral("Cancel"), this);
        fCancel->setGeometry(kClientWidth - 96, 53, 80, 26);
        connect(fCancel, &QPushButton::clicked, this, [this] { CancelClick(); });
    }
    if (owner)
        move(owner->geometry().center() - rect().center());
}

void TCleanupWaitWindow::CancelClick() {
    if (fOnCancel)
        fOnCancel();
    else
        InvalidateCacheEnumerations();
    if (fCancel) {
        fCancel->setEnabled(false);
        fCancel->setText(QStringLiteral("Cancelling..."));
    }
}

void TCleanupWaitWindow::ShowProgress(const std::string& text, int64_t done, int64_t total) {
    fText->setText(QString::fromStdString(text));
    // The bar counts in int: large totals are scaled to per mille.
    constexpr int kScale = 1000;
    fProgress->setRange(0, kScale);
    fProgress->setValue(total > 0 ? static_cast<int>(std::min(done, total) * kScale / total) : 0);
}

void TCleanupWaitWindow::reject() {
    if (fCancel && fCancel->isEnabled())
        CancelClick();
}

void TCleanupWaitWindow::changeEvent(QEvent* event) {
    TThemedForm::changeEvent(event);
    // The clean-up disables the owner while it runs: that must not take the
    // Cancel button of this window of its own with it.
    if (event->type() == QEvent::EnabledChange && !isEnabled() && !testAttribute(Qt::WA_ForceDisabled))
        setEnabled(true);
}

void TCleanupWaitWindow::closeEvent(QCloseEvent* event) {
    // Neither the user nor a clean-up's close of its handle takes it away:
    // the clean-up's completion frees it.
    event->ignore();
}

std::unique_ptr<ICleanupWaitWindow> CreateCleanupWaitWindow(QWidget* owner,
                                                            const TCleanupWaitWindowRequest& request) {
    auto* window = new TCleanupWaitWindow(owner, request);
    auto handle = std::make_unique<TWaitWindowHandle>(window);
    window->show();
    return handle;
}

} // namespace bh
