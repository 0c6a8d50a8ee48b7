/*
 * Lets the user pick one of the handlers that are not recognised but report space, and gives its
 * record back to the caller; nothing is cleaned here. The constructor builds the controls and ends
 * in Populate, which filters and sorts the handlers into fItems and adds one row for each in the
 * same order. That shared order is the link between list and data: GetSelectedIndex turns the
 * selected row into an index of fItems. Each change of the selection runs UpdateDescription, which
 * sets the texts and enables the clean button, and Execute reads the choice once the dialog was
 * accepted.
 */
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

// hcCount is the number of columns, so a new column goes before it.
enum THandlerColumn { hcCategory, hcSpace, hcCount };

constexpr const char* kNoSelectionTitle = "Select a cleanup category";

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Blocks until the dialog ends. selectedInfo is written only when the result is true; on false it
// keeps what the caller put in.
bool TWindowsCleanupReviewForm::Execute(QWidget* aOwner, const std::vector<TWindowsCleanupInfo>& items,
                                        TWindowsCleanupInfo& selectedInfo) {
    // The owner may be any widget, as its top-level window becomes the parent, or null for none.
    TWindowsCleanupReviewForm window(aOwner ? aOwner->window() : nullptr, items);
    // Tests the filtered list, not the given one: if every handler is recognised or reports no
    // space, no window appears and the caller gets the same false as for a dismissed dialog.
    if (window.GetItems().empty())
        return false;
    if (window.exec() != QDialog::Accepted)
        return false;
    const int selected = window.GetSelectedIndex();
    if (selected < 0)
        return false;
    // Copied out, because the window and its fItems are gone when this function returns.
    selectedInfo = window.GetItems()[static_cast<size_t>(selected)];
    return true;
}

