/*
 * Carries one window through a clean-up: BeginOperation resets and shows it, UpdateProgress moves
 * the bar, and CompleteOperation leaves the outcome to be read until the user hides it. fActive is
 * set between the first and the last of these, and both updates and Cancel are ignored outside
 * that span. The bar is either busy, with an empty range, or runs from 0 to kProgressMaximum.
 * Hide, Esc and the close box take the window off the screen without touching the operation's
 * state.
 */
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

// The bar counts in thousandths of the total, because QProgressBar holds an int and the byte
// amounts are 64 bits wide.
constexpr int kProgressMaximum = 1000;

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// With a maximum of 1000, 1 of 3 bytes gives 333, and 3 of 2000 gives 1.5 and so 2.
int ProgressPosition(uint64_t spaceFreed, uint64_t spaceToFree, int maximum) {
    // This also catches a total of 0 before the division, and an amount freed beyond the total.
    if (spaceFreed >= spaceToFree)
        return maximum;
    const double position = std::nearbyint(static_cast<double>(spaceFreed) /
                                           static_cast<double>(spaceToFree) * static_cast<double>(maximum));
    return static_cast<int>(std::clamp(position, 0.0, static_cast<double>(maximum)));
}

// Builds the window without showing it; BeginOperation or ShowOperation does that.
TWindowsCleanupProgressForm::TWindowsCleanupProgressForm(QWidget* aOwner)
    : TThemedForm(aOwner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setWindowTitle(QStringLiteral("Windows cleanup"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 8);
    layout->setSpacing(6);

    fMessageLabel = new QLabel(QStringLiteral("Windows is preparing cleanup."), this);
    fMessageLabel->setWordWrap(true);
    fMessageLabel->setMinimumHeight(38);
    fMessageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(fMessageLabel);

    fStatusLabel = new QLabel(QStringLiteral("Calculating reclaimable space..."), this);
    fStatusLabel->setWordWrap(true);
    fStatusLabel->setMinimumHeight(32);
    fStatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(fStatusLabel);

    fProgressBar = new QProgressBar(this);
    fProgressBar->setTextVisible(false);
    fProgressBar->setFixedHeight(17);
    // Needs the bar created above, since SetMarquee sets its range.
    SetMarquee(true);
    layout->addWidget(fProgressBar);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    fCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    fCancelButton->setMinimumSize(95, 25);
    // Neither button is a default, so Enter does not cancel a running clean-up by accident.
    fCancelButton->setAutoDefault(false);
    connect(fCancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    buttons->addWidget(fCancelButton);
    fHideButton = new QPushButton(QStringLiteral("Hide"), this);
    fHideButton->setMinimumSize(95, 25);
    fHideButton->setAutoDefault(false);
    connect(fHideButton, &QPushButton::clicked, this, [this] { HideButtonClick(); });
    buttons->addWidget(fHideButton);
    layout->addLayout(buttons);

    setMinimumSize(500, 197);
    resize(560, 197);
}

void TWindowsCleanupProgressForm::ApplyTheme() {
    TThemedForm::ApplyTheme();
    for (QPushButton* button : {fCancelButton, fHideButton})
        ApplyButtonTheme(button);
}

// A range of 0 to 0 is what makes QProgressBar draw its busy animation. Entering it with a value
// such as 400 puts the value out of range, so Qt resets the bar and value() becomes -1.
void TWindowsCleanupProgressForm::SetMarquee(bool marquee) {
    if (marquee)
        fProgressBar->setRange(0, 0);
    else if (fProgressBar->maximum() != kProgressMaximum)
        fProgressBar->setRange(0, kProgressMaximum);
}

// Undoes what an earlier run left behind: the used Cancel button, the "Close" caption and the
// filled bar. The amount matters only to the text of a stage other than measuring.
void TWindowsCleanupProgressForm::BeginOperation(const std::string& dialogCaption,
                                                 const std::string& categoryName, int64_t amount,
                                                 TWindowsCleanupStage stage) {
    setWindowTitle(FromUtf8(dialogCaption));
    fActive = true;
    fCancelRequested = false;
    fCancelButton->setEnabled(true);
    fCancelButton->setText(QStringLiteral("Cancel"));
    fHideButton->setText(QStringLiteral("Hide"));
    if (stage == TWindowsCleanupStage::wcsMeasuring) {
        fMessageLabel->setText(
            FromUtf8("Windows is checking how much " + categoryName + " can be removed safely."));
        fStatusLabel->setText(QStringLiteral("Calculating reclaimable space..."));
    } else {
        fMessageLabel->setText(FromUtf8("Windows is cleaning " + categoryName +
                                        ". You can hide this window and continue using Brenhavel."));
        // Without a positive amount there is no figure to announce.
        fStatusLabel->setText(amount <= 0
                                  ? QStringLiteral("Preparing Windows cleanup...")
                                  : FromUtf8("Preparing to remove up to " + FormatByteSize(amount) + "..."));
    }
    SetMarquee(true);
    // Comes after the switch to busy, which may have reset the value to -1; 0 is the one value
    // that fits both ranges.
    fProgressBar->setValue(0);
    // A window that is already visible is neither raised nor activated here, so a new stage does
    // not take the focus.
    if (!isVisible())
        show();
}

void TWindowsCleanupProgressForm::UpdateProgress(uint64_t spaceFreed, uint64_t spaceToFree,
                                                 const std::string& statusText) {
    // A report that arrives after CompleteOperation must not overwrite the outcome.
    if (!fActive)
        return;
    // An empty text keeps the last status and still lets the bar move.
    if (!statusText.empty())
        fStatusLabel->setText(FromUtf8(statusText));
    // A total of 0 means that no share can be shown. It has to be caught here, as ProgressPosition
    // would answer 0 of 0 with a full bar.
    if (spaceToFree == 0) {
        SetMarquee(true);
        return;
    }
    SetMarquee(false);
    fProgressBar->setValue(ProgressPosition(spaceFreed, spaceToFree, kProgressMaximum));
}

// Changes the contents only: a window the user has hidden stays hidden.
void TWindowsCleanupProgressForm::CompleteOperation(TWindowsCleanupOutcome outcome,
                                                    const std::string& errorText) {
    fActive = false;
    fCancelButton->setEnabled(false);
    const int position = fProgressBar->value();
    SetMarquee(false);
    switch (outcome) {
    case TWindowsCleanupOutcome::wcoSucceeded:
        fProgressBar->setValue(kProgressMaximum);
        fStatusLabel->setText(QStringLiteral("Windows cleanup completed."));
        break;
    case TWindowsCleanupOutcome::wcoCancelled:
        // A cancelled run keeps the bar where it stopped, say at 400 of 1000. If the bar was busy,
        // its value may be -1, which is lifted to 0.
        fProgressBar->setValue(std::max(position, 0));
        fStatusLabel->setText(QStringLiteral("Windows cleanup was cancelled."));
        break;
    case TWindowsCleanupOutcome::wcoFailed:
        fProgressBar->setValue(0);
        fStatusLabel->setText(errorText.empty() ? QStringLiteral("Windows cleanup failed.")
                                                : FromUtf8(errorText));
        break;
    }
    // Only the caption changes; the click still ends in HideButtonClick.
    fHideButton->setText(QStringLiteral("Close"));
}

// show() does nothing for a window that is already visible but covered, hence the raise and the
// activation.
void TWindowsCleanupProgressForm::ShowOperation() {
    show();
    raise();
    activateWindow();
}

void TWindowsCleanupProgressForm::HideOperation() {
    hide();
}

// Asks for the stop once per operation. fActive stays set, because the work goes on until
// CompleteOperation reports its end.
void TWindowsCleanupProgressForm::CancelButtonClick() {
    if (!fActive || fCancelRequested)
        return;
    fCancelRequested = true;
    fCancelButton->setEnabled(false);
    fStatusLabel->setText(QStringLiteral("Cancelling when Windows reaches a safe stopping point..."));
    // Called last, so that if the callback completes the operation at once, its final text is not
    // overwritten by the one above.
    if (fOnCancelRequested)
        fOnCancelRequested();
}

void TWindowsCleanupProgressForm::HideButtonClick() {
    hide();
}

void TWindowsCleanupProgressForm::closeEvent(QCloseEvent* event) {
    // Ignoring the event stops Qt from closing the window itself, so the same object can be shown
    // again.
    event->ignore();
    hide();
}

// Does not reach QDialog::reject, so Esc sets no dialog result and emits no finished signal.
void TWindowsCleanupProgressForm::reject() {
    HideButtonClick();
}

} // namespace bh
