/*
 * Builds the pane's widgets once in the constructor and afterwards only changes their texts,
 * entries and enabled states. Clicks and list choices leave through the callbacks in fEvents,
 * while the setters bring state back in, so the pane itself loads, saves and refreshes nothing.
 * The setters store a flag or text and then call UpdateStatus or UpdateListEnabled, which work out
 * the display from all the stored values; the order in which the setters are called therefore does
 * not matter. ApplyTheme colours the finished widgets and can be run again after a theme change.
 */
#include "main/widgets/placeholder_overview_pane.h"

#include "main/widgets/app_icons.h"
#include "savedscans/comparison_captions.h"
#include "ui/theme_state.h"
#include "ui/widgets/brenhavel_combo_box.h"
#include "ui/widgets/theme_colors.h"
#include "ui/widgets/theme_helpers.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace bh {

namespace {

constexpr const char* kLoadingComparison = "Loading comparison...";
constexpr const char* kLoadingSavedScan = "Loading saved scan...";
constexpr const char* kRefreshingOverview = "Refreshing overview...";

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

TPlaceholderOverviewPane::TPlaceholderOverviewPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ScanOverviewPane"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(6);

    auto* header = new QHBoxLayout;
    fTitle = new QLabel(QStringLiteral("Overview"), this);
    QFont titleFont = fTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    fTitle->setFont(titleFont);
    header->addWidget(fTitle);
    header->addStretch(1);
    fRefresh = new QToolButton(this);
    fRefresh->setObjectName(QStringLiteral("btnOverviewRefresh"));
    fRefresh->setAutoRaise(true);
    fRefresh->setToolTip(QStringLiteral("Refresh overview"));
    connect(fRefresh, &QToolButton::clicked, this, [this] {
        // The callback is looked up at the click, not when connecting, so SetEvents may come after
        // construction and may replace the callbacks later. An empty one makes the click do
        // nothing.
        if (fEvents.OnRefresh)
            fEvents.OnRefresh();
    });
    header->addWidget(fRefresh);
    fHide = new QToolButton(this);
    fHide->setObjectName(QStringLiteral("btnOverviewHide"));
    fHide->setAutoRaise(true);
    fHide->setText(QStringLiteral("\u00D7"));
    fHide->setToolTip(QStringLiteral("Hide the overview pane"));
    connect(fHide, &QToolButton::clicked, this, [this] {
        if (fEvents.OnHideRequested)
            fEvents.OnHideRequested();
    });
    header->addWidget(fHide);
    layout->addLayout(header);
    fStatus = new QLabel(this);
    fStatus->setWordWrap(true);
    // Hidden while there is nothing to say, so the empty line takes no room in the layout;
    // UpdateStatus shows it.
    fStatus->hide();
    layout->addWidget(fStatus);

    layout->addSpacing(8);
    fSectionTitle = new QLabel(QStringLiteral("WHAT CHANGED"), this);
    QFont sectionFont = fSectionTitle->font();
    sectionFont.setBold(true);
    fSectionTitle->setFont(sectionFont);
    layout->addWidget(fSectionTitle);
    auto* compareRow = new QHBoxLayout;
    fComparedTo = new QLabel(QStringLiteral("Compared to:"), this);
    compareRow->addWidget(fComparedTo);
    fComparisons = new TBrenhavelComboBox(this);
    fComparisons->setObjectName(QStringLiteral("cbxComparedTo"));
    // The list's width hint follows the 16 characters set below, not its longest caption, so a
    // long scan name cannot force the pane wider.
    fComparisons->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    fComparisons->setMinimumContentsLength(16);
    fComparisons->addItem(QStringLiteral("No comparison"), QString());
    // The signal activated comes from the user's choice only, not from setCurrentIndex, so filling
    // the list in code does not start a comparison. "No comparison" reports an empty file name.
    connect(fComparisons, &QComboBox::activated, this, [this](int index) {
        if (fEvents.OnComparisonSelected)
            fEvents.OnComparisonSelected(fComparisons->itemData(index).toString().toStdString());
    });
    compareRow->addWidget(fComparisons, 1);
    layout->addLayout(compareRow);
    fChangeLabel = new QLabel(this);
    fChangeLabel->setWordWrap(true);
    layout->addWidget(fChangeLabel);
    fSectionStatus = new QLabel(this);
    fSectionStatus->setWordWrap(true);
    layout->addWidget(fSectionStatus);

    auto* buttons = new QHBoxLayout;
    fSave = new QPushButton(QStringLiteral("Save scan..."), this);
    fSave->setObjectName(QStringLiteral("btnOverviewSave"));
    connect(fSave, &QPushButton::clicked, this, [this] {
        if (fEvents.OnSave)
            fEvents.OnSave();
    });
    buttons->addWidget(fSave);
    fManage = new QPushButton(QStringLiteral("Manage saved scans..."), this);
    fManage->setObjectName(QStringLiteral("btnOverviewManage"));
    connect(fManage, &QPushButton::clicked, this, [this] {
        if (fEvents.OnManageScans)
            fEvents.OnManageScans();
    });
    buttons->addWidget(fManage);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    // Must stay last: ApplyTheme dereferences the labels, the list and the buttons created above.
    ApplyTheme();
}