TWindowsCleanupReviewForm::TWindowsCleanupReviewForm(QWidget* aOwner,
                                                     const std::vector<TWindowsCleanupInfo>& items)
    : TThemedForm(aOwner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setWindowTitle(QStringLiteral("Additional Windows cleanup"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(6);

    fIntroLabel =
        new QLabel(QStringLiteral("Windows and installed applications registered these additional cleanup "
                                  "handlers. Select one to review what its handler reports and clean only "
                                  "that category."),
                   this);
    fIntroLabel->setWordWrap(true);
    fIntroLabel->setMinimumHeight(38);
    fIntroLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(fIntroLabel);

    fHandlerList = new QTreeWidget(this);
    fHandlerList->setColumnCount(hcCount);
    fHandlerList->setHeaderLabels({QStringLiteral("Cleanup category"), QStringLiteral("Space")});
    fHandlerList->headerItem()->setTextAlignment(hcSpace, Qt::AlignRight | Qt::AlignVCenter);
    fHandlerList->setColumnWidth(hcCategory, 480);
    fHandlerList->setColumnWidth(hcSpace, 105);
    // By default the last column would take the spare width; here the category column grows and
    // the space column keeps its own.
    fHandlerList->header()->setStretchLastSection(false);
    fHandlerList->header()->setSectionResizeMode(hcCategory, QHeaderView::Stretch);
    fHandlerList->setRootIsDecorated(false);
    // Lets the view measure one row instead of each; it holds as long as the rows do not differ in
    // height.
    fHandlerList->setUniformRowHeights(true);
    fHandlerList->setSelectionMode(QAbstractItemView::SingleSelection);
    fHandlerList->setSelectionBehavior(QAbstractItemView::SelectRows);
    fHandlerList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Connected before the list is filled, which is why Populate blocks the list's signals.
    connect(fHandlerList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateDescription(); });
    connect(fHandlerList, &QTreeWidget::itemDoubleClicked, this, [this] { HandlerListDblClick(); });
    layout->addWidget(fHandlerList, 1);
    layout->addSpacing(4);

    fDescriptionTitleLabel = new QLabel(QString::fromUtf8(kNoSelectionTitle), this);
    QFont bold = fDescriptionTitleLabel->font();
    bold.setBold(true);
    fDescriptionTitleLabel->setFont(bold);
    layout->addWidget(fDescriptionTitleLabel);

    fDescriptionLabel = new QLabel(this);
    fDescriptionLabel->setWordWrap(true);
    fDescriptionLabel->setMinimumHeight(48);
    fDescriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The text comes from the handler, and a QLabel left to guess the format would render anything
    // that looks like markup.
    fDescriptionLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(fDescriptionLabel);

    fBehaviorLabel = new QLabel(this);
    fBehaviorLabel->setWordWrap(true);
    fBehaviorLabel->setMinimumHeight(38);
    fBehaviorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // "&" in a handler's button text stays as it is.
    fBehaviorLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(fBehaviorLabel);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    fCleanButton = new QPushButton(QStringLiteral("Clean selected..."), this);
    fCleanButton->setMinimumSize(125, 25);
    // Enter cleans the selected category. Close gives up auto-default below, so it does not take
    // that role over when it has the focus.
    fCleanButton->setDefault(true);
    fCleanButton->setEnabled(false);
    connect(fCleanButton, &QPushButton::clicked, this, [this] { CleanButtonClick(); });
    buttons->addWidget(fCleanButton);
    fCloseButton = new QPushButton(QStringLiteral("Close"), this);
    fCloseButton->setMinimumSize(95, 25);
    fCloseButton->setAutoDefault(false);
    connect(fCloseButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(fCloseButton);
    layout->addLayout(buttons);

    setMinimumSize(580, 430);
    resize(650, 430);
    // Has to be last: it ends in UpdateDescription, which writes to the labels and the clean
    // button.
    Populate(items);
}

void TWindowsCleanupReviewForm::ApplyTheme() {
    TThemedForm::ApplyTheme();
    ApplyTextColor(fBehaviorLabel, 1);
    for (QPushButton* button : {fCleanButton, fCloseButton})
        ApplyButtonTheme(button);
}

// Replaces fItems and the rows together, so that row n always shows fItems[n].
void TWindowsCleanupReviewForm::Populate(const std::vector<TWindowsCleanupInfo>& items) {
    fItems.clear();
    // Recognised handlers are left out, and so are those with an amount of 0 or less.
    for (const TWindowsCleanupInfo& item : items)
        if (!item.Recognized && item.Amount > 0)
            fItems.push_back(item);
    // Largest amount first, equal amounts by caption, and full ties in the order they came. Beta
    // with 300, Gamma with 900 and Alpha with 300 become Gamma, Alpha, Beta.
    std::stable_sort(fItems.begin(), fItems.end(),
                     [](const TWindowsCleanupInfo& a, const TWindowsCleanupInfo& b) {
                         if (a.Amount != b.Amount)
                             return a.Amount > b.Amount;
                         return CompareTextAscii(a.Caption, b.Caption) < 0;
                     });
    // fItems is already new while the list still holds its old rows. Without the blocker, clearing
    // and selecting would run UpdateDescription while the two do not match.
    const QSignalBlocker blocker(fHandlerList);
    fHandlerList->setUpdatesEnabled(false);
    fHandlerList->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(fItems.size()));
    for (const TWindowsCleanupInfo& item : fItems) {
        auto* row = new QTreeWidgetItem(
            {FromUtf8(ToDisplayName(item.Caption)), FromUtf8(FormatByteSize(item.Amount, false))});
        row->setTextAlignment(hcSpace, Qt::AlignRight | Qt::AlignVCenter);
        rows.push_back(row);
    }
    // Adds all rows in one step, and the list takes ownership of them.
    fHandlerList->addTopLevelItems(rows);
    fHandlerList->setUpdatesEnabled(true);
    // Preselects the handler with the largest amount; with no rows this is null and nothing gets
    // selected.
    if (QTreeWidgetItem* first = fHandlerList->topLevelItem(0)) {
        fHandlerList->setCurrentItem(first);
        first->setSelected(true);
        fHandlerList->setFocus();
    }
    // Called by hand, since the blocked signal did not do it; for an empty list it sets the texts
    // for no selection.
    UpdateDescription();
}

// Returns -1 or a valid index of fItems, so callers need only test the sign before they index.
int TWindowsCleanupReviewForm::GetSelectedIndex() const {
    const QList<QTreeWidgetItem*> selected = fHandlerList->selectedItems();
    if (selected.isEmpty())
        return -1;
    const int index = fHandlerList->indexOfTopLevelItem(selected.front());
    return index >= 0 && index < static_cast<int>(fItems.size()) ? index : -1;
}

// Keeps the clean button enabled exactly while a row is selected; HandlerListDblClick relies on
// that.
void TWindowsCleanupReviewForm::UpdateDescription() {
    const int selected = GetSelectedIndex();
    fCleanButton->setEnabled(selected >= 0);
    if (selected < 0) {
        fDescriptionTitleLabel->setText(QString::fromUtf8(kNoSelectionTitle));
        fDescriptionLabel->clear();
        fBehaviorLabel->clear();
        fCleanButton->setText(QStringLiteral("Clean selected..."));
        return;
    }
    const TWindowsCleanupInfo& item = fItems[static_cast<size_t>(selected)];
    fDescriptionTitleLabel->setText(FromUtf8(ToDisplayName(item.Caption)));
    fDescriptionLabel->setText(FromUtf8(item.Detail));
    // A handler with settings puts up its own window first, so the text warns that closing it does
    // not stop the cleanup, and the button announces a review.
    if (item.HasSettings) {
        fBehaviorLabel->setText(
            FromUtf8("Windows will show " + item.SettingsCaption +
                     " before cleanup begins. Closing that window continues the cleanup."));
        fCleanButton->setText(QStringLiteral("Review and clean..."));
    } else {
        fBehaviorLabel->setText(
            QStringLiteral("The registered handler decides what can be removed. Brenhavel does "
                           "not delete these files directly."));
        fCleanButton->setText(QStringLiteral("Clean selected..."));
    }
}

// Tests the selection again instead of relying on the button's state, so the dialog is not
// accepted without a row for Execute to return.
void TWindowsCleanupReviewForm::CleanButtonClick() {
    if (GetSelectedIndex() >= 0)
        accept();
}

// A double click takes the same path as the button, and does nothing while that is disabled.
void TWindowsCleanupReviewForm::HandlerListDblClick() {
    if (fCleanButton->isEnabled())
        CleanButtonClick();
}

} // namespace bh
