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
    Label1 = new QLabel(
        QStringLiteral("Please enter a file name filter with wildcards (*, ?), such as *.mpg"), this);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label2 = new QLabel(QStringLiteral("Include Filter"), this);
    Label3 = new QLabel(QStringLiteral("Exclude Filter"), this);
    for (QLabel* label : {Label2, Label3})
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edtFileNameFilter = new QLineEdit(QStringLiteral("*.*"), this);
    edtExcludeFilter = new QLineEdit(this);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addWidget(Label1, 0, 0, 1, 2);
    layout->addWidget(Label2, 1, 0);
    layout->addWidget(edtFileNameFilter, 1, 1);
    layout->addWidget(Label3, 2, 0);
    layout->addWidget(edtExcludeFilter, 2, 1);
    layout->addLayout(buttons, 3, 0, 1, 2);
    layout->setColumnStretch(1, 1);
}

} // namespace bh
