#pragma once
// The scan-target menu of the "Scan" button: the folder picker, one button
// per drive (following mounts as they come and go), the known folders and
// the recently scanned folders, with their icons.

#include "foundation/posted_calls.h"
#include "foundation/unawaited_work.h"
#include "main/scan_targets.h"
#include "platform/mount_table_watch.h"

#include <QIcon>
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QAction;
class QMenu;

namespace bh {

struct TScanMenuServices {
    // Scans the path.
    std::function<void(const std::string& path)> ScanFolder;
    // The roots of the drives present.
    std::function<std::vector<std::string>()> ListDriveRoots;
    // Watches mounts and unmounts; onChanged runs on the watch's thread. Null: no watch.
    std::function<std::unique_ptr<TMountTableWatch>(std::function<void()> onChanged)> WatchMountTable;
};

class TScanMenu : public QObject {
    Q_OBJECT
public:
    // The menu's first item, "Select folder...", is its owner's.
    TScanMenu(QMenu* menu, TScanMenuServices services);
    ~TScanMenu() override;

    QMenu* GetMenu() const { return fMenu; }
    // Builds the menu once, then brings the drives and the recent folders up to date.
    void CheckRebuild();
    // Mounts changed: the drive buttons follow once (posted, at most one pending).
    void RequestDrivesRefresh();
    void StartMountTableWatch();
    void StopMountTableWatch();
    // The icons follow the theme's variant.
    void RefreshIcons();
    // The icon of a drive or folder.
    QIcon IconOf(const std::string& path);
    std::vector<std::string>& GetRecentFiles() { return fRecentFiles; }
    void AddRecentFolder(const std::string& path);
    // Some known folder has not come yet.
    bool IsReadingKnownFolders() const { return fKnownFolders.IsRunning() || fFolderChecks.IsRunning(); }

private:
    void RefreshDriveItems();
    // Each known folder is looked for on its own mount's thread.
    void CheckKnownFolders(const std::vector<TScanTargetFolder>& folders);
    // A known folder that exists, into its group's sub-menu at its place in menu order.
    void AddKnownFolder(size_t index, const TScanTargetFolder& folder);
    void InsertDriveButton(const std::string& drive);
    QAction* AddButton(const std::string& path, const std::string& caption, QMenu* parent, bool alwaysAdd,
                       std::vector<std::string>& addedPaths);
    void UpdateRecentFolderButtons();
    int32_t GetSmallImageIndex(const std::string& path, bool byAttributes);
    QIcon SmallImage(int32_t index) const;

    QMenu* fMenu;
    TScanMenuServices fServices;
    TPostedCalls fPosted;
    QAction* fDriveSeparator = nullptr;
    QAction* fMyFoldersSeparator = nullptr;
    QAction* fRecentSeparator = nullptr;
    std::vector<QAction*> fRecentFolderButtons;
    std::map<std::string, QAction*> fScanDriveButtons;
    bool fDrivesRefreshPending = false;
    std::vector<std::string> fRecentFiles;
    std::vector<QIcon> fSmallImages;
    std::unordered_map<std::string, int32_t> fSmallImagesMap;
    std::unique_ptr<TMountTableWatch> fMountTableWatch;
    std::vector<std::pair<TScanTargetGroup, QMenu*>> fGroupMenus;
    // The known folders' list reads the user's settings in the home; each
    // folder's check waits on its own mount, so a local one comes at once.
    struct TKnownPlaces {
        std::vector<TScanTargetFolder> Folders;
        std::vector<TPlaceIcon> Icons;
    };
    TUnawaitedWork<TKnownPlaces> fKnownFolders{
        {.Place = TWorkPlace::wpMountThread, .Answers = TAnswers::akLatest}};
    // The user directories' icons, once read.
    std::vector<TPlaceIcon> fPlaceIcons;
    TUnawaitedWork<bool> fFolderChecks{{.Place = TWorkPlace::wpMountThread, .Answers = TAnswers::akEvery}};
    // The known folders shown, by their place in menu order.
    std::map<size_t, QAction*> fKnownFolderButtons;
    std::vector<std::string> fKnownFolderPaths;
    // Calls of the mount table's thread hold a weak reference to this.
    std::shared_ptr<TScanMenu*> fSelf;
};

} // namespace bh
