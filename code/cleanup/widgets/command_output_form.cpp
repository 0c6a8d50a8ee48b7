/*
 * Shows one background command at a time in a window that is hidden, not destroyed, when closed.
 * BeginCommand resets the texts and opens the gate fUpdatesEnabled; UpdateCommand then appends
 * output and moves the bar, and CompleteCommand sets the final state. Closing by button, Esc or
 * title bar ends in FormClose, which shuts the gate, so later updates are dropped until the next
 * BeginCommand.
 */
#include "cleanup/widgets/command_output_form.h"

#include "cleanup/command_output_progress.h"
#include "ui/widgets/theme_helpers.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace bh {

namespace {

// The bar's full scale once a percentage is known; positions from PercentageBarPosition are set
// against it.
constexpr int kProgressMaximum = 1000;

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TCommandOutputForm::TCommandOutputForm(QWidget* aOwner)
    : TThemedForm(aOwner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setWindowTitle(QStringLiteral("Windows component cleanup"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(6);

    fMessageLabel =
        new QLabel(QStringLiteral("Windows is cleaning superseded components in the background. You "
                                  "can move or close this window and continue using Brenhavel."),
                   this);
    fMessageLabel->setWordWrap(true);
    fMessageLabel->setMinimumHeight(38);
    fMessageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(fMessageLabel);

    fStatusLabel = new QLabel(QStringLiteral("Starting Windows cleanup..."), this);
    layout->addWidget(fStatusLabel);

    fProgressBar = new QProgressBar(this);
    fProgressBar->setTextVisible(false);
    fProgressBar->setFixedHeight(17);
    // An empty range makes the bar a busy indicator until the first percentage arrives.
    fProgressBar->setRange(0, 0);
    layout->addWidget(fProgressBar);

    fOutputLabel = new QLabel(QStringLiteral("Windows output:"), this);
    layout->addSpacing(4);
    layout->addWidget(fOutputLabel);

    fOutputMemo = new QPlainTextEdit(this);
    fOutputMemo->setReadOnly(true);
    fOutputMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    fOutputMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fOutputMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fOutputMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(fOutputMemo, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    fCloseButton = new QPushButton(QStringLiteral("Close"), this);
    fCloseButton->setMinimumSize(95, 25);
    // Keeps Enter from pressing Close just because the button sits in a dialog.
    fCloseButton->setAutoDefault(false);
    connect(fCloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
    buttons->addWidget(fCloseButton);
    layout->addLayout(buttons);

    setMinimumSize(500, 310);
    resize(640, 372);
}

void TCommandOutputForm::ApplyTheme() {
    TThemedForm::ApplyTheme();
    ApplyButtonTheme(fCloseButton);
}

void TCommandOutputForm::BeginCommand(const std::string& dialogCaption, const std::string& messageText) {
    setWindowTitle(FromUtf8(dialogCaption));
    fMessageLabel->setText(FromUtf8(messageText));
    fStatusLabel->setText(QStringLiteral("Starting Windows cleanup..."));
    // A previous command may have left the bar full, so it goes back to the busy state.
    fProgressBar->setRange(0, 0);
    fProgressBar->setValue(0);
    fOutputMemo->clear();
    // Set before the window is shown; from here UpdateCommand and CompleteCommand take effect.
    fUpdatesEnabled = true;
    if (!isVisible() && parentWidget()) {
        // Centred on the owner the first time and whenever it comes back.
        const QRect owner = parentWidget()->window()->frameGeometry();
        // A window already on screen stays where the user put it. With the owner's centre at (800,
        // 500) and a form of 640 by 372, the form's own centre is (319, 185), so it moves to (481,
        // 315).
        move(owner.center() - rect().center());
    }
    show();
    raise();
    activateWindow();
}

void TCommandOutputForm::UpdateCommand(std::string_view addedOutput, const std::string& progressText) {
    if (!fUpdatesEnabled)
        return;
    if (!progressText.empty()) {
        fStatusLabel->setText(FromUtf8("Windows cleanup " + progressText));
        // Text without a usable percentage still changes the status line but leaves the bar as it
        // was.
        if (const std::optional<int> position = PercentageBarPosition(progressText)) {
            fProgressBar->setRange(0, kProgressMaximum);
            fProgressBar->setValue(*position);
        }
    }
    if (addedOutput.empty())
        return;
    // A user who scrolled away keeps the place; one at the end follows the output.
    QScrollBar* vertical = fOutputMemo->verticalScrollBar();
    // Both values are taken before the insertion, which changes the document's end and can change
    // the scroll range.
    const bool atEnd = fOutputMemo->textCursor().atEnd();
    const int scrollPosition = vertical->value();
    // A separate cursor on the document does the insertion, so the user's own cursor and selection
    // are not used for it.
    QTextCursor end(fOutputMemo->document());
    end.movePosition(QTextCursor::End);
    end.insertText(FromUtf8(addedOutput));
    if (atEnd) {
        fOutputMemo->moveCursor(QTextCursor::End);
        vertical->setValue(vertical->maximum());
    } else {
        vertical->setValue(scrollPosition);
    }
}

void TCommandOutputForm::CompleteCommand(bool succeeded) {
    if (!fUpdatesEnabled)
        return;
    // Leaves the busy state in either outcome. A failure keeps the bar at its last position; a
    // success fills it.
    fProgressBar->setRange(0, kProgressMaximum);
    if (succeeded) {
        fProgressBar->setValue(kProgressMaximum);
        fStatusLabel->setText(QStringLiteral("Windows cleanup completed. Refresh the overview when ready."));
    } else {
        // The exit code is in the log with the command's output.
        fStatusLabel->setText(QStringLiteral("Windows cleanup failed."));
    }
}

void TCommandOutputForm::FormClose() {
    fUpdatesEnabled = false;
    fOutputMemo->clear();
    hide();
}

void TCommandOutputForm::CloseButtonClick() {
    close();
}

void TCommandOutputForm::closeEvent(QCloseEvent* event) {
    // The event is refused so that the form survives with its widgets and BeginCommand can show it
    // again.
    event->ignore();
    FormClose();
}

void TCommandOutputForm::reject() {
    // The dialog's own reject would hide the window without a close event and leave updates
    // enabled; close() takes the path through FormClose.
    close();
}

} // namespace bh