// Rebuilds the list from scratch, with "No comparison" at index 0 again. A SelectedFileName that
// is empty or missing from Headers leaves that first entry selected.
void TPlaceholderOverviewPane::PopulateComparisons(const std::vector<TScanHeader>& Headers,
                                                   const std::string& SelectedFileName) {
    // Clearing and refilling change the current index several times; listeners of the list hear
    // none of it.
    QSignalBlocker block(fComparisons);
    fComparisons->clear();
    fComparisons->addItem(QStringLiteral("No comparison"), QString());
    int selected = 0;
    for (const TScanHeader& header : Headers) {
        fComparisons->addItem(Text(ComparisonChoiceCaption(header)), Text(header.FileName));
        // The entry was just added, so it is the last one: with headers a, b, c and b selected,
        // the count is 3 after adding b, which gives index 2.
        if (!SelectedFileName.empty() && header.FileName == SelectedFileName)
            selected = fComparisons->count() - 1;
    }
    fComparisons->setCurrentIndex(selected);
}

std::vector<std::string> TPlaceholderOverviewPane::ListedFileNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < fComparisons->count(); ++i)
        names.push_back(fComparisons->itemData(i).toString().toStdString());
    return names;
}

// Ending the loading clears both labels instead of restoring an earlier text.
void TPlaceholderOverviewPane::SetComparisonLoading(bool Loading) {
    fComparisonLoading = Loading;
    fChangeLabel->setText(Loading ? QString::fromUtf8(kLoadingComparison) : QString());
    fSectionStatus->setText(Loading ? QString::fromUtf8(kLoadingSavedScan) : QString());
    UpdateListEnabled();
}

void TPlaceholderOverviewPane::SetComparisonChoicesLoading(bool Loading) {
    fChoicesLoading = Loading;
    UpdateListEnabled();
}

// Only a loading comparison locks the list. While the choices are still being looked for it stays
// usable, and just its tooltip tells of the search.
void TPlaceholderOverviewPane::UpdateListEnabled() {
    fComparisons->setEnabled(!fComparisonLoading);
    fComparisons->setToolTip(fChoicesLoading ? QStringLiteral("Looking for saved scans...") : QString());
}

void TPlaceholderOverviewPane::SetSaveEnabled(bool Enabled) {
    fSave->setEnabled(Enabled);
}

void TPlaceholderOverviewPane::SetManageScansEnabled(bool Enabled) {
    fManage->setEnabled(Enabled);
}

// A running refresh disables the button even when Available is true, so a second click cannot ask
// for another one; the tooltip then says why.
void TPlaceholderOverviewPane::SetRefreshState(bool Available, bool Busy) {
    fRefresh->setEnabled(Available && !Busy);
    fRefresh->setToolTip(Busy ? QString::fromUtf8(kRefreshingOverview) : QStringLiteral("Refresh overview"));
}

void TPlaceholderOverviewPane::SetRefreshingOverview(bool Refreshing) {
    if (Refreshing == fRefreshing)
        return;
    fRefreshing = Refreshing;
    UpdateStatus();
}

void TPlaceholderOverviewPane::SetBackgroundStatus(const std::string& Text) {
    fBackgroundStatus = Text;
    UpdateStatus();
}

// A refresh takes precedence over the background text. That text stays in fBackgroundStatus
// meanwhile and shows again when the refresh ends, even if it was set during the refresh.
void TPlaceholderOverviewPane::UpdateStatus() {
    const QString text = fRefreshing ? QString::fromUtf8(kRefreshingOverview) : Text(fBackgroundStatus);
    fStatus->setText(text);
    fStatus->setVisible(!text.isEmpty());
}

void TPlaceholderOverviewPane::ApplyTheme() {
    const TThemePalette palette = GetThemePalette();
    SetWidgetBackground(this, ToQColor(palette.WindowColor));
    for (QLabel* label : {fTitle, fComparedTo, fChangeLabel, fSectionTitle})
        SetWidgetTextColor(label, ToQColor(palette.TextColor));
    for (QLabel* label : {fStatus, fSectionStatus})
        SetWidgetTextColor(label, ToQColor(palette.GrayTextColor));
    // The cast holds because the constructor creates the list as a TBrenhavelComboBox; the two
    // places must change together.
    static_cast<TBrenhavelComboBox*>(fComparisons)->ApplyTheme();
    ApplyButtonTheme(fSave);
    ApplyButtonTheme(fManage);
    fRefresh->setIcon(LoadAppIcon(TAppIcon::aiRefresh));
    SetWidgetTextColor(fHide, ToQColor(palette.TextColor));
    ApplyExplorerTheme(this);
}

} // namespace bh
