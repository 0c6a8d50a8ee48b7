// The installed applications in the main window: the controller's place,
// the "Tools" tab with its "Game Libraries" launchers, and what the
// controller asks of the window (the scan, the tree edits after an
// uninstall, the space savings).

#include "apps/icons/installed_app_icon_source.h"
#include "apps/widgets/installed_apps_controller.h"
#include "main/scanned_tree_edits.h"
#include "main/widgets/app_icons.h"
#include "main/widgets/command_bar.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"
#include "ui/widgets/brenhavel_tool_bar.h"

#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QTabBar>
#include <QToolButton>

namespace bh {

namespace {

// A launcher's icon as its desktop entry names it: an icon file through the
// application icon cache (which announces a late one), else a theme icon.
QIcon LauncherIconOf(const TLauncherHandler& handler, TInstalledAppIconCache& icons,
                     const TMessageReceiverRef& receiver) {
    constexpr int32_t kLauncherIconSize = 32;
    // This test must come before the look at the first character, since front() on an empty string
    // is undefined. A launcher without an icon name gets a null icon.
    if (handler.Icon.empty())
        return {};
    // A leading slash tells a file from a theme name: "/usr/share/pixmaps/a.png" goes to the icon
    // cache below, while "applications-games" is looked up in the current icon theme.
    if (handler.Icon.front() != '/')
        return QIcon::fromTheme(QString::fromStdString(handler.Icon));
    // A null result means the cache has no image to give at this moment. The caller then gets an
    // empty icon, and the receiver is what the cache notifies later.
    const QImage* image =
        icons.TryGetInstalledAppIcon(CreateFileIconSource(handler.Icon, 0, {}), kLauncherIconSize, receiver);
    return image ? QIcon(QPixmap::fromImage(*image)) : QIcon();
}

} // namespace

// The cache belongs to the controller, so this may be called only after CreateInstalledApps has
// set fInstalledApps; there is no null check.
TInstalledAppIconCache& TMainWindow::GetInstalledAppIcons() const {
    return fInstalledApps->GetIconCache();
}

void TMainWindow::RefreshGameLibraryButtonIcons() {
    fInstalledApps->RefreshGameLibraryButtonIcons();
}

void TMainWindow::CreateInstalledApps() {
    // The callback asks for the icon cache each time it runs instead of holding a reference to it.
    // It goes through fInstalledApps, which is assigned only when the controller's constructor has
    // returned, so it can be used from then on but not during construction.
    TInstalledAppsServices services{.LauncherIcon = [this](const TLauncherHandler& handler) {
        return LauncherIconOf(handler, GetInstalledAppIcons(), GetMessageReceiver());
    }};
    fInstalledApps = std::make_unique<TInstalledAppsController>(
        static_cast<IInstalledAppsHost&>(*this), std::move(services), fServices.InstalledAppIcons);
    TBrenhavelToolBar* tools = fCommandBar->AddCommandTab(QStringLiteral("Tools"));
    tools->setObjectName(QStringLiteral("ToolsTab"));
    // "Help" stays the last tab.
    for (int i = 0; i < fCommandBar->count(); ++i)
        if (fCommandBar->tabText(i) == QStringLiteral("Help")) {
            // With the tabs Home, Help, Tools the loop finds "Help" at 1 and moves Tools from 2 to
            // 1, which pushes Help to 2. The break matters: going on, the loop would meet Help
            // again at 2 and move Tools behind it.
            fCommandBar->tabBar()->moveTab(fCommandBar->indexOf(tools), i);
            break;
        }
    QToolButton* button = fCommandBar->AddLargeButton(
        tools, QStringLiteral("Game Libraries"),
        QStringLiteral("Open an installed game launcher\nManage games and their storage"),
        LoadAppIcon(TAppIcon::aiGameLibraries), {});
    button->setObjectName(QStringLiteral("btnGameLibraries"));
    // The menu keeps the callback below and may call it after the button is gone. QPointer turns
    // null when the button is destroyed, so the callback then does nothing.
    QPointer<QToolButton> guarded(button);
    button->setMenu(fInstalledApps->CreateGameLibrariesMenu(this, [guarded](bool visible) {
        if (guarded)
            TCommandBar::SetButtonVisible(guarded, visible);
    }));
    // The button has no click action of its own, so a press anywhere on it opens the menu at once.
    button->setPopupMode(QToolButton::InstantPopup);
    // The page widget is compared, not an index, because moving tabs changes their indexes. The
    // launcher buttons are brought up to date each time the user comes to this tab.
    connect(fCommandBar, &QTabWidget::currentChanged, this, [this, tools](int index) {
        if (fCommandBar->widget(index) == tools)
            fInstalledApps->UpdateGameLibraryButtons();
    });
}

// Hands out the generation together with the scan, so that a caller can later tell whether the
// scan it was given has been replaced.
TIndexedRootFolder* TMainWindow::CurrentScan(int32_t& Generation) {
    Generation = fSession.GetState().ScanGeneration;
    return GetCurrentScan();
}

// Each cancel comes before its wait so that the wait is for an analysis already told to end. The
// round is repeated after the automatic snapshot's wait to cover an analysis begun in the
// meantime.
void TMainWindow::StopTreeAnalyses() {
    CancelOverviewAnalysis();
    WaitForOverviewAnalyses();
    WaitForAutomaticSnapshotTask();
    CancelOverviewAnalysis();
    WaitForOverviewAnalyses();
    CancelOverviewAnalysis();
}

// Takes scanned folders out of both the scan and the visible tree. Each folder must have a parent,
// which is used unchecked, so the scan's root must not be in the list.
void TMainWindow::RemoveVanishedFolders(const std::vector<TIndexedFolder*>& Folders) {
    BeginTreeUpdate();
    for (TIndexedFolder* folder : Folders) {
        TIndexedFolder* parent = folder->GetParent();
        // Looked up afresh in every pass, because deleting child nodes in an earlier pass can have
        // removed the node found before. A parent that has no node data only loses the folder from
        // the scan.
        PNodeData data = FindNodeDataByPath(parent->GetFullPath());
        TTreeNode* node = data ? data->Node : nullptr;
        bool wasExpanded = false;
        if (node) {
            wasExpanded = FileTreeView->IsNodeExpanded(node);
            // The child nodes and the sorted list refer to the scanned children, so all of this is
            // torn down before RemoveScannedChild takes the folder away. The expanded state is
            // read first because collapsing loses it.
            FileTreeView->SetNodeExpanded(node, false);
            data->StopMonitoring();
            fTreeModel->DeleteChildren(node);
            data->ClearSortedChildren();
            node->Set(vsHasChildren, false);
            // The current node may be one of the children just deleted, so the pointer is dropped
            // rather than left dangling.
            fCurrentNode = nullptr;
        }
        RemoveScannedChild(parent, folder);
        if (node) {
            // Must follow the removal: the node is set up again from the children that remain, and
            // is expanded again only if it was before.
            fTreeModel->InitNode(node, true);
            fTreeModel->InvalidateNode(node);
            if (wasExpanded)
                FileTreeView->SetNodeExpanded(node, true);
        }
    }
    // Closes the update begun before the loop; the status and the sorting then run once for the
    // whole list instead of once for each folder.
    EndTreeUpdate();
    UpdateScanStatus();
    CheckResortInitializedNodes();
}

std::vector<TSpaceSavingsVolumeState>
TMainWindow::CaptureVolumeFreeSpace(const std::vector<std::string>& Paths) {
    // The namespace prefix is needed, as the member function of the same name hides the free one
    // inside this class.
    return bh::CaptureVolumeFreeSpace(Paths, fServices.ReadFreeSpace);
}

std::vector<TSpaceSavingsVolumeState>
TMainWindow::CaptureSpaceSavingsVolumes(const std::vector<TSpaceSavingsCandidate>& Candidates) {
    std::vector<std::string> paths;
    for (const TSpaceSavingsCandidate& candidate : Candidates)
        paths.push_back(candidate.Path);
    return CaptureVolumeFreeSpace(paths);
}

void TMainWindow::RecordSpaceSavings(const std::vector<TSpaceSavingsCandidate>& Candidates,
                                     const std::vector<TSpaceSavingsVolumeState>& Before) {
    // Before has to be captured ahead of the removal, because the free space is read again here to
    // compare with it. A result of zero or less leaves the lifetime total untouched.
    const int64_t credited = ComputeSpaceSavings(Candidates, Before, fServices.ReadFreeSpace);
    if (credited > 0)
        fServices.AddLifetimeSpaceSavings(credited);
}

// Follow-up work of a scan and its cancellation.
void TMainWindow::StartDriveDiscoveries(const std::string& path) {
    BeginInstalledAppDiscovery(path);
}

void TMainWindow::BeginInstalledAppDiscovery(const std::string& path) {
    // A closing window starts no new discovery, which would otherwise have to be cancelled and
    // waited for.
    if (!IsMainWindowClosing())
        fInstalledApps->BeginInstalledAppDiscovery(path);
}

void TMainWindow::CancelDiscoveries() {
    // The guard lets a cancellation arrive when no controller exists, before CreateInstalledApps
    // for instance.
    if (fInstalledApps)
        fInstalledApps->CancelDiscovery();
}

void TMainWindow::ClearDiscoveryResults() {
    if (fInstalledApps)
        fInstalledApps->SetInstalledApps({}, {}, false);
}

} // namespace bh
