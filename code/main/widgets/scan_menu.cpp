// The scan-target menu of the "Scan" button: the folder picker, one button
// per drive (following mounts as they come and go), the known folders and
// the recently scanned folders.

#include "main/widgets/scan_menu.h"

#include "main/scan_targets.h"
#include "main/widgets/app_icons.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/mount_table_watch.h"
#include "platform/text.h"
#include "ui/widgets/ui_icons.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <algorithm>

namespace bh {

namespace {

// CheckRebuild creates this many buttons once, and UpdateRecentFolderButtons asks for at most as
// many folders, so each folder gets a button.
constexpr size_t kRecentFolderButtonCount = 7;
// In pixels, as it is compared with font metrics in AddButton.
constexpr int kCaptionColumnWidth = 200;
const QChar kThinSpace(0x2009);

// Menu texts show "&" as it is, and a folder's line breaks and tabs as symbols.
QString MenuText(const std::string& text) {
    // The doubling comes last, on the display text: "R&D" becomes "R&&D", which the menu draws as
    // "R&D" instead of underlining the D. The result is for showing only; the real path travels in
    // the action's data or in a lambda.
    return QString::fromStdString(ToDisplayName(text)).replace(QStringLiteral("&"), QStringLiteral("&&"));
}

} // namespace

TScanMenu::TScanMenu(QMenu* menu, TScanMenuServices services)
    : fMenu(menu), fServices(std::move(services)), fSelf(std::make_shared<TScanMenu*>(this)) {}

TScanMenu::~TScanMenu() {
    // Drops the only strong reference first: a mount notice still queued for the UI thread then
    // fails to lock its weak pointer and does not touch the destroyed menu.
    fSelf.reset();
    StopMountTableWatch();
}

// The first call builds the whole menu; later calls only bring the drives and the recent folders
// up to date. fDriveSeparator doubles as the mark that the menu has been built.
void TScanMenu::CheckRebuild() {
    if (fDriveSeparator)
        RefreshDriveItems();
    if (!fDriveSeparator) {
        fDriveSeparator = fMenu->addSection(QStringLiteral("Drives"));
        // Both separators have to exist before RefreshDriveItems runs, since it returns at once
        // without them and the drive buttons go in before this one.
        fMyFoldersSeparator = fMenu->addSeparator();
        RefreshDriveItems();
        const struct {
            TScanTargetGroup Group;
            const char* Caption;
            const char* Icon;
        } groups[] = {{TScanTargetGroup::stgMyFolders, "My Folders", "folder-documents"},
                      {TScanTargetGroup::stgPublicShared, "Public / Shared", "folder-publicshare"},
                      {TScanTargetGroup::stgProgramFolders, "Program Folders", "application-x-executable"}};
        for (const auto& group : groups) {
            QMenu* menu = fMenu->addMenu(LoadSmallIcon(QString::fromUtf8(group.Icon)),
                                         QString::fromUtf8(group.Caption));
            // For a sub-menu the data holds an icon name, not a path as for other actions;
            // RefreshIcons relies on this to load the icon again.
            menu->menuAction()->setData(QString::fromUtf8(group.Icon));
            // A group stays hidden until AddKnownFolder puts its first folder in, so no empty
            // sub-menu is offered.
            menu->menuAction()->setVisible(false);
            fGroupMenus.emplace_back(group.Group, menu);
        }
        // Which known folders exist is asked off the UI thread: one may lie
        // on a mount that does not answer. Each entry comes with its answer.
        fKnownFolders.Start(
            [] { return TKnownPlaces{.Folders = ListScanTargetFolders(), .Icons = ReadPlaceIcons()}; },
            [this](const TKnownPlaces& places) {
                // The icon names are chosen with these places, and the cache may already hold
                // icons chosen without them. They must be stored before RefreshIcons empties the
                // cache and loads again.
                fPlaceIcons = places.Icons;
                // What showed before keeps no plain folder icon for a place.
                RefreshIcons();
                CheckKnownFolders(places.Folders);
            },
            {.Path = GetHomeFolder()});
        fRecentSeparator = fMenu->addSection(QStringLiteral("Recent"));
        for (size_t i = 0; i < kRecentFolderButtonCount; ++i) {
            QAction* button = fMenu->addAction(QString());
            button->setVisible(false);
            // The buttons are reused for changing folders, so the path is read at the click from
            // the tooltip that UpdateRecentFolderButtons sets, not captured here.
            connect(button, &QAction::triggered, this, [this, button] {
                std::string path = button->toolTip().toStdString();
                if (!path.empty())
                    fServices.ScanFolder(path);
            });
            fRecentFolderButtons.push_back(button);
        }
    }
    UpdateRecentFolderButtons();
}

// Starts one existence check per folder. The index in the list goes along with each check, because
// answers for different paths may arrive in any order and AddKnownFolder needs it to restore the
// list's order.
void TScanMenu::CheckKnownFolders(const std::vector<TScanTargetFolder>& folders) {
    for (size_t index = 0; index < folders.size(); ++index) {
        const TScanTargetFolder& folder = folders[index];
        if (folder.Path.empty())
            continue;
        // The checks of one path answer in order: the first entry of a path is the one kept.
        fFolderChecks.Start([path = folder.Path] { return DirectoryExists(path); },
                            [this, index, folder](const bool& exists) {
                                if (exists)
                                    AddKnownFolder(index, folder);
                            },
                            {.Path = folder.Path});
    }
}

void TScanMenu::AddKnownFolder(size_t index, const TScanTargetFolder& folder) {
    QMenu* menu = nullptr;
    for (const auto& [group, groupMenu] : fGroupMenus)
        if (group == folder.Group)
            menu = groupMenu;
    if (!menu)
        return;
    // A path already shown in one group is not added to another, as all groups share
    // fKnownFolderPaths. Nothing is recorded for it then, and the group's visibility stays as it
    // was.
    QAction* action = AddButton(folder.Path, folder.Caption, menu, false, fKnownFolderPaths);
    if (!action)
        return;
    // Before the next entry of the menu's order already shown in this group.
    for (auto later = fKnownFolderButtons.upper_bound(index); later != fKnownFolderButtons.end(); ++later)
        if (menu->actions().contains(later->second)) {
            // AddButton appended the action at the end. removeAction takes it out without deleting
            // it, so the same action can go back in at its place. Example: entries 0 and 4 are
            // shown and 2 arrives; upper_bound(2) finds 4, and 2 goes before it if both are in
            // this menu, otherwise the search continues with later entries.
            menu->removeAction(action);
            menu->insertAction(later->second, action);
            break;
        }
    fKnownFolderButtons[index] = action;
    menu->menuAction()->setVisible(true);
}

// Returns null when the path is empty or already in addedPaths, unless alwaysAdd is set; in that
// case addedPaths is neither checked nor extended. A null parent means the top menu.
QAction* TScanMenu::AddButton(const std::string& path, const std::string& caption, QMenu* parent,
                              bool alwaysAdd, std::vector<std::string>& addedPaths) {
    if (!alwaysAdd) {
        // Linux paths differ by case: only the same path is a repeat.
        if (path.empty() || std::find(addedPaths.begin(), addedPaths.end(), path) != addedPaths.end())
            return nullptr;
        addedPaths.push_back(path);
    }
    QMenu* menu = parent ? parent : fMenu;
    QString text;
    if (caption.empty()) {
        text = MenuText(path);
    } else if (!path.empty()) {
        // Thin spaces after the caption, so that a sub-menu's paths start near one column.
        QFontMetrics metrics(menu->font());
        QString captionText = QString::fromStdString(caption);
        // With a caption 80 pixels wide and a thin space of 4, (200 - 80) / 4 gives 30 spaces. A
        // caption wider than the column gives a negative number, which is cut to 0 below, and the
        // max here prevents a division by zero for a font that reports no width for the space.
        int fill = (kCaptionColumnWidth - metrics.horizontalAdvance(captionText)) /
                   std::max(1, metrics.horizontalAdvance(kThinSpace));
        text = MenuText(caption) + QString(std::max(0, fill), kThinSpace) + MenuText(path);
    } else {
        text = MenuText(caption);
    }
    QAction* action = menu->addAction(SmallImage(GetSmallImageIndex(path, true)), text);
    action->setData(QString::fromStdString(path));
    connect(action, &QAction::triggered, this, [this, path] { fServices.ScanFolder(path); });
    return action;
}

// Brings the drive buttons in line with the mounted roots. A vanished drive's button is only
// hidden and is shown again at its old place when the drive returns; just roots not seen before
// get a new button.
void TScanMenu::RefreshDriveItems() {
    if (!fDriveSeparator || !fMyFoldersSeparator || !fMenu->actions().contains(fDriveSeparator) ||
        !fMenu->actions().contains(fMyFoldersSeparator))
        return;
    std::vector<std::string> present = fServices.ListDriveRoots();
    std::erase(present, std::string());
    auto isPresent = [&present](const std::string& root) {
        return std::find(present.begin(), present.end(), root) != present.end();
    };
    // Compares first and returns if nothing differs, so that repeated mount notices do not disturb
    // the menu, which may be open.
    bool changed = false;
    for (const auto& [root, button] : fScanDriveButtons)
        changed = changed || button->isVisible() != isPresent(root);
    for (const std::string& root : present)
        changed = changed || !fScanDriveButtons.count(root);
    if (!changed)
        return;
    for (const auto& [root, button] : fScanDriveButtons)
        button->setVisible(isPresent(root));
    for (const std::string& root : present)
        if (!fScanDriveButtons.count(root))
            InsertDriveButton(root);
}

// Keeps the drives sorted: the new button goes before the leftmost one whose root sorts after it,
// or before the "My Folders" separator if there is none. With "/" and "/mnt/b" in place, "/mnt/a"
// lands before "/mnt/b". Hidden buttons count too, so the order still holds when they reappear.
void TScanMenu::InsertDriveButton(const std::string& drive) {
    QAction* before = fMyFoldersSeparator;
    int beforeIndex = fMenu->actions().indexOf(before);
    for (const auto& [root, button] : fScanDriveButtons) {
        int index = fMenu->actions().indexOf(button);
        if (CompareTextAscii(root, drive) > 0 && index >= 0 && index < beforeIndex) {
            before = button;
            beforeIndex = index;
        }
    }
    auto* button = new QAction(SmallImage(GetSmallImageIndex(drive, true)), MenuText(drive), fMenu);
    button->setData(QString::fromStdString(drive));
    connect(button, &QAction::triggered, this, [this, drive] { fServices.ScanFolder(drive); });
    fMenu->insertAction(before, button);
    fScanDriveButtons[drive] = button;
}

void TScanMenu::UpdateRecentFolderButtons() {
    if (!fRecentSeparator)
        return;
    // The newest folders fill the buttons from the top, and the rest are hidden. With three
    // folders, buttons 0 to 2 show them and 3 to 6 are hidden.
    std::vector<std::string> newest = NewestRecentFolders(fRecentFiles, kRecentFolderButtonCount);
    fRecentSeparator->setVisible(!newest.empty());
    for (size_t i = 0; i < fRecentFolderButtons.size(); ++i) {
        QAction* button = fRecentFolderButtons[i];
        if (i < newest.size()) {
            button->setText(MenuText(newest[i]));
            button->setToolTip(QString::fromStdString(newest[i]));
            button->setData(QString::fromStdString(newest[i]));
            button->setIcon(SmallImage(GetSmallImageIndex(newest[i], true)));
            button->setVisible(true);
        } else {
            button->setToolTip(QString());
            // Without data, RefreshIcons passes over the hidden button instead of loading an icon
            // for a folder it no longer shows.
            button->setData(QVariant());
            button->setVisible(false);
        }
    }
}

// Only the list changes here; the buttons follow when UpdateRecentFolderButtons runs, as it does
// at the end of each CheckRebuild.
void TScanMenu::AddRecentFolder(const std::string& path) {
    AddRecentFolderTo(fRecentFiles, path);
}

// Several requests before the posted call runs end in a single refresh. Before the menu is built
// there is nothing to refresh, as CheckRebuild lists the drives itself.
void TScanMenu::RequestDrivesRefresh() {
    if (fDrivesRefreshPending || !fDriveSeparator)
        return;
    fDrivesRefreshPending = true;
    // The flag is cleared before refreshing, so a request made from then on posts again. If
    // posting fails it is cleared as well, or every later request would be dropped as already
    // pending.
    if (!fPosted.Post([this] {
            fDrivesRefreshPending = false;
            RefreshDriveItems();
        }))
        fDrivesRefreshPending = false;
}

void TScanMenu::StartMountTableWatch() {
    if (!fServices.WatchMountTable)
        return;
    // The callback holds only a weak pointer and does nothing but queue work for the UI thread.
    // The lock is taken there, when the work runs, so a notice that outlives this object is
    // ignored.
    std::weak_ptr<TScanMenu*> self = fSelf;
    // Mounts and unmounts in place of the device arrival and removal messages.
    fMountTableWatch = fServices.WatchMountTable([self] {
        GetUiThread()->Queue([self] {
            if (auto menu = self.lock())
                (*menu)->RequestDrivesRefresh();
        });
    });
}

void TScanMenu::StopMountTableWatch() {
    fMountTableWatch.reset();
}

QIcon TScanMenu::IconOf(const std::string& path) {
    return SmallImage(GetSmallImageIndex(path, true));
}

// Returns a position in fSmallImages, loading the icon on the first request for a key, or -1 for
// an empty path. RefreshIcons empties the list, so an index must be turned into an icon right away
// and not kept. byAttributes changes only the cache key, not the icon chosen.
int32_t TScanMenu::GetSmallImageIndex(const std::string& path, bool byAttributes) {
    if (path.empty())
        return -1;
    const std::string key = (byAttributes ? "Attributes:" : "Path:") + path;
    if (auto found = fSmallImagesMap.find(key); found != fSmallImagesMap.end())
        return found->second;
    QIcon icon = LoadSmallIcon(QString::fromStdString(ScanTargetIconName(path, fPlaceIcons)));
    if (icon.isNull())
        icon = LoadSmallIcon(QStringLiteral("folder"));
    const int32_t index = static_cast<int32_t>(fSmallImages.size());
    fSmallImages.push_back(icon);
    fSmallImagesMap.emplace(key, index);
    return index;
}

QIcon TScanMenu::SmallImage(int32_t index) const {
    // The range check turns the -1 of an empty path into an empty icon.
    return index >= 0 && static_cast<size_t>(index) < fSmallImages.size() ? fSmallImages[index] : QIcon();
}

// The icons follow the theme's variant.
void TScanMenu::RefreshIcons() {
    // List and map are emptied together, since the map's values are positions in the list.
    fSmallImages.clear();
    fSmallImagesMap.clear();
    std::vector<QMenu*> menus{fMenu};
    // Walks the menu and its sub-menus level by level. The vector grows during the walk, hence the
    // loop by index; the inner loop runs over a list returned by value, which push_back does not
    // affect.
    for (size_t i = 0; i < menus.size(); ++i)
        for (QAction* action : menus[i]->actions()) {
            if (QMenu* sub = action->menu()) {
                action->setIcon(LoadSmallIcon(action->data().toString()));
                menus.push_back(sub);
            } else if (action->data().isValid() && !action->data().toString().isEmpty()) {
                action->setIcon(
                    SmallImage(GetSmallImageIndex(action->data().toString().toStdString(), true)));
            }
        }
}

} // namespace bh
