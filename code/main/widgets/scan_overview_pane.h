#pragma once
// The overview pane as the main window hosts it: the calls the window's
// comparison, commands and host make, and the events the pane raises.

#include "savedscans/saved_scan_header.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace bh {

struct TOverviewPaneEvents {
    // The user picked an entry of the "Compared to:" list; "" for "No comparison".
    std::function<void(const std::string& FileName)> OnComparisonSelected;
    std::function<void()> OnSave;
    std::function<void()> OnManageScans;
    std::function<void()> OnRefresh;
    std::function<void()> OnHideRequested;
};

class IScanOverviewPane {
public:
    virtual ~IScanOverviewPane() = default;
    virtual QWidget* GetWidget() = 0;
    virtual void SetEvents(TOverviewPaneEvents Events) = 0;
    // "No comparison", then one entry per header in the given order; selects
    // the entry of SelectedFileName ("No comparison" for "").
    virtual void PopulateComparisons(const std::vector<TScanHeader>& Headers,
                                     const std::string& SelectedFileName) = 0;
    // While loading: "Loading comparison...", "Loading saved scan..." and the list disabled.
    virtual void SetComparisonLoading(bool Loading) = 0;
    virtual void SetComparisonChoicesLoading(bool Loading) = 0;
    virtual void SetSaveEnabled(bool Enabled) = 0;
    virtual void SetManageScansEnabled(bool Enabled) = 0;
    // The refresh button: enabled when available and not busy.
    virtual void SetRefreshState(bool Available, bool Busy) = 0;
    virtual void SetRefreshingOverview(bool Refreshing) = 0;
    virtual void SetBackgroundStatus(const std::string& Text) = 0;
    virtual void ApplyTheme() = 0;
};

} // namespace bh
