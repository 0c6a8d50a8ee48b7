#pragma once
// One titled block of the overview pane: its entries shown as rows taken
// from a pool it owns, "Show more...", a status line with a running bar while
// its content is calculated, collapsing on a click on its header, the pane's
// search, and updates held back while the user works with one of its rows,
// so that rows never move under the mouse. UI thread only.

#include "foundation/ui_thread.h"
#include "overview/overview_entry.h"
#include "overview/widgets/overview_pane_events.h"
#include "overview/widgets/overview_row.h"
#include "ui/widgets/elided_label.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;

namespace bh {

enum TOverviewPendingUpdateKind : uint8_t {
    opukNone,
    opukEntries, // entries with title, show-more flag, provider mode and optional status
    opukStatus,  // title, message and loading flag only
};

// An update that arrived while a row was in use.
struct TOverviewPendingUpdate {
    TOverviewPendingUpdateKind Kind = opukNone;
    std::string Title;
    std::vector<TOverviewEntry> Entries;
    bool AllowShowMore = false;
    bool ProviderMode = false;
    std::string MessageText; // the status, or the message of a status update
    bool Loading = false;
};

class TOverviewSection : public QWidget {
    Q_OBJECT
public:
    explicit TOverviewSection(QWidget* parent = nullptr);
    ~TOverviewSection() override;

    // Rows: every entry, or the first 7 and "Show more..." when AllowShowMore.
    void SetEntries(const std::string& title, const std::vector<TOverviewEntry>& entries, bool allowShowMore);
    // The same with a status line under the rows; a running bar while loading.
    void SetEntriesWithStatus(const std::string& title, const std::vector<TOverviewEntry>& entries,
                              bool allowShowMore, const std::string& statusText, bool statusLoading);
    // The owner decides how many entries to give; "Show more..." (when hasMore) asks it through OnShowMore.
    void SetProvidedEntries(const std::string& title, const std::vector<TOverviewEntry>& entries,
                            bool hasMore);
    // A title and a message, no rows.
    void SetStatus(const std::string& title, const std::string& messageText, bool loading);

    bool GetCollapsed() const { return fCollapsed; }
    // Does not raise OnCollapsedChanged (that is for the user's toggles).
    void SetCollapsed(bool value);
    // The user's click on the header.
    void ToggleCollapsed();
    // Applies at once, also while a row is in use; raises no event.
    void SetSearchText(const std::string& value);
    // A new scan is presented: drops a held-back update, ends help tips, starts the row counts again.
    void ResetPresentation();
    void ApplyTheme();
    void SetNavigationEnabled(bool value);
    // Creates rows until the pool holds count of them (the pane warms rows ahead of time).
    void EnsureRows(int32_t count);
    // The timing text of the last update, once.
    std::string TakeTimingDetail();

    // What the section holds, for the pane and its report.
    const std::string& GetTitle() const { return fTitle; }
    const std::vector<TOverviewEntry>& GetSourceEntries() const { return fSourceEntries; }
    const std::vector<TOverviewEntry>& GetEntries() const { return fEntries; }
    bool IsShowingStatus() const { return fShowingStatus; }
    const std::string& GetStatusText() const { return fStatusText; }
    bool IsStatusLoading() const { return fStatusLoading; }
    bool IsProviderMode() const { return fProviderMode; }
    const TOverviewPendingUpdate& GetPendingUpdate() const { return fPending; }
    bool IsPendingUpdatePosted() const { return fPendingUpdatePosted; }
    const std::string& GetSearchText() const { return fSearchText; }
    bool IsEffectivelyCollapsed() const;
    bool IsInteractionActive() const;
    bool IsShowMoreVisible() const;
    // Explicitly shown (the pane's layout places only these).
    bool IsSectionVisible() const { return !isHidden(); }
    int32_t GetVisibleRowCount() const { return fVisibleRowCount; }
    const std::vector<TOverviewRow*>& GetRows() const { return fRows; }
    int64_t GetMaxBarValue() const { return fMaxBarValue; }
    uint32_t GetLastEnsureRowsMs() const { return fLastEnsureRowsMs; }
    uint32_t GetLastSetRowsMs() const { return fLastSetRowsMs; }
    uint32_t GetLastClearRowsMs() const { return fLastClearRowsMs; }
    QLabel* GetTitleLabel() const { return fHeaderLabel; }
    QLabel* GetToggleLabel() const { return fToggleLabel; }
    QLabel* GetShowMoreLabel() const { return fShowMoreLabel; }
    QLabel* GetStatusLabel() const { return fStatusLabel; }
    QProgressBar* GetStatusProgress() const { return fStatusProgress; }
    QWidget* GetHeader() const { return fHeader; }

