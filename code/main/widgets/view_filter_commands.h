#pragma once
// The view filters in the main window: the "Filter" buttons of the "View"
// tab with their cut-off menus and the file-name filter, the "Compared to
// scan..." button of the comparison view, "Hide empty folders", the
// information bar of the comparison view, and what a switch of the filter or
// of the comparison's reference does to the folder tree. The filter in force
// goes to the session: the next scan gets it.

#include "main/view_filters.h"
#include "savedscans/comparison_observer.h"
#include "session/scan_session.h"
#include "session/shell.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

class QLabel;
class QMenu;
class QToolButton;
class QWidget;

namespace bh {

class TBrenhavelToolBar;
class TComparisonController;
class TFolderTree;

struct TViewFilterServices {
    // "Edit file name filter...": the dialog with the include and exclude
    // patterns; true with the texts the user left in its two edits.
    std::function<bool(QWidget* owner, std::string& includeText, std::string& excludeText)>
        EditFileNameFilter;
    // Scans the shown scan's root again (with the filter now in force).
    std::function<void()> RescanShownScan;
    // The information bar and its text.
    QWidget* InfoBar = nullptr;
    QLabel* InfoBarLabel = nullptr;
};

class TViewFilterCommands : public QObject, public IScanSessionObserver, public IComparisonObserver {
    Q_OBJECT
public:
    TViewFilterCommands(TScanSession& session, IShell& shell, TFolderTree& tree,
                        TComparisonController& comparison, TViewFilterServices services);

    // The filter buttons, "Compared to scan..." (with its drop-down for the
    // saved scans to fill) and "Hide empty folders" on the tab.
    void InstallCommands(TBrenhavelToolBar* tab);
    QMenu* GetCompareToMenu() const;
    // The stored file-name pattern and "Hide empty folders", then no filter.
    void LoadOptions();
    void ApplyTheme();

    TFilterKind GetKind() const { return fFilters.GetKind(); }
    TViewFilters& GetFilters() { return fFilters; }
    // Switches the view filter: the buttons, the rescan, the tree's sort and marks.
    void SetCurrentFilter(TFilterKind kind, TFilterSwitch when);
    // A cut-off of "Created in past..." or "Modified in past.." chosen.
    void ChooseCutOff(TFilterKind kind, TCutOffItem item, TDateTime since);
    void btnEditFileNameFilterClick();
    void btnNonEmptyOnlyClick();
    // The comparison view tells what it compares with.
    void UpdateInfoBar();

    // ---- IScanSessionObserver ----
    void OnUpdateCommandStates() override;
    void OnHousekeeping() override;

    // ---- IComparisonObserver ----
    void OnComparisonChanged(TComparisonChange change) override;

private:
    void BuildCutOffMenu(TFilterKind kind);
    void AskForFilter(TFilterKind kind);
    void PressFilterButton(TFilterKind kind);
    void SetButtonText(const char* name, const std::string& text);
    // The session's filter: the file filter in force, the difference view and the kind for the log.
    void PublishFilter(TFilterKind kind);
    QToolButton* Button(const char* name) const;
    QWidget* Owner() const;

    TScanSession& fSession;
    IShell& fShell;
    TFolderTree& fTree;
    TComparisonController& fComparison;
    TViewFilterServices fServices;
    TViewFilters fFilters;
};

} // namespace bh
