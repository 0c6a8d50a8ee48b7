// The overview pane's construction and theme, the collapsed sections it
// remembers, and the requests of its rows, buttons, list and link.

#include "overview/widgets/overview_pane.h"

#include "foundation/diagnostic_log.h"
#include "foundation/options.h"
#include "overview/widgets/overview_header_button.h"
#include "overview/widgets/overview_scale.h"
#include "overview/widgets/overview_scroll_box.h"
#include "overview/widgets/overview_section.h"
#include "platform/exceptions.h"
#include "ui/theme_state.h"
#include "ui/widgets/brenhavel_combo_box.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/theme_colors.h"
#include "ui/widgets/theme_helpers.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <charconv>

namespace bh {

namespace {

int32_t S(int32_t value) {
    return ScaleToScreen(value);
}

// The option is a decimal bit mask with one bit per section, lowest bit first, where 1 means
// collapsed. The default 128 is 1 << 7, the eighth section in bit order.
constexpr const char* kCollapsedSectionsOption = "OverviewCollapsedSections";
// Only SYSTEM-MANAGED SPACE starts collapsed.
constexpr int32_t kDefaultCollapsedSections = 128;

// Plain text keeps Qt from reading characters such as < in a caption or path as markup. Top
// alignment keeps the first line in place when the label is taller than its text.
QLabel* MakeWrappingLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Works on the point size, so a 10 point base at 1.4 gives 14. The base font must have a point
// size: pointSizeF() is -1 for a font sized in pixels.
QFont ScaledFont(const QFont& base, double factor, bool bold) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

// The sections in the order of their bits in the option.
TOverviewSectionOrder SectionsInBitOrder(const TOverviewSectionSet& sections) {
    // Saved masks depend on this order. If the display order changes, the bits already stored in
    // the options fall on other sections unless this function keeps the old order.
    return SectionsInDisplayOrder(sections);
}

} // namespace

// The order matters: the collapsed state and the content need the sections, and ApplyTheme comes
// last because it touches the widgets that all three Create methods make.
TScanOverviewPane::TScanOverviewPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ScanOverviewPane"));
    setAutoFillBackground(true);
    // The pane is still hidden here, so Qt holds the resize event back until it is shown. By then
    // the children that resizeEvent lays out exist.
    resize(S(390), height());
    CreateHeader();
    CreateLines();
    CreateSections();
    RestoreCollapsedSections();
    fContent->ResetSections();
    RefreshLifetimeSavings();
    ApplyTheme();
}

// The child widgets are deleted by the QWidget destructor, which runs after members such as
// fContent and fEvents are destroyed. The callbacks capture this, so one that fired at that point
// would work on dead members. A new callback given to a section or the scroll box has to be
// cleared here too.
TScanOverviewPane::~TScanOverviewPane() {
    // The sections' rows call back while they go; nothing of the pane answers any more.
    for (TOverviewSection* section : SectionsInDisplayOrder(fSections)) {
        section->SetOnHeightChanged(nullptr);
        section->SetOnCollapsedChanged(nullptr);
        section->SetOnNavigate(nullptr);
        section->SetOnAction(nullptr);
        section->SetOnShowMore(nullptr);
    }
    fScrollBox->SetOnClientWidthChanged(nullptr);
    fScrollBox->SetOnUserScroll(nullptr);
    fScrollBox->SetOnWheel(nullptr);
}

