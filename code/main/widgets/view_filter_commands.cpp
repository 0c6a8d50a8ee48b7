/*
 * Builds the filter controls on a tool bar tab and carries a choice made there through to the
 * session, the folder tree and the information bar. Menu picks and the pattern dialog first store
 * a filter in fFilters; then SetCurrentFilter asks fFilters for the steps of the switch and
 * carries them out in order. The buttons are not kept as members but looked up by object name
 * under the command bar, so InstallCommands has to run before the other methods find anything to
 * act on. Changes of the comparison's reference come in through OnComparisonChanged and lead into
 * the same switch.
 */
#include "main/widgets/view_filter_commands.h"

#include "foundation/options.h"
#include "main/widgets/app_icons.h"
#include "main/widgets/folder_tree.h"
#include "platform/file_time.h"
#include "savedscans/comparison_controller.h"
#include "savedscans/saved_scan.h"
#include "ui/widgets/brenhavel_tool_bar.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

namespace bh {

namespace {

// Name becomes the button's object name, the key under which Button() finds it again later.
struct TFilterButton {
    TFilterKind Kind;
    const char* Name;
    const char* Caption;
    TAppIcon Icon;
};

// The rows stand in the order the buttons get on the tab. fkDifference has no row: its button is
// built separately, and ButtonNameOf relies on that.
const TFilterButton kFilterButtons[] = {
    {fkNoFilter, "btnNoFilter", "No Filter", TAppIcon::aiNoFilter},
    {fkCreatedSince, "btnViewCreated", "Created in past...", TAppIcon::aiCreatedFilter},
    {fkModifiedSince, "btnViewModified", "Modified in past..", TAppIcon::aiModifiedFilter},
    {fkFileName, "btnFileNameFilter", "File name like *.*", TAppIcon::aiFileNameFilter},
};

constexpr const char* kCompareButtonName = "btnViewCompare";
constexpr const char* kHideEmptyName = "btnNonEmptyOnly";

// A kind without a row in the table gets the compare button's name. That is meant for
// fkDifference; a new kind needs a row, or its caption and pressed state land on the compare
// button.
const char* ButtonNameOf(TFilterKind kind) {
    for (const TFilterButton& button : kFilterButtons)
        if (button.Kind == kind)
            return button.Name;
    return kCompareButtonName;
}

// Only meaningful for the two cut-off kinds: any kind other than fkCreatedSince yields the
// "modified" menu.
const char* MenuNameOf(TFilterKind kind) {
    return kind == fkCreatedSince ? "menuCreatedSince" : "menuModifiedSince";
}

} // namespace

TViewFilterCommands::TViewFilterCommands(TScanSession& session, IShell& shell, TFolderTree& tree,
                                         TComparisonController& comparison, TViewFilterServices services)
    : fSession(session), fShell(shell), fTree(tree), fComparison(comparison), fServices(std::move(services)) {
}

QWidget* TViewFilterCommands::Owner() const {
    return WidgetOf(fShell.GetOwner());
}

// Null when no tool button of that name exists below the command bar, so callers check before use.
// The names must stay unique there, because findChild returns a single match.
QToolButton* TViewFilterCommands::Button(const char* name) const {
    return fShell.GetCommandBar().findChild<QToolButton*>(QString::fromUtf8(name));
}

QMenu* TViewFilterCommands::GetCompareToMenu() const {
    QToolButton* compare = Button(kCompareButtonName);
    return compare ? compare->menu() : nullptr;
}

void TViewFilterCommands::SetButtonText(const char* name, const std::string& text) {
    if (QToolButton* button = Button(name))
        button->setText(QString::fromStdString(text));
}

// ---- The buttons -------------------------------------------------------------------------

void TViewFilterCommands::InstallCommands(TBrenhavelToolBar* tab) {
    TCommandBar& bar = fShell.GetCommandBar();
    auto* group = new QButtonGroup(&bar);
    group->setObjectName(QStringLiteral("FilterButtons"));
    // In an exclusive group, checking one button releases the others, so PressFilterButton only
    // has to check the new one.
    group->setExclusive(true);
    for (const TFilterButton& info : kFilterButtons) {
        QMenu* menu = nullptr;
        std::function<void()> click;
        const TFilterKind kind = info.Kind;
        switch (kind) {
        case fkCreatedSince:
        case fkModifiedSince:
            menu = new QMenu(&bar);
            menu->setObjectName(QString::fromUtf8(MenuNameOf(kind)));
            break;
        case fkFileName: {
            menu = new QMenu(&bar);
            menu->setObjectName(QStringLiteral("menuFileNameFilter"));
            QAction* edit = menu->addAction(QStringLiteral("Edit file name filter..."));
            connect(edit, &QAction::triggered, this, [this] { btnEditFileNameFilterClick(); });
            break;
        }
        default:
            break;
        }
        // A click on the button itself passes fsWhenChanged. Menu picks and the dialog pass
        // fsAlways, because they can change the filter while the kind stays the same.
        click = [this, kind] { SetCurrentFilter(kind, TFilterSwitch::fsWhenChanged); };
        QToolButton* button =
            bar.AddLargeButton(tab, QString::fromUtf8(info.Caption), QString::fromUtf8(info.Caption),
                               LoadAppIcon(info.Icon), std::move(click), menu, QToolButton::MenuButtonPopup);
        button->setObjectName(QString::fromUtf8(info.Name));
        button->setCheckable(true);
        group->addButton(button, kind);
        // The menu was named and given the bar as its parent above, which is how BuildCutOffMenu
        // finds it.
        if (kind == fkCreatedSince || kind == fkModifiedSince)
            BuildCutOffMenu(kind);
    }
    auto* menuCompareTo = new QMenu(&bar);
    menuCompareTo->setObjectName(QStringLiteral("menuCompareTo"));
    QToolButton* compare =
        bar.AddLargeButton(tab, QStringLiteral("Compared to scan..."), QStringLiteral("Compared to scan..."),
                           LoadAppIcon(TAppIcon::aiCompare), nullptr, menuCompareTo);
    compare->setObjectName(QString::fromUtf8(kCompareButtonName));
    compare->setCheckable(true);
    compare->setPopupMode(QToolButton::MenuButtonPopup);
    // clicked comes from the user's clicks and not from setChecked, so pressing this button in
    // code does not start another switch.
    connect(compare, &QToolButton::clicked, this,
            [this] { SetCurrentFilter(fkDifference, TFilterSwitch::fsWhenChanged); });
    group->addButton(compare, fkDifference);

    tab->addSeparator();
    QToolButton* hide =
        bar.AddLargeButton(tab, QStringLiteral("Hide empty folders"), QStringLiteral("Hide empty folders"),
                           LoadAppIcon(TAppIcon::aiHideEmpty), nullptr);
    hide->setObjectName(QString::fromUtf8(kHideEmptyName));
    hide->setCheckable(true);
    // By the time clicked arrives the button has already toggled, so the handler reads the new
    // state.
    connect(hide, &QToolButton::clicked, this, [this] { btnNonEmptyOnlyClick(); });
}

// Replaces only the icons. Captions, which may show a chosen cut-off or pattern, and the pressed
// states stay as they are.
void TViewFilterCommands::ApplyTheme() {
    for (const TFilterButton& info : kFilterButtons)
        if (QToolButton* button = Button(info.Name))
            button->setIcon(LoadAppIcon(info.Icon));
    if (QToolButton* compare = Button(kCompareButtonName))
        compare->setIcon(LoadAppIcon(TAppIcon::aiCompare));
    if (QToolButton* hide = Button(kHideEmptyName))
        hide->setIcon(LoadAppIcon(TAppIcon::aiHideEmpty));
}

void TViewFilterCommands::BuildCutOffMenu(TFilterKind kind) {
    auto* menu = fShell.GetCommandBar().findChild<QMenu*>(QString::fromUtf8(MenuNameOf(kind)));
    if (!menu)
        return;
    menu->clear();
    // Relies on the fixed spans being numbered without gaps from coDay up to coSince. coSince
    // itself is left out, since it gets the row with the date edit below.
    for (int32_t item = coDay; item < coSince; ++item) {
        QAction* action =
            menu->addAction(QString::fromUtf8(CutOffItemCaption(static_cast<TCutOffItem>(item))));
        connect(action, &QAction::triggered, this,
                [this, kind, item] { ChooseCutOff(kind, static_cast<TCutOffItem>(item), 0); });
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
    // Connected only after the edit has its initial date, so building the menu does not choose a
    // cut-off.
    connect(date, &QDateEdit::dateChanged, this, [this, kind](const QDate& chosen) {
        TDateTime value = 0;
        EncodeDateTime({.Year = chosen.year(), .Month = chosen.month(), .Day = chosen.day()}, value);
        ChooseCutOff(kind, coSince, value);
    });
}

// Needs the buttons in place. The stored pattern becomes the filter of fkFileName and shows in its
// caption, but it is not put in force, as the last step switches to fkNoFilter.
void TViewFilterCommands::LoadOptions() {
    const TFileNameFilterChoice choice = FileNameFilterFromOption(GetOptions().GetFileNameWildcard());
    fFilters.SetFilterOf(fkFileName, choice.Filter);
    SetButtonText(ButtonNameOf(fkFileName), choice.Caption);
    if (GetOptions().GetNonEmptyFoldersOnly()) {
        if (QToolButton* hide = Button(kHideEmptyName))
            hide->setChecked(true);
        // setChecked does not emit clicked, so the handler is called by hand to bring the tree in
        // line with the button.
        btnNonEmptyOnlyClick();
    }
    SetCurrentFilter(fkNoFilter, TFilterSwitch::fsAlways);
}

// The filter and the caption must be set before the switch: PublishFilter reads the caption back
// from the button, and would otherwise send the session the previous cut-off's text. The date is
// worked out once, at the moment of the choice, and does not move on with the clock.
void TViewFilterCommands::ChooseCutOff(TFilterKind kind, TCutOffItem item, TDateTime since) {
    fFilters.SetFilterOf(kind, MakeCutOffFilter(kind, CutOffDate(item, NowLocal(), since)));
    SetButtonText(ButtonNameOf(kind), CutOffButtonCaption(kind, item, since));
    SetCurrentFilter(kind, TFilterSwitch::fsAlways);
}

void TViewFilterCommands::btnEditFileNameFilterClick() {
    TOptions& options = GetOptions();
    std::string include = options.GetFileNameWildcard();
    std::string exclude = options.GetFileNameExcludeWildcard();
    // The dialog edits the two local strings in place. Without a dialog service, or when it
    // returns false, neither the options nor the filter change.
    if (!fServices.EditFileNameFilter || !fServices.EditFileNameFilter(Owner(), include, exclude))
        return;
    // Normalized before anything is stored, so the options, the filter and the caption all come
    // from the same texts.
    include = NormalizeFileNameWildcard(include);
    exclude = NormalizeFileNameWildcard(exclude);
    options.SetFileNameWildcard(include);
    options.SetFileNameExcludeWildcard(exclude);
    const TFileNameFilterChoice choice = MakeFileNameViewFilter(include, exclude);
    fFilters.SetFilterOf(fkFileName, choice.Filter);
    SetButtonText(ButtonNameOf(fkFileName), choice.Caption);
    // AskForFilter also comes here, so the method ends by switching again, now that a filter is
    // stored.
    SetCurrentFilter(fkFileName, TFilterSwitch::fsAlways);
}

void TViewFilterCommands::btnNonEmptyOnlyClick() {
    QToolButton* hide = Button(kHideEmptyName);
    // A missing button counts as not checked, and that state goes to both the tree and the
    // options.
    const bool down = hide && hide->isChecked();
    fTree.SetHideFilteredNodes(down);
    GetOptions().SetNonEmptyFoldersOnly(down);
}

// ---- A switch of the filter --------------------------------------------------------------

void TViewFilterCommands::PublishFilter(TFilterKind kind) {
    // The caption follows the kind held by fFilters, while Kind and DifferenceView follow the
    // parameter; during a switch the two can differ. It stays empty without a file filter, and
    // line breaks in the button text become spaces.
    std::string caption;
    if (fFilters.GetCurrentFilter())
        if (QToolButton* button = Button(ButtonNameOf(fFilters.GetKind())))
            caption = button->text().replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString();
    fSession.SetViewFilter({.FileFilter = fFilters.GetCurrentFilter(),
                            .DifferenceView = kind == fkDifference,
                            .Kind = static_cast<int32_t>(kind),
                            .Caption = std::move(caption)});
}

void TViewFilterCommands::SetCurrentFilter(TFilterKind kind, TFilterSwitch when) {
    // Has to be read before the call below, which may move fFilters on to the new kind.
    const TFilterKind previous = fFilters.GetKind();
    const TViewFilterSwitch step = fFilters.SetCurrentFilter(
        kind, when,
        {.ScanShown = fSession.GetCurrentScan() != nullptr,
         .ReferenceLoaded = fComparison.GetReferenceScan() != nullptr,
         .Sort = {fTree.GetSortColumn(), fTree.GetSortDirection()},
         .IsColumnVisible = [this](int32_t column) { return fTree.IsColumnVisible(column); }});
    // Nothing is published on this path. The user's answer starts a switch of its own, through
    // ChooseCutOff, the file name dialog or OnComparisonChanged.
    if (step.Ask) {
        AskForFilter(*step.Ask);
        PressFilterButton(step.Pressed);
        return;
    }
    if (!step.Switched)
        return;
    PressFilterButton(step.Pressed);
    // The rescan takes the new file filter; the kind it logs follows once the switch is done.
    PublishFilter(previous);
    if (step.Rescan && fServices.RescanShownScan)
        fServices.RescanShownScan();
    if (step.SortFirst)
        fTree.ApplySort(step.SortFirst->Column, step.SortFirst->Direction);
    // Up to here the session carried the previous kind and its difference flag, also during the
    // rescan and the first sort. Now it gets the new ones.
    PublishFilter(fFilters.GetKind());
    // Tests whether a value is present, not what it is: a present false still sets the caption and
    // reaches MarkNodes, while an absent one leaves both alone.
    if (step.MarkDifference) {
        SetButtonText(kHideEmptyName, step.HideCaption);
        fTree.MarkNodes(*step.MarkDifference);
    }
    // Runs once the marks are in place, unlike SortFirst, which is applied before them.
    if (step.SortAfter)
        fTree.ApplySort(step.SortAfter->Column, step.SortAfter->Direction);
    fTree.SetDifferenceView(fFilters.IsDifferenceView());
    UpdateInfoBar();
    fShell.UpdateCommandStates();
    fTree.Repaint();
}

void TViewFilterCommands::PressFilterButton(TFilterKind kind) {
    if (QToolButton* button = Button(ButtonNameOf(kind)))
        button->setChecked(true);
}

void TViewFilterCommands::AskForFilter(TFilterKind kind) {
    switch (kind) {
    case fkCreatedSince:
    case fkModifiedSince:
        // popup() returns at once, so the caller goes on while the menu is still open; the choice
        // arrives later through ChooseCutOff. The point (0, height) puts the menu at the button's
        // lower left corner.
        if (QToolButton* button = Button(ButtonNameOf(kind)))
            if (QMenu* menu = button->menu())
                menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        break;
    case fkFileName:
        btnEditFileNameFilterClick();
        break;
    case fkDifference:
        fComparison.OpenScanCommand();
        break;
    default:
        break;
    }
}

// The bar shows only in the difference view and only while the comparison has a text for it;
// otherwise it is hidden. Both widgets are optional, and with either one missing nothing happens.
void TViewFilterCommands::UpdateInfoBar() {
    if (!fServices.InfoBar || !fServices.InfoBarLabel)
        return;
    const std::string comparing = fFilters.IsDifferenceView() ? fComparison.GetInfoBarText() : std::string();
    if (comparing.empty()) {
        fServices.InfoBar->hide();
        return;
    }
    fServices.InfoBarLabel->setText(QString::fromStdString(comparing));
    fServices.InfoBar->show();
}

// ---- Following the session ----------------------------------------------------------------

void TViewFilterCommands::OnUpdateCommandStates() {
    // "Size Change" shows exactly in the comparison view.
    fTree.SetColumnVisible(ftcSizeChange, fFilters.IsDifferenceView());
}

void TViewFilterCommands::OnHousekeeping() {
    UpdateInfoBar();
}

void TViewFilterCommands::OnComparisonChanged(TComparisonChange change) {
    // These two changes leave the matcher, the marks and the caption untouched.
    if (change == TComparisonChange::ccLoading || change == TComparisonChange::ccChoices)
        return;
    // The tree draws against the new reference (or none) before anything may free the old one.
    if (fComparison.GetReferenceScan())
        fTree.SetReferenceMatcher(
            [this](const TIndexedFile* entry) { return fComparison.MatchingEntry(entry); });
    else
        fTree.SetReferenceMatcher(nullptr);
    // The present marks were made against the earlier reference, so they are made again with the
    // matcher just set.
    if (fFilters.IsDifferenceView())
        fTree.MarkNodes(true);
    fTree.Repaint();
    SetButtonText(kCompareButtonName, fComparison.GetCompareCaption());
    if (change == TComparisonChange::ccReferenceChosen) {
        // fsAlways, because the difference view may already be on with another reference. The sort
        // by size change comes after the switch, whose own sort steps would otherwise override it.
        SetCurrentFilter(fkDifference, TFilterSwitch::fsAlways);
        fTree.ApplySort(ftcSizeChange, sdDescending);
        fTree.Repaint();
    } else if (change == TComparisonChange::ccReferenceDropped && fFilters.IsDifferenceView()) {
        // A dropped reference ends only the difference view; another filter in force stays.
        SetCurrentFilter(fkNoFilter, TFilterSwitch::fsAlways);
    }
    UpdateInfoBar();
}

} // namespace bh
