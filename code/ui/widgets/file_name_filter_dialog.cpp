/*
 * Builds a small form that collects two file name masks, one to include and one to exclude, and
 * ends accepted or rejected. The constructor wires everything; the masks are neither checked nor
 * applied here, so after an accept the caller reads both line edits through the getters and
 * interprets the text itself.
 */
#include "ui/widgets/file_name_filter_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace bh {

TdlgFileNameFilter::TdlgFileNameFilter(QWidget* parent)
    : TThemedForm(parent,
                  Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("File Name Filter"));
    setMinimumSize(417, 131);
    resize(417, 131);
    auto* layout = new QGridLayout(this);
    fLabel1 = new QLabel(
        QStringLiteral("Please enter a file name filter with wildcards (*, ?), such as *.mpg"), this);
    fLabel1->setAlignment(Qt::AlignCenter);
    fLabel1->setWordWrap(true);
    fLabel2 = new QLabel(QStringLiteral("Include Filter"), this);
    fLabel3 = new QLabel(QStringLiteral("Exclude Filter"), this);
    for (QLabel* label : {fLabel2, fLabel3})
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The include mask starts as "*.*" while the exclude mask below starts empty.
    fEdtFileNameFilter = new QLineEdit(QStringLiteral("*.*"), this);
    fEdtExcludeFilter = new QLineEdit(this);
    fOkBtn = new QPushButton(QStringLiteral("OK"), this);
    fOkBtn->setDefault(true);
    fCancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    connect(fOkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(fCancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(fOkBtn);
    buttons->addWidget(fCancelBtn);
    // The prompt and the button row span both grid columns; labels sit in column 0 and edits in
    // column 1, which gets the extra width when the dialog is widened.
    layout->addWidget(fLabel1, 0, 0, 1, 2);
    layout->addWidget(fLabel2, 1, 0);
    layout->addWidget(fEdtFileNameFilter, 1, 1);
    layout->addWidget(fLabel3, 2, 0);
    layout->addWidget(fEdtExcludeFilter, 2, 1);
    layout->addLayout(buttons, 3, 0, 1, 2);
    layout->setColumnStretch(1, 1);
}

} // namespace bh
