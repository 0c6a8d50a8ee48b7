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
#include <fmt/format.h>

namespace bh {

namespace {

constexpr int kProgressMaximum = 1000;

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TCommandOutputForm::TCommandOutputForm(QWidget* AOwner)
    : TThemedForm(AOwner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setWindowTitle(QStringLiteral("Windows component cleanup"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(6);

    MessageLabel =
        new QLabel(QStringLiteral("Windows is cleaning superseded components in the background. You "
                                  "can move or close this window and continue using Brenhavel."),
                   this);
    MessageLabel->setWordWrap(true);
    MessageLabel->setMinimumHeight(38);
    MessageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(MessageLabel);

    StatusLabel = new QLabel(QStringLiteral("Starting Windows cleanup..."), this);
    layout->addWidget(StatusLabel);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedHeight(17);
    ProgressBar->setRange(0, 0);
    layout->addWidget(ProgressBar);

    OutputLabel = new QLabel(QStringLiteral("Windows output:"), this);
    layout->addSpacing(4);
    layout->addWidget(OutputLabel);

    OutputMemo = new QPlainTextEdit(this);
    OutputMemo->setReadOnly(true);
    OutputMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    OutputMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    OutputMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    OutputMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(OutputMemo, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setMinimumSize(95, 25);
    CloseButton->setAutoDefault(false);
    connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
    buttons->addWidget(CloseButton);
    layout->addLayout(buttons);

    setMinimumSize(500, 310);
    resize(640, 372);
}

void TCommandOutputForm::ApplyTheme() {
    TThemedForm::ApplyTheme();
    ApplyButtonTheme(CloseButton);
}

void TCommandOutputForm::BeginCommand(const std::string& DialogCaption, const std::string& MessageText) {
    setWindowTitle(FromUtf8(DialogCaption));
    MessageLabel->setText(FromUtf8(MessageText));
    StatusLabel->setText(QStringLiteral("Starting Windows cleanup..."));
    ProgressBar->setRange(0, 0);
    ProgressBar->setValue(0);
    OutputMemo->clear();
    FUpdatesEnabled = true;
    if (!isVisible() && parentWidget()) {
        // Centred on the owner the first time and whenever it comes back.
        const QRect owner = parentWidget()->window()->frameGeometry();
        move(owner.center() - rect().center());
    }
    show();
    raise();
    activateWindow();
}

void TCommandOutputForm::UpdateCommand(std::string_view AddedOutput, const std::string& ProgressText) {
    if (!FUpdatesEnabled)
        return;
    if (!ProgressText.empty()) {
        StatusLabel->setText(FromUtf8("Windows cleanup " + ProgressText));
        if (const std::optional<int> position = PercentageBarPosition(ProgressText)) {
            ProgressBar->setRange(0, kProgressMaximum);
            ProgressBar->setValue(*position);
        }
    }
    if (AddedOutput.empty())
        return;
    // A user who scrolled away keeps the place; one at the end follows the output.
    QScrollBar* vertical = OutputMemo->verticalScrollBar();
    const bool atEnd = OutputMemo->textCursor().atEnd();
    const int scrollPosition = vertical->value();
    QTextCursor end(OutputMemo->document());
    end.movePosition(QTextCursor::End);
    end.insertText(FromUtf8(AddedOutput));
    if (atEnd) {
        OutputMemo->moveCursor(QTextCursor::End);
        vertical->setValue(vertical->maximum());
    } else {
        vertical->setValue(scrollPosition);
    }
}

void TCommandOutputForm::CompleteCommand(bool Succeeded, uint32_t ExitCode) {
    if (!FUpdatesEnabled)
        return;
    ProgressBar->setRange(0, kProgressMaximum);
    if (Succeeded) {
        ProgressBar->setValue(kProgressMaximum);
        StatusLabel->setText(QStringLiteral("Windows cleanup completed. Refresh the overview when ready."));
    } else {
        StatusLabel->setText(FromUtf8(fmt::format("Windows cleanup failed (exit code {}).", ExitCode)));
    }
}

void TCommandOutputForm::FormClose() {
    FUpdatesEnabled = false;
    OutputMemo->clear();
    hide();
}

void TCommandOutputForm::CloseButtonClick() {
    close();
}

void TCommandOutputForm::closeEvent(QCloseEvent* event) {
    event->ignore();
    FormClose();
}

void TCommandOutputForm::reject() {
    close();
}

} // namespace bh
