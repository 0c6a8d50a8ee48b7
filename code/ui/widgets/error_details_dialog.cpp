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
      FSummary(summary), FDetails(details) {
    setObjectName(QStringLiteral("ErrorDetailsForm"));
    setWindowTitle(QString::fromStdString(dialogCaption));

    ErrorImage = new QLabel(this);
    ErrorImage->setAlignment(Qt::AlignCenter);
    ErrorImage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));

    SummaryLabel = new QLabel(FromUtf8(summary), this);
    SummaryLabel->setWordWrap(true);
    SummaryLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SummaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    CopyButton = new QToolButton(this);
    CopyButton->setAutoRaise(true);
    // The clipboard picture; the emoji where no icon was built in.
    const QIcon copyIcon = CopyIcon();
    if (!copyIcon.isNull()) {
        CopyButton->setIcon(copyIcon);
        CopyButton->setIconSize(QSize(22, 22));
    } else {
        CopyButton->setText(QString::fromUtf8("\xF0\x9F\x93\x8B"));
        QFont emoji = CopyButton->font();
        emoji.setPointSize(12);
        CopyButton->setFont(emoji);
    }
    CopyButton->setToolTip(QStringLiteral("Copy error details to clipboard"));
    connect(CopyButton, &QToolButton::clicked, this, [this] { CopyButtonClick(); });

    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);

    DetailsButton = new QPushButton(QStringLiteral("Details"), this);
    DetailsButton->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    DetailsButton->setAutoDefault(false);
    connect(DetailsButton, &QPushButton::clicked, this, [this] { DetailsButtonClick(); });

    DetailsMemo = new QPlainTextEdit(this);
    DetailsMemo->setReadOnly(true);
    DetailsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    DetailsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DetailsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DetailsMemo->setPlainText(FromUtf8(details));
    DetailsMemo->hide();

    fCollapsedHeight = kCollapsedHeight;
    fExpandedHeight = kMemoTop + kMemoHeight + kMargin;
    // Never smaller than folded.
    setMinimumSize(kMinimumWidth, fCollapsedHeight);
    resize(kDefaultWidth, fCollapsedHeight);
    OkButton->setFocus();
    LayOut();
}

// Anchors as the form was designed: the buttons keep to the right edge, the
// summary widens with the form, the unfolded details fill what is below.
void TErrorDetailsForm::LayOut() {
    const int w = width();
    const int right = w - kButtonWidth - 7;
    ErrorImage->setGeometry(1, 21, 37, 39);
    CopyButton->setGeometry(1, 65, 37, 29);
    SummaryLabel->setGeometry(43, 3, std::max(0, right - 43 - 10), 90);
    OkButton->setGeometry(right, 21, kButtonWidth, 23);
    DetailsButton->setGeometry(right, 52, kButtonWidth, 27);
    DetailsMemo->setGeometry(2, kMemoTop, std::max(0, w - 5), std::max(0, height() - kMemoTop - kMargin));
}

void TErrorDetailsForm::resizeEvent(QResizeEvent* event) {
    TThemedForm::resizeEvent(event);
    LayOut();
}

void TErrorDetailsForm::DetailsButtonClick() {
    fExpanded = !fExpanded;
    if (fExpanded) {
        resize(width(), fExpandedHeight);
        DetailsMemo->show();
        DetailsButton->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    } else {
        DetailsMemo->hide();
        DetailsButton->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
        resize(width(), fCollapsedHeight);
    }
    LayOut();
}

void TErrorDetailsForm::CopyButtonClick() {
    QApplication::clipboard()->setText(
        QString::fromStdString(FormatErrorDetailsCopyText(FSummary, FDetails)));
}

void ShowErrorDetails(QWidget* owner, const std::string& dialogCaption, const std::string& summary,
                      const std::string& details) {
    TErrorDetailsForm form(owner, dialogCaption, summary, details);
    form.exec();
}

} // namespace bh
