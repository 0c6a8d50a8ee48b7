#pragma once
// The "Find Files" commands: the file lists ("Large Files", "Recent
// Files"), the file-type view, the file search, the duplicate search and the
// possible duplicates of the overview, from the "Find Files" tab and the
// folder tree's context menu. Each analysis of the tree takes a lease, shows
// a modal progress dialog, reads the tree on a pool task and hands its
// result to the UI thread with a synchronous call that stops the dialog and
// opens or fills the result window. Its Qt-free state is TFindFilesController.

#include "main/file_list_analyses.h"
#include "main/find_files_controller.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "ui/feature_hint_types.h"
#include "ui/list_deletion.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QWidget;

namespace bh {

class TFindFilesTab;
struct TOverviewEntry;
class TFolderTree;
class TfrmFilesGroups;
class TfrmVirtualFileList;
struct TKeptAutomaticDuplicates;

class TFindFilesCommands : public QObject, public IScanSessionObserver {
    Q_OBJECT
public:
    // The result windows open files and show items through Services.
    TFindFilesCommands(TScanSession& session, IShell& shell, TFolderTree& tree,
                       TResultWindowServices services);
    ~TFindFilesCommands() override;

    // The "Find Files" tab, and "Search here" and "Find duplicates here" in the tree's context menu.
    void InstallCommands();
    // Called when the user reaches a feature of the tab on their own (the
    // tab itself: the duplicate search; the search mask or Ctrl+F: the file
    // search), so that its hint counts as acknowledged.
    void SetOnFeatureReached(std::function<void(TFeatureHintKind kind)> onReached) {
        fOnFeatureReached = std::move(onReached);
    }
    TFindFilesTab* GetTab() const;
    // What the duplicate search would look for now (nothing without the tab),
    // with its "Name like" mask.
    TDuplicateMatches GetDuplicateMatches(std::string& fileMask) const;
    const TFindFilesController& GetState() const { return *fState; }
    void ApplyTheme();

    void btnLargestFilesClick();
    void btnRecentFilesClick();
    void btnFileTypesClick();
    void edtFileSearchPropertiesButtonClick();
    // A search from the tab (no target window, the folder of the selection)
    // or again from a result window's own panel (into it, in its folder).
    void RunFileSearch(const std::string& fileSearchMask, const std::string& textSearchSubstring,
                       TfrmVirtualFileList* targetWindow, const std::string& searchFolderPath);
    void btnFindDuplicatesClick();
    // The tab, with the focus in the file mask (Ctrl+F, the search hint).
    void ShowSearchPanel();
    void OpenTab();
    // The review of a possible-duplicate row of the overview, whose action
    // data is the result generation and the group index joined by ":".
    void ShowPossibleDuplicates(const std::string& actionData);
    void ShowPossibleDuplicatesOf(const TOverviewEntry& entry);
    // The result of the automatic duplicate analysis and the generations it was made for.
    void SetAutomaticDuplicateResult(TAutomaticDuplicateResult result, int32_t resultGeneration,
                                     int32_t scanGeneration, int32_t presentationGeneration);
    void KeepAutomaticDuplicates(const TKeptAutomaticDuplicates& kept);

    // ---- IScanSessionObserver ----
    void OnUpdateCommandStates() override;
    void OnShutdown() override;

private:
    struct TTreeAnalysisRun;
    void SearchInSelectedFolder();
    void FindDuplicatesInSelectedFolder();
    void edtFileSearchEnter();
    void edtTextSearchSubstringEnter();
    void FeatureReached(TFeatureHintKind kind);
    void RememberSearch(const std::string& fileSearchMask, const std::string& textSearchSubstring);
    // The current scan and a lease on it, or null (nothing to do).
    std::shared_ptr<TTreeAnalysisRun> AcquireTreeAnalysis();
    void ShowTreeAnalysisProgress(TTreeAnalysisRun& run, const std::string& title, const std::string& line1,
                                  const std::string& line2);
    void StartTreeAnalysis(const std::shared_ptr<TTreeAnalysisRun>& run, TThreadProc worker);
    // On the worker: runs Display on the UI thread while the worker waits;
    // nothing once the commands are gone or stopping. Stops the dialog after
    // Display unless Display did.
    static void DisplayTreeAnalysis(const std::weak_ptr<TFindFilesCommands*>& self,
                                    const std::shared_ptr<TTreeAnalysisRun>& run,
                                    const std::function<void(TFindFilesCommands&)>& display);
    void ShowAllFilesSorted(TFileListOrder order, TWindowHandle TFindFilesController::*window);
    void DisplaySearchResults(TTreeAnalysisRun& run, const std::string& fileSearchMask,
                              const std::string& textSearchSubstring, TfrmVirtualFileList* targetWindow,
                              const std::vector<TIndexedFile*>& matches, int32_t skippedOnlineOnlyFileCount);
    TResultWindowServices ResultWindowServices(TIndexedRootFolder* scan, int32_t generation);
    TfrmVirtualFileList* CreateFileListWindow(TIndexedRootFolder* scan, int32_t generation,
                                              TWindowHandle TFindFilesController::*field);
    TfrmFilesGroups* CreateFileGroupsWindow(TIndexedRootFolder* scan, int32_t generation);
    TDialogResult ShowBox(TMessageBoxRequest box);
    QWidget* Owner() const;

    TScanSession& fSession;
    IShell& fShell;
    TFolderTree& fTree;
    TResultWindowServices fServices;
    // Queued calls and the result windows hold a weak reference to this.
    std::shared_ptr<TFindFilesCommands*> fSelf;
    std::unique_ptr<TFindFilesController> fState;
    QPointer<QAction> fSearchHere;
    QPointer<QAction> fFindDuplicatesHere;
    std::function<void(TFeatureHintKind)> fOnFeatureReached;
};

} // namespace bh
