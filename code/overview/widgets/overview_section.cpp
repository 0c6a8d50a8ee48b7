/*
 * Manages a titled, collapsible list of rows with an optional status line and a link for more.
 * Data from the owner passes through the search filter, a visible count is worked out, and pooled
 * rows are bound to the entries before visibility, height and placement follow in that order.
 * While a row is in use, new data is held back and applied later through a posted message, so that
 * rows do not change under the user. Search keeps its own row count and collapsed state beside the
 * normal ones, which return when the search ends.
 */
#include "overview/widgets/overview_section.h"

#include "foundation/diagnostic_log.h"
#include "overview/widgets/overview_messages.h"
#include "overview/widgets/overview_scale.h"
#include "overview/widgets/overview_search.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "platform/text.h"
#include "ui/theme_state.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/theme_colors.h"

#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <fmt/format.h>

namespace bh {

namespace {

int32_t Sc(int32_t value) {
    return ScaleToScreen(value);
}

constexpr int32_t kHeaderHeight = 31;
constexpr int32_t kRowHeight = 48;
constexpr int32_t kShowMoreHeight = 22;
constexpr int32_t kStatusHeight = 48;
constexpr int32_t kRowsPerStep = 7;
// The held-back update is checked again this long after its message found a row in use.
constexpr int32_t kPendingRetryMs = 250;

// Plain text format makes a title or message that contains markup characters appear literally.
QLabel* MakeLabel(QWidget* parent, Qt::Alignment alignment) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

} // namespace

TOverviewSection::TOverviewSection(QWidget* parent)
    : QWidget(parent), fMessages([this](const TMessage& message) { HandleMessage(message); }) {
    setAutoFillBackground(true);
    fHeader = new QWidget(this);
    fHeader->setAutoFillBackground(true);
    fHeader->setCursor(Qt::PointingHandCursor);
    fToggleLabel = MakeLabel(fHeader, Qt::AlignLeft);
    // A narrow pane shortens a title rather than cutting it off under the scroll bar.
    fHeaderLabel = new TElidedLabel(fHeader);
    fHeaderLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont bold = fHeaderLabel->font();
    bold.setBold(true);
    fHeaderLabel->setFont(bold);
    fShowMoreLabel = MakeLabel(this, Qt::AlignHCenter);
    fShowMoreLabel->setText(QStringLiteral("Show more..."));
    fShowMoreLabel->setCursor(Qt::PointingHandCursor);
    fShowMoreLabel->hide();
    fStatusLabel = MakeLabel(this, Qt::AlignLeft);
    fStatusLabel->setWordWrap(true);
    fStatusLabel->hide();
    fStatusProgress = new QProgressBar(this);
    // Equal minimum and maximum put a QProgressBar into its busy mode.
    fStatusProgress->setRange(0, 0); // a running bar without a position
    fStatusProgress->setTextVisible(false);
    fStatusProgress->hide();
    // The labels are watched as well as the header they sit on, because a click on a label is
    // delivered to that label first.
    for (QWidget* clickable : {fHeader, static_cast<QWidget*>(fToggleLabel),
                               static_cast<QWidget*>(fHeaderLabel), static_cast<QWidget*>(fShowMoreLabel)})
        clickable->installEventFilter(this);
    UpdateToggleGlyph();
    ApplyTheme();
    UpdateHeight();
}

TOverviewSection::~TOverviewSection() {
    // The rows go first, without calling back into a section half destroyed.
    for (TOverviewRow* row : fRows) {
        row->SetOnHeightChanged(nullptr);
        row->SetOnInteractionComplete(nullptr);
        delete row;
    }
    fRows.clear();
}

void TOverviewSection::SetEntries(const std::string& title, const std::vector<TOverviewEntry>& entries,
                                  bool allowShowMore) {
    ApplyEntries(title, entries, allowShowMore, false, {}, false);
}

void TOverviewSection::SetEntriesWithStatus(const std::string& title,
                                            const std::vector<TOverviewEntry>& entries, bool allowShowMore,
                                            const std::string& statusText, bool statusLoading) {
    ApplyEntries(title, entries, allowShowMore, false, statusText, statusLoading);
}

// Here `hasMore` says that the owner holds further rows. All the given rows are shown, and the
// link asks the owner for more instead of revealing hidden ones.
void TOverviewSection::SetProvidedEntries(const std::string& title,
                                          const std::vector<TOverviewEntry>& entries, bool hasMore) {
    ApplyEntries(title, entries, hasMore, true, {}, false);
}

void TOverviewSection::HoldBack(TOverviewPendingUpdate update) {
    // A newer update replaces an older one.
    fPending = std::move(update);
}

void TOverviewSection::SetTitle(const std::string& title) {
    fTitle = title;
    const QString text = QString::fromStdString(title);
    fHeaderLabel->SetFullText(text, Qt::ElideRight);
    fHeaderLabel->setAccessibleName(text);
}

// The common path of the three setters. The source entries are stored unfiltered, so that a later
// change of the search text can filter them again. The tick counts between the steps feed the
// timing text only.
void TOverviewSection::ApplyEntries(const std::string& title, const std::vector<TOverviewEntry>& entries,
                                    bool allowShowMore, bool providerMode, const std::string& statusText,
                                    bool statusLoading) {
    fLastTimingDetail.clear();
    const uint32_t start = GetTickCount();
    // A message already on its way counts like a busy row: applying now would let the older
    // held-back update overwrite this newer one when the message arrives. HandleMessage clears the
    // flag before it calls here, so its own update is not held back again.
    if (IsInteractionActive() || fPendingUpdatePosted) {
        HoldBack({opukEntries, title, entries, allowShowMore, providerMode, statusText, statusLoading});
        return;
    }
    const uint32_t checked = GetTickCount();
    SetTitle(title);
    ShowStatusLine(statusText, statusLoading);
    fShowingStatus = !statusText.empty();
    fAllowShowMore = allowShowMore;
    fProviderMode = providerMode;
    fSourceEntries = entries;
    // The order matters: the filter fills fEntries, the count and the largest bar value are taken
    // from it, and BindRows needs both.
    ApplySearchFilter();
    UpdateVisibleRowCount();
    const uint32_t prepared = GetTickCount();
    BindRows();
    const uint32_t bound = GetTickCount();
    UpdateChildVisibility();
    UpdateSectionVisibility();
    const uint32_t shown = GetTickCount();
    const uint32_t measured = ResizeAfterUpdate();
    const uint32_t end = GetTickCount();
    // Updates too short for the tick count to move leave no text. The differences are unsigned, so
    // they stay right when the counter wraps around.
    if (end != start)
        fLastTimingDetail = fmt::format(
            "Entries={}, VisibleRows={}, Total={} ms, InteractionCheck={} ms, Prepare={} ms, Rows={} ms, "
            "EnsureRows={} ms, SetRows={} ms, ClearRows={} ms, Visibility={} ms, Height={} ms, Resize={} ms",
            entries.size(), fVisibleRowCount, end - start, checked - start, prepared - checked,
            bound - prepared, fLastEnsureRowsMs, fLastSetRowsMs, fLastClearRowsMs, shown - bound,
            measured - shown, end - measured);
}

// Replaces all entries by a message. It holds back under the same condition as ApplyEntries, so
// whichever of the two came last wins.
void TOverviewSection::SetStatus(const std::string& title, const std::string& messageText, bool loading) {
    fLastTimingDetail.clear();
    const uint32_t start = GetTickCount();
    if (IsInteractionActive() || fPendingUpdatePosted) {
        HoldBack({opukStatus, title, {}, false, false, messageText, loading});
        return;
    }
    const uint32_t checked = GetTickCount();
    SetTitle(title);
    // The source list is emptied too; otherwise the next change of the search text would bring the
    // old rows back.
    fSourceEntries.clear();
    fEntries.clear();
    fMaxBarValue = 0;
    fAllowShowMore = false;
    fProviderMode = false;
    fVisibleRowCount = 0;
    const uint32_t prepared = GetTickCount();
    // With a visible count of 0 this clears all the pooled rows.
    BindRows();
    const uint32_t bound = GetTickCount();
    ShowStatusLine(messageText, loading);
    fShowingStatus = true;
    const uint32_t status = GetTickCount();
    UpdateSectionVisibility();
    UpdateChildVisibility();
    const uint32_t shown = GetTickCount();
    const uint32_t measured = ResizeAfterUpdate();
    const uint32_t end = GetTickCount();
    if (end != start)
        fLastTimingDetail = fmt::format(
            "StatusLoading={}, Total={} ms, InteractionCheck={} ms, Prepare={} ms, Rows={} ms, EnsureRows={} "
            "ms, "
            "SetRows={} ms, ClearRows={} ms, Status={} ms, Visibility={} ms, Height={} ms, Resize={} ms",
            loading ? "True" : "False", end - start, checked - start, prepared - checked, bound - prepared,
            fLastEnsureRowsMs, fLastSetRowsMs, fLastClearRowsMs, status - bound, shown - status,
            measured - shown, end - measured);
}

// Returns the tick count taken between measuring and placing, so that the caller can time the two
// apart.
uint32_t TOverviewSection::ResizeAfterUpdate() {
    UpdateHeight();
    const uint32_t measured = GetTickCount();
    // Called outright because a resize to the same size sends no resize event, and the rows may
    // need placing all the same.
    LayoutChildren();
    return measured;
}

// Stores and sets the text only. Whether the line appears depends on fShowingStatus and is settled
// in UpdateChildVisibility, so callers set that flag before calling it.
void TOverviewSection::ShowStatusLine(const std::string& text, bool loading) {
    fStatusLoading = loading;
    fStatusText = text;
    fStatusLabel->setText(QString::fromStdString(text));
}

// Hands the text over and leaves it empty, so one update is reported once.
std::string TOverviewSection::TakeTimingDetail() {
    return std::exchange(fLastTimingDetail, {});
}

bool TOverviewSection::IsInteractionActive() const {
    return std::any_of(fRows.begin(), fRows.end(),
                       [](const TOverviewRow* row) { return row->IsInteractionActive(); });
}

// Posts only when no row is busy any more, something is waiting and no message is under way.
// Notices from several rows therefore lead to a single message.
void TOverviewSection::RowInteractionComplete() {
    if (!IsInteractionActive() && fPending.Kind != opukNone && !fPendingUpdatePosted)
        PostPendingUpdate();
}

// Posting instead of applying lets the row that gave the notice finish its own handler before it
// is bound to another entry.
void TOverviewSection::PostPendingUpdate() {
    try {
        // The flag takes the result of the post. If that is false, or the call throws, the update
        // stays in fPending and the next notice tries again.
        fPendingUpdatePosted =
            GetUiThread()->PostMessage(fMessages.GetRef(), {WM_OVERVIEW_SECTION_APPLY_PENDING, 0, 0});
    } catch (...) {
        fPendingUpdatePosted = false;
        LogDiagnostic("ScanOverview", "Could not post a held-back section update: " +
                                          DescribeException(std::current_exception()));
    }
}

void TOverviewSection::HandleMessage(const TMessage& message) {
    if (message.Msg != WM_OVERVIEW_SECTION_APPLY_PENDING)
        return;
    fPendingUpdatePosted = false;
    // Nothing is left to apply when ResetPresentation dropped the update after the message had
    // been posted.
    if (fPending.Kind == opukNone)
        return;
    if (IsInteractionActive()) {
        // Still waiting: the next interaction-complete notice posts again, and
        // one late check covers a row that stops being busy without one.
        if (!fRetryScheduled) {
            fRetryScheduled = true;
            QTimer::singleShot(kPendingRetryMs, this, [this] {
                fRetryScheduled = false;
                RowInteractionComplete();
            });
        }
        return;
    }
    // The update is moved out before it is applied, which leaves fPending empty for one that
    // arrives in the meantime.
    TOverviewPendingUpdate update = std::exchange(fPending, {});
    if (update.Kind == opukEntries)
        ApplyEntries(update.Title, update.Entries, update.AllowShowMore, update.ProviderMode,
                     update.MessageText, update.Loading);
    else
        SetStatus(update.Title, update.MessageText, update.Loading);
    // A direct caller knows that it has just changed the section. This update arrives later,
    // outside any call of the owner, so the owner has to be told to place its sections again.
    RaiseHeightChanged();
}

void TOverviewSection::ApplySearchFilter() {
    fEntries = FilterEntriesForSearch(fSourceEntries, fSearchText);
}

void TOverviewSection::UpdateVisibleRowCount() {
    // The maximum covers all the filtered entries, including those not shown yet, so the bars keep
    // their scale when more rows are revealed.
    fMaxBarValue = 0;
    for (const TOverviewEntry& entry : fEntries)
        fMaxBarValue = std::max(fMaxBarValue, entry.BarValue);
    const int32_t count = static_cast<int32_t>(fEntries.size());
    // Example with 20 entries and a requested count of 7: a section that allows more shows 7, one
    // filled by a provider shows all 20. A search goes by its own requested count, whichever mode
    // the section is in.
    if (IsSearchActive())
        fVisibleRowCount = std::min(count, fSearchRequestedRowCount);
    else if (fProviderMode)
        fVisibleRowCount = count;
    else if (fAllowShowMore)
        fVisibleRowCount = std::min(count, fRequestedRowCount);
    else
        fVisibleRowCount = count;
}

// The pool only grows; surplus rows are cleared and hidden for later use. A new row takes over the
// settings stored so far, and the setters further down pass later changes on to the existing rows.
void TOverviewSection::EnsureRows(int32_t count) {
    while (static_cast<int32_t>(fRows.size()) < count) {
        auto* row = new TOverviewRow(this);
        row->hide();
        row->SetNavigationEnabled(fNavigationEnabled);
        row->SetOnNavigate(fOnNavigate);
        row->SetOnAction(fOnAction);
        row->SetIconLookup(fIconLookup);
        row->SetPathComparison(fPathComparison);
        row->SetOnHeightChanged([this] { RowHeightChanged(); });
        row->SetOnInteractionComplete([this] { RowInteractionComplete(); });
        const int32_t index = static_cast<int32_t>(fRows.size());
        // A first position that assumes plain rows above; PlaceChildren corrects it with the real
        // heights.
        row->setGeometry(0, Sc(kHeaderHeight) + index * Sc(kRowHeight), width(), Sc(kRowHeight));
        row->EnsureTooltip();
        fRows.push_back(row);
    }
}

// Gives the first fVisibleRowCount rows their entries and clears the others. With 12 rows in the
// pool and 5 entries to show, rows 0 to 4 are set and 5 to 11 cleared.
void TOverviewSection::BindRows() {
    const uint32_t start = GetTickCount();
    EnsureRows(fVisibleRowCount);
    const uint32_t ensured = GetTickCount();
    const bool search = IsSearchActive();
    for (int32_t i = 0; i < fVisibleRowCount; ++i) {
        TOverviewRow* row = fRows[static_cast<size_t>(i)];
        // During a search a row may have only one matching line left, and it has to be expandable
        // to show it. The setting comes before SetEntry, so it is in place when the entry is
        // taken.
        row->SetAllowSingleLocationExpansion(search);
        row->SetEntry(fEntries[static_cast<size_t>(i)], fMaxBarValue);
    }
    const uint32_t set = GetTickCount();
    for (size_t i = static_cast<size_t>(fVisibleRowCount); i < fRows.size(); ++i)
        fRows[i]->ClearEntry();
    const uint32_t cleared = GetTickCount();
    fLastEnsureRowsMs = ensured - start;
    fLastSetRowsMs = set - ensured;
    fLastClearRowsMs = cleared - set;
}

// A search has its own collapsed flag, so folding a section while searching leaves the normal
// state untouched.
bool TOverviewSection::IsEffectivelyCollapsed() const {
    return IsSearchActive() ? fSearchCollapsed : fCollapsed;
}

// Outside a search, a provider's section shows the link whenever more was announced, although all
// its rows are visible. Otherwise the link needs entries that are not shown yet: 7 of 20 shows it,
// 20 of 20 does not.
bool TOverviewSection::IsShowMoreVisible() const {
    return !IsEffectivelyCollapsed() && fAllowShowMore &&
           ((fProviderMode && !IsSearchActive()) || fVisibleRowCount < static_cast<int32_t>(fEntries.size()));
}

void TOverviewSection::UpdateChildVisibility() {
    const bool collapsed = IsEffectivelyCollapsed();
    for (size_t i = 0; i < fRows.size(); ++i)
        fRows[i]->setVisible(!collapsed && static_cast<int32_t>(i) < fVisibleRowCount);
    fShowMoreLabel->setVisible(IsShowMoreVisible());
    // A search shows matches only, so the status line steps aside until the search has ended.
    const bool status = !collapsed && fShowingStatus && !IsSearchActive();
    fStatusLabel->setVisible(status);
    fStatusProgress->setVisible(status && fStatusLoading);
}

void TOverviewSection::UpdateSectionVisibility() {
    // Without rows or a status line to show, the whole section disappears, header included.
    setVisible(!fEntries.empty() || (fShowingStatus && !IsSearchActive()));
}

void TOverviewSection::UpdateToggleGlyph() {
    fToggleLabel->setText(IsEffectivelyCollapsed() ? QStringLiteral("\u25BA") : QStringLiteral("\u25BC"));
}

// Adds up the parts that PlaceChildren stacks, under the same conditions; the two must stay in
// step or the last part is cut off or leaves a gap. At 96 DPI, three plain rows and the link give
// 31 + 3 * 48 + 22 = 197. The parts are scaled one by one, as they are when placed: at 120 DPI, 31
// and 22 become 38 and 27, together 65, where scaling their sum of 53 would give 66.
void TOverviewSection::UpdateHeight() {
    int32_t height = Sc(kHeaderHeight);
    if (!IsEffectivelyCollapsed()) {
        for (int32_t i = 0; i < fVisibleRowCount; ++i)
            height += fRows[static_cast<size_t>(i)]->height();
        if (IsShowMoreVisible())
            height += Sc(kShowMoreHeight);
        if (fShowingStatus && !IsSearchActive())
            height += Sc(kStatusHeight);
    }
    resize(width(), height);
}

// Stacks header, rows, link and status line from top to bottom. Surplus rows get a position too,
// but do not move what follows.
void TOverviewSection::PlaceChildren() {
    const int32_t w = width();
    fHeader->setGeometry(0, 0, w, Sc(kHeaderHeight));
    fToggleLabel->setGeometry(Sc(8), 0, Sc(13), Sc(kHeaderHeight));
    fHeaderLabel->setGeometry(Sc(27), 0, std::max(w - Sc(35), Sc(40)), Sc(kHeaderHeight));
    int32_t y = Sc(kHeaderHeight);
    for (size_t i = 0; i < fRows.size(); ++i) {
        TOverviewRow* row = fRows[i];
        row->setGeometry(0, y, w, row->height());
        // The new width may change the row's height, so `y` moves on by the height read after this
        // call, not by the one passed to setGeometry.
        row->AdjustHeightToWidth();
        if (static_cast<int32_t>(i) < fVisibleRowCount)
            y += row->height();
    }
    fShowMoreLabel->setGeometry(0, y, w, Sc(kShowMoreHeight));
    if (IsShowMoreVisible())
        y += Sc(kShowMoreHeight);
    // The bar is centred in the status line, as 19 + 10 + 19 = 48. While loading, the text starts
    // at 88, which is the bar's left edge of 10, its width of 68 and a gap of 10.
    fStatusProgress->setGeometry(Sc(10), y + Sc(19), Sc(68), Sc(10));
    const int32_t left = fStatusLoading ? Sc(88) : Sc(10);
    const int32_t statusWidth = std::max(w - (fStatusLoading ? Sc(98) : Sc(20)), Sc(40));
    fStatusLabel->setGeometry(left, y, statusWidth, Sc(kStatusHeight));
}

void TOverviewSection::LayoutChildren() {
    // Placing can lead back here through a resize event or a notice from a row; the flag stops
    // that from nesting.
    if (fPlacing)
        return;
    fPlacing = true;
    bool rowsChanged = false;
    // A row whose height followed the new width moves the rows below it.
    for (int pass = 0; pass < 3; ++pass) {
        // RowHeightChanged sets this flag during the pass. A pass without such a notice ends the
        // loop, and the limit of 3 stops rows whose heights do not settle.
        fRowHeightChangedWhilePlacing = false;
        PlaceChildren();
        if (!fRowHeightChangedWhilePlacing)
            break;
        rowsChanged = true;
    }
    fPlacing = false;
    // Done after fPlacing is down, because UpdateHeight may resize the section and the resulting
    // resize event must be able to place the children.
    if (rowsChanged) {
        UpdateHeight();
        RaiseHeightChanged();
    }
}

void TOverviewSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutChildren();
}

