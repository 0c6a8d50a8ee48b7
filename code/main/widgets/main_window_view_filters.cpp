// The view filters in the main window: the "Filter" buttons with their
// cut-off menus and the file-name filter, "Hide empty folders", and what a
// switch of the filter does to the tree.

#include "foundation/options.h"
#include "main/widgets/app_icons.h"
#include "main/widgets/command_bar.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "main/widgets/overview_host.h"
#include "platform/file_time.h"
#include "savedscans/comparison_controller.h"
#include "scan/indexed_root_folder.h"
#include "ui/widgets/brenhavel_tool_bar.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

namespace bh {

namespace {

// The object name is how the rest of the code reaches a button: none is kept in a field here, each
// is looked up with findChild when needed. A name changed here has to be changed wherever else it
// is looked up.
struct TFilterButton {
    TFilterKind Kind;
    const char* Name;
    const char* Caption;
    TAppIcon Icon;
};

// The order of the rows is the order of the buttons on the tool bar. The comparison button has no
// row, since CreateViewCommands finds it under its own name after CreateSavedScansCommands has
// run.
const TFilterButton kFilterButtons[] = {
    {fkNoFilter, "btnNoFilter", "No Filter", TAppIcon::aiNoFilter},
    {fkCreatedSince, "btnViewCreated", "Created in past...", TAppIcon::aiCreatedFilter},
    {fkModifiedSince, "btnViewModified", "Modified in past..", TAppIcon::aiModifiedFilter},
    {fkFileName, "btnFileNameFilter", "File name like *.*", TAppIcon::aiFileNameFilter},
};

constexpr const char* kCompareButtonName = "btnViewCompare";
constexpr const char* kHideEmptyName = "btnNonEmptyOnly";
constexpr const char* kOverviewPaneName = "btnOverviewPane";

// A kind without a row falls through to the comparison button, which is how fkDifference is
// answered. A new kind therefore needs a row, or its callers would caption and press the
// comparison button.
const char* ButtonNameOf(TFilterKind kind) {
    for (const TFilterButton& button : kFilterButtons)
        if (button.Kind == kind)
            return button.Name;
    return kCompareButtonName;
}

// Meant for the two cut-off kinds only: whatever is not fkCreatedSince gets the name of the
// "modified" menu.
const char* MenuNameOf(TFilterKind kind) {
    return kind == fkCreatedSince ? "menuCreatedSince" : "menuModifiedSince";
}

} // namespace

// Builds the filter buttons as one exclusive group, so checking one releases the others. The
// comparison button joins that group later; "Hide empty folders" and the overview button stay out
// of it because they combine with any filter.
void TMainWindow::CreateViewCommands(TBrenhavelToolBar* Tab) {
    auto* group = new QButtonGroup(this);
    group->setObjectName(QStringLiteral("FilterButtons"));
    group->setExclusive(true);
    for (const TFilterButton& info : kFilterButtons) {
        QMenu* menu = nullptr;
        std::function<void()> click;
        switch (info.Kind) {
        case fkCreatedSince:
        case fkModifiedSince:
            menu = new QMenu(this);
            // The name has to be set before BuildCutOffMenu runs at the end of this pass, as that
            // method finds the menu by it and does nothing when the search fails.
            menu->setObjectName(QString::fromUtf8(MenuNameOf(info.Kind)));
            // Both arms are wrapped in std::function because two lambdas have different types, and
            // the conditional operator could not find a common one.
            click = info.Kind == fkCreatedSince ? std::function<void()>([this] { btnViewCreatedClick(); })
                                                : std::function<void()>([this] { btnViewModifiedClick(); });
            break;
        case fkFileName: {
            menu = new QMenu(this);
            menu->setObjectName(QStringLiteral("menuFileNameFilter"));
            QAction* edit = menu->addAction(QStringLiteral("Edit file name filter..."));
            connect(edit, &QAction::triggered, this, [this] { btnEditFileNameFilterClick(); });
            click = [this] { btnFileNameFilterClick(); };
            break;
        }
        default:
            click = [this] { btnNoFilterClick(); };
            break;
        }
        QToolButton* button = fCommandBar->AddLargeButton(
            Tab, QString::fromUtf8(info.Caption), QString::fromUtf8(info.Caption), LoadAppIcon(info.Icon),
            std::move(click), menu, QToolButton::MenuButtonPopup);
        button->setObjectName(QString::fromUtf8(info.Name));
        button->setCheckable(true);
        // The id in the group is the filter kind itself, as it is for the comparison button below.
        group->addButton(button, info.Kind);
        if (info.Kind == fkCreatedSince || info.Kind == fkModifiedSince)
            BuildCutOffMenu(info.Kind);
    }
    CreateSavedScansCommands(Tab);
    if (auto* compare = findChild<QToolButton*>(QString::fromUtf8(kCompareButtonName))) {
        compare->setCheckable(true);
        compare->setPopupMode(QToolButton::MenuButtonPopup);
        // Qt emits clicked for the user's click but not for setChecked, so PressFilterButton can
        // check this button without starting another switch of the filter.
        connect(compare, &QToolButton::clicked, this, [this] { btnViewCompareClick(); });
        group->addButton(compare, fkDifference);
        CreateComparisonCommands(compare->menu());
    }

    Tab->addSeparator();
    QToolButton* hide = fCommandBar->AddLargeButton(Tab, QStringLiteral("Hide empty folders"),
                                                    QStringLiteral("Hide empty folders"),
                                                    LoadAppIcon(TAppIcon::aiHideEmpty), nullptr);
    hide->setObjectName(QString::fromUtf8(kHideEmptyName));
    hide->setCheckable(true);
    connect(hide, &QToolButton::clicked, this, [this] { btnNonEmptyOnlyClick(); });
    QToolButton* overview = fCommandBar->AddLargeButton(Tab, QStringLiteral("Overview Pane"),
                                                        QStringLiteral("Show or hide the overview pane"),
                                                        LoadAppIcon(TAppIcon::aiOverviewPane), nullptr);
    overview->setObjectName(QString::fromUtf8(kOverviewPaneName));
    overview->setCheckable(true);
    overview->setChecked(true);
    connect(overview, &QToolButton::clicked, this,
            [this, overview] { ShowOverviewPane(overview->isChecked()); });
}

void TMainWindow::ApplyViewCommandsTheme() {
    for (const TFilterButton& info : kFilterButtons)
        if (auto* button = findChild<QToolButton*>(QString::fromUtf8(info.Name)))
            button->setIcon(LoadAppIcon(info.Icon));
    if (auto* hide = findChild<QToolButton*>(QString::fromUtf8(kHideEmptyName)))
        hide->setIcon(LoadAppIcon(TAppIcon::aiHideEmpty));
    if (auto* overview = findChild<QToolButton*>(QString::fromUtf8(kOverviewPaneName)))
        overview->setIcon(LoadAppIcon(TAppIcon::aiOverviewPane));
}

// Can be called again for the same menu: clear() deletes the actions the menu owns, and the widget
// action takes its date row with it, since it owns its default widget.
void TMainWindow::BuildCutOffMenu(TFilterKind Kind) {
    auto* menu = findChild<QMenu*>(QString::fromUtf8(MenuNameOf(Kind)));
    if (!menu)
        return;
    menu->clear();
    // Runs over the fixed periods only, so coSince must stay behind them in the enumeration. They
    // carry no chosen date and pass 0 for it.
    for (int32_t item = coDay; item < coSince; ++item) {
        QAction* action =
            menu->addAction(QString::fromUtf8(CutOffItemCaption(static_cast<TCutOffItem>(item))));
        // The item is captured by value: each action keeps its own period, where a reference would
        // point at a loop variable that is gone by the time of the click.
        connect(action, &QAction::triggered, this,
                [this, Kind, item] { ChooseCutOff(Kind, static_cast<TCutOffItem>(item), 0); });
    }
    // "Since" with a date to choose; a change of the date counts as a click.
    auto* holder = new QWidget(menu);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->addWidget(new QLabel(QString::fromUtf8(CutOffItemCaption(coSince)), holder));
    auto* date = new QDateEdit(QDate::currentDate(), holder);
    date->setObjectName(QStringLiteral("dateSince"));
    date->setCalendarPopup(true);
    layout->addWidget(date, 1);
    auto* since = new QWidgetAction(menu);
    since->setDefaultWidget(holder);
    menu->addAction(since);
    // Connected after the editor has received today's date, so filling it in does not count as a
    // choice and building the menu switches no filter.
    connect(date, &QDateEdit::dateChanged, this, [this, Kind](const QDate& chosen) {
        TDateTime value = 0;
        // QDate counts months from 1, so 5 March 2024 is passed on as Year 2024, Month 3, Day 5.
        EncodeDateTime({.Year = chosen.year(), .Month = chosen.month(), .Day = chosen.day()}, value);
        ChooseCutOff(Kind, coSince, value);
    });
}

// The cut-off is worked out from the clock once, at the moment of choice, and stored in the
// filter; it does not move on as time passes. The filter is stored before the switch, which is
// forced because this kind may already be the current one with only its date changed.
void TMainWindow::ChooseCutOff(TFilterKind Kind, TCutOffItem Item, TDateTime Since) {
    fViewFilters->SetFilterOf(Kind, MakeCutOffFilter(Kind, CutOffDate(Item, NowLocal(), Since)));
    if (auto* button = findChild<QToolButton*>(QString::fromUtf8(ButtonNameOf(Kind))))
        button->setText(QString::fromStdString(CutOffButtonCaption(Kind, Item, Since)));
    SetCurrentFilter(Kind, true);
}

// Puts the stored file-name filter and its caption in place without switching to it. The buttons
// must exist by then, or the caption has nowhere to go.
void TMainWindow::LoadViewFilterOptions() {
    const TFileNameFilterChoice choice = FileNameFilterFromOption(GetOptions().GetFileNameWildcard());
    fViewFilters->SetFilterOf(fkFileName, choice.Filter);
    if (auto* button = findChild<QToolButton*>(QString::fromUtf8(ButtonNameOf(fkFileName))))
        button->setText(QString::fromStdString(choice.Caption));
    if (GetOptions().GetNonEmptyFoldersOnly()) {
        // setChecked emits no clicked signal, so the handler is called by hand. It reads the state
        // from the button, which is why the button is checked first.
        if (auto* hide = findChild<QToolButton*>(QString::fromUtf8(kHideEmptyName)))
            hide->setChecked(true);
        btnNonEmptyOnlyClick();
    }
}

// The click handlers and the menus all come through here. A plain click passes false for Force; a
// change to the contents of a filter passes true.
void TMainWindow::SetCurrentFilter(TFilterKind Kind, bool Force) {
    fViewFilters->SetCurrentFilter(Kind, Force);
}

void TMainWindow::btnNoFilterClick() {
    SetCurrentFilter(fkNoFilter, false);
}

void TMainWindow::btnViewCreatedClick() {
    SetCurrentFilter(fkCreatedSince, false);
}

void TMainWindow::btnViewModifiedClick() {
    SetCurrentFilter(fkModifiedSince, false);
}

void TMainWindow::btnFileNameFilterClick() {
    SetCurrentFilter(fkFileName, false);
}

void TMainWindow::btnViewCompareClick() {
    SetCurrentFilter(fkDifference, false);
}

// The dialog edits both masks in place, and a refusal leaves options, filter and caption as they
// were. The normalized masks go to the options as well as to the filter, so the next edit starts
// from the text that is in force.
void TMainWindow::btnEditFileNameFilterClick() {
    TOptions& options = GetOptions();
    std::string include = options.GetFileNameWildcard();
    std::string exclude = options.GetFileNameExcludeWildcard();
    if (!fServices.ExecuteFileNameFilterDialog(this, include, exclude))
        return;
    include = NormalizeFileNameWildcard(include);
    exclude = NormalizeFileNameWildcard(exclude);
    options.SetFileNameWildcard(include);
    options.SetFileNameExcludeWildcard(exclude);
    const TFileNameFilterChoice choice = MakeFileNameViewFilter(include, exclude);
    fViewFilters->SetFilterOf(fkFileName, choice.Filter);
    if (auto* button = findChild<QToolButton*>(QString::fromUtf8(ButtonNameOf(fkFileName))))
        button->setText(QString::fromStdString(choice.Caption));
    SetCurrentFilter(fkFileName, true);
}

void TMainWindow::btnNonEmptyOnlyClick() {
    auto* hide = findChild<QToolButton*>(QString::fromUtf8(kHideEmptyName));
    // A missing button counts as not pressed, and that state then goes to the tree and into the
    // options.
    const bool down = hide && hide->isChecked();
    FileTreeView->SetHideFilteredNodes(down);
    GetOptions().SetNonEmptyFoldersOnly(down);
}

// ---- IViewFilterHost -------------------------------------------------------------

void TMainWindow::RescanShownScan() {
    // Scans the root of the shown scan again by its path; with no scan shown there is nothing to
    // repeat.
    if (TIndexedRootFolder* scan = GetCurrentScan())
        ScanFolder(scan->GetFullPath());
}

// Only changes the look: the exclusive group releases the button pressed before, and no click
// handler runs.
void TMainWindow::PressFilterButton(TFilterKind Kind) {
    if (auto* button = findChild<QToolButton*>(QString::fromUtf8(ButtonNameOf(Kind))))
        button->setChecked(true);
}

// Opens whatever lets the user supply a missing filter: the period menu, the mask dialog or the
// opening of a saved scan. The menu is shown with popup(), which returns at once, so the choice
// arrives later through ChooseCutOff.
void TMainWindow::AskForFilter(TFilterKind Kind) {
    switch (Kind) {
    case fkCreatedSince:
    case fkModifiedSince:
        // The point is the lower left corner of the button: with a height of 70 it is (0, 70) in
        // the button, translated to the screen.
        if (auto* button = findChild<QToolButton*>(QString::fromUtf8(ButtonNameOf(Kind))))
            if (QMenu* menu = button->menu())
                menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        break;
    case fkFileName:
        btnEditFileNameFilterClick();
        break;
    case fkDifference:
        btnOpenScanClick();
        break;
    default:
        break;
    }
}

bool TMainWindow::IsReferenceLoaded() {
    return fComparison->GetReferenceScan() != nullptr;
}

int32_t TMainWindow::GetSortColumn() {
    return fTreeModel->GetSortColumn();
}

TSortDirection TMainWindow::GetSortDirection() {
    return fTreeModel->GetSortDirection();
}

bool TMainWindow::IsColumnVisible(int32_t Column) {
    // The header takes the logical index, so the answer holds even when the user has dragged
    // columns into another order.
    return !FileTreeView->header()->isSectionHidden(Column);
}

void TMainWindow::SetHideCaption(const std::string& Caption) {
    if (auto* hide = findChild<QToolButton*>(QString::fromUtf8(kHideEmptyName)))
        hide->setText(QString::fromStdString(Caption));
}

// Gives every node a fresh vsFiltered mark, then lets the view act on the marks. Both difference
// flags are set before the walk, and the walk lies between BeginTreeUpdate and EndTreeUpdate,
// which must stay paired.
void TMainWindow::MarkNodes(bool Difference) {
    fTreeModel->Context().DifferenceView = Difference;
    fTreeModel->Comparison().DifferenceView = Difference;
    BeginTreeUpdate();
    TIndexedRootFolder* scan = GetCurrentScan();
    // Every node the tree holds: a node's entry is known before its record.
    fTreeModel->ForEachNode([&](TTreeNode* node) {
        const TIndexedFile* entry = node->Data ? node->Data->FileOrFolder : node->Entry;
        // Starts as filtered, so outside the difference view a node without an entry keeps that
        // mark.
        bool filtered = true;
        if (Difference) {
            filtered = !NodeDiffersFromReference(node);
        } else if (entry) {
            const TIndexedFolder* folder = entry->AsFolder();
            // Files are never marked here, and neither is the root of the scan. A folder with 0
            // files in total is marked, one with 3 is not, and a root with 0 still stays.
            filtered = entry != scan && folder && folder->GetTotalFileNumber() == 0;
        }
        node->Set(vsFiltered, filtered);
    });
    FileTreeView->ApplyFilteredRows(nullptr);
    EndTreeUpdate();
}

void TMainWindow::ViewFilterChanged() {
    // Takes the kind from the current filter and only refreshes flags, info bar, actions and
    // painting; the marks on the nodes are MarkNodes' work.
    const bool difference = GetCurrentFilterKind() == fkDifference;
    fTreeModel->Context().DifferenceView = difference;
    fTreeModel->Comparison().DifferenceView = difference;
    UpdateInfoBar();
    UpdateActionStates();
    // An item view paints its rows in the viewport, so that is the widget to update.
    FileTreeView->viewport()->update();
}

} // namespace bh
