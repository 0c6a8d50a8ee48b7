#include "savedscans/widgets/comparison_menu.h"

#include "savedscans/comparison_captions.h"

#include <QActionGroup>
#include <QFileDialog>
#include <QMenu>

namespace bh {

namespace {

constexpr const char* kSavedScanItemProperty = "savedScanItem";
constexpr const char* kNoItemsName = "menuNoPreviouslySavedItems";

QAction* NoItemsAction(QMenu* menu) {
    for (QAction* action : menu->actions())
        if (action->objectName() == QLatin1String(kNoItemsName))
            return action;
    return nullptr;
}

} // namespace

QAction* AddOpenScanCommand(QMenu* CompareToMenu, std::function<void()> OnOpen) {
    auto* action = new QAction(QStringLiteral("Open scan..."), CompareToMenu);
    action->setObjectName(QStringLiteral("btnOpenScan"));
    QAction* first = CompareToMenu->actions().isEmpty() ? nullptr : CompareToMenu->actions().front();
    CompareToMenu->insertAction(first, action);
    QObject::connect(action, &QAction::triggered, CompareToMenu, [OnOpen = std::move(OnOpen)] { OnOpen(); });
    return action;
}

void AddNoPreviouslySavedItem(QMenu* PreviouslySaved) {
    PreviouslySaved->addSeparator();
    QAction* none = PreviouslySaved->addAction(QStringLiteral("There are no previously saved  scans"));
    none->setObjectName(QString::fromUtf8(kNoItemsName));
    none->setEnabled(false);
}

std::vector<QAction*> PreviouslySavedScanItems(QMenu* PreviouslySaved) {
    std::vector<QAction*> items;
    for (QAction* action : PreviouslySaved->actions())
        if (action->property(kSavedScanItemProperty).toBool())
            items.push_back(action);
    return items;
}

void FillPreviouslySavedScans(QMenu* PreviouslySaved, const std::vector<TScanHeader>& Headers,
                              const std::string& ReferenceFile,
                              const std::function<QIcon(const std::string& RootFolder)>& IconOf,
                              const std::function<void(const std::string& FileName)>& OnOpen) {
    std::vector<QAction*> previous = PreviouslySavedScanItems(PreviouslySaved);
    for (auto it = previous.rbegin(); it != previous.rend(); ++it) {
        PreviouslySaved->removeAction(*it);
        (*it)->deleteLater();
    }
    if (QAction* none = NoItemsAction(PreviouslySaved))
        none->setVisible(Headers.empty());
    auto* group = PreviouslySaved->findChild<QActionGroup*>(QStringLiteral("savedScanGroup"));
    if (!group) {
        group = new QActionGroup(PreviouslySaved);
        group->setObjectName(QStringLiteral("savedScanGroup"));
    }
    for (const TScanHeader& header : Headers) {
        auto* action = new QAction(QString::fromStdString(SavedScanMenuCaption(header)), PreviouslySaved);
        action->setProperty(kSavedScanItemProperty, true);
        action->setCheckable(true);
        action->setChecked(!ReferenceFile.empty() && header.FileName == ReferenceFile);
        action->setActionGroup(group);
        if (IconOf)
            action->setIcon(IconOf(header.RootFolder));
        const std::string fileName = header.FileName;
        QObject::connect(action, &QAction::triggered, PreviouslySaved,
                         [OnOpen, fileName] { OnOpen(fileName); });
        PreviouslySaved->addAction(action);
    }
}

std::string ExecuteOpenScanDialog(QWidget* Owner, const std::string& Folder) {
    QFileDialog dialog(Owner, QStringLiteral("Open Scan"), QString::fromStdString(Folder));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({QStringLiteral("Scan Files (*.scan *.diff)"), QStringLiteral("All Files (*)")});
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Scan filename"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

} // namespace bh
