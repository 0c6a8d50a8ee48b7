#pragma once
// One overview row: a custom-painted control showing a TOverviewEntry with
// its caption, detail line, amount, bar, action links, help glyph and, when
// expanded, one line per location. Clicks become navigation and action
// requests; the help tip can be pinned; the row reports when the user is
// done with it, so that its section can apply updates it held back. UI
// thread only.

#include "apps/icons/installed_app_icon_source.h"
#include "foundation/ui_thread.h"
#include "overview/overview_entry.h"
#include "overview/widgets/overview_pane_events.h"
#include "platform/text.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QImage;
class QMenu;
class QPainter;

namespace bh {

// Part of the row under the mouse.
enum TOverviewRowHotPart : uint8_t {
    orhpNone,
    orhpHelp,            // the help glyph
    orhpAction,          // the action link
    orhpSecondaryAction, // the secondary action link
    orhpLocation,        // a location line
    orhpLocationAction,  // a location's "Uninstall..." link
    orhpLocationMore,    // the "N more..." line
};

// An installed application's icon of pixelSize, owned by the caller's cache;
// null while it loads or when there is none.
using TOverviewIconLookup =
    std::function<const QImage*(const TInstalledAppIconSource& source, int32_t pixelSize)>;

class TOverviewRow : public QWidget {
    Q_OBJECT
public:
    explicit TOverviewRow(QWidget* parent = nullptr);
    ~TOverviewRow() override;

    void SetEntry(const TOverviewEntry& value, int64_t maxBarValue);
    // An all-empty entry; the section hides such a row.
    void ClearEntry();
    void ApplyTheme();

    const TOverviewEntry& GetEntry() const { return fEntry; }
    int64_t GetMaxBarValue() const { return fMaxBarValue; }
    // The mouse is on the row, its action runs, its menu is open or its help is pinned or about to change.
    bool IsInteractionActive() const;
    // Set by the section while a search is active.
    void SetAllowSingleLocationExpansion(bool value) { fAllowSingleLocationExpansion = value; }
    bool GetNavigationEnabled() const { return fNavigationEnabled; }
    void SetNavigationEnabled(bool value);
    void SetIconLookup(TOverviewIconLookup lookup) { fIconLookup = std::move(lookup); }
    // How the scan's tree compares the paths of the row's lines.
    void SetPathComparison(TNameComparison rule) { fPathComparison = rule; }

    void SetOnNavigate(TOverviewPathEvent event) { fOnNavigate = std::move(event); }
    void SetOnAction(TOverviewActionEvent event) { fOnAction = std::move(event); }
    void SetOnHeightChanged(std::function<void()> event) { fOnHeightChanged = std::move(event); }
    void SetOnInteractionComplete(std::function<void()> event) { fOnInteractionComplete = std::move(event); }

    bool IsExpanded() const { return fExpanded; }
    void SetExpanded(bool value);
    bool CanExpand() const;
    int32_t DesiredHeight() const;
    // The height the width asks for (the location lines' layout follows the
    // width); raises OnHeightChanged when it differs from the current one.
    void AdjustHeightToWidth();

    // Help: Qt's tool tip stands for the row's own tooltip window and is always available.
    bool EnsureTooltip() { return true; }
    // Ends a pinned tip or a pending toggle (the section's reset of a presentation).
    void CancelHelp();
    bool IsHelpPinned() const { return fHelpPinned; }
    bool IsHelpTogglePending() const { return fHelpTogglePending; }
    bool IsHelpVisible() const { return fHelpVisible; }

    TOverviewRowHotPart GetHotPart() const { return fHotPart; }
    int32_t GetHotLocationIndex() const { return fHotLocationIndex; }
    // The hint shown for the part under the mouse; empty when none.
    const QString& GetHint() const { return fHint; }

    // Geometry in client coordinates; empty rectangles where there is no such part.
    QRect CaptionRect() const;
    QRect AmountRect() const;
    QRect DetailRect() const;
    QRect IconRect() const;
    QRect ExpanderRect() const;
    QRect ActionRect() const;
    QRect SecondaryActionRect() const;
    QRect HelpGlyphRect() const;
    QRect LocationRect(int32_t index) const;
    QRect MoreLocationsRect() const;
    QRect LocationActionRect(int32_t index) const;
    QRect BarRect() const;
    bool UseCompactLocations() const;
    int32_t LocationLineHeight() const;
    int32_t VisibleLocationCount() const;
    bool HasMoreLocationsLink() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct TLocationBoxes {
        QRect Caption;
        QRect Amount;
    };

    // Geometry (overview_row_layout.cpp).
    int32_t TextWidth(const QString& text) const;
    QRect LinkRect(TOverviewAction action, int32_t right) const;
    TLocationBoxes LocationLayout(int32_t index) const;
    int32_t LocationIndexAt(const QPoint& point) const;
    int32_t LocationActionIndexAt(const QPoint& point) const;
    std::string NavigationPathAt(const QPoint& point) const;

    // Painting (overview_row_paint.cpp).
    bool IsMainLineHot() const;
    void PaintIcon(QPainter& painter);
    void PaintMainLine(QPainter& painter);
    void PaintLinks(QPainter& painter);
    void PaintLocations(QPainter& painter);
    void PaintBar(QPainter& painter);

    // Input.
    void UpdateHotState(const QPoint& point);
    QString HintAt(const QPoint& point) const;
    void SetHint(const QString& hint);
    void Click(const QPoint& point);
    void RaiseAction(const TOverviewEntry& entry);
    void ShowContextMenu(const QPoint& point);
    void ContextMenuItemClick(TOverviewAction action);
    void NotifyInteractionComplete();

    // Help (overview_row_help.cpp).
    void UpdateHelpTool();
    void RequestHelpToggle();
    void HandleMessage(const TMessage& message);
    void SetHelpPinned(bool value);
    void ShowHelpTip(int32_t displayMs);
    void HelpTipHidden();
    void ResetHelp();
    QString HelpTipText() const;

    bool fAllowSingleLocationExpansion = false;
    TOverviewEntry fEntry;
    TNameComparison fPathComparison = TNameComparison::CaseInsensitive;
    bool fExpanded = false;
    bool fHot = false;
    TOverviewRowHotPart fHotPart = orhpNone;
    int32_t fHotLocationIndex = -1;
    bool fActionActive = false;
    bool fContextMenuActive = false;
    std::string fContextPath;
    QMenu* fContextMenu = nullptr;
    bool fHelpPinned = false;
    bool fHelpTogglePending = false;
    bool fHelpTogglePinned = false;
    uint32_t fHelpToggleSequence = 0;
    bool fHelpVisible = false;
    // The press of the current click was on the glyph of a pinned tip.
    bool fPressPoppedPinnedHelp = false;
    QPointer<QWidget> fHelpTipLabel;
    bool fHelpToolAdded = false;
    QRect fHelpToolRect;
    std::string fHelpToolText;
    std::string fHelpToolTitle;
    int64_t fMaxBarValue = 0;
    bool fNavigationEnabled = true;
    QString fHint;
    bool fDestroying = false;
    TOverviewIconLookup fIconLookup;
    TOverviewPathEvent fOnNavigate;
    TOverviewActionEvent fOnAction;
    std::function<void()> fOnHeightChanged;
    std::function<void()> fOnInteractionComplete;
    TMessageReceiver fMessages;
};

} // namespace bh
