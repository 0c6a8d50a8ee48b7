/*
 * Fills a tool bar with the inputs and buttons for the file lists, the file search and the
 * duplicate search, and turns clicks and keys into the callbacks it was given. The constructor
 * builds the widgets from left to right and leaves them in members. The getters read those widgets
 * directly, so no second copy of the settings has to be kept in step. The callbacks carry no
 * arguments; the current input is there to be read through the getters. An event filter on the
 * three edits adds focus, Enter and double-click handling.
 */
#include "main/widgets/find_files_tab.h"

#include "main/widgets/app_icons.h"
#include "ui/theme_state.h"
#include "ui/widgets/auto_complete_edit.h"
#include "ui/widgets/brenhavel_tool_bar.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/theme_colors.h"
#include "ui/widgets/theme_helpers.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace bh {

namespace {

// The parent owns the button. Auto-raise keeps it flat until the mouse is over it.
QToolButton* SmallButton(QWidget* parent, const QIcon& icon, const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setIcon(icon);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    return button;
}

// The panels' texts are a little smaller than the buttons' captions, as on a
// ribbon, so that the whole tab fits the window's usual width.
void UsePanelFont(QWidget* panel) {
    // Starts from the panel's own font, so 10 points become 9. Qt hands the new font down to
    // children that have none of their own, which is why this can run after the panel is filled.
    QFont font = panel->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    panel->setFont(font);
}

// Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter.
bool IsEnterKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

// The bar becomes the QObject parent, so the tab is deleted with it. The order of the calls below
// is the order of the items on the bar.
TFindFilesTab::TFindFilesTab(TCommandBar* commandBar, TBrenhavelToolBar* bar, TCommands commands)
    : QObject(bar), fCommands(std::move(commands)), fBar(bar) {
    setObjectName(QStringLiteral("FindFilesTab"));
    // The returned lambda refers to the std::function passed in and does not copy it. It must
    // therefore be given a member of fCommands, which lives as long as the tab, and not the
    // constructor's parameter or a temporary. An empty callback makes the click do nothing.
    auto run = [](const std::function<void()>& command) {
        return [&command] {
            if (command)
                command();
        };
    };
    fBtnLargestFiles =
        commandBar->AddLargeButton(bar, QStringLiteral("Large Files"), QStringLiteral("Large Files"),
                                   LoadAppIcon(TAppIcon::aiLargeFiles), run(fCommands.LargestFiles));
    fBtnRecentFiles =
        commandBar->AddLargeButton(bar, QStringLiteral("Recent Files"), QStringLiteral("Recent Files"),
                                   LoadAppIcon(TAppIcon::aiRecentFiles), run(fCommands.RecentFiles));
    fBtnFileTypes =
        commandBar->AddLargeButton(bar, QStringLiteral("File Type Sizes"), QStringLiteral("File Type Sizes"),
                                   LoadAppIcon(TAppIcon::aiFileTypes), run(fCommands.FileTypes));
    bar->addSeparator();
    fPnlSearch = CreateSearchPanel(bar);
    // Maximum makes the size hint the upper limit of the width, so the bar does not stretch the
    // panel into free space.
    fPnlSearch->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    UsePanelFont(fPnlSearch);
    // Reserves room for two wrapped lines. This has to follow UsePanelFont, because the line
    // spacing is measured with the label's current font.
    fLabel2->setMinimumHeight(2 * fLabel2->fontMetrics().lineSpacing());
    bar->addWidget(fPnlSearch);
    fBtnSearch = commandBar->AddLargeButton(bar, QStringLiteral("Search in folder"),
                                            QStringLiteral("Search in folder"),
                                            LoadAppIcon(TAppIcon::aiSearch), run(fCommands.Search));
    bar->addSeparator();
    fPnlDuplicates = CreateDuplicatesPanel(bar);
    fPnlDuplicates->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    UsePanelFont(fPnlDuplicates);
    bar->addWidget(fPnlDuplicates);
    fBtnFindDuplicates =
        commandBar->AddLargeButton(bar, QStringLiteral("Find duplicates"), QStringLiteral("Find duplicates"),
                                   LoadAppIcon(TAppIcon::aiFindDuplicates), run(fCommands.FindDuplicates));
    // A caption is never cut short: what does not fit goes to the bar's extension menu.
    for (QToolButton* button :
         {fBtnLargestFiles, fBtnRecentFiles, fBtnFileTypes, fBtnSearch, fBtnFindDuplicates})
        button->setMinimumWidth(button->sizeHint().width());
}

TFindFilesTab::~TFindFilesTab() = default;

// Besides returning the panel, this sets the label, edit, button and menu members that the
// constructor, the getters and ApplyTheme use without a null check.
QWidget* TFindFilesTab::CreateSearchPanel(QWidget* parent) {
    auto* panel = new QWidget(parent);
    auto* layout = new QGridLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setVerticalSpacing(2);
    layout->setHorizontalSpacing(4);
    fLabel2 = new QLabel(QStringLiteral("Type a partial file name. You can use * and ? wildcards."), panel);
    // Two lines above the edits keep the tab within the window's usual width.
    fLabel2->setWordWrap(true);
    auto* label3 = new QLabel(QStringLiteral("File mask"), panel);
    auto* label4 = new QLabel(QStringLiteral("Find text"), panel);
    fEdtFileSearch = new QLineEdit(QStringLiteral("*.*"), panel);
    fEdtFileSearch->setToolTip(QStringLiteral("Type full or partial file name. You can * and ? wildcards."));
    fEdtFileSearch->setMinimumWidth(150);
    fBtnFileSearch = SmallButton(panel, LoadAppIcon(TAppIcon::aiFind), QStringLiteral("Click to find files"));
    connect(fBtnFileSearch, &QToolButton::clicked, this, [this] {
        if (fCommands.Search)
            fCommands.Search();
    });
    fEdtTextSearchSubstring = new QLineEdit(panel);
    fEdtTextSearchSubstring->setToolTip(QStringLiteral("Type text or hex string to find in the files"));
    fBtnFileSearchTextOptions =
        SmallButton(panel, LoadAppIcon(TAppIcon::aiOptions), QStringLiteral("Text search options"));
    fPopTextSearchOptions = new QMenu(panel);
    // The caption doubles as the key by which GetTextSearchOptions finds the entry, so a caption
    // changed here must be changed there too.
    auto addOption = [this](const char* caption, bool ticked) {
        QAction* action = fPopTextSearchOptions->addAction(QString::fromUtf8(caption));
        action->setCheckable(true);
        action->setChecked(ticked);
    };
    addOption("ASCII", true);
    addOption("UTF-8", true);
    addOption("UTF-16", true);
    addOption("Hex", false);
    fPopTextSearchOptions->addSeparator();
    addOption("Case-insensitive", true);
    // The menu opens at the button's lower left corner: for a button 22 pixels high, at its point
    // (0, 22). popup() returns at once and does not wait for a choice.
    connect(fBtnFileSearchTextOptions, &QToolButton::clicked, this, [this] {
        fPopTextSearchOptions->popup(
            fBtnFileSearchTextOptions->mapToGlobal(QPoint(0, fBtnFileSearchTextOptions->height())));
    });
    for (QLineEdit* edit : {fEdtFileSearch, fEdtTextSearchSubstring})
        edit->installEventFilter(this);
    layout->addWidget(fLabel2, 0, 0, 1, 3);
    // The limit is what makes the long hint wrap. Of the 240 pixels, margins take 4, the two
    // column gaps 8 and the edit at least 150, which leaves up to 78 for the captions and the
    // small buttons.
    panel->setMaximumWidth(240);
    layout->addWidget(label3, 1, 0);
    layout->addWidget(fEdtFileSearch, 1, 1);
    layout->addWidget(fBtnFileSearch, 1, 2);
    layout->addWidget(label4, 2, 0);
    layout->addWidget(fEdtTextSearchSubstring, 2, 1);
    layout->addWidget(fBtnFileSearchTextOptions, 2, 2);
    return panel;
}

QWidget* TFindFilesTab::CreateDuplicatesPanel(QWidget* parent) {
    auto* panel = new QWidget(parent);
    auto* layout = new QGridLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setVerticalSpacing(2);
    layout->setHorizontalSpacing(4);
    fChkDupeFileNameMatch = new QCheckBox(QStringLiteral("File names must match"), panel);
    fChkDupeSizeMatch = new QCheckBox(QStringLiteral("File sizes must match"), panel);
    fChkDupeContentMatch = new QCheckBox(QStringLiteral("File contents must match"), panel);
    fChkDupeDateMatch = new QCheckBox(QStringLiteral("File dates must match"), panel);
    fChkDupeFileMask = new QCheckBox(QStringLiteral("Name like"), panel);
    // A search starts out comparing names and sizes; the other boxes stay unticked, as Qt creates
    // them.
    fChkDupeFileNameMatch->setChecked(true);
    fChkDupeSizeMatch->setChecked(true);
    fEdtDupeFileMask = new QLineEdit(QStringLiteral("*.*"), panel);
    fEdtDupeFileMask->setMaximumWidth(70);
    fEdtDupeFileMask->installEventFilter(this);
    layout->addWidget(fChkDupeFileNameMatch, 0, 0);
    layout->addWidget(fChkDupeSizeMatch, 1, 0);
    layout->addWidget(fChkDupeContentMatch, 2, 0);
    // Spans two columns, so that the "Name like" box and its edit can share the width below it.
    layout->addWidget(fChkDupeDateMatch, 0, 1, 1, 2);
    layout->addWidget(fChkDupeFileMask, 1, 1);
    layout->addWidget(fEdtDupeFileMask, 1, 2);
    return panel;
}

QWidget* TFindFilesTab::GetPage() const {
    return fBar;
}

TTextSearchOptions TFindFilesTab::GetTextSearchOptions() const {
    TTextSearchOptions options;
    // The menu's separator is in this list as well; its text is empty, so it matches no caption
    // and is passed over.
    for (QAction* action : fPopTextSearchOptions->actions()) {
        const QString caption = action->text();
        if (caption == QStringLiteral("ASCII"))
            options.Ascii = action->isChecked();
        else if (caption == QStringLiteral("UTF-8"))
            options.Utf8 = action->isChecked();
        else if (caption == QStringLiteral("UTF-16"))
            options.Ucs2 = action->isChecked();
        else if (caption == QStringLiteral("Hex"))
            options.Hex = action->isChecked();
        else if (caption == QStringLiteral("Case-insensitive"))
            options.CaseInsensitive = action->isChecked();
    }
    return options;
}

TDuplicateCriteria TFindFilesTab::GetDuplicateCriteria() const {
    TDuplicateCriteria criteria;
    criteria.FileNames = fChkDupeFileNameMatch->isChecked();
    criteria.FileSizes = fChkDupeSizeMatch->isChecked();
    criteria.FileContents = fChkDupeContentMatch->isChecked();
    criteria.FileDates = fChkDupeDateMatch->isChecked();
    criteria.NameLike = fChkDupeFileMask->isChecked();
    // The mask is filled in even when its box is unticked, so NameLike decides whether it counts.
    criteria.NameMask = fEdtDupeFileMask->text().toStdString();
    return criteria;
}

// The text is returned as typed, in UTF-8 and without trimming; it can be empty.
std::string TFindFilesTab::GetFileMask() const {
    return fEdtFileSearch->text().toStdString();
}

std::string TFindFilesTab::GetFindText() const {
    return fEdtTextSearchSubstring->text().toStdString();
}

void TFindFilesTab::SetCommandsEnabled(bool enabled) {
    for (QToolButton* button :
         {fBtnLargestFiles, fBtnRecentFiles, fBtnFileTypes, fBtnSearch, fBtnFileSearch, fBtnFindDuplicates})
        button->setEnabled(enabled);
}

// The wrapper is created on the first call, and later calls return the same one. The reference
// stays valid while the tab exists.
TACEditWrapper& TFindFilesTab::MakeFileMaskHistory() {
    if (!fSearchEditboxWrapper)
        fSearchEditboxWrapper = std::make_unique<TACEditWrapper>(fEdtFileSearch);
    return *fSearchEditboxWrapper;
}

// Until this has been called there is no wrapper, and a double-click in the text edit opens no
// list.
TACEditWrapper& TFindFilesTab::MakeFindTextHistory() {
    if (!fTextSearchSubstringWrapper)
        fTextSearchSubstringWrapper = std::make_unique<TACEditWrapper>(fEdtTextSearchSubstring);
    return *fTextSearchSubstringWrapper;
}

void TFindFilesTab::ApplyTheme() {
    fBtnLargestFiles->setIcon(LoadAppIcon(TAppIcon::aiLargeFiles));
    fBtnRecentFiles->setIcon(LoadAppIcon(TAppIcon::aiRecentFiles));
    fBtnFileTypes->setIcon(LoadAppIcon(TAppIcon::aiFileTypes));
    fBtnSearch->setIcon(LoadAppIcon(TAppIcon::aiSearch));
    fBtnFindDuplicates->setIcon(LoadAppIcon(TAppIcon::aiFindDuplicates));
    fBtnFileSearch->setIcon(LoadAppIcon(TAppIcon::aiFind));
    fBtnFileSearchTextOptions->setIcon(LoadAppIcon(TAppIcon::aiOptions));
    const TThemePalette palette = GetThemePalette();
    for (QWidget* panel : {fPnlSearch, fPnlDuplicates}) {
        SetWidgetColors(panel, palette.PanelColor, palette.TextColor);
        // findChildren also descends into nested children. The options menu has the search panel
        // as its parent, so it is coloured here too.
        for (QWidget* child : panel->findChildren<QWidget*>()) {
            if (qobject_cast<QLineEdit*>(child))
                ApplyControlColors(child);
            else
                SetWidgetColors(child, palette.PanelColor, palette.TextColor);
        }
    }
}

// Focus and double-click events are handled and still passed on, so the edit behaves as usual.
// Only an Enter press is consumed.
bool TFindFilesTab::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == fEdtFileSearch && fCommands.FileMaskEnter)
            fCommands.FileMaskEnter();
        else if (watched == fEdtTextSearchSubstring && fCommands.FindTextEnter)
            fCommands.FindTextEnter();
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == fEdtTextSearchSubstring) {
        // The wrapper exists only once MakeFindTextHistory has run.
        if (fTextSearchSubstringWrapper)
            fTextSearchSubstringWrapper->DropDown();
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == fEdtDupeFileMask) {
            // Typing a mask implies that it should apply, so a key press ticks the box. This comes
            // before the Enter check, so that a search started by Enter already finds NameLike set
            // in GetDuplicateCriteria.
            if (!fChkDupeFileMask->isChecked())
                fChkDupeFileMask->setChecked(true);
            if (IsEnterKey(key)) {
                if (fCommands.FindDuplicates)
                    fCommands.FindDuplicates();
                // Enter is consumed even without a callback, so the line edit never sees it and
                // does not emit returnPressed.
                return true;
            }
        } else if ((watched == fEdtFileSearch || watched == fEdtTextSearchSubstring) && IsEnterKey(key)) {
            // Enter in either search edit runs the same callback as the two search buttons.
            if (fCommands.Search)
                fCommands.Search();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace bh