// During placement the notice is only noted and LayoutChildren runs another pass. At other times,
// for instance when a row is expanded, the section adapts at once and tells its owner.
void TOverviewSection::RowHeightChanged() {
    if (fPlacing) {
        fRowHeightChangedWhilePlacing = true;
        return;
    }
    UpdateHeight();
    LayoutChildren();
    RaiseHeightChanged();
}

void TOverviewSection::RaiseHeightChanged() {
    if (fOnHeightChanged)
        fOnHeightChanged();
}

// Shows the entries already filtered again with a new row count. With 10 entries and a request for
// 14, the count stops at 10.
void TOverviewSection::Reshow() {
    const int32_t requested = IsSearchActive() ? fSearchRequestedRowCount : fRequestedRowCount;
    fVisibleRowCount = std::min(static_cast<int32_t>(fEntries.size()), requested);
    BindRows();
    UpdateChildVisibility();
    UpdateHeight();
    LayoutChildren();
    RaiseHeightChanged();
}

// A search and a plain section reveal 7 more of the entries they hold, so 7 becomes 14. A
// provider's section holds no hidden rows outside a search, so the click goes to the owner.
void TOverviewSection::ShowMoreClick() {
    if (IsSearchActive()) {
        fSearchRequestedRowCount += kRowsPerStep;
        Reshow();
    } else if (!fProviderMode) {
        fRequestedRowCount += kRowsPerStep;
        Reshow();
    } else if (fOnShowMore) {
        fOnShowMore(this);
    }
}

