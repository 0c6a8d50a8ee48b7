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
    QFont font = panel->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    panel->setFont(font);
}

bool IsEnterKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

TFindFilesTab::TFindFilesTab(TCommandBar* commandBar, TBrenhavelToolBar* bar, TCommands commands)
    : QObject(bar), fCommands(std::move(commands)), fBar(bar) {
    setObjectName(QStringLiteral("FindFilesTab"));
    auto run = [](const std::function<void()>& command) {
        return [&command] {
            if (command)
                command();
        };
    };
    btnLargestFiles =
        commandBar->AddLargeButton(bar, QStringLiteral("Large Files"), QStringLiteral("Large Files"),
                                   LoadAppIcon(TAppIcon::aiLargeFiles), run(fCommands.LargestFiles));
    btnRecentFiles =
        commandBar->AddLargeButton(bar, QStringLiteral("Recent Files"), QStringLiteral("Recent Files"),
                                   LoadAppIcon(TAppIcon::aiRecentFiles), run(fCommands.RecentFiles));
    btnFileTypes =
        commandBar->AddLargeButton(bar, QStringLiteral("File Type Sizes"), QStringLiteral("File Type Sizes"),
                                   LoadAppIcon(TAppIcon::aiFileTypes), run(fCommands.FileTypes));
    bar->addSeparator();
    pnlSearch = CreateSearchPanel(bar);
    pnlSearch->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    UsePanelFont(pnlSearch);
    Label2->setMinimumHeight(2 * Label2->fontMetrics().lineSpacing());
    bar->addWidget(pnlSearch);
    btnSearch = commandBar->AddLargeButton(bar, QStringLiteral("Search in folder"),
                                           QStringLiteral("Search in folder"),
                                           LoadAppIcon(TAppIcon::aiSearch), run(fCommands.Search));
    bar->addSeparator();
    pnlDuplicates = CreateDuplicatesPanel(bar);
    pnlDuplicates->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    UsePanelFont(pnlDuplicates);
    bar->addWidget(pnlDuplicates);
    btnFindDuplicates =
        commandBar->AddLargeButton(bar, QStringLiteral("Find duplicates"), QStringLiteral("Find duplicates"),
                                   LoadAppIcon(TAppIcon::aiFindDuplicates), run(fCommands.FindDuplicates));
    // A caption is never cut short: what does not fit goes to the bar's extension menu.
    for (QToolButton* button : {btnLargestFiles, btnRecentFiles, btnFileTypes, btnSearch, btnFindDuplicates})
        button->setMinimumWidth(button->sizeHint().width());
}

TFindFilesTab::~TFindFilesTab() = default;

QWidget* TFindFilesTab::CreateSearchPanel(QWidget* parent) {
    auto* panel = new QWidget(parent);
    auto* layout = new QGridLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setVerticalSpacing(2);
    layout->setHorizontalSpacing(4);
    Label2 = new QLabel(QStringLiteral("Type a partial file name. You can use * and ? wildcards."), panel);
    // Two lines above the edits keep the tab within the window's usual width.
    Label2->setWordWrap(true);
    auto* label3 = new QLabel(QStringLiteral("File mask"), panel);
    auto* label4 = new QLabel(QStringLiteral("Find text"), panel);
    edtFileSearch = new QLineEdit(QStringLiteral("*.*"), panel);
    edtFileSearch->setToolTip(QStringLiteral("Type full or partial file name. You can * and ? wildcards."));
    edtFileSearch->setMinimumWidth(150);
    btnFileSearch = SmallButton(panel, LoadAppIcon(TAppIcon::aiFind), QStringLiteral("Click to find files"));
    connect(btnFileSearch, &QToolButton::clicked, this, [this] {
        if (fCommands.Search)
            fCommands.Search();
    });
    edtTextSearchSubstring = new QLineEdit(panel);
    edtTextSearchSubstring->setToolTip(QStringLiteral("Type text or hex string to find in the files"));
    btnFileSearchTextOptions =
        SmallButton(panel, LoadAppIcon(TAppIcon::aiOptions), QStringLiteral("Text search options"));
    popTextSearchOptions = new QMenu(panel);
    auto addOption = [this](const char* caption, bool ticked) {
        QAction* action = popTextSearchOptions->addAction(QString::fromUtf8(caption));
        action->setCheckable(true);
        action->setChecked(ticked);
    };
    addOption("ASCII", true);
    addOption("UTF-8", true);
    addOption("UTF-16", true);
    addOption("Hex", false);
    popTextSearchOptions->addSeparator();
    addOption("Case-insensitive", true);
    connect(btnFileSearchTextOptions, &QToolButton::clicked, this, [this] {
        popTextSearchOptions->popup(
            btnFileSearchTextOptions->mapToGlobal(QPoint(0, btnFileSearchTextOptions->height())));
    });
    for (QLineEdit* edit : {edtFileSearch, edtTextSearchSubstring})
        edit->installEventFilter(this);
    layout->addWidget(Label2, 0, 0, 1, 3);
    panel->setMaximumWidth(240);
    layout->addWidget(label3, 1, 0);
    layout->addWidget(edtFileSearch, 1, 1);
    layout->addWidget(btnFileSearch, 1, 2);
    layout->addWidget(label4, 2, 0);
    layout->addWidget(edtTextSearchSubstring, 2, 1);
    layout->addWidget(btnFileSearchTextOptions, 2, 2);
    return panel;
}

