#include "cleanup/widgets/cleanup_wait_window.h"

#include "foundation/file_operation.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace bh {

namespace {

constexpr int kClientWidth = 390;
constexpr int kClientHeight = 92;

// Owns the window through the interface the clean-ups hold.
class TWaitWindowHandle : public ICleanupWaitWindow {
public:
    explicit TWaitWindowHandle(TCleanupWaitWindow* Window) : fWindow(Window) {}
    // The owner may have taken the window with it already.
    ~TWaitWindowHandle() override {
        if (!fWindow)
            return;
        fWindow->hide();
        delete fWindow.data();
    }

    TWindowHandle GetHandle() const override { return fWindow ? WindowHandleOf(fWindow.data()) : 0; }

private:
    QPointer<TCleanupWaitWindow> fWindow;
};

} // namespace

TCleanupWaitWindow::TCleanupWaitWindow(QWidget* Owner, const TCleanupWaitWindowRequest& Request)
    : TThemedForm(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      fOnCancel(Request.OnCancel) {
    setWindowTitle(QString::fromStdString(Request.Caption));
    setFixedSize(kClientWidth, kClientHeight);
    if (Owner)
        setFont(Owner->font());
    const bool cancellable = Request.Cancel == TWaitCancel::wcCancellable;

    fText = new QLabel(QString::fromStdString(Request.Text), this);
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
    if (Owner)
        move(Owner->geometry().center() - rect().center());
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

void TCleanupWaitWindow::reject() {
    if (fCancel && fCancel->isEnabled())
        CancelClick();
}

void TCleanupWaitWindow::changeEvent(QEvent* Event) {
    TThemedForm::changeEvent(Event);
    // The clean-up disables the owner while it runs: that must not take the
    // Cancel button of this window of its own with it.
    if (Event->type() == QEvent::EnabledChange && !isEnabled() && !testAttribute(Qt::WA_ForceDisabled))
        setEnabled(true);
}

void TCleanupWaitWindow::closeEvent(QCloseEvent* Event) {
    // Neither the user nor a clean-up's close of its handle takes it away:
    // the clean-up's completion frees it.
    Event->ignore();
}

std::unique_ptr<ICleanupWaitWindow> CreateCleanupWaitWindow(QWidget* Owner,
                                                            const TCleanupWaitWindowRequest& Request) {
    auto* window = new TCleanupWaitWindow(Owner, Request);
    auto handle = std::make_unique<TWaitWindowHandle>(window);
    window->show();
    return handle;
}

} // namespace bh