void TScanOverviewPane::CreateHeader() {
    fTitleLabel = new TElidedLabel(this);
    fTitleLabel->setObjectName(QStringLiteral("OverviewTitle"));
    fTitleLabel->setFont(ScaledFont(font(), 1.4, true));
    fTitleLabel->setGeometry(S(14), S(12), S(350), S(23));
    SetTitle("Drive overview");

    // Takes the base type so that the toggle button can be set up in the same way as the plain
    // ones.
    const auto makeButton = [this](TOverviewHeaderButton* button, const char* name, TOverviewGlyph glyph,
                                   const char* accessibleName, const char* hint) {
        button->setObjectName(QString::fromUtf8(name));
        button->Configure(glyph, accessibleName, hint);
        return button;
    };
    fSaveButton = makeButton(new TOverviewHeaderButton(this), "btnOverviewSave", TOverviewGlyph::Save,
                             "Save current scan", "Save this scan for later comparison.");
    fExportButton =
        makeButton(new TOverviewHeaderButton(this), "btnOverviewExport", TOverviewGlyph::Export,
                   "Export overview report", "Save the current overview as a self-contained HTML report.");
    fRefreshButton = makeButton(new TOverviewHeaderButton(this), "btnOverviewRefresh",
                                TOverviewGlyph::Refresh, "Refresh overview",
                                "Refresh overview and installed application information.\r\n"
                                "This does not rescan the drive.");
    // Stored before makeButton is called, since that returns the base pointer and this field needs
    // the derived type.
    fSearchButton = new TOverviewToggleHeaderButton(this);
    makeButton(fSearchButton, "btnOverviewSearch", TOverviewGlyph::Search, "Search overview",
               "Search all overview suggestions currently retained for this scan.");
    fCloseButton = makeButton(
        new TOverviewHeaderButton(this), "btnOverviewHide", TOverviewGlyph::Hide, "Hide overview pane",
        "Hide the overview pane.\r\nUse Overview Pane on the command bar to show it again.");
    // A new pane has no overview to save, export or refresh, so these start disabled; search and
    // hide work from the start.
    for (TOverviewHeaderButton* button : {fSaveButton, fExportButton, fRefreshButton})
        button->setEnabled(false);
    connect(fSaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
    connect(fExportButton, &QPushButton::clicked, this, [this] { ExportReport(); });
    connect(fRefreshButton, &QPushButton::clicked, this, [this] { RefreshButtonClick(); });
    connect(fSearchButton, &QPushButton::clicked, this, [this] { SearchButtonClick(); });
    connect(fCloseButton, &QPushButton::clicked, this, [this] { HideButtonClick(); });

    fSearchEdit = new QLineEdit(this);
    fSearchEdit->setObjectName(QStringLiteral("OverviewSearch"));
    fSearchEdit->setPlaceholderText(QStringLiteral("Type 3 or more characters to search; Esc to close"));
    fSearchEdit->setClearButtonEnabled(false);
    fSearchEdit->hide();
    // The filter sees key presses before the edit does, which lets eventFilter take Esc.
    fSearchEdit->installEventFilter(this);
    // textChanged also fires when code changes the text, not just on typing, so clearing the edit
    // from code runs the query again.
    connect(fSearchEdit, &QLineEdit::textChanged, this, [this] { ApplySearchQuery(); });

    fRefreshStatusLabel = new TElidedLabel(this);
    fRefreshStatusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fRefreshStatusLabel->SetFullText(QStringLiteral("Refreshing overview..."), Qt::ElideRight);
    // The label may cut its text short with an ellipsis, so the tooltip holds it in full.
    fRefreshStatusLabel->setToolTip(QStringLiteral("Refreshing overview..."));
    fRefreshStatusLabel->hide();
}

void TScanOverviewPane::CreateLines() {
    fUsageLabel = MakeWrappingLabel(this);
    fUsageLabel->setGeometry(S(14), S(40), S(350), S(36));
    fUsageLabel->setText(QStringLiteral("Scan a drive to see where its space is going."));
    fChangeLabel = MakeWrappingLabel(this);
    fChangeLabel->setGeometry(S(14), S(80), S(350), S(36));
    fChangeLabel->setFont(ScaledFont(font(), 1.0, true));
    fChangeLabel->hide();
    fSavingsLabel = MakeWrappingLabel(this);
    fSavingsLabel->setFont(ScaledFont(font(), 1.0, true));
    fSavingsLabel->setToolTip(QStringLiteral(
        "Counts only space that Brenhavel can conservatively confirm was freed. Credit is capped by the "
        "free-space increase on the affected drive, and moving items to the Trash does not count."));
    fSavingsLabel->hide();

    fCompareLabel = new QLabel(QStringLiteral("Compared to:"), this);
    fCompareLabel->setGeometry(S(14), S(120), S(72), S(18));
    fCompareLabel->hide();
    fCompareCombo = new TBrenhavelComboBox(this);
    fCompareCombo->setObjectName(QStringLiteral("cbxComparedTo"));
    fCompareCombo->setGeometry(S(88), S(116), S(286), S(24));
    // The size hint follows the eight-character minimum below instead of the longest entry, so a
    // long scan name does not force the pane wider.
    fCompareCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    fCompareCombo->setMinimumContentsLength(8);
    fCompareCombo->hide();
    // activated reports a choice made by the user, even of the entry already selected, and stays
    // silent when code sets the index.
    connect(fCompareCombo, &QComboBox::activated, this, [this](int index) { CompareComboChange(index); });
    // One entry until the choices are known.
    PopulateComparisons({}, {});

    fManageScansButton = new TOverviewHeaderButton(this);
    fManageScansButton->setObjectName(QStringLiteral("btnOverviewManage"));
    fManageScansButton->setFont(ScaledFont(font(), 1.2, false));
    fManageScansButton->Configure("\u2026", "Manage saved scans", "Manage saved scans");
    fManageScansButton->hide();
    connect(fManageScansButton, &QPushButton::clicked, this, [this] {
        // The handler is looked up at the click, so SetEvents may be called or changed after
        // construction.
        if (fEvents.OnManageScans)
            fEvents.OnManageScans();
    });

    fRateBrenhavelLink = new QLabel(QStringLiteral("Rate Brenhavel"), this);
    fRateBrenhavelLink->setObjectName(QStringLiteral("OverviewRateLink"));
    QFont link = fRateBrenhavelLink->font();
    link.setUnderline(true);
    fRateBrenhavelLink->setFont(link);
    fRateBrenhavelLink->setCursor(Qt::PointingHandCursor);
    // Comes after the underlined font is set, so that the size is measured with that font.
    fRateBrenhavelLink->adjustSize();
    fRateBrenhavelLink->hide();
    // A plain QLabel has no clicked signal; eventFilter turns its mouse releases into
    // RateLinkClick.
    fRateBrenhavelLink->installEventFilter(this);
}

void TScanOverviewPane::CreateSections() {
    fScrollBox = new TOverviewScrollBox(this);
    fScrollBox->setObjectName(QStringLiteral("OverviewScrollBox"));
    fScrollBox->SetOnWheel(
        [this](int32_t delta, const QPoint& position) { return HandleMouseWheel(delta, position); });
    fScrollBox->SetOnUserScroll([this] { ScrollBoxUserScroll(); });
    // A change of the client width, as when a scroll bar comes or goes, changes how the sections'
    // text can wrap, so they are placed again.
    fScrollBox->SetOnClientWidthChanged([this] { LayoutSections(); });
    QWidget* content = fScrollBox->GetContent();
    fEmptyLabel = MakeWrappingLabel(content);
    fEmptyLabel->setObjectName(QStringLiteral("OverviewEmptyMessage"));

    // Addresses of the fields, so that one loop can create each section and store it. Creation
    // order is also Qt's default tab order.
    TOverviewSection** fields[] = {&fSections.Changed,       &fSections.Cleanup,
                                   &fSections.Review,        &fSections.PossibleDuplicates,
                                   &fSections.InstalledApps, &fSections.Concentrations,
                                   &fSections.LargeFiles,    &fSections.System};
    for (TOverviewSection** field : fields) {
        auto* section = new TOverviewSection(content);
        section->SetOnHeightChanged([this] { LayoutSections(); });
        // The sending widget is dropped: the window gets the pane as the sender, and the path says
        // what was chosen.
        section->SetOnNavigate([this](QWidget*, const std::string& path) { SectionNavigate(path); });
        section->SetOnAction([this](QWidget*, const TOverviewEntry& entry) { SectionAction(entry); });
        section->SetOnCollapsedChanged([this] { SaveCollapsedSections(); });
        *field = section;
    }
    // Built after the loop so that the set passed in already holds the sections. The cast has to
    // be made here because the host interface is a private base, and make_unique could not convert
    // to it from outside the class.
    fContent = std::make_unique<TOverviewSectionContent>(fSections,
                                                         static_cast<IOverviewSectionContentHost&>(*this));
    fSections.Changed->SetOnShowMore([this](QWidget*) { fContent->ChangedShowMore(); });
    // The text, its flag and the label are set together so that they agree before the first result
    // arrives.
    fEmptyMessage = kOverviewWaitingMessage;
    fEmptyMessageVisible = true;
    fEmptyLabel->setText(QString::fromUtf8(kOverviewWaitingMessage));
}

// The sections were created without an icon lookup, and the constructor asked for the savings
// before any services were set, so both are brought up to date here.
void TScanOverviewPane::SetServices(TOverviewPaneServices services) {
    fServices = std::move(services);
    for (TOverviewSection* section : SectionsInDisplayOrder(fSections))
        section->SetIconLookup(fServices.IconLookup);
    RefreshLifetimeSavings();
}

// Reads the palette anew on each call and hands colours out to the children, so it must run again
// after a theme change. A widget added to the pane needs its colours set here as well.
void TScanOverviewPane::ApplyTheme() {
    const TThemePalette palette = GetThemePalette();
    const QColor text = ToQColor(palette.TextColor);
    const QColor gray = ToQColor(palette.GrayTextColor);
    SetWidgetBackground(this, ToQColor(palette.WindowColor));
    SetWidgetTextColor(this, text);
    // The cast gives the list a single element type; without it the braces mix TElidedLabel* and
    // QLabel* and the loop does not compile.
    for (QLabel* label :
         {static_cast<QLabel*>(fTitleLabel), fUsageLabel, fChangeLabel, fSavingsLabel, fCompareLabel})
        SetWidgetTextColor(label, text);
    SetWidgetTextColor(fRefreshStatusLabel, gray);
    SetWidgetTextColor(fEmptyLabel, gray);
    fCompareCombo->ApplyTheme();
    ApplyControlColors(fSearchEdit);
    SetWidgetBackground(fScrollBox, ToQColor(palette.WindowColor));
    // The viewport is a widget of its own that covers the scroll box's inside, so it needs its own
    // background.
    SetWidgetBackground(fScrollBox->viewport(), ToQColor(palette.WindowColor));
    fScrollBox->viewport()->setAutoFillBackground(true);
    SetWidgetTextColor(fRateBrenhavelLink, ToQColor(palette.LinkColor));
    for (TOverviewHeaderButton* button :
         {fSaveButton, fExportButton, fRefreshButton, static_cast<TOverviewHeaderButton*>(fSearchButton),
          fCloseButton, fManageScansButton})
        button->ApplyTheme();
    for (TOverviewSection* section : SectionsInDisplayOrder(fSections))
        section->ApplyTheme();
    ApplyExplorerTheme(fScrollBox);
    update();
}

// Falls back to the default mask when nothing usable is stored, so a damaged option cannot stop
// the pane from being built.
void TScanOverviewPane::RestoreCollapsedSections() {
    int32_t mask = kDefaultCollapsedSections;
    const std::string stored = GetOptions().GetOption(kCollapsedSectionsOption);
    int32_t value = 0;
    const char* end = stored.data() + stored.size();
    if (!stored.empty()) {
        const auto [stop, error] = std::from_chars(stored.data(), end, value);
        // The whole text must be a number that fits int32_t. "12x" stops before the end and
        // "99999999999" reports out of range, and both leave the default in place.
        if (error == std::errc() && stop == end)
            mask = value;
    }
    int32_t bit = 0;
    // A stored 5 is binary 101, which collapses the first and third sections and expands the rest.
    for (TOverviewSection* section : SectionsInBitOrder(fSections))
        section->SetCollapsed((mask >> bit++) & 1);
}

// Rebuilds the full mask from the sections at each change instead of flipping one bit. With the
// first and eighth collapsed it is 1 + 128 = 129. RestoreCollapsedSections must read the bits in
// the same order.
void TScanOverviewPane::SaveCollapsedSections() {
    int32_t mask = 0;
    int32_t bit = 0;
    for (TOverviewSection* section : SectionsInBitOrder(fSections))
        mask |= (section->GetCollapsed() ? 1 : 0) << bit++;
    // This runs inside a section's callback, so a failed write is logged and goes no further. The
    // sections stay as the user set them; just the memory for the next start is lost.
    try {
        GetOptions().SetOption(kCollapsedSectionsOption, std::to_string(mask));
        GetOptions().Save();
    } catch (...) {
        LogDiagnostic("ScanOverview", "Could not save the collapsed sections: " +
                                          DescribeException(std::current_exception()));
    }
}

void TScanOverviewPane::SectionNavigate(const std::string& path) {
    // While a scan keeps the earlier rows on show, requests from them are dropped.
    // UpdateNavigationEnabled turns navigation off in the sections as well; this check stops a
    // request that still gets through.
    if (fScanProcessingPreservesExisting || !fEvents.OnNavigate)
        return;
    fEvents.OnNavigate(this, path);
}

void TScanOverviewPane::SectionAction(const TOverviewEntry& entry) {
    if (fScanProcessingPreservesExisting || !fEvents.OnAction)
        return;
    fEvents.OnAction(this, entry);
}

// Derives the sections' state from fScanProcessingPreservesExisting, so it has to be called after
// that flag changes.
void TScanOverviewPane::UpdateNavigationEnabled() {
    for (TOverviewSection* section : SectionsInDisplayOrder(fSections))
        section->SetNavigationEnabled(!fScanProcessingPreservesExisting);
    // The rating link does not depend on the scan, so it is enabled in both states.
    fRateLinkEnabled = true;
    fRateBrenhavelLink->setEnabled(true);
}

void TScanOverviewPane::CompareComboChange(int index) {
    // The entries run parallel to fChoices, so an index is valid just when it lies within that
    // list; -1, Qt's index for no selection, is refused. An empty file name is a valid choice and
    // is passed on as "No comparison".
    if (fScanProcessingPreservesExisting || fPopulatingChoices || !fEvents.OnComparisonSelected ||
        index < 0 || index >= static_cast<int>(fChoices.size()))
        return;
    fEvents.OnComparisonSelected(fChoices[static_cast<size_t>(index)]);
}

void TScanOverviewPane::RateLinkClick() {
    if (fRateLinkEnabled && fEvents.OnRateRequested)
        fEvents.OnRateRequested();
}

void TScanOverviewPane::SaveButtonClick() {
    // The button's enabled state serves as the permission to save, so no separate flag has to be
    // kept in step with it.
    if (fSaveButton->isEnabled() && fEvents.OnSave)
        fEvents.OnSave();
}

void TScanOverviewPane::RefreshButtonClick() {
    if (fRefreshButton->isEnabled() && fEvents.OnRefresh)
        fEvents.OnRefresh();
}

void TScanOverviewPane::HideButtonClick() {
    if (fEvents.OnHideRequested)
        fEvents.OnHideRequested();
}

// The word-wrapped lines and the sections change height with the width, so both layouts run again
// at each new size.
void TScanOverviewPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutHeader();
    LayoutSections();
}

// Returning true consumes the event. Anything not handled here goes on to the base class and then
// to the watched widget.
bool TScanOverviewPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fSearchEdit && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Esc closes the search as its button does.
        SearchButtonClick();
        // Consumed, so that Esc does not also reach the edit or a window around the pane that
        // would act on it.
        return true;
    }
    if (watched == fRateBrenhavelLink && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Counts as a click when the left button is released over the label. Qt sends the release
        // to the widget that was pressed, so dragging off the link first gives a position outside
        // its rectangle and cancels the click, as with a button.
        if (mouse->button() == Qt::LeftButton &&
            fRateBrenhavelLink->rect().contains(mouse->position().toPoint())) {
            RateLinkClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace bh