// Sets the normal state only. During a search the section keeps its look, and the new value shows
// once the search ends. Unlike a click on the header, this does not raise fOnCollapsedChanged.
void TOverviewSection::SetCollapsed(bool value) {
    if (fCollapsed == value)
        return;
    fCollapsed = value;
    UpdateToggleGlyph();
    UpdateChildVisibility();
    UpdateHeight();
    LayoutChildren();
    RaiseHeightChanged();
}

void TOverviewSection::ToggleCollapsed() {
    if (IsSearchActive()) {
        fSearchCollapsed = !fSearchCollapsed;
    } else {
        fCollapsed = !fCollapsed;
        // Only the normal state is announced; folding during a search is temporary and stays
        // inside the section.
        if (fOnCollapsedChanged)
            fOnCollapsedChanged();
    }
    UpdateToggleGlyph();
    UpdateChildVisibility();
    UpdateHeight();
    LayoutChildren();
    RaiseHeightChanged();
}

void TOverviewSection::SetSearchText(const std::string& value) {
    const std::string normalized = NormalizeOverviewSearchText(value);
    // Compares normalized texts: typing "a" and then "ab" gives an empty text both times, so rows
    // are not rebuilt until the third character.
    if (SameText(normalized, fSearchText))
        return;
    const bool wasActive = IsSearchActive();
    fSearchText = normalized;
    // Entering or leaving a search starts unfolded. Going from one search text to another keeps
    // what the user folded.
    if (wasActive != IsSearchActive())
        fSearchCollapsed = false;
    // A new text starts again with the first 7 matches. The filter then works on the source
    // entries, not on the previous matches, so a shorter text can bring rows back.
    fSearchRequestedRowCount = kRowsPerStep;
    ApplySearchFilter();
    UpdateVisibleRowCount();
    BindRows();
    UpdateToggleGlyph();
    UpdateChildVisibility();
    UpdateSectionVisibility();
    UpdateHeight();
    LayoutChildren();
}

