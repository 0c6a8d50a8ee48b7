/*
 * Builds a modal dialog from a prepared review and reduces the user's choice to one yes or no. The
 * constructor lays out texts, details, check box and links from the request; a click reaches
 * LinkClicked with the link's index, which either rejects, stays open or records the move and
 * accepts. ShowGitRepositoryReview runs the dialog and returns that record. Moving the repository
 * is left to the caller.
 */
#include "cleanup/widgets/git_repository_review_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QVBoxLayout>

namespace bh {

namespace {

// Review texts may carry Windows line ends: "a\r\nb" becomes "a\nb". A carriage return on its own
// stays.
QString FromText(const std::string& text) {
    QString result = QString::fromStdString(text);
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

// A request without an icon gets the information picture as well, so the head row has one in every
// case.
QStyle::StandardPixmap PixmapOf(TTaskDialogIcon icon) {
    switch (icon) {
    case TTaskDialogIcon::tdiWarning:
        return QStyle::SP_MessageBoxWarning;
    case TTaskDialogIcon::tdiError:
        return QStyle::SP_MessageBoxCritical;
    case TTaskDialogIcon::tdiInformation:
    case TTaskDialogIcon::tdiNone:
        break;
    }
    return QStyle::SP_MessageBoxInformation;
}

} // namespace

TGitRepositoryReviewDialog::TGitRepositoryReviewDialog(QWidget* owner, TGitRepositoryReview review)
    : QDialog(owner), fReview(std::move(review)), fBeep([] { QApplication::beep(); }) {
    // Refers to the member, because the parameter has already been moved from.
    const TTaskDialogRequest& request = fReview.Request;
    setWindowTitle(FromText(request.Caption));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(PixmapOf(request.Icon), nullptr, this).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);
    head->addWidget(icon);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(FromText(request.Title), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    texts->addWidget(title);
    auto* text = new QLabel(FromText(request.Text), this);
    // Keeps QLabel from guessing rich text, so angle brackets in the text appear as they are.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(text);
    head->addLayout(texts, 1);
    layout->addLayout(head);

    auto* details = new QPlainTextEdit(FromText(request.ExpandedInformation), this);
    details->setReadOnly(true);
    details->setLineWrapMode(QPlainTextEdit::NoWrap);
    details->setMinimumSize(560, 220);
    layout->addWidget(details, 1);

    // Without a text there is no box and fVerification stays null, which LinkClicked counts as not
    // ticked.
    if (!request.VerificationText.empty()) {
        fVerification = new QCheckBox(FromText(request.VerificationText), this);
        layout->addWidget(fVerification);
    }
    for (size_t i = 0; i < request.CommandLinks.size(); ++i) {
        const TTaskDialogCommandLink& link = request.CommandLinks[i];
        auto* button = new QCommandLinkButton(FromText(link.Caption), FromText(link.Note), this);
        // In a dialog a push button is auto-default, and a focused link would take over the Enter
        // key. Switched off, that key stays with the last link.
        button->setAutoDefault(false);
        connect(button, &QCommandLinkButton::clicked, this, [this, i] { LinkClicked(i); });
        layout->addWidget(button);
        fLinks.push_back(button);
    }
    // The last link (Cancel or Close) is the default.
    if (!fLinks.empty()) {
        fLinks.back()->setDefault(true);
        fLinks.back()->setFocus();
    }
    fFooter = new QLabel(FromText(fReview.Footer), this);
    fFooter->setWordWrap(true);
    layout->addWidget(fFooter);
}

// The position decides, not the caption: link 0 means the move, and in a blocked review not even
// that one. With two links, 0 goes on to the acknowledgment check and 1 rejects.
void TGitRepositoryReviewDialog::LinkClicked(size_t index) {
    const bool moveLink = !fReview.Blocked && index == 0;
    if (!moveLink) {
        reject();
        return;
    }
    if (fReview.RequireVerification && !(fVerification && fVerification->isChecked())) {
        fFooter->setText(QString::fromUtf8(kGitReviewAcknowledgeFooter));
        if (fBeep)
            fBeep();
        return;
    }
    // Set here alone, so closing the window by Esc or its frame leaves it false.
    fMoveChosen = true;
    accept();
}

bool ShowGitRepositoryReview(QWidget* owner, const TGitRepositoryReview& review) {
    TGitRepositoryReviewDialog dialog(owner, review);
    dialog.exec();
    return dialog.GetMoveChosen();
}

} // namespace bh
