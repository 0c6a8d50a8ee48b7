#include "cleanup/widgets/windows_cleanup_progress_form.h"

#include "foundation/size_format.h"
#include "ui/widgets/theme_helpers.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace bh {

namespace {

constexpr int kProgressMaximum = 1000;

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

int ProgressPosition(uint64_t SpaceFreed, uint64_t SpaceToFree, int Maximum) {
    if (SpaceFreed >= SpaceToFree)
        return Maximum;
    const double position = std::nearbyint(static_cast<double>(SpaceFreed) /
                                           static_cast<double>(SpaceToFree) * static_cast<double>(Maximum));
    return static_cast<int>(std::clamp(position, 0.0, static_cast<double>(Maximum)));
}

TWindowsCleanupProgressForm::TWindowsCleanupProgressForm(QWidget* AOwner)
    : TThemedForm(AOwner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setWindowTitle(QStringLiteral("Windows cleanup"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 8);
    layout->setSpacing(6);

    MessageLabel = new QLabel(QStringLiteral("Windows is preparing cleanup."), this);
    MessageLabel->setWordWrap(true);
    MessageLabel->setMinimumHeight(38);
    MessageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(MessageLabel);

    StatusLabel = new QLabel(QStringLiteral("Calculating reclaimable space..."), this);
    StatusLabel->setWordWrap(true);
    StatusLabel->setMinimumHeight(32);
    StatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(StatusLabel);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedHeight(17);
    SetMarquee(true);
    layout->addWidget(ProgressBar);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setMinimumSize(95, 25);
    CancelButton->setAutoDefault(false);
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    buttons->addWidget(CancelButton);
    HideButton = new QPushButton(QStringLiteral("Hide"), this);
    HideButton->setMinimumSize(95, 25);
    HideButton->setAutoDefault(false);
    connect(HideButton, &QPushButton::clicked, this, [this] { HideButtonClick(); });
    buttons->addWidget(HideButton);
    layout->addLayout(buttons);

    setMinimumSize(500, 197);
    resize(560, 197);
}

void TWindowsCleanupProgressForm::ApplyTheme() {
    TThemedForm::ApplyTheme();
    for (QPushButton* button : {CancelButton, HideButton})
        ApplyButtonTheme(button);
}

void TWindowsCleanupProgressForm::SetMarquee(bool Marquee) {
    if (Marquee)
        ProgressBar->setRange(0, 0);
    else if (ProgressBar->maximum() != kProgressMaximum)
        ProgressBar->setRange(0, kProgressMaximum);
}

void TWindowsCleanupProgressForm::BeginOperation(const std::string& DialogCaption,
                                                 const std::string& CategoryName, int64_t Amount,
                                                 TWindowsCleanupStage Stage) {
    setWindowTitle(FromUtf8(DialogCaption));
    FActive = true;
    FCancelRequested = false;
    CancelButton->setEnabled(true);
    CancelButton->setText(QStringLiteral("Cancel"));
    HideButton->setText(QStringLiteral("Hide"));
    if (Stage == TWindowsCleanupStage::wcsMeasuring) {
        MessageLabel->setText(
            FromUtf8("Windows is checking how much " + CategoryName + " can be removed safely."));
        StatusLabel->setText(QStringLiteral("Calculating reclaimable space..."));
    } else {
        MessageLabel->setText(FromUtf8("Windows is cleaning " + CategoryName +
                                       ". You can hide this window and continue using Brenhavel."));
        StatusLabel->setText(Amount <= 0
                                 ? QStringLiteral("Preparing Windows cleanup...")
                                 : FromUtf8("Preparing to remove up to " + FormatByteSize(Amount) + "..."));
    }
    SetMarquee(true);
    ProgressBar->setValue(0);
    if (!isVisible())
        show();
}

void TWindowsCleanupProgressForm::UpdateProgress(uint64_t SpaceFreed, uint64_t SpaceToFree,
                                                 const std::string& StatusText) {
    if (!FActive)
        return;
    if (!StatusText.empty())
        StatusLabel->setText(FromUtf8(StatusText));
    if (SpaceToFree == 0) {
        SetMarquee(true);
        return;
    }
    SetMarquee(false);
    ProgressBar->setValue(ProgressPosition(SpaceFreed, SpaceToFree, kProgressMaximum));
}

void TWindowsCleanupProgressForm::CompleteOperation(TWindowsCleanupOutcome Outcome,
                                                    const std::string& ErrorText) {
    FActive = false;
    CancelButton->setEnabled(false);
    const int position = ProgressBar->value();
    SetMarquee(false);
    switch (Outcome) {
    case TWindowsCleanupOutcome::wcoSucceeded:
        ProgressBar->setValue(kProgressMaximum);
        StatusLabel->setText(QStringLiteral("Windows cleanup completed."));
        break;
    case TWindowsCleanupOutcome::wcoCancelled:
        ProgressBar->setValue(std::max(position, 0));
        StatusLabel->setText(QStringLiteral("Windows cleanup was cancelled."));
        break;
    case TWindowsCleanupOutcome::wcoFailed:
        ProgressBar->setValue(0);
        StatusLabel->setText(ErrorText.empty() ? QStringLiteral("Windows cleanup failed.")
                                               : FromUtf8(ErrorText));
        break;
    }
    HideButton->setText(QStringLiteral("Close"));
}

void TWindowsCleanupProgressForm::ShowOperation() {
    show();
    raise();
    activateWindow();
}

void TWindowsCleanupProgressForm::HideOperation() {
    hide();
}

void TWindowsCleanupProgressForm::CancelButtonClick() {
    if (!FActive || FCancelRequested)
        return;
    FCancelRequested = true;
    CancelButton->setEnabled(false);
    StatusLabel->setText(QStringLiteral("Cancelling when Windows reaches a safe stopping point..."));
    if (FOnCancelRequested)
        FOnCancelRequested();
}

void TWindowsCleanupProgressForm::HideButtonClick() {
    hide();
}

void TWindowsCleanupProgressForm::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void TWindowsCleanupProgressForm::reject() {
    HideButtonClick();
}

} // namespace bh