// Drops a held-back update and returns the row counts to their first step. The entries, the search
// text and the normal collapsed state stay, and nothing is laid out here, so the new counts show
// with the next update.
void TOverviewSection::ResetPresentation() {
    fPending = {};
    fPendingUpdatePosted = false;
    for (TOverviewRow* row : fRows)
        row->CancelHelp();
    fRequestedRowCount = kRowsPerStep;
    fSearchRequestedRowCount = kRowsPerStep;
    fSearchCollapsed = false;
    fProviderMode = false;
}

void TOverviewSection::SetNavigationEnabled(bool value) {
    if (fNavigationEnabled == value)
        return;
    fNavigationEnabled = value;
    for (TOverviewRow* row : fRows)
        row->SetNavigationEnabled(value);
}

void TOverviewSection::SetOnNavigate(TOverviewPathEvent event) {
    // The handler is kept as well as passed on, because rows created later take it from here in
    // EnsureRows. The setters for actions, path comparison and icons work the same way.
    fOnNavigate = std::move(event);
    for (TOverviewRow* row : fRows)
        row->SetOnNavigate(fOnNavigate);
}

void TOverviewSection::SetOnAction(TOverviewActionEvent event) {
    fOnAction = std::move(event);
    for (TOverviewRow* row : fRows)
        row->SetOnAction(fOnAction);
}

