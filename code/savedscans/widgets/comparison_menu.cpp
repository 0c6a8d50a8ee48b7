/*
 * Builds the saved-scan entries of the Compare-to menu and opens the file dialog for choosing a
 * scan by hand. The submenu can be refilled at will: scan items carry a property and the disabled
 * placeholder has an object name, so a refill finds its own items and leaves others alone. The
 * placeholder is added once by AddNoPreviouslySavedItem, and later fills just show or hide it.
 */
#include "savedscans/widgets/comparison_menu.h"

#include "savedscans/comparison_captions.h"
#include "ui/widgets/path_picker.h"

#include <QActionGroup>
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

QAction* AddOpenScanCommand(QMenu* compareToMenu, std::function<void()> onOpen) {
    auto* action = new QAction(QStringLiteral("Open scan..."), compareToMenu);
    action->setObjectName(QStringLiteral("btnOpenScan"));
    // In an empty menu this is null, and insertAction then appends.
    QAction* first = compareToMenu->actions().isEmpty() ? nullptr : compareToMenu->actions().front();
    compareToMenu->insertAction(first, action);
    QObject::connect(action, &QAction::triggered, compareToMenu, [onOpen = std::move(onOpen)] { onOpen(); });
    return action;
}

void AddNoPreviouslySavedItem(QMenu* previouslySaved) {
    previouslySaved->addSeparator();
    QAction* none = previouslySaved->addAction(QStringLiteral("There are no previously saved  scans"));
    none->setObjectName(QString::fromUtf8(kNoItemsName));
    none->setEnabled(false);
}

std::vector<QAction*> PreviouslySavedScanItems(QMenu* previouslySaved) {
    std::vector<QAction*> items;
    for (QAction* action : previouslySaved->actions())
        if (action->property(kSavedScanItemProperty).toBool())
            items.push_back(action);
    return items;
}

void FillPreviouslySavedScans(QMenu* previouslySaved, const std::vector<TScanHeader>& headers,
                              const std::string& referenceFile,
                              const std::function<QIcon(const std::string& rootFolder)>& iconOf,
                              const std::function<void(const std::string& fileName)>& onOpen) {
    std::vector<QAction*> previous = PreviouslySavedScanItems(previouslySaved);
    for (auto it = previous.rbegin(); it != previous.rend(); ++it) {
        // The item leaves the menu at once but is destroyed later from the event loop, so a refill
        // started by an item's own click does not delete the action that is still emitting.
        previouslySaved->removeAction(*it);
        (*it)->deleteLater();
    }
    if (QAction* none = NoItemsAction(previouslySaved))
        none->setVisible(headers.empty());
    // The group is a child of the menu, found by name and used again, so refills do not pile up
    // groups. It is exclusive by default, so at most one scan is checked.
    auto* group = previouslySaved->findChild<QActionGroup*>(QStringLiteral("savedScanGroup"));
    if (!group) {
        group = new QActionGroup(previouslySaved);
        group->setObjectName(QStringLiteral("savedScanGroup"));
    }
    for (const TScanHeader& header : headers) {
        auto* action = new QAction(QString::fromStdString(SavedScanMenuCaption(header)), previouslySaved);
        action->setProperty(kSavedScanItemProperty, true);
        action->setCheckable(true);
        // An empty reference means none, and must not match a header whose file name is empty too.
        action->setChecked(!referenceFile.empty() && header.FileName == referenceFile);
        action->setActionGroup(group);
        if (iconOf)
            action->setIcon(iconOf(header.RootFolder));
        // The handler outlives this call and the caller's headers, so it keeps its own copy of the
        // name.
        const std::string fileName = header.FileName;
        QObject::connect(action, &QAction::triggered, previouslySaved,
                         [onOpen, fileName] { onOpen(fileName); });
        previouslySaved->addAction(action);
    }
}

void OpenScanDialog(QWidget* owner, const std::string& folder,
                    std::function<void(const std::string& fileName)> chosen) {
    PickPath(owner,
             {.Mode = TPathPickerMode::OpenFile,
              .Title = "Open Scan",
              .InitialFolder = folder,
              .PathLabel = "Scan filename",
              .AcceptText = "Open",
              .NameFilters = {"Scan Files (*.scan *.diff)", "All Files (*)"}},
             [chosen = std::move(chosen)](const TPickedPath& picked) { chosen(picked.Path); });
}

} // namespace bh