QWidget* TFindFilesTab::CreateDuplicatesPanel(QWidget* parent) {
    auto* panel = new QWidget(parent);
    auto* layout = new QGridLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setVerticalSpacing(2);
    layout->setHorizontalSpacing(4);
    chkDupeFileNameMatch = new QCheckBox(QStringLiteral("File names must match"), panel);
    chkDupeSizeMatch = new QCheckBox(QStringLiteral("File sizes must match"), panel);
    chkDupeContentMatch = new QCheckBox(QStringLiteral("File contents must match"), panel);
    chkDupeDateMatch = new QCheckBox(QStringLiteral("File dates must match"), panel);
    chkDupeFileMask = new QCheckBox(QStringLiteral("Name like"), panel);
    chkDupeFileNameMatch->setChecked(true);
    chkDupeSizeMatch->setChecked(true);
    edtDupeFileMask = new QLineEdit(QStringLiteral("*.*"), panel);
    edtDupeFileMask->setMaximumWidth(70);
    edtDupeFileMask->installEventFilter(this);
    layout->addWidget(chkDupeFileNameMatch, 0, 0);
    layout->addWidget(chkDupeSizeMatch, 1, 0);
    layout->addWidget(chkDupeContentMatch, 2, 0);
    layout->addWidget(chkDupeDateMatch, 0, 1, 1, 2);
    layout->addWidget(chkDupeFileMask, 1, 1);
    layout->addWidget(edtDupeFileMask, 1, 2);
    return panel;
}

QWidget* TFindFilesTab::GetPage() const {
    return fBar;
}

TTextSearchOptions TFindFilesTab::GetTextSearchOptions() const {
    TTextSearchOptions options;
    for (QAction* action : popTextSearchOptions->actions()) {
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
    criteria.FileNames = chkDupeFileNameMatch->isChecked();
    criteria.FileSizes = chkDupeSizeMatch->isChecked();
    criteria.FileContents = chkDupeContentMatch->isChecked();
    criteria.FileDates = chkDupeDateMatch->isChecked();
    criteria.NameLike = chkDupeFileMask->isChecked();
    criteria.NameMask = edtDupeFileMask->text().toStdString();
    return criteria;
}

std::string TFindFilesTab::GetFileMask() const {
    return edtFileSearch->text().toStdString();
}

std::string TFindFilesTab::GetFindText() const {
    return edtTextSearchSubstring->text().toStdString();
}

void TFindFilesTab::SetCommandsEnabled(bool enabled) {
    for (QToolButton* button :
         {btnLargestFiles, btnRecentFiles, btnFileTypes, btnSearch, btnFileSearch, btnFindDuplicates})
        button->setEnabled(enabled);
}

TACEditWrapper& TFindFilesTab::MakeFileMaskHistory() {
    if (!fSearchEditboxWrapper)
        fSearchEditboxWrapper = std::make_unique<TACEditWrapper>(edtFileSearch);
    return *fSearchEditboxWrapper;
}

TACEditWrapper& TFindFilesTab::MakeFindTextHistory() {
    if (!fTextSearchSubstringWrapper)
        fTextSearchSubstringWrapper = std::make_unique<TACEditWrapper>(edtTextSearchSubstring);
    return *fTextSearchSubstringWrapper;
}

void TFindFilesTab::ApplyTheme() {
    btnLargestFiles->setIcon(LoadAppIcon(TAppIcon::aiLargeFiles));
    btnRecentFiles->setIcon(LoadAppIcon(TAppIcon::aiRecentFiles));
    btnFileTypes->setIcon(LoadAppIcon(TAppIcon::aiFileTypes));
    btnSearch->setIcon(LoadAppIcon(TAppIcon::aiSearch));
    btnFindDuplicates->setIcon(LoadAppIcon(TAppIcon::aiFindDuplicates));
    btnFileSearch->setIcon(LoadAppIcon(TAppIcon::aiFind));
    btnFileSearchTextOptions->setIcon(LoadAppIcon(TAppIcon::aiOptions));
    const TThemePalette palette = GetThemePalette();
    for (QWidget* panel : {pnlSearch, pnlDuplicates}) {
        SetWidgetColors(panel, palette.PanelColor, palette.TextColor);
        for (QWidget* child : panel->findChildren<QWidget*>()) {
            if (qobject_cast<QLineEdit*>(child))
                ApplyControlColors(child);
            else
                SetWidgetColors(child, palette.PanelColor, palette.TextColor);
        }
    }
}

bool TFindFilesTab::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == edtFileSearch && fCommands.FileMaskEnter)
            fCommands.FileMaskEnter();
        else if (watched == edtTextSearchSubstring && fCommands.FindTextEnter)
            fCommands.FindTextEnter();
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == edtTextSearchSubstring) {
        if (fTextSearchSubstringWrapper)
            fTextSearchSubstringWrapper->DropDown();
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == edtDupeFileMask) {
            if (!chkDupeFileMask->isChecked())
                chkDupeFileMask->setChecked(true);
            if (IsEnterKey(key)) {
                if (fCommands.FindDuplicates)
                    fCommands.FindDuplicates();
                return true;
            }
        } else if ((watched == edtFileSearch || watched == edtTextSearchSubstring) && IsEnterKey(key)) {
            if (fCommands.Search)
                fCommands.Search();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace bh