void TOverviewSection::SetPathComparison(TNameComparison rule) {
    fPathComparison = rule;
    for (TOverviewRow* row : fRows)
        row->SetPathComparison(rule);
}

void TOverviewSection::SetIconLookup(TOverviewIconLookup lookup) {
    fIconLookup = std::move(lookup);
    for (TOverviewRow* row : fRows)
        row->SetIconLookup(fIconLookup);
}

void TOverviewSection::ApplyTheme() {
    const TThemePalette palette = GetThemePalette();
    SetWidgetBackground(this, ToQColor(palette.WindowColor));
    SetWidgetTextColor(this, ToQColor(palette.TextColor));
    SetWidgetBackground(fHeader, ToQColor(palette.HeaderColor));
    SetWidgetTextColor(fToggleLabel, ToQColor(palette.HeaderTextColor));
    SetWidgetTextColor(fHeaderLabel, ToQColor(palette.HeaderTextColor));
    SetWidgetTextColor(fShowMoreLabel, ToQColor(palette.LinkColor));
    SetWidgetTextColor(fStatusLabel, ToQColor(palette.GrayTextColor));
    // Starts from the bar's current palette, so roles not set here keep their colours.
    QPalette bar = fStatusProgress->palette();
    bar.setColor(QPalette::Base, ToQColor(palette.BarBackgroundColor));
    bar.setColor(QPalette::Window, ToQColor(palette.WindowColor));
    SetEnabledColor(bar, QPalette::Highlight, ToQColor(palette.SelectionColor));
    fStatusProgress->setPalette(bar);
    for (TOverviewRow* row : fRows) {
        row->SetNavigationEnabled(fNavigationEnabled);
        row->ApplyTheme();
    }
    update();
}

// Handles clicks on the four watched widgets: the link leads to ShowMoreClick, while the header
// and its two labels toggle the section. The press is only consumed; the action follows on
// release.
bool TOverviewSection::eventFilter(QObject* watched, QEvent* event) {
    const bool showMore = watched == fShowMoreLabel;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* widget = static_cast<QWidget*>(watched);
        // The position is relative to the watched widget. Moving the pointer off it before
        // releasing therefore cancels its click.
        if (mouse->button() != Qt::LeftButton || !widget->rect().contains(mouse->position().toPoint()))
            return false;
        if (showMore)
            ShowMoreClick();
        else
            ToggleCollapsed();
        // Consuming the release keeps it from travelling on from a label to the header, whose
        // filter would toggle the section a second time.
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

} // namespace bh
