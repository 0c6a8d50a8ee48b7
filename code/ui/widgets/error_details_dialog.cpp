/*
 * Shows an error in a modal dialog: a summary, a button that copies the texts, and details that
 * unfold below. No layout manager places the children; LayOut computes their places from the
 * form's current size, so it has to run after a size change, which resizeEvent sees to. fExpanded
 * holds the fold state, and DetailsButtonClick changes it together with the memo's visibility, the
 * arrow and the form's height.
 */
#include "ui/widgets/error_details_dialog.h"

#include "ui/application_error_info.h"
#include "ui/theme_state.h"
#include "ui/widgets/ui_icons.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace bh {

namespace {

// Client heights folded and unfolded, and the details' top.
constexpr int kCollapsedHeight = 97;
// Below the folded height of 97, so that the details begin outside the folded form.
constexpr int kMemoTop = 103;
constexpr int kMemoHeight = 193;
constexpr int kMargin = 6;
constexpr int kDefaultWidth = 538;
constexpr int kMinimumWidth = 413;
constexpr int kButtonWidth = 93;

// Breeze's copy icon in the theme's variant; null when it was not built in.
QIcon CopyIcon() {
    return LoadUiIcon(QStringLiteral("edit-copy"));
}

// Turns CRLF into a single line feed for display; a lone carriage return stays. Only the shown
// texts pass through here, while fSummary and fDetails keep their own line ends for the copy.
QString FromUtf8(const std::string& text) {
    QString result = QString::fromStdString(text);
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

} // namespace

TErrorDetailsForm::TErrorDetailsForm(QWidget* owner, const std::string& dialogCaption,
                                     const std::string& summary, const std::string& details)
    : TThemedForm(owner,
                  Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      fSummary(summary), fDetails(details) {
    setObjectName(QStringLiteral("ErrorDetailsForm"));
    setWindowTitle(QString::fromStdString(dialogCaption));

    fErrorImage = new QLabel(this);
    fErrorImage->setAlignment(Qt::AlignCenter);
    fErrorImage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));

    fSummaryLabel = new QLabel(FromUtf8(summary), this);
    fSummaryLabel->setWordWrap(true);
    fSummaryLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    fSummaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    fCopyButton = new QToolButton(this);
    fCopyButton->setAutoRaise(true);
    // The clipboard picture; the emoji where no icon was built in.
    const QIcon copyIcon = CopyIcon();
    if (!copyIcon.isNull()) {
        fCopyButton->setIcon(copyIcon);
        fCopyButton->setIconSize(QSize(22, 22));
    } else {
        fCopyButton->setText(QString::fromUtf8("\xF0\x9F\x93\x8B"));
        QFont emoji = fCopyButton->font();
        emoji.setPointSize(12);
        fCopyButton->setFont(emoji);
    }
    fCopyButton->setToolTip(QStringLiteral("Copy error details to clipboard"));
    connect(fCopyButton, &QToolButton::clicked, this, [this] { CopyButtonClick(); });

    fOkButton = new QPushButton(QStringLiteral("OK"), this);
    fOkButton->setDefault(true);
    connect(fOkButton, &QPushButton::clicked, this, &QDialog::accept);

    fDetailsButton = new QPushButton(QStringLiteral("Details"), this);
    fDetailsButton->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    // In a dialog a push button with auto-default becomes the default one when it gets the focus;
    // switched off, Enter stays with OK after a click on Details.
    fDetailsButton->setAutoDefault(false);
    connect(fDetailsButton, &QPushButton::clicked, this, [this] { DetailsButtonClick(); });

    fDetailsMemo = new QPlainTextEdit(this);
    fDetailsMemo->setReadOnly(true);
    fDetailsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    fDetailsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fDetailsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fDetailsMemo->setPlainText(FromUtf8(details));
    // Hidden explicitly, since a child otherwise shows along with its form.
    fDetailsMemo->hide();

    fCollapsedHeight = kCollapsedHeight;
    // 103 + 193 + 6 = 302, which leaves the memo its 193 once LayOut takes the top and the margin
    // off again.
    fExpandedHeight = kMemoTop + kMemoHeight + kMargin;
    // Never smaller than folded.
    setMinimumSize(kMinimumWidth, fCollapsedHeight);
    resize(kDefaultWidth, fCollapsedHeight);
    fOkButton->setFocus();
    // The resize event of a form not yet shown comes only when it shows, so the children get their
    // first places here.
    LayOut();
}

// Anchors as the form was designed: the buttons keep to the right edge, the
// summary widens with the form, the unfolded details fill what is below.
void TErrorDetailsForm::LayOut() {
    const int w = width();
    // At the default width of 538 the buttons start at 538 - 93 - 7 = 438, and the summary gets
    // 438 - 43 - 10 = 385.
    const int right = w - kButtonWidth - 7;
    fErrorImage->setGeometry(1, 21, 37, 39);
    fCopyButton->setGeometry(1, 65, 37, 29);
    fSummaryLabel->setGeometry(43, 3, std::max(0, right - 43 - 10), 90);
    fOkButton->setGeometry(right, 21, kButtonWidth, 23);
    fDetailsButton->setGeometry(right, 52, kButtonWidth, 27);
    // The folded height gives 97 - 103 - 6 = -12, which the lower bound turns into 0.
    fDetailsMemo->setGeometry(2, kMemoTop, std::max(0, w - 5), std::max(0, height() - kMemoTop - kMargin));
}

void TErrorDetailsForm::resizeEvent(QResizeEvent* event) {
    TThemedForm::resizeEvent(event);
    LayOut();
}

void TErrorDetailsForm::DetailsButtonClick() {
    fExpanded = !fExpanded;
    // The form grows before the memo shows and shrinks after it is hidden, so the memo is not
    // visible in a form too low for it. Both ways set a fixed height: one the user dragged is not
    // kept, the width is.
    if (fExpanded) {
        resize(width(), fExpandedHeight);
        fDetailsMemo->show();
        fDetailsButton->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    } else {
        fDetailsMemo->hide();
        fDetailsButton->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
        resize(width(), fCollapsedHeight);
    }
    LayOut();
}

void TErrorDetailsForm::CopyButtonClick() {
    // Takes the texts as they were passed in, the details included even while they are folded.
    QApplication::clipboard()->setText(
        QString::fromStdString(FormatErrorDetailsCopyText(fSummary, fDetails)));
}

void ShowErrorDetails(QWidget* owner, const std::string& dialogCaption, const std::string& summary,
                      const std::string& details) {
    // exec returns only once the dialog is closed, so the form can live on the stack; the caller
    // goes on after that.
    TErrorDetailsForm form(owner, dialogCaption, summary, details);
    form.exec();
}

} // namespace bh
