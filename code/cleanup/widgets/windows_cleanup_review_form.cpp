#include "cleanup/widgets/windows_cleanup_review_form.h"

#include "foundation/size_format.h"
#include "platform/text.h"
#include "ui/widgets/theme_helpers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace bh {

namespace {

enum THandlerColumn { hcCategory, hcSpace, hcCount };

constexpr const char* kNoSelectionTitle = "Select a cleanup category";

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

bool TWindowsCleanupReviewForm::Execute(QWidget* AOwner, const std::vector<TWindowsCleanupInfo>& Items,
                                        TWindowsCleanupInfo& SelectedInfo) {
    TWindowsCleanupReviewForm window(AOwner ? AOwner->window() : nullptr, Items);
    if (window.GetItems().empty())
        return false;
    if (window.exec() != QDialog::Accepted)
        return false;
    const int selected = window.GetSelectedIndex();
    if (selected < 0)
        return false;
    SelectedInfo = window.GetItems()[static_cast<size_t>(selected)];
    return true;
}

TWindowsCleanupReviewForm::TWindowsCleanupReviewForm(QWidget* AOwner,
                                                     const std::vector<TWindowsCleanupInfo>& Items)
    : TThemedForm(AOwner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setWindowTitle(QStringLiteral("Additional Windows cleanup"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(6);

    IntroLabel =
        new QLabel(QStringLiteral("Windows and installed applications registered these additional cleanup "
                                  "handlers. Select one to review what its handler reports and clean only "
                                  "that category."),
                   this);
    IntroLabel->setWordWrap(true);
    IntroLabel->setMinimumHeight(38);
    IntroLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(IntroLabel);

    HandlerList = new QTreeWidget(this);
    HandlerList->setColumnCount(hcCount);
    HandlerList->setHeaderLabels({QStringLiteral("Cleanup category"), QStringLiteral("Space")});
    HandlerList->headerItem()->setTextAlignment(hcSpace, Qt::AlignRight | Qt::AlignVCenter);
    HandlerList->setColumnWidth(hcCategory, 480);
    HandlerList->setColumnWidth(hcSpace, 105);
    HandlerList->header()->setStretchLastSection(false);
    HandlerList->header()->setSectionResizeMode(hcCategory, QHeaderView::Stretch);
    HandlerList->setRootIsDecorated(false);
    HandlerList->setUniformRowHeights(true);
    HandlerList->setSelectionMode(QAbstractItemView::SingleSelection);
    HandlerList->setSelectionBehavior(QAbstractItemView::SelectRows);
    HandlerList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(HandlerList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateDescription(); });
    connect(HandlerList, &QTreeWidget::itemDoubleClicked, this, [this] { HandlerListDblClick(); });
    layout->addWidget(HandlerList, 1);
    layout->addSpacing(4);

    DescriptionTitleLabel = new QLabel(QString::fromUtf8(kNoSelectionTitle), this);
    QFont bold = DescriptionTitleLabel->font();
    bold.setBold(true);
    DescriptionTitleLabel->setFont(bold);
    layout->addWidget(DescriptionTitleLabel);

    DescriptionLabel = new QLabel(this);
    DescriptionLabel->setWordWrap(true);
    DescriptionLabel->setMinimumHeight(48);
    DescriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DescriptionLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(DescriptionLabel);

    BehaviorLabel = new QLabel(this);
    BehaviorLabel->setWordWrap(true);
    BehaviorLabel->setMinimumHeight(38);
    BehaviorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // "&" in a handler's button text stays as it is.
    BehaviorLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(BehaviorLabel);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    CleanButton = new QPushButton(QStringLiteral("Clean selected..."), this);
    CleanButton->setMinimumSize(125, 25);
    CleanButton->setDefault(true);
    CleanButton->setEnabled(false);
    connect(CleanButton, &QPushButton::clicked, this, [this] { CleanButtonClick(); });
    buttons->addWidget(CleanButton);
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setMinimumSize(95, 25);
    CloseButton->setAutoDefault(false);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(CloseButton);
    layout->addLayout(buttons);

    setMinimumSize(580, 430);
    resize(650, 430);
    Populate(Items);
}

void TWindowsCleanupReviewForm::ApplyTheme() {
    TThemedForm::ApplyTheme();
    ApplyTextColor(BehaviorLabel, 1);
    for (QPushButton* button : {CleanButton, CloseButton})
        ApplyButtonTheme(button);
}

void TWindowsCleanupReviewForm::Populate(const std::vector<TWindowsCleanupInfo>& Items) {
    FItems.clear();
    for (const TWindowsCleanupInfo& item : Items)
        if (!item.Recognized && item.Amount > 0)
            FItems.push_back(item);
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const TWindowsCleanupInfo& a, const TWindowsCleanupInfo& b) {
                         if (a.Amount != b.Amount)
                             return a.Amount > b.Amount;
                         return CompareTextAscii(a.Caption, b.Caption) < 0;
                     });
    const QSignalBlocker blocker(HandlerList);
    HandlerList->setUpdatesEnabled(false);
    HandlerList->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(FItems.size()));
    for (const TWindowsCleanupInfo& item : FItems) {
        auto* row = new QTreeWidgetItem(
            {FromUtf8(ToDisplayName(item.Caption)), FromUtf8(FormatByteSize(item.Amount, false))});
        row->setTextAlignment(hcSpace, Qt::AlignRight | Qt::AlignVCenter);
        rows.push_back(row);
    }
    HandlerList->addTopLevelItems(rows);
    HandlerList->setUpdatesEnabled(true);
    if (QTreeWidgetItem* first = HandlerList->topLevelItem(0)) {
        HandlerList->setCurrentItem(first);
        first->setSelected(true);
        HandlerList->setFocus();
    }
    UpdateDescription();
}

int TWindowsCleanupReviewForm::GetSelectedIndex() const {
    const QList<QTreeWidgetItem*> selected = HandlerList->selectedItems();
    if (selected.isEmpty())
        return -1;
    const int index = HandlerList->indexOfTopLevelItem(selected.front());
    return index >= 0 && index < static_cast<int>(FItems.size()) ? index : -1;
}

void TWindowsCleanupReviewForm::UpdateDescription() {
    const int selected = GetSelectedIndex();
    CleanButton->setEnabled(selected >= 0);
    if (selected < 0) {
        DescriptionTitleLabel->setText(QString::fromUtf8(kNoSelectionTitle));
        DescriptionLabel->clear();
        BehaviorLabel->clear();
        CleanButton->setText(QStringLiteral("Clean selected..."));
        return;
    }
    const TWindowsCleanupInfo& item = FItems[static_cast<size_t>(selected)];
    DescriptionTitleLabel->setText(FromUtf8(ToDisplayName(item.Caption)));
    DescriptionLabel->setText(FromUtf8(item.Detail));
    if (item.HasSettings) {
        BehaviorLabel->setText(
            FromUtf8("Windows will show " + item.SettingsCaption +
                     " before cleanup begins. Closing that window continues the cleanup."));
        CleanButton->setText(QStringLiteral("Review and clean..."));
    } else {
        BehaviorLabel->setText(
            QStringLiteral("The registered handler decides what can be removed. Brenhavel does "
                           "not delete these files directly."));
        CleanButton->setText(QStringLiteral("Clean selected..."));
    }
}

void TWindowsCleanupReviewForm::CleanButtonClick() {
    if (GetSelectedIndex() >= 0)
        accept();
}

void TWindowsCleanupReviewForm::HandlerListDblClick() {
    if (CleanButton->isEnabled())
        CleanButtonClick();
}

} // namespace bh