    void SetOnHeightChanged(std::function<void()> event) { fOnHeightChanged = std::move(event); }
    // Handed to every row, also to rows already made.
    void SetOnNavigate(TOverviewPathEvent event);
    void SetOnAction(TOverviewActionEvent event);
    void SetOnShowMore(TOverviewShowMoreEvent event) { fOnShowMore = std::move(event); }
    void SetOnCollapsedChanged(std::function<void()> event) { fOnCollapsedChanged = std::move(event); }
    // Where installed applications' rows find their icons; handed to every row.
    void SetIconLookup(TOverviewIconLookup lookup);
    // How the scan's tree compares paths, for the rows' hints.
    void SetPathComparison(TNameComparison rule);

    // The "Show more..." click.
    void ShowMoreClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyEntries(const std::string& title, const std::vector<TOverviewEntry>& entries,
                      bool allowShowMore, bool providerMode, const std::string& statusText,
                      bool statusLoading);
    void HoldBack(TOverviewPendingUpdate update);
    void SetTitle(const std::string& title);
    void ShowStatusLine(const std::string& text, bool loading);
    // The height and the re-layout that end every update; the tick between them.
    uint32_t ResizeAfterUpdate();
    void ApplySearchFilter();
    void UpdateVisibleRowCount();
    void BindRows();
    void UpdateChildVisibility();
    void UpdateToggleGlyph();
    void UpdateHeight();
    void UpdateSectionVisibility();
    void LayoutChildren();
    void PlaceChildren();
    void Reshow();
    void RowHeightChanged();
    void RowInteractionComplete();
    void PostPendingUpdate();
    void HandleMessage(const TMessage& message);
    void RaiseHeightChanged();
    bool IsSearchActive() const { return !fSearchText.empty(); }

    bool fCollapsed = false;
    bool fSearchCollapsed = false;
    QWidget* fHeader;
    TElidedLabel* fHeaderLabel;
    QLabel* fToggleLabel;
    QLabel* fShowMoreLabel;
    QLabel* fStatusLabel;
    QProgressBar* fStatusProgress;
    std::string fTitle;
    std::string fStatusText;
    std::vector<TOverviewEntry> fSourceEntries;
    std::vector<TOverviewEntry> fEntries;
    // The pool; the rows are children of the section and live as long as it.
    std::vector<TOverviewRow*> fRows;
    int64_t fMaxBarValue = 0;
    int32_t fVisibleRowCount = 0;
    int32_t fRequestedRowCount = 7;
    int32_t fSearchRequestedRowCount = 7;
    std::string fSearchText;
    bool fAllowShowMore = false;
    bool fShowingStatus = false;
    bool fStatusLoading = false;
    std::function<void()> fOnHeightChanged;
    TOverviewPathEvent fOnNavigate;
    TOverviewActionEvent fOnAction;
    TOverviewShowMoreEvent fOnShowMore;
    std::function<void()> fOnCollapsedChanged;
    TOverviewIconLookup fIconLookup;
    TNameComparison fPathComparison = TNameComparison::CaseInsensitive;
    bool fProviderMode = false;
    TOverviewPendingUpdate fPending;
    bool fPendingUpdatePosted = false;
    bool fNavigationEnabled = true;
    uint32_t fLastEnsureRowsMs = 0;
    uint32_t fLastSetRowsMs = 0;
    uint32_t fLastClearRowsMs = 0;
    std::string fLastTimingDetail;
    // Placing rows can change their heights (the width decides their layout).
    bool fPlacing = false;
    bool fRowHeightChangedWhilePlacing = false;
    bool fRetryScheduled = false;
    TMessageReceiver fMessages;
};

} // namespace bh
